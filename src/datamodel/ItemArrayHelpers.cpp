/*
 * Searches, filters, collates and edits arrays of mixed values by casting elements to the kind
 * each helper handles. The field helpers read through one accessor that serves both objects and
 * dictionaries, the dimension helpers compare paths, and the item helpers mostly rest on
 * isSameItem. Writing JSON goes through TQMJsonSerialization; the way back builds items through
 * the shared store.
 */
#include "datamodel/ItemArrayHelpers.h"

#include <algorithm>

#include "core/TQMJsonSerialization.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Range.h"

namespace tq {

namespace {

// An object answers through valueForKey and a dictionary with its entry. Other kinds, and an
// object value holding a null pointer, give nil.
fnd::Value fieldValueOfElement(const fnd::Value& element, const std::string& field) {
    if (element.isObject() && element.object()) return element.object()->valueForKey(field);
    if (element.isDictionary()) return element[field];
    return {};
}

// Nothing is converted: a field holding the number 5 does not equal the text "5".
bool fieldEqualsText(const fnd::Value& element, const std::string& field, const std::string& text) {
    const fnd::Value value = fieldValueOfElement(element, field);
    return value.isString() && value.string() == text;
}

// A text stands for its own path. Other kinds have none, and the callers treat that as no match.
std::optional<std::string> dimensionPathOf(const fnd::Value& value) {
    if (value.isString()) return value.string();
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->path();
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->path();
    return std::nullopt;
}

// Narrower than dimensionPathOf, which also accepts texts. A value that passes here has a path, so
// containsAnyDimensionInArray can dereference the result without a test.
bool isDimensionOrEnumeration(const fnd::Value& value) {
    return value.objectAs<TQMDimension>() || value.objectAs<TQMEnumeration>();
}

}  // namespace

// Keeps only items, whereas indexOfItemWithField also matches dictionaries and other objects.
fnd::Array itemsWithField(const fnd::Array& array, const std::string& field, const std::string& value) {
    fnd::Array result;
    for (const auto& element : array)
        if (element.objectAs<TQMItem>() && fieldEqualsText(element, field, value)) result.push_back(element);
    return result;
}

std::size_t indexOfItemWithField(const fnd::Array& array, const std::string& field, const std::string& value) {
    for (std::size_t i = 0; i < array.size(); ++i)
        if (fieldEqualsText(array[i], field, value)) return i;
    return static_cast<std::size_t>(fnd::kNotFound);
}

fnd::Value itemWithField(const fnd::Array& array, const std::string& field, const std::string& value) {
    const std::size_t index = indexOfItemWithField(array, field, value);
    // Relies on fnd::kNotFound not being below the array's size, so a miss becomes nil.
    return index < array.size() ? array[index] : fnd::Value();
}

// Scans the array once per value. Values without a match are left out, and so are elements that no
// value picks; a value listed twice brings its element twice.
fnd::Array sortedArrayUsingField(const fnd::Array& array, const std::string& field,
                                 const std::vector<std::string>& values) {
    fnd::Array result;
    for (const auto& value : values) {
        fnd::Value match = itemWithField(array, field, value);
        if (!match.isNil()) result.push_back(std::move(match));
    }
    return result;
}

fnd::Dictionary collateItemsByField(const fnd::Array& array, const std::string& field) {
    fnd::Dictionary result;
    for (const auto& element : array) {
        if (!element.objectAs<TQMItem>()) continue;
        const fnd::Value value = fieldValueOfElement(element, field);
        if (value.isNilOrNull()) continue;
        // The key is the value's text, so two values with the same text share one entry and the
        // later item replaces the earlier.
        result[value.stringValue()] = element;
    }
    return result;
}

fnd::Array valuesForField(const fnd::Array& array, const std::string& field) {
    fnd::Array result;
    for (const auto& element : array) {
        if (!element.objectAs<TQMItem>()) continue;
        fnd::Value value = fieldValueOfElement(element, field);
        // Only nil is dropped: a null value stays in the result, unlike in collateItemsByField.
        // Duplicates stay too.
        if (!value.isNil()) result.push_back(std::move(value));
    }
    return result;
}

std::string stringWithQuotationsAndCommasForArray(const fnd::Array& array, const std::string& field) {
    // Keeps the condition's list filled, giving IN ('') instead of IN ().
    if (array.empty()) return "''";
    std::string out;
    for (const auto& element : array) {
        std::string text;
        if (auto enumeration = element.objectAs<TQMEnumeration>()) {
            text = enumeration->element();
        } else if (auto dimension = element.objectAs<TQMDimension>()) {
            text = dimension->stringValue();
        } else if (element.objectAs<TQMItem>() && !field.empty()) {
            const fnd::Value value = fieldValueOfElement(element, field);
            text = value.isNilOrNull() ? std::string() : value.stringValue();
        } else {
            text = element.stringValue();
        }
        // The list is SQL text: quotes inside a value are doubled.
        if (!out.empty()) out += ",";
        // Even an empty text adds its two quotes, so a non-empty `out` tells that an element came
        // before. The texts O'Hara and "" give 'O''Hara',''.
        out += sqlStringLiteral(text);
    }
    return out;
}

TQMRelationshipSchemaPtr relationshipWithName(const std::vector<TQMRelationshipSchemaPtr>& relationships,
                                              const std::string& name) {
    for (const auto& relationship : relationships)
        if (relationship && relationship->name() == name) return relationship;
    return nullptr;
}

// Compares paths, not objects, so a path text finds a dimension or enumeration and the reverse. A
// value without a path is never contained.
bool containsDimension(const fnd::Array& array, const fnd::Value& dimension) {
    auto path = dimensionPathOf(dimension);
    if (!path) return false;
    for (const auto& element : array)
        if (auto own = dimensionPathOf(element); own && *own == *path) return true;
    return false;
}

// Elements must cast to TQMDimension; a plain path text is passed over here, though
// containsDimension would match it.
std::size_t indexOfDimensionPath(const fnd::Array& array, const std::string& path) {
    for (std::size_t i = 0; i < array.size(); ++i)
        if (auto dimension = array[i].objectAs<TQMDimension>(); dimension && dimension->path() == path) return i;
    return static_cast<std::size_t>(fnd::kNotFound);
}

fnd::Value dimensionForPath(const fnd::Array& array, const std::string& path) {
    const std::size_t index = indexOfDimensionPath(array, path);
    return index < array.size() ? array[index] : fnd::Value();
}

void removeDimensionWithPath(fnd::Array& array, const std::string& path) {
    const fnd::Value found = dimensionForPath(array, path);
    if (found.isNil()) return;
    // Erases by equality, so repeated entries equal to the first match go as well.
    std::erase(array, found);
}

bool containsAnyDimensionInArray(const fnd::Array& selection, const fnd::Array& other) {
    for (const auto& o : other) {
        if (!isDimensionOrEnumeration(o)) continue;
        const std::string otherPath = *dimensionPathOf(o);
        for (const auto& s : selection) {
            if (!isDimensionOrEnumeration(s)) continue;
            const std::string ownPath = *dimensionPathOf(s);
            // The prefix test runs one way: a selected "a/b" matches "a" in `other`, but a
            // selected "a" does not match "a/b" by path.
            if (s == o || ownPath.starts_with(otherPath)) return true;
        }
    }
    return false;
}

// Differing primary keys do not settle the question; the client ids are still compared. An item
// with neither key nor client id is not the same as any item, itself included.
bool isSameItem(const TQMItem& a, const TQMItem& b) {
    const std::string keyA = a.primaryKey();
    if (!keyA.empty() && keyA == b.primaryKey()) return true;
    const std::string idA = a.header() ? a.header()->clientId() : std::string();
    return !idA.empty() && b.header() && idA == b.header()->clientId();
}

// Collects the matches first and erases afterwards, so `array` does not change while it is
// compared and `items` may be the same array.
void removeItemsInArray(fnd::Array& array, const fnd::Array& items) {
    fnd::Array collected;
    for (const auto& element : array) {
        auto own = element.objectAs<TQMItem>();
        if (!own) continue;
        for (const auto& value : items) {
            auto other = value.objectAs<TQMItem>();
            if (other && isSameItem(*own, *other)) {
                collected.push_back(element);
                break;
            }
        }
    }
    std::erase_if(array, [&](const fnd::Value& element) {
        return std::find(collected.begin(), collected.end(), element) != collected.end();
    });
}

void removeItem(fnd::Array& array, const std::shared_ptr<TQMItem>& item) {
    if (item) removeItemsInArray(array, fnd::Array{fnd::Value(item)});
}

bool containsItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item) {
    if (!item) return false;
    return std::any_of(array.begin(), array.end(), [&](const fnd::Value& element) {
        auto own = element.objectAs<TQMItem>();
        return own && isSameItem(*own, *item);
    });
}

