/*
 * Keeps a JSON object as a dictionary and answers its keys by name. Reads go through valueForKey,
 * or through respondsToKey and performKey, which treat a key as a message and log a miss. The
 * whole dictionary is set through the virtual setDataFromDictionary, which is the hook for
 * subclasses.
 */
#include "datamodel/TQMDefinition.h"

#include <mutex>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/ClassRegistry.h"

namespace tq {

std::shared_ptr<TQMDefinition> TQMDefinition::initWithDict(const fnd::Dictionary& dict) {
    auto definition = std::make_shared<TQMDefinition>();
    definition->setDataFromDictionary(dict);
    return definition;
}

std::shared_ptr<TQMDefinition> TQMDefinition::initWithDefinition(const TQMDefinition& other) {
    return initWithDict(other.dict());
}

std::shared_ptr<TQMDefinition> TQMDefinition::copy() const {
    // The base class must be in the registry before make looks up className(), which a subclass
    // overrides to get its own class back.
    registerClass();
    auto made = std::dynamic_pointer_cast<TQMDefinition>(fnd::ClassRegistry<fnd::Object>::shared().make(className()));
    if (!made) {
        TQLog("No definition class %@ is registered; copied as TQMDefinition", className());
        made = std::make_shared<TQMDefinition>();
    }
    // Called through the virtual method, so a subclass made by the registry takes the data in its
    // own way.
    made->setDataFromDictionary(fnd::Dictionary(dict_));
    return made;
}

fnd::Value TQMDefinition::valueForUndefinedKey(const std::string& /*key*/) const {
    return fnd::Value(std::string());
}

bool TQMDefinition::respondsToKey(const std::string& key) const {
    return dict_.find(key) != dict_.end();
}

fnd::Value TQMDefinition::performKey(const std::string& key) const {
    auto it = dict_.find(key);
    if (it == dict_.end()) {
        TQLog("%@ does not answer %@", className(), key);
        return {};
    }
    return it->second;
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

// The default stands in only for a missing or nil value; a stored false is returned even when the
// default is true.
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
