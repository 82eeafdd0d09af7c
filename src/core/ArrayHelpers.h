#pragma once
// Item-free helpers on arrays, dictionaries and index sets that screens, the
// store and the keyed containers share. The item-aware helpers live in
// datamodel/ItemArrayHelpers.h.
//
// Class tests take either a C++ type (an object value whose object is that
// type or derives from it) or a value kind (strings, numbers, ...).
// Results are new arrays; only the functions taking a non-const array change it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "foundation/IndexSet.h"
#include "foundation/Value.h"

namespace tq {

// ---- Class filters

template <class T>
bool isObjectOfClass(const fnd::Value& value) {
    return value.isObject() && std::dynamic_pointer_cast<T>(value.object()) != nullptr;
}

template <class T>
fnd::Array objectsOfClass(const fnd::Array& array) {
    fnd::Array result;
    for (const auto& element : array)
        if (isObjectOfClass<T>(element)) result.push_back(element);
    return result;
}
fnd::Array objectsOfKind(const fnd::Array& array, fnd::Value::Kind kind);

template <class T>
void removeObjectsOfClass(fnd::Array& array) {
    std::erase_if(array, [](const fnd::Value& v) { return isObjectOfClass<T>(v); });
}
void removeObjectsOfKind(fnd::Array& array, fnd::Value::Kind kind);

// Each object's className(); other values their kind name.
std::vector<std::string> arrayOfClassNames(const fnd::Array& objects);

// ---- Membership

// True when some element of the array equals some element of `other`;
// false for an empty `other`.
bool containsAnyObjectInArray(const fnd::Array& array, const fnd::Array& other);
// Appends the value unless an equal one is present. A nil value is not added;
// an ordinary log statement reports the attempt.
void addObjectIfNotPresentInArray(fnd::Array& array, const fnd::Value& value);

// ---- Shapes

// Calls pageBlock with pages of at most pageSize elements, in order, before
// returning. An array no longer than one page (an empty one too) is passed
// whole, in one call. A page size of 0 calls nothing.
void paginateWithPageSize(const fnd::Array& array, std::size_t pageSize,
                          const std::function<void(const fnd::Array& page)>& pageBlock);
// The elements of every element that is an array, one level deep; elements
// that are not arrays are dropped.
fnd::Array arrayByFlatteningArrayofArrays(const fnd::Array& array);
// The last element satisfying the predicate, or nil.
fnd::Value lastObjectByMatchingPredicate(const fnd::Array& array,
                                         const std::function<bool(const fnd::Value&)>& predicate);

// ---- Dictionaries

// The first key, in insertion order, whose value equals `value`.
std::optional<std::string> keyForObject(const fnd::Dictionary& dictionary, const fnd::Value& value);
// The text with its comments removed, parsed as JSON: the object, or nil for
// an empty text or a parse error.
fnd::Value dictionaryFromJson(const std::string& text);
// The resource "<name>.json" of the main bundle read as UTF-8 and passed to
// dictionaryFromJson; nil when the resource is missing or not JSON.
fnd::Value dictionaryFromJsonFile(const std::string& resourceName);

// ---- Index sets

// One index path per index, ascending: section 0, the index as the row.
std::vector<fnd::IndexPath> indexPathArray(const fnd::IndexSet& indexes);

}  // namespace tq
