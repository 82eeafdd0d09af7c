// Complex keys, primary string, checksum and location of an item.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>

#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Crc32.h"
#include "foundation/Locale.h"
#include "foundation/Text.h"

namespace tq {

namespace {

// Cuts at each character found in separators, not at the separators as one string. Neighbouring
// separators give empty parts, and there is at least one part even for an empty text, so callers
// may read element 0 unchecked. "a{b=c}" cut at " {}" gives "a", "b=c" and "".
std::vector<std::string> splitAt(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (std::strchr(separators, c)) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// One step of a complex key: a plain field name, or a name with a selector that picks an element
// out of a list.
struct KeyPart {
    std::string name;
    bool hasSelector = false;
    bool selectorValid = false;  // the selector held a field and a value
    std::string selectorField, selectorValue;
};

// "phones{type=home}.number" becomes a part phones with the selector type = home, then a plain
// part number. The key is cut at dots and spaces before the braces are looked at, so a selector
// value cannot contain either of them.
std::vector<KeyPart> parseComplexKey(const std::string& key) {
    std::vector<KeyPart> parts;
    for (const auto& text : splitAt(key, ". ")) {
        const auto pieces = splitAt(text, " {}");
        KeyPart part;
        part.name = pieces[0];
        if (pieces.size() >= 2) {
            part.hasSelector = true;
            const auto selector = splitAt(pieces[1], " =");
            // "phones{type}" has no "=", so it keeps its selector but is marked invalid, and both
            // callers stop at such a part. Of "a=b=c" only a and b are used.
            part.selectorValid = selector.size() >= 2;
            part.selectorField = selector[0];
            if (part.selectorValid) part.selectorValue = selector[1];
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Texts must match exactly, while dimensions and enumerations decide for themselves. Other values,
// numbers among them, do not match.
bool selectorMatches(const fnd::Value& value, const std::string& wanted) {
    if (value.isString()) return value.string() == wanted;
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->isEqualToString(wanted);
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->isEqualToString(wanted);
    return false;
}

// The list's order decides between several matches. Elements that are no items are passed over,
// and nullptr means that nothing matched.
TQMItemPtr firstMatching(const fnd::Value& list, const KeyPart& part) {
    for (const auto& element : list.array()) {
        auto item = element.objectAs<TQMItem>();
        if (item && selectorMatches(item->valueForKey(part.selectorField), part.selectorValue)) return item;
    }
    return nullptr;
}

// The platform's 32-bit conversion of a double, saturating instead of
// undefined behaviour for values out of range.
std::int32_t saturatingInt32(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The low 32 bits of the running total seed the checksum, whose result is added to the full 64-bit
// total. The same texts in another order therefore give another sum. An empty text leaves the
// total as it is.
std::uint64_t addText(std::uint64_t total, const std::string& text) {
    if (text.empty()) return total;
    return total + fnd::crc32(text, total & 0xffffffffULL);
}

// Guards hookStorage(), which must not be read or written without this lock.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

TQMItem::StatementValueHook& hookStorage() {
    // Never destroyed: the library's threads may use it past the end of main.
    static TQMItem::StatementValueHook& hook = *new TQMItem::StatementValueHook();
    return hook;
}

// Latitude comes first, longitude second. NaN fails the comparisons and so counts as invalid.
bool validCoordinate(std::pair<double, double> c) {
    return c.first >= -90.0 && c.first <= 90.0 && c.second >= -180.0 && c.second <= 180.0;
}

}  // namespace

// Walks the key part by part, the first on this item and each later one on the value the part
// before it gave. No key, an invalid selector or a selector without a match gives nil, but a plain
// field that cannot be resolved gives the key's own text back, so a caller can't take a text
// result as proof that the field exists.
fnd::Value TQMItem::valueForComplexKey(const std::optional<std::string>& key) const {
    if (!key) return {};
    fnd::Value current;
    const TQMItem* item = this;
    bool onSelf = true;
    for (const auto& part : parseComplexKey(*key)) {
        if (!onSelf) {
            item = nullptr;
            if (auto next = current.objectAs<TQMItem>()) {
                // The raw pointer stays good for this step because current still holds the item;
                // it is set anew before the next part uses it.
                item = next.get();
            } else if (!current.isNil()) {
                return {};  // a text or a dictionary has no fields to walk into
            }
        }
        if (!part.hasSelector) {
            // Reached when the value before was nil: "address.city" on an item whose address is
            // nil returns the text "address.city".
            if (!item) return fnd::Value(*key);
            const auto map = item->itemSchema() ? item->itemSchema()->fieldsByName() : nullptr;
            // A field counts as known if the schema lists it or an accessor answers for it, even
            // when its value is nil.
            const bool known = (map && map->contains(part.name)) || item->accessorValue(part.name).has_value();
            if (!known) return fnd::Value(*key);
            current = item->valueForKey(part.name);
        } else {
            if (!part.selectorValid) return {};
            const fnd::Value list = item ? item->valueForKey(part.name) : fnd::Value();
            auto match = firstMatching(list, part);
            if (!match) {
                TQLog("couldnt find an item in the list of %@ with %@ = %@", part.name, part.selectorField,
                      part.selectorValue);
                return {};
            }
            current = fnd::Value(match);
        }
        onSelf = false;
    }
    return onSelf ? fnd::Value() : current;
}

// Walks like valueForComplexKey, but creates the blocks it finds missing. With no address present,
// "address.city" makes an address block, stores it in this item and then sets city on that block.
// A failure further along is logged and ends the walk; blocks stored by earlier parts stay.
void TQMItem::setValueForComplexKey(const fnd::Value& value, const std::string& key) {
    const auto parts = parseComplexKey(key);
    // The item must already be owned by a shared_ptr for this call to work.
    auto item = std::static_pointer_cast<TQMItem>(shared_from_this());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (!item || (part.hasSelector && !part.selectorValid)) {
            TQLog("couldnt set complex key %@", key);
            return;
        }
        if (!part.hasSelector && last) {
            item->setValueForKey(part.name, value);
            return;
        }
        if (!part.hasSelector) {
            const fnd::Value child = item->valueForKey(part.name);
            // Nil, null and an empty text all count as no block yet, so a new one is made in their
            // place.
            if (child.isNilOrNull() || (child.isString() && child.string().empty())) {
                auto block = item->newBlockItemFromFieldName(part.name);
                if (!block) {
                    TQLog("couldnt set complex key %@", key);
                    return;
                }
                item->setValueForKey(part.name, fnd::Value(block));
                item = block;
            } else {
                item = child.objectAs<TQMItem>();  // nullptr for other values: logged on the next part
            }
            continue;
        }
        fnd::Value list = item->valueForKey(part.name);
        // A field that holds no list starts with an empty one, and any other value there is
        // replaced once the new block is stored.
        if (!list.isArray()) list = fnd::Value(fnd::Array{});
        if (auto match = firstMatching(list, part)) {
            if (last) return;  // already there: nothing is written
            item = match;
            continue;
        }
        auto block = item->newBlockItemFromFieldName(part.name);
        if (!block) {
            TQLog("couldnt set complex key %@", key);
            return;
        }
        // As the last part, the selector only names the field, which takes the passed value.
        // Further in, the block gets the selector's own value, so the next walk with the same key
        // finds this block instead of adding another.
        block->setValueForKey(part.selectorField, last ? value : fnd::Value(part.selectorValue));
        list.append(fnd::Value(block));
        // Written back because a list started above is not yet part of the item.
        item->setValueForKey(part.name, list);
        if (last) return;
        item = block;
    }
}

// Makes a block whose header points back to this item and to the field it is meant for. The block
// is not stored in the field; that is left to the caller. Without a store, a schema field of that
// name or a schema for its block type the result is nullptr.
std::shared_ptr<TQMItem> TQMItem::newBlockItemFromFieldName(const std::string& name) const {
    const auto store = StoreServices::shared();
    const auto field = itemSchema_ ? itemSchema_->schemaFieldForField(name) : nullptr;
    if (!store || !field) return nullptr;
    const auto schema = store->itemSchemaByNameForItemType(field->blockType());
    if (!schema) return nullptr;
    auto block = store->itemInstanceForItemSchema(schema);
    if (!block) return nullptr;
    block->setHeaderValue(fnd::Value(header_->clientId()), "parent_id");
    block->setHeaderValue(fnd::Value(header_->type()), "parent_type");
    block->setHeaderValue(fnd::Value(name), "parent_fieldName");
    block->setHeaderValue(fnd::Value(field->blockType()), "type");
    return block;
}

// Joins the values of the primary fields in schema order, the item's own first and then, if asked
// for, those of the header.
std::string TQMItem::primaryStringWithDelimiter(const std::string& delimiter, bool includeHeaderFields) const {
    std::vector<fnd::Value> values;
    auto take = [&values](fnd::Value value, const TQMSchemaField& field, bool skipArrays) {
        if (value.isNilOrNull() || (skipArrays && value.isArray())) return;
        // Dimensions and enumerations go in as their paths, and numbers of numeric fields as their
        // text.
        if (auto dimension = value.objectAs<TQMDimension>()) value = fnd::Value(dimension->path());
        else if (auto enumeration = value.objectAs<TQMEnumeration>()) value = fnd::Value(enumeration->path());
        else if (field.isNumeric() && value.isNumber()) value = fnd::Value(value.stringValue());
        values.push_back(std::move(value));
    };
    if (itemSchema_) {
        for (const auto& field : itemSchema_->fields()) {
            if (!field->primary()) continue;
            // Only stored values count here; a field missing from dataDict_ adds neither a value
            // nor a delimiter.
            auto it = dataDict_.find(field->name());
            if (it != dataDict_.end()) take(it->second, *field, true);
        }
    }
    if (includeHeaderFields) {
        const auto headerSchema = lookUpItemSchema("SchemaHeader");
        if (headerSchema)
            for (const auto& field : headerSchema->fields())
                if (field->primary()) take(header_->valueForKey(field->name()), *field, false);
    }
    std::string result;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) result += delimiter;
        result += values[i].description();
    }
    // With nothing to join, the client id stands in, so the result is empty only if that is empty
    // too.
    if (result.empty()) result = header_->clientId();
    return result;
}

// Adds up the fields in sorted key order, because the chained checksums in addText depend on the
// order. Keys the schema doesn't know, null values and createdAt are left out, so without a schema
// the sum is 0.
std::uint64_t TQMItem::crc32(const fnd::Dictionary& dict) const {
    if (dict.empty()) return 0;
    std::vector<std::string> keys;
    for (const auto& entry : dict) keys.push_back(entry.first);
    // One locale for the whole sort: read once, not at every comparison.
    const auto locale = fnd::Locale::current();
    // Keys that differ only in case can compare as equal; the stable sort then leaves them in the
    // dictionary's order.
    std::stable_sort(keys.begin(), keys.end(), [&locale](const std::string& a, const std::string& b) {
        return fnd::text::compareLocalizedCaseInsensitive(a, b, locale) < 0;
    });
    const auto map = itemSchema_ ? itemSchema_->fieldsByName() : nullptr;
    std::uint64_t total = 0;
    for (const auto& key : keys) {
        const auto field = map ? map->find(key) : nullptr;
        fnd::Value value = dict.at(key);
        if (!field || value.isNull() || key == "createdAt") continue;
        const std::string type = field->dataType();
        // Decimals count to three places, cut off and not rounded: 1.2345 goes in as "1234". Very
        // large ones stop at the 32-bit limit, so 3000000.0 goes in as "2147483647".
        if (type == "boolean" || type == "int") value = fnd::Value(std::to_string(value.intValue()));
        else if (type == "decimal") value = fnd::Value(std::to_string(saturatingInt32(value.doubleValue() * 1000.0)));
        if (auto dimension = value.objectAs<TQMDimension>()) value = fnd::Value(dimension->path());
        if (value.isArray()) {
            // The size goes in first, so elements that add no text of their own still change the
            // sum by their number.
            total += value.array().size();
            for (const auto& element : value.array()) {
                // Each block's checksum is chained into the running total (not
                // only added), so that reordering the blocks changes the sum.
                if (auto item = element.objectAs<TQMItem>())
                    total = addText(total, std::to_string(item->crc32(item->dataDict())));
                else if (element.isString()) total = addText(total, element.string());
            }
        } else if (value.isDictionary()) {
            // A nested dictionary is summed with this same item's schema, and its sum is added
            // without chaining.
            total += crc32(value.dictionary());
        } else if (value.isString()) {
            total = addText(total, value.string());
        }
    }
    return total;
}

// Tries the cached pair, then the item's own latitude and longitude fields, then the address field
// through the statement hook.
std::pair<double, double> TQMItem::coordinate() {
    if (validCoordinate(cachedCoordinate_)) return cachedCoordinate_;
    std::pair<double, double> result{0.0, 0.0};
    const auto map = itemSchema_ ? itemSchema_->fieldsByName() : nullptr;
    if (map && map->contains("latitude") && map->contains("longitude")) {
        result = {valueForKey("latitude").doubleValue(), valueForKey("longitude").doubleValue()};
    } else if (itemSchema_) {
        auto field = itemSchema_->addressFieldList(false);
        if (!field) field = itemSchema_->addressFieldList(true);
        if (field)
            result = {valueForStatementHook(*field + "/latitude").doubleValue(),
                      valueForStatementHook(*field + "/longitude").doubleValue()};
    }
    // The fallback of 0, 0 lies within the valid range, so it is kept as well and answers later
    // calls until updateLocation resets the cache.
    cachedCoordinate_ = result;
    return result;
}

bool TQMItem::updateLocation(double latitude, double longitude) {
    // Reset before anything is written, so that the next coordinate() reads the fields again and
    // not the old pair.
    cachedCoordinate_ = {kNoCoordinate, kNoCoordinate};
    const auto map = itemSchema_ ? itemSchema_->fieldsByName() : nullptr;
    if (map && map->contains("latitude") && map->contains("longitude")) {
        setValueForKey("latitude", fnd::Value(latitude));
        setValueForKey("longitude", fnd::Value(longitude));
        return true;
    }
    if (!itemSchema_) return false;
    if (const auto field = itemSchema_->addressFieldList(false)) {
        const auto store = StoreServices::shared();
        const auto schema = store ? store->itemSchemaByNameForItemType("Address") : nullptr;
        auto address = schema ? store->itemInstanceForItemSchema(schema) : nullptr;
        if (!address) return false;
        address->setValueForKey("latitude", fnd::Value(latitude));
        address->setValueForKey("longitude", fnd::Value(longitude));
        // The field gets a new address holding just the two coordinates; the address it held
        // before is replaced, not updated.
        setValueForKey(*field, fnd::Value(address));
        return true;
    }
    if (const auto field = itemSchema_->addressFieldList(true)) {
        TQLog("%@ has a an Address list field named %@. No support to update scan location on address lists currently.",
              description(), *field);
    }
    return false;
}

// One hook serves all items, and setting another replaces it. An empty hook makes
// valueForStatementHook return nil.
void TQMItem::setStatementValueHook(StatementValueHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hookStorage() = std::move(hook);
}

fnd::Value TQMItem::valueForStatementHook(const std::string& statement) const {
    // Copied under the lock and called after its release. The mutex is not recursive, so a hook
    // that asked for another statement or set a new hook would otherwise block itself.
    StatementValueHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = hookStorage();
    }
    return hook ? hook(*this, statement) : fnd::Value();
}

}  // namespace tq
