#include "datamodel/TQMDimension.h"

#include <mutex>
#include <unordered_map>

#include "core/PathHelpers.h"

namespace tq {

std::shared_ptr<TQMDimension> TQMDimension::dimensionForPath(const std::string& path) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<TQMDimension>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[path];
    if (!slot) slot = std::make_shared<TQMDimension>(path);
    return slot;
}

std::string TQMDimension::stringValue() const { return path::value(path_); }

bool TQMDimension::isEqual(const fnd::Object& other) const {
    const auto* d = dynamic_cast<const TQMDimension*>(&other);
    return d != nullptr && d->path_ == path_;
}

}  // namespace tq
