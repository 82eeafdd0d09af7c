/*
 * Reads context entries and their elements out of item data. The accessors fetch a field by name
 * on each call, and list fields are converted to typed elements through one shared template that
 * takes typed objects, other items and dictionaries alike.
 */
#include "statements/TQKContextEntry.h"

#include <mutex>

#include "foundation/ClassRegistry.h"

namespace tq {

namespace {

// An element (an item of any class, or a dictionary of fields) as a T.
template <class T>
std::shared_ptr<T> contextElementAs(const fnd::Value& element) {
    // An object already of the wanted class is returned itself; anything else usable becomes a new
    // object filled from its fields.
    if (auto typed = element.objectAs<T>()) return typed;
    auto made = std::make_shared<T>();
    if (auto item = element.objectAs<TQMItem>()) {
        // The copy takes over schema and header too, so it keeps the type and ids of the item it
        // was made from.
        made->setItemSchema(item->itemSchema());
        made->setHeader(item->header());
        made->copyDataFromDictionary(item->dataDict());
        return made;
    }
    if (element.isDictionary()) {
        made->copyDataFromDictionary(element.dictionary());
        return made;
    }
    return nullptr;
}

// Keeps the list's order and leaves out elements that cannot be read; a value that is not a list
// gives an empty result.
template <class T>
std::vector<std::shared_ptr<T>> contextElementsAs(const fnd::Value& list) {
    std::vector<std::shared_ptr<T>> out;
    if (!list.isArray()) return out;
    for (const auto& element : list.array()) {
        if (auto typed = contextElementAs<T>(element)) out.push_back(std::move(typed));
    }
    return out;
}

// Treats empty text as absent. A related context with an empty relationshipPath therefore falls
// through to its itemId in TQKContext.
std::optional<std::string> nonEmptyText(const fnd::Value& value) {
    if (value.isNilOrNull()) return std::nullopt;
    std::string text = value.stringValue();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

fnd::Array TQKContextEntryIdentifiedBy::valueList() const {
    const fnd::Value list = valueForKey("valueList");
    // A single value not wrapped in a list counts as no values, and the condition then fails.
    return list.isArray() ? list.array() : fnd::Array{};
}

std::optional<std::string> TQKRelatedContext::relationshipPath() const {
    return nonEmptyText(valueForKey("relationshipPath"));
}

std::optional<std::string> TQKRelatedContext::itemType() const {
    return nonEmptyText(valueForKey("itemType"));
}

std::optional<std::string> TQKRelatedContext::itemId() const {
    return nonEmptyText(valueForKey("itemId"));
}

std::vector<std::shared_ptr<TQKContextEntryIdentifiedBy>> TQKContextEntry::identifiedBy() const {
    return contextElementsAs<TQKContextEntryIdentifiedBy>(valueForKey("identifiedBy"));
}

std::vector<std::shared_ptr<TQKRelatedContext>> TQKContextEntry::relatedContexts() const {
    return relatedContextsFromValue(valueForKey("relatedContexts"));
}

std::vector<std::shared_ptr<TQKRelatedContext>> TQKContextEntry::relatedContextsFromValue(
    const fnd::Value& list) {
    return contextElementsAs<TQKRelatedContext>(list);
}

std::shared_ptr<TQKContextEntry> TQKContextEntry::fromItem(const TQMItemPtr& item) {
    return item ? contextElementAs<TQKContextEntry>(fnd::Value(item)) : nullptr;
}

void TQKContextEntry::registerClasses() {
    // The flag lets repeated or concurrent calls register the classes just once.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
        registry.add<TQKContextEntry>("TQKContextEntry", "TQMItem");
        registry.add<TQKContextEntryIdentifiedBy>("TQKContextEntryIdentifiedBy", "TQMItem");
        registry.add<TQKRelatedContext>("TQKRelatedContext", "TQMItem");
    });
}

}  // namespace tq
