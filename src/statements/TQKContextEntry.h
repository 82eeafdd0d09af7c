#pragma once
// The configuration items of the context entries (type "ContextEntry") and
// their two kinds of elements. Fields are read by name from the item's data;
// elements given as plain dictionaries or as items of another class are
// read the same way.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"

namespace tq {

// One condition of an entry: the offered item's field must hold one of the values.
class TQKContextEntryIdentifiedBy : public TQMItem {
  public:
    TQKContextEntryIdentifiedBy() : TQMItem(nullptr) {}
    std::string className() const override { return "TQKContextEntryIdentifiedBy"; }
    std::string field() const { return valueForKey("field").stringValue(); }
    fnd::Array valueList() const;
};

// An item that comes along with a held item: by relationship path, or a
// fixed item by type and server id.
class TQKRelatedContext : public TQMItem {
  public:
    TQKRelatedContext() : TQMItem(nullptr) {}
    std::string className() const override { return "TQKRelatedContext"; }
    std::optional<std::string> relationshipPath() const;
    std::optional<std::string> itemType() const;
    std::optional<std::string> itemId() const;
};

class TQKContextEntry : public TQMItem {
  public:
    TQKContextEntry() : TQMItem(nullptr) {}
    std::string className() const override { return "TQKContextEntry"; }
    // The entry's name: the key of the held item.
    std::string entry() const { return valueForKey("entry").stringValue(); }
    std::string itemType() const { return valueForKey("itemType").stringValue(); }
    std::vector<std::shared_ptr<TQKContextEntryIdentifiedBy>> identifiedBy() const;
    std::vector<std::shared_ptr<TQKRelatedContext>> relatedContexts() const;
    bool hidden() const { return valueForKey("hidden").boolValue(); }
    double sortOrder() const { return valueForKey("sortOrder").doubleValue(); }
    bool disableRemove() const { return valueForKey("disableRemove").boolValue(); }
    fnd::Value defaultStatement() const { return valueForKey("defaultStatement"); }

    // The elements of a list value (items or dictionaries) as related contexts.
    static std::vector<std::shared_ptr<TQKRelatedContext>> relatedContextsFromValue(const fnd::Value& list);
    // An item read as an entry (itself when it is one).
    static std::shared_ptr<TQKContextEntry> fromItem(const TQMItemPtr& item);
    // Registers the three classes, so that the store makes ContextEntry items
    // (and their elements) of them. Safe to call any number of times.
    static void registerClasses();
};

}  // namespace tq
