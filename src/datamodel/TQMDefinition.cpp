#include "datamodel/TQMDefinition.h"

#include <mutex>

#include "core/TQMJsonSerialization.h"
#include "foundation/ClassRegistry.h"

namespace tq {

std::shared_ptr<TQMDefinition> TQMDefinition::initWithDict(const fnd::Dictionary& dict) {
    auto definition = std::make_shared<TQMDefinition>();
    definition->setDataFromDictionary(dict);
    return definition;
}

void TQMDefinition::setDataFromDictionary(const fnd::Dictionary& dict) {
    dict_ = dict;
}

fnd::Value TQMDefinition::valueForKey(const std::string& key) const {
    auto it = dict_.find(key);
    return it == dict_.end() ? fnd::Value() : it->second;
}

void TQMDefinition::setValueForKey(const std::string& key, const fnd::Value& value) {
    if (value.isNil()) {
        dict_.erase(key);
    } else {
        dict_[key] = value;
    }
}

bool TQMDefinition::booleanValueForKey(const std::string& key, bool defaultValue) const {
    fnd::Value value = valueForKey(key);
    return value.isNil() ? defaultValue : value.boolValue();
}

std::string TQMDefinition::JSONString() const {
    return TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(dict_)).value_or("");
}

std::string TQMDefinition::description() const {
    return fnd::Object::description() + " " + JSONString();
}

void TQMDefinition::registerClass() {
    static std::once_flag once;
    std::call_once(once,
                   [] { fnd::ClassRegistry<fnd::Object>::shared().add<TQMDefinition>("TQMDefinition"); });
}

}  // namespace tq
