#pragma once
// A definition: a configuration object the server sends as a JSON object
// (cell settings of an item type, composite item definitions, query
// definitions). The object keeps its dictionary and answers every key of it
// by name. Subclasses are chosen by definition type from the class registry
// ("TQMDefinition" is the root every definition class derives from).
//
// The dictionary is not locked: definitions shared between threads are read,
// not written.
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace tq {

class TQMItemPath;

class TQMDefinition : public fnd::Object {
  public:
    TQMDefinition() = default;
    static std::shared_ptr<TQMDefinition> initWithDict(const fnd::Dictionary& dict);
    // A definition holding a copy of the other's dictionary.
    static std::shared_ptr<TQMDefinition> initWithDefinition(const TQMDefinition& other);
    // A definition of the same registered class (so a subclass reads its
    // keys), made from a copy of the dictionary; the path is not copied. A
    // class missing from the registry gives a TQMDefinition.
    std::shared_ptr<TQMDefinition> copy() const;

    // The dictionary becomes a copy of the given one.
    virtual void setDataFromDictionary(const fnd::Dictionary& dict);
    const fnd::Dictionary& dict() const { return dict_; }

    // The key's value; nil when the key is missing.
    fnd::Value valueForKey(const std::string& key) const override;
    // A nil value removes the key.
    void setValueForKey(const std::string& key, const fnd::Value& value) override;
    bool booleanValueForKey(const std::string& key, bool defaultValue) const;
    // What a read of a key no one defines answers: "".
    fnd::Value valueForUndefinedKey(const std::string& key) const;

    // Keys as messages: a definition answers the message named by any key of
    // its dictionary with that key's value. A name that is no key does not
    // answer: performKey logs it and answers nil.
    bool respondsToKey(const std::string& key) const;
    fnd::Value performKey(const std::string& key) const;
    bool isEmpty() const { return dict_.empty(); }
    // Compact JSON of the dictionary.
    std::string JSONString() const;

    // The navigation path the definition is used on; not part of the JSON and
    // not copied.
    const std::shared_ptr<TQMItemPath>& path() const { return path_; }
    void setPath(std::shared_ptr<TQMItemPath> path) { path_ = std::move(path); }

    std::string description() const override;
    std::string className() const override { return "TQMDefinition"; }

    // Registers this class with the class registry (idempotent).
    static void registerClass();

  private:
    fnd::Dictionary dict_;
    std::shared_ptr<TQMItemPath> path_;
};

using TQMDefinitionPtr = std::shared_ptr<TQMDefinition>;

}  // namespace tq