// Takes the first element that matches either way, so an earlier match by client id wins over a
// later one by field. Field values count only when both are texts.
std::shared_ptr<TQMItem> findItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item,
                                  const std::string& field) {
    if (!item) return nullptr;
    const fnd::Value wanted = item->valueForKey(field);
    const std::string clientId = item->header() ? item->header()->clientId() : std::string();
    for (const auto& element : array) {
        auto own = element.objectAs<TQMItem>();
        if (!own) continue;
        const fnd::Value value = own->valueForKey(field);
        if (value.isString() && wanted.isString() && value.string() == wanted.string()) return own;
        if (!clientId.empty() && own->header() && own->header()->clientId() == clientId) return own;
    }
    return nullptr;
}

bool containsItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item, const std::string& field) {
    return findItem(array, item, field) != nullptr;
}

namespace {
// Elements that are not items are skipped, so an array without items becomes an empty JSON array.
fnd::Value itemJsonArray(const fnd::Array& array) {
    fnd::Array objects;
    for (const auto& element : array)
        if (auto item = element.objectAs<TQMItem>()) objects.push_back(item->toJSONSeralizableObject());
    return fnd::Value(std::move(objects));
}
}  // namespace

fnd::Data toItemsJson(const fnd::Array& array) {
    // Empty data means the write failed; an array without items still gives "[]".
    return TQMJsonSerialization::serializeJsonObjectToData(itemJsonArray(array)).value_or(fnd::Data{});
}

