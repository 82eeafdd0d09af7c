#include "datamodel/TQMEnumeration.h"

#include <mutex>
#include <unordered_map>

namespace tq {

std::shared_ptr<TQMEnumeration> TQMEnumeration::enumerationNamed(const std::string& name, const std::string& element) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<TQMEnumeration>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[name + "." + element];
    if (!slot) slot = std::make_shared<TQMEnumeration>(name, element);
    return slot;
}

bool TQMEnumeration::isEqual(const fnd::Object& other) const {
    const auto* e = dynamic_cast<const TQMEnumeration*>(&other);
    return e != nullptr && e->name_ == name_ && e->element_ == element_;
}

}  // namespace tq
