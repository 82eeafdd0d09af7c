/*
 * Reads a relation between two item types from JSON and answers which fields join them and what
 * value an item gives at a join position. Questions about a type first settle the side it stands
 * on, climbing the chain of extended types through the registered item schemas, and then index
 * that side's field list. The two lists are paired by position, so their order carries the
 * meaning. Schema and path lookups depend on the shared store services.
 */
#include "datamodel/TQMRelationshipSchema.h"

#include <algorithm>
#include <set>

#include "core/TQMJsonSerialization.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"

namespace tq {

namespace {
// Anything but an array gives an empty list, so a lone string yields no join fields. Elements are
// converted without skipping, because dropping one would shift the positions that pair both sides.
std::vector<std::string> strings(const fnd::Value& value) {
    std::vector<std::string> out;
    if (!value.isArray()) return out;
    for (const auto& v : value.array()) out.push_back(v.stringValue());
    return out;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The header field named by the second "_"-separated part ("h_clientId" ->
// "clientId").
std::string headerFieldOf(const std::string& entry) {
    auto first = entry.find('_');
    if (first == std::string::npos) return entry;
    auto second = entry.find('_', first + 1);
    return entry.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

// A value that is no dimension passes through unchanged, so callers can wrap whatever they read.
fnd::Value dimensionAsPath(const fnd::Value& value) {
    if (auto dimension = value.objectAs<TQMDimension>()) return fnd::Value(dimension->path());
    return value;
}
}  // namespace

std::shared_ptr<TQMRelationshipSchema> TQMRelationshipSchema::initWithJSONString(const std::string& text) {
    fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(text));
    if (!parsed.isDictionary()) return nullptr;
    return withDict(parsed.dictionary());
}

std::shared_ptr<TQMRelationshipSchema> TQMRelationshipSchema::initWithJSONData(const fnd::Data& data) {
    fnd::Value parsed = TQMJsonSerialization::parseJsonData(data);
    if (!parsed.isDictionary()) return nullptr;
    return withDict(parsed.dictionary());
}

std::shared_ptr<TQMRelationshipSchema> TQMRelationshipSchema::withDict(const fnd::Dictionary& dict) {
    auto schema = std::make_shared<TQMRelationshipSchema>();
    schema->setupWithDict(dict);
    return schema;
}

void TQMRelationshipSchema::setupWithDict(const fnd::Dictionary& dict) {
    fnd::Value d(dict);
    name_ = d["name"].stringValue();
    fromType_ = d["fromType"].stringValue();
    fromField_ = strings(d["fromField"]);
    toType_ = d["toType"].stringValue();
    toField_ = strings(d["toField"]);
    // Any other relation type, or one that is no string, leaves the flag false.
    likeRelationType_ = d["relationType"].isString() && d["relationType"].string() == "like";
    exactDimensionMatch_ = !d["exactDimensionMatch"].isNilOrNull() && d["exactDimensionMatch"].boolValue();
    cloneAction_ = d["cloneAction"].stringValue();
    moreFrom_ = d["moreFrom"].isArray() ? d["moreFrom"].array() : fnd::Array{};
}

// Tries the type itself against the from side, the to side and the additional from types before
// climbing to the type it extends, so the nearest match wins. A type standing on both sides gets
// the from fields.
std::optional<std::vector<std::string>> TQMRelationshipSchema::fieldsForType(const std::string& type) const {
    std::set<std::string> visited;
    std::string current = type;
    // The insert fails on a type seen before, which ends the walk when types extend each other in
    // a circle.
    while (visited.insert(current).second) {
        if (current == fromType_) return fromField_;
        if (current == toType_) return toField_;
        for (const auto& more : moreFrom_) {
            if (more["type"].isString() && more["type"].string() == current) return strings(more["fields"]);
        }
        auto schema = lookUpItemSchema(current);
        if (!schema || schema->extendsType().empty()) return std::nullopt;
        current = schema->extendsType();
    }
    return std::nullopt;  // extension loop
}

// Climbs like fieldsForType() but does not consult the additional from types. A type that matches
// neither side, even through its ancestors, gets the to type, so the answer alone does not prove
// that the type is related.
std::string TQMRelationshipSchema::otherType(const std::string& type) const {
    std::set<std::string> visited;
    std::string current = type;
    while (visited.insert(current).second) {
        if (current == toType_) return fromType_;
        if (current == fromType_) return toType_;
        auto schema = lookUpItemSchema(current);
        if (!schema || schema->extendsType().empty()) break;
        current = schema->extendsType();
    }
    return toType_;
}

// An unrelated type and an index past the end of its side both give none, so callers cannot tell
// them apart.
std::optional<std::string> TQMRelationshipSchema::entryAtIndex(std::size_t index,
                                                               const std::string& type) const {
    auto side = fieldsForType(type);
    if (!side || index >= side->size()) return std::nullopt;
    return (*side)[index];
}

std::optional<std::string> TQMRelationshipSchema::fieldAtIndex(std::size_t index, const std::string& type,
                                                               const TQMItem& item) const {
    auto entry = entryAtIndex(index, type.empty() ? item.header()->type() : type);
    if (!entry) return std::nullopt;
    auto colon = entry->find(':');
    // For "a:b" the result is what the item holds under "a", as text, and not the name "a" itself.
    if (colon != std::string::npos) return item.valueForKey(entry->substr(0, colon)).stringValue();
    return entry;
}

fnd::Value TQMRelationshipSchema::fieldValueAtIndex(std::size_t index, const TQMItem& item) const {
    auto entry = entryAtIndex(index, item.header()->type());
    if (!entry) return {};
    // Tested first, so a literal that contains a colon or "h_" is not taken for a field. With its
    // quotes dropped, "\"a:b\"" gives the text a:b.
    if (contains(*entry, "\"")) {
        std::string literal;
        for (char c : *entry) {
            if (c != '"') literal += c;
        }
        return fnd::Value(literal);
    }
    auto colon = entry->find(':');
    if (colon != std::string::npos) return item.valueForKey(entry->substr(colon + 1));
    if (contains(*entry, "h_")) return dimensionAsPath(item.valueForHeaderField(headerFieldOf(*entry)));
    // Unlike an "h_" entry, this one is passed on whole, prefix included.
    if (contains(*entry, "parent_")) return dimensionAsPath(item.valueForHeaderField(*entry));
    return dimensionAsPath(item.valueForKey(*entry));
}

// With from fields [a, b] and to fields [c, d], the entry "d" is found on the to side at position
// 1 and gives "b". An entry listed twice on its side answers for its first position.
std::optional<std::string> TQMRelationshipSchema::otherField(const std::string& entry) const {
    const bool onToSide = std::find(toField_.begin(), toField_.end(), entry) != toField_.end();
    const auto& side = onToSide ? toField_ : fromField_;
    const auto& other = onToSide ? fromField_ : toField_;
    auto it = std::find(side.begin(), side.end(), entry);
    if (it == side.end()) return std::nullopt;
    auto position = static_cast<std::size_t>(it - side.begin());
    if (position >= other.size()) return std::nullopt;
    return other[position];
}

bool TQMRelationshipSchema::isCompositeToExtendsRelation() const {
    auto from = lookUpItemSchema(fromType_);
    auto to = lookUpItemSchema(toType_);
    // Compares one step of extension, not the whole chain. The empty check keeps a schema that
    // extends nothing from matching a relation whose type is empty.
    if (from && !from->extendsType().empty() && from->extendsType() == toType_) return true;
    return to && !to->extendsType().empty() && to->extendsType() == fromType_;
}

std::vector<std::shared_ptr<TQMRelationshipSchema>> TQMRelationshipSchema::relationshipSchemasForRelationPath(
    const std::string& relationPath) {
    std::vector<std::shared_ptr<TQMRelationshipSchema>> out;
    auto store = StoreServices::shared();
    if (!store) return out;
    std::size_t start = 0;
    // For "a.b" the first pass takes "a" and moves start to 2, the second takes "b" and stops for
    // want of another dot. As unknown names are dropped, an index in the result need not equal the
    // position in the path.
    while (start <= relationPath.size()) {
        auto dot = relationPath.find('.', start);
        std::string name = relationPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (auto schema = store->relationshipSchemaNamed(name)) out.push_back(std::move(schema));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

bool TQMRelationshipSchema::isUnderlyingFromForside(bool fromSide, bool direction) {
    return fromSide == direction;
}

// The order of the tests matters: a quoted literal containing "/" is caught before the block path
// test. A missing entry counts as a literal, and an entry such as "lines/name" is a block path.
int TQMRelationshipSchema::fieldCategory(const std::optional<std::string>& entry) {
    if (!entry || entry->empty() || (*entry)[0] == '"') return kLiteralField;
    if (entry->size() >= 2 && (*entry)[0] == '!' && (*entry)[1] == '"') return kNegatedLiteralField;
    if (contains(*entry, "/")) return kBlockPathField;
    return kColumnField;
}

}  // namespace tq