std::string toItemsJsonString(const fnd::Array& array) {
    return TQMJsonSerialization::serializeJsonObjectToString(itemJsonArray(array)).value_or("");
}

// One element that is not a dictionary discards the whole result, while an unknown type drops only
// its own element. Without a shared store no schema is found, so an array of dictionaries gives an
// empty array, not nil.
fnd::Value toItemsArray(const fnd::Array& array) {
    auto store = StoreServices::shared();
    fnd::Array items;
    for (const auto& element : array) {
        if (!element.isDictionary()) return {};
        std::string type = element["headers"]["type"].stringValue();
        // The type is looked up under "headers" first, and under "header" only when that gives no
        // text.
        if (type.empty()) type = element["header"]["type"].stringValue();
        auto schema = store ? store->itemSchemaByNameForItemType(type) : nullptr;
        if (!schema) continue;
        if (auto item = store->itemInstanceForItemSchema(schema, element.dictionary())) items.emplace_back(item);
    }
    return fnd::Value(std::move(items));
}

void splitInHalfWithBlock(const fnd::Array& array,
                          const std::function<void(const fnd::Array& first, const fnd::Array& second)>& block) {
    if (!block) return;
    // Rounds up: five elements split into three and two, one into one and none, and an empty array
    // into two empty halves.
    const auto half = static_cast<std::ptrdiff_t>((array.size() + 1) / 2);
    block(fnd::Array(array.begin(), array.begin() + half), fnd::Array(array.begin() + half, array.end()));
}

}  // namespace tq
