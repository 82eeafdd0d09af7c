/*
 * Collects stateless operations on value arrays, dictionaries and index sets: filtering by kind,
 * membership by equality, paging, flattening and lookup. Searches are linear scans using the
 * values' own equality, so their cost grows with the array. The JSON readers form a chain: the
 * file reader turns a bundle resource into text, the text reader strips comments and parses it,
 * and a failed step on the way gives nil.
 */
#include "core/ArrayHelpers.h"

#include <algorithm>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "foundation/Bundle.h"
#include "foundation/Files.h"

namespace tq {

fnd::Array objectsOfKind(const fnd::Array& array, fnd::Value::Kind kind) {
    fnd::Array result;
    for (const auto& element : array)
        if (element.kind() == kind) result.push_back(element);
    return result;
}

void removeObjectsOfKind(fnd::Array& array, fnd::Value::Kind kind) {
    std::erase_if(array, [kind](const fnd::Value& v) { return v.kind() == kind; });
}

std::vector<std::string> arrayOfClassNames(const fnd::Array& objects) {
    std::vector<std::string> names;
    names.reserve(objects.size());
    // An object value without an object falls back to its kind name, so the result has one name
    // per element and indexes line up with the input.
    for (const auto& element : objects)
        names.push_back(element.isObject() && element.object() ? element.object()->className()
                                                               : std::string(element.kindName()));
    return names;
}

bool containsAnyObjectInArray(const fnd::Array& array, const fnd::Array& other) {
    // Compares each candidate with the array in turn, so the worst case is the product of both
    // sizes; the first match ends the search.
    for (const auto& candidate : other)
        if (std::find(array.begin(), array.end(), candidate) != array.end()) return true;
    return false;
}

void addObjectIfNotPresentInArray(fnd::Array& array, const fnd::Value& value) {
    // Checked before the search, so a nil never reaches the array, even when the array already
    // holds one.
    if (value.isNil()) {
        TQLog("!Exception Handled! - Trying to add a 'nil' object to an array, %@", fnd::Value(array));
        return;
    }
    if (std::find(array.begin(), array.end(), value) == array.end()) array.push_back(value);
}

void paginateWithPageSize(const fnd::Array& array, std::size_t pageSize,
                          const std::function<void(const fnd::Array& page)>& pageBlock) {
    if (pageSize == 0 || !pageBlock) return;
    if (array.size() <= pageSize) {
        pageBlock(array);
        return;
    }
    for (std::size_t offset = 0; offset < array.size(); offset += pageSize) {
        // The last page may be short: 7 elements with a page size of 3 give the ranges 0-3, 3-6
        // and 6-7, ends excluded. The sum cannot wrap, because the early return above leaves
        // pageSize smaller than the array.
        const std::size_t end = std::min(array.size(), offset + pageSize);
        pageBlock(fnd::Array(array.begin() + static_cast<std::ptrdiff_t>(offset),
                             array.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

fnd::Array arrayByFlatteningArrayofArrays(const fnd::Array& array) {
    fnd::Array result;
    for (const auto& element : array)
        if (element.isArray()) result.insert(result.end(), element.array().begin(), element.array().end());
    return result;
}

fnd::Value lastObjectByMatchingPredicate(const fnd::Array& array,
                                         const std::function<bool(const fnd::Value&)>& predicate) {
    if (!predicate) return {};
    // Walks from the back, so the predicate is not called for elements before the match.
    for (auto it = array.rbegin(); it != array.rend(); ++it)
        if (predicate(*it)) return *it;
    return {};
}

std::optional<std::string> keyForObject(const fnd::Dictionary& dictionary, const fnd::Value& value) {
    for (const auto& [key, held] : dictionary)
        if (held == value) return key;
    return std::nullopt;
}

fnd::Value dictionaryFromJson(const std::string& text) {
    if (text.empty()) return {};
    // Comments go first because standard JSON has no syntax for them.
    return TQMJsonSerialization::parseJsonString(fnd::Value(stringAfterRemovingComments(text)));
}

fnd::Value dictionaryFromJsonFile(const std::string& resourceName) {
    auto bundle = fnd::Bundle::main();
    if (!bundle) return {};
    auto path = bundle->pathForResource(resourceName, "json");
    if (!path) return {};
    auto bytes = fnd::Files::readAll(*path);
    if (!bytes) return {};
    return dictionaryFromJson(std::string(bytes->begin(), bytes->end()));
}

std::vector<fnd::IndexPath> indexPathArray(const fnd::IndexSet& indexes) {
    std::vector<fnd::IndexPath> paths;
    for (auto index : indexes.toVector()) paths.push_back(fnd::IndexPath::forRow(index, 0));
    return paths;
}

}  // namespace tq
