#pragma once
// Helpers on arrays that hold items, dimensions and enumerations, shared by
// screens, the store and the data model.
//
// A field's value is the item's valueForKey (other objects answer their own
// valueForKey). A field value equals a text only when it is a text. Two items
// are the same item when their primary keys are equal, else when their header
// client ids are; a missing primary key or client id equals nothing.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;

// ---- Fields
fnd::Array itemsWithField(const fnd::Array& array, const std::string& field, const std::string& value);
// The index of the first element (of any kind) whose field equals the text;
// fnd::kNotFound when none.
std::size_t indexOfItemWithField(const fnd::Array& array, const std::string& field, const std::string& value);
fnd::Value itemWithField(const fnd::Array& array, const std::string& field, const std::string& value);
// For each value in order, the first element whose field equals it.
fnd::Array sortedArrayUsingField(const fnd::Array& array, const std::string& field,
                                 const std::vector<std::string>& values);
// Field value (as text) to the last item holding it; items without one are left out.
fnd::Dictionary collateItemsByField(const fnd::Array& array, const std::string& field);
fnd::Array valuesForField(const fnd::Array& array, const std::string& field);
// "'a','b'" for an IN condition; every "'" inside a text is doubled. An empty
// array gives "''"; an item without a value gives ''.
std::string stringWithQuotationsAndCommasForArray(const fnd::Array& array, const std::string& field);

// ---- Relationships and dimensions
TQMRelationshipSchemaPtr relationshipWithName(const std::vector<TQMRelationshipSchemaPtr>& relationships,
                                              const std::string& name);
// `dimension` is a path text, a TQMDimension or a TQMEnumeration.
bool containsDimension(const fnd::Array& array, const fnd::Value& dimension);
void removeDimensionWithPath(fnd::Array& array, const std::string& path);
fnd::Value dimensionForPath(const fnd::Array& array, const std::string& path);
std::size_t indexOfDimensionPath(const fnd::Array& array, const std::string& path);
// True when a dimension or enumeration of `selection` equals one of `other`,
// or its path equals or begins with that one's path.
bool containsAnyDimensionInArray(const fnd::Array& selection, const fnd::Array& other);

// ---- Same-item rule
bool isSameItem(const TQMItem& a, const TQMItem& b);
void removeItemsInArray(fnd::Array& array, const fnd::Array& items);
void removeItem(fnd::Array& array, const std::shared_ptr<TQMItem>& item);
bool containsItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item);
// Matches by the field's value, else by header client id.
bool containsItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item, const std::string& field);
std::shared_ptr<TQMItem> findItem(const fnd::Array& array, const std::shared_ptr<TQMItem>& item,
                                  const std::string& field);

// ---- Item arrays and JSON
// The items among the elements as one JSON array of their item JSON.
fnd::Data toItemsJson(const fnd::Array& array);
std::string toItemsJsonString(const fnd::Array& array);
// Items made from item dictionaries through the shared store; nil when an
// element is not a dictionary. Types without a schema are skipped.
fnd::Value toItemsArray(const fnd::Array& array);
// One call with the first ceil(n/2) elements and the rest.
void splitInHalfWithBlock(const fnd::Array& array,
                          const std::function<void(const fnd::Array& first, const fnd::Array& second)>& block);

}  // namespace tq
