/*
 * Turns the dictionary that describes a field into an object, then converts and orders values
 * according to that field's data type. initWithDict settles the data type first, since the later
 * defaults depend on it, and setDataTypeValue stores it together with its numeric code. That code
 * picks the SQL type and the branch in fieldValueFromValue, which brings stored or entered values
 * into memory; serializeableFieldValueFromValue goes the other way, towards JSON. Comparators are
 * built from the type name alone and hold no reference to a field.
 */
#include "datamodel/TQMSchemaField.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/ValueClassName.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/Text.h"

namespace tq {
namespace {

// The position in this table is the type code, so the order must match TQMFieldType and kSqlTypes:
// "int" stands at index 4, which is kFieldInt. A new type needs an entry in all three, and a new
// bound in fieldTypeFromString.
const char* const kTypeNames[] = {"boolean", "date",        "decimal", "dimension", "int",  "list",
                                  "refnum",  "string",      "binary",  "url",       "jsonElement",
                                  "email",   "enumeration", "HTML",    "phone",     "block"};

// Indexed by the same codes as kTypeNames: code 2, "decimal", gives "REAL" and code 8, "binary",
// gives "BLOB".
const char* const kSqlTypes[] = {"INTEGER", "TEXT", "REAL", "TEXT", "INTEGER", "NULL", "TEXT", "TEXT",
                                 "BLOB",    "TEXT", "TEXT", "TEXT", "TEXT",    "TEXT", "TEXT", "TEXT"};

// Keys carried for callers without interpretation.
const char* const kCarriedKeys[] = {"application", "aliasApplicationRead", "dimensionDisplay",
                                    "dimensionParentValue", "dimensionValue", "aliasDevice", "comment",
                                    "format", "primaryFieldTableAlias", "required", "requiredCreate",
                                    "requiredDelete", "requiredRead", "requiredUpdate", "rule", "source",
                                    "geocodeType", "filterCondition"};

void logConversion(const fnd::Value& value, const char* target) {
    TQLog("Can not convert value of class %@ to a %@", valueClassName(value), target);
}

// Fragments are allowed so that a text holding a bare value, such as 5 or "a", is read as well as
// an array or object.
fnd::Value parseJsonText(const std::string& text) {
    fnd::Json::ReadOptions options;
    options.allowFragments = true;
    return fnd::Json::parse(text, options);
}

// Exactly "dddd-dd-dd".
bool isDayText(const std::string& text) {
    // The length is tested first, which keeps the fixed indexes here and in the loop within the
    // text. Only the shape is checked: "2024-13-45" passes, and whether the day exists is left to
    // the date parser.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// "yyyy-MM-dd HH:mm:ss", the form the library writes into server queries.
bool isDayAndTimeText(const std::string& text) {
    // The length test again comes before the indexing. The first ten characters go through
    // isDayText, so only the separators and the six time digits remain to be checked here.
    if (text.size() != 19 || !isDayText(text.substr(0, 10)) || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':')
        return false;
    for (std::size_t i : {11, 12, 14, 15, 17, 18})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The whole text as a finite number ("1700000000", "-86400.5", "1.7e9"); none
// for anything else, "nan" and "inf" among them.
std::optional<double> wholeNumber(const std::string& text) {
    double number = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over; "+5" reads as 5.
    if (begin != end && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // Each test refuses something different: the error code an empty text or an overflow such as
    // "1e999", the end pointer trailing characters as in "12abc", and isfinite the "nan" and "inf"
    // that from_chars does read.
    if (ec != std::errc() || ptr != end || !std::isfinite(number)) return std::nullopt;
    return number;
}

// Seconds since 1970 within four-digit years, the dates a text can carry.
constexpr double kFirstDateSecond = -62135596800.0;  // 0001-01-01T00:00:00Z
constexpr double kLastDateSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

// Recognises a text by its shape before parsing it: a "T" anywhere means ISO 8601, then come the
// bare day, the query form and finally a number. Each branch returns, so a text that has one shape
// but fails to parse is not tried as another.
fnd::Value dateFromValue(const fnd::Value& value) {
    if (value.isDate()) return value;
    if (!value.isString()) {
        logConversion(value, "date");
        return {};
    }
    const std::string& text = value.string();
    // An empty text counts as no date rather than a failed conversion, so nothing is logged.
    if (text.empty()) return {};
    if (text.find('T') != std::string::npos) {
        const auto date = fnd::Iso8601::parse(text);
        return date ? fnd::Value(*date) : fnd::Value();
    }
    // A bare day is that day at midnight, not a number of seconds.
    if (isDayText(text)) {
        if (const auto day = fnd::Iso8601::parseDate(text)) return *day;
        logConversion(value, "date");
        return {};
    }
    // The library's query form, in the device's zone as it is written.
    if (isDayAndTimeText(text)) {
        std::string iso = text;
        // Only the separator differs from ISO 8601: "2024-05-01 08:30:00" becomes
        // "2024-05-01T08:30:00", still without a zone.
        iso[10] = 'T';
        if (const auto date = fnd::Iso8601::parse(iso)) return *date;
        logConversion(value, "date");
        return {};
    }
    // Otherwise only a number: seconds, or milliseconds when it is that large.
    const auto number = wholeNumber(text);
    // Above 1000000000000 the number is taken as milliseconds: 1700000000000 becomes 1700000000
    // seconds. Exactly 1000000000000 is still seconds, which the range check below then refuses.
    // The 0 is a mere filler when there is no number, caught by the test of number itself.
    const double seconds = number ? (*number > 1000000000000.0 ? *number / 1000.0 : *number) : 0;
    if (!number || seconds < kFirstDateSecond || seconds > kLastDateSecond) {
        logConversion(value, "date");
        return {};
    }
    return fnd::Date(seconds);
}

// Expects the class names comparatorForType chooses; anything but the three tested here is treated
// as "string".
bool isKindOf(const fnd::Value& v, const std::string& cls) {
    if (cls == "date") return v.isDate();
    if (cls == "number") return v.isNumber();
    if (cls == "dimension") return v.objectAs<TQMDimension>() != nullptr;
    return v.isString();
}

// Both values must already have passed isKindOf for cls, because the dimension pointers are used
// without a null test.
int naturalOrder(const fnd::Value& a, const fnd::Value& b, const std::string& cls) {
    if (cls == "dimension") {
        const auto da = a.objectAs<TQMDimension>(), db = b.objectAs<TQMDimension>();
        if (!da->hasDataDict() || !db->hasDataDict()) return 1;
        const fnd::Value sa = da->sortOrder(), sb = db->sortOrder();
        // Sort orders decide only when both are present and of the same kind. A tie, a missing one
        // or mixed kinds falls back to comparing the string values.
        if (!sa.isNil() && !sb.isNil() && sa.kind() == sb.kind()) {
            const int c = sa.compare(sb);
            if (c != 0) return c;
        }
        return fnd::Value(da->stringValue()).compare(fnd::Value(db->stringValue()));
    }
    return a.compare(b);
}

}  // namespace

// The order of steps matters: the device storage type may replace the data type, the dimension
// default looks at the resulting type, and the enumeration defaults at the end need the name,
// level and list element type already read.
std::shared_ptr<TQMSchemaField> TQMSchemaField::initWithDict(const fnd::Value& dict) {
    auto f = std::make_shared<TQMSchemaField>();
    if (!dict.isDictionary()) return f;
    auto get = [&dict](const char* key) -> fnd::Value { return dict[key]; };
    f->name_ = get("name");
    f->includeInChecksum_ = get("includeInChecksum").boolValue();
    // A missing or null data type becomes "string". The value goes through setDataTypeValue so
    // that the cached code is set with it.
    f->setDataTypeValue(dict.contains("dataType") && !get("dataType").isNilOrNull() ? get("dataType")
                                                                                    : fnd::Value("string"));
    f->deviceStorageType_ = get("deviceStorageType");
    // A storage type of two or more UTF-16 units overrides the data type: "string" with a storage
    // type of "dimension" yields a dimension field. An empty or one-character storage type leaves
    // the data type alone.
    if (utf16Length(f->deviceStorageType()) >= 2) f->setDataTypeValue(f->deviceStorageType_);
    f->serverStorageType_ = get("serverStorageType");
    const fnd::Value dimType = get("dimensionType");
    if (dimType.isString()) {
        f->dimensionType_ = dimType;
        // An empty dimension type on a dimension field means the field's own name: a field
        // "region" gets "region". An absent one stays nil, which isDimension() still accepts.
        if (f->fieldType() == kFieldDimension && dimType.string().empty()) f->dimensionType_ = f->name_;
    }
    f->dimensionLevel_ = get("dimensionLevel");
    f->enumerationName_ = get("enumerationName");
    f->label_ = get("label");
    f->primary_ = get("primary").boolValue();
    f->orderDetailView_ = get("orderDetailView").intValue();
    f->orderListView_ = get("orderListView").intValue();
    f->listOfMaps_ = get("listOfMaps");
    f->tableSource_ = get("tableSource");
    f->tableField_ = get("tableField");
    f->searchIndexType_ = get("searchIndexType");
    f->searchIndexName_ = get("searchIndexName");
    f->defaultValue_ = get("defaultValue");
    f->cloneAction_ = get("cloneAction");
    f->listElementType_ = get("listElementType");
    f->itemType_ = get("itemType");
    f->blockType_ = get("blockType");
    f->doNotTransact_ = get("doNotTransact").boolValue();
    for (const char* key : kCarriedKeys)
        if (dict.contains(key)) f->carried_[key] = get(key);

    // Enumeration names and levels mirror each other.
    if (f->dataType() == "enumeration" || f->listElementType() == "enumeration") {
        // The enumeration name wins over the level, the level fills in for a missing name, and the
        // field's name serves when both are empty: a field "status" with neither gets "status" for
        // both.
        if (!f->enumerationName().empty()) {
            f->dimensionLevel_ = f->enumerationName_;
        } else if (!f->dimensionLevel().empty()) {
            f->enumerationName_ = f->dimensionLevel_;
        } else {
            f->dimensionLevel_ = f->name_;
            f->enumerationName_ = f->name_;
        }
    }
    return f;
}

// The one place that writes dataType_ after construction. Going round it would leave fieldType_
// describing the previous type.
void TQMSchemaField::setDataTypeValue(fnd::Value value) {
    dataType_ = std::move(value);
    fieldType_ = fieldTypeFromString(dataType());
}

// Matches exactly, including case, and gives the string code for unknown names, so "datetime" and
// "List" both yield 7. The result therefore lies within 0 to 15, which SQLType() relies on when it
// indexes its table.
unsigned TQMSchemaField::fieldTypeFromString(const std::string& name) {
    for (unsigned i = 0; i < 16; ++i)
        if (name == kTypeNames[i]) return i;
    return kFieldString;
}

std::string TQMSchemaField::SQLType() const { return kSqlTypes[fieldType()]; }

bool TQMSchemaField::isList() const { return isCaseInsensitiveEqualToString(dataType(), std::string("list")); }
bool TQMSchemaField::isBlock() const { return isCaseInsensitiveEqualToString(dataType(), std::string("block")); }
bool TQMSchemaField::isListOfRefNum() const {
    return isList() && isCaseInsensitiveEqualToString(listElementType(), std::string("refnum"));
}
bool TQMSchemaField::isListOfDimensions() const {
    return isList() && isCaseInsensitiveEqualToString(listElementType(), std::string("dimension"));
}
bool TQMSchemaField::isListOfBlocks() const {
    return isList() && isCaseInsensitiveEqualToString(listElementType(), std::string("block"));
}
// Only a dimension type that is present and empty disqualifies the field; a nil one does not.
bool TQMSchemaField::isDimension() const {
    return fieldType() == kFieldDimension && !(dimensionType_.isString() && dimensionType_.string().empty());
}
// initWithDict replaces an empty dimension type only for plain dimension fields, so a list of
// dimensions given "" keeps it and answers false here.
bool TQMSchemaField::isDimensionList() const {
    return fieldType() == kFieldList && listElementFieldType() == kFieldDimension &&
           !(dimensionType_.isString() && dimensionType_.string().empty());
}
// Looks at the type codes alone, so it holds even where an empty dimension type makes the two
// stricter tests above false.
bool TQMSchemaField::isDimensionType() const {
    return fieldType() == kFieldDimension || (fieldType() == kFieldList && listElementFieldType() == kFieldDimension);
}

// Finds only the keys in kCarriedKeys. An attribute with its own member, such as "label", is not
// found here and reads as nil.
const fnd::Value& TQMSchemaField::attribute(const std::string& key) const {
    const auto it = carried_.find(key);
    return it == carried_.end() ? fnd::Value::nilValue() : it->second;
}

fnd::Value TQMSchemaField::fieldValueFromValue(const fnd::Value& value) const {
    if (value.isNil()) return {};
    // Handled before the type is looked at, so a null becomes an empty text even in a date or int
    // field.
    if (value.isNull()) return fnd::Value("");
    switch (fieldType()) {
        case kFieldBoolean:
            if (value.isNumber() || value.isString()) return value.boolValue();
            return {};
        case kFieldDate: return dateFromValue(value);
        case kFieldDecimal:
            // An empty text skips this branch and is no number either, so it ends at the log call
            // and gives nil.
            if (value.isString() && !value.string().empty()) {
                const auto d = fnd::Decimal::fromString(value.string());
                return d ? fnd::Value(*d) : fnd::Value();
            }
            // A decimal is kept as it is; other numbers are widened to double.
            if (value.isNumber()) return value.isDecimal() ? value : fnd::Value(value.doubleValue());
            logConversion(value, "decimal");
            return {};
        case kFieldDimension:
            if (value.isString()) return TQMDimension::dimensionForPath(value.string());
            if (value.objectAs<TQMDimension>()) return value;
            logConversion(value, "Dimension");
            return {};
        case kFieldInt:
            // Only texts are narrowed to a 32-bit integer. A number passes through unchanged, with
            // any fraction it has.
            if (value.isString()) return fnd::Value::int32(value.intValue());
            if (value.isNumber()) return value;
            logConversion(value, "decimal");
            return {};
        case kFieldList: {
            // Anything but a text is taken as an already built list, and its elements are not
            // turned into items.
            if (!value.isString()) return value;
            const fnd::Value parsed = parseJsonText(value.string());
            // Items are built only for a non-empty array in a field with a block type. Without a
            // store or a schema for that type, the parsed elements are returned as they are.
            if (!parsed.isArray() || parsed.count() == 0 || blockType().empty()) return parsed;
            const auto store = StoreServices::shared();
            const auto schema = store ? store->itemSchemaByNameForItemType(blockType()) : nullptr;
            if (!schema) return parsed;
            fnd::Array items;
            for (const auto& element : parsed.array()) {
                fnd::Dictionary dict;
                dict["data"] = element;
                auto item = store->itemInstanceForItemSchema(schema, dict);
                // An element that yields no item is kept in its parsed form, so the list keeps its
                // length and order.
                items.push_back(item ? fnd::Value(item) : element);
            }
            return items;
        }
        case kFieldBinary:
            // The bytes of the text are copied one for one, with no decoding.
            if (value.isString()) return fnd::Data(value.string().begin(), value.string().end());
            return value;
        case kFieldJsonElement:
        case kFieldBlock:
            if (value.isString()) return parseJsonText(value.string());
            return value;
        case kFieldEnumeration:
            // The element is looked up within enumerationName(), which is why initWithDict fills
            // that name from the level or the field name.
            if (value.isString()) return TQMEnumeration::enumerationNamed(enumerationName(), value.string());
            if (value.objectAs<TQMEnumeration>()) return value;
            logConversion(value, "Enumeration");
            return {};
        default: return value;
    }
}

// Tests the field's type for dates and booleans, then the value's own class, and only then treats
// it as a list. A date field holding something other than a date falls through to the later steps.
fnd::Value TQMSchemaField::serializeableFieldValueFromValue(const fnd::Value& value) const {
    const unsigned type = fieldType();
    if (type == kFieldDate && value.isDate()) {
        std::string text = fnd::Iso8601::format(value.date());
        return text.empty() ? fnd::Value() : fnd::Value(std::move(text));
    }
    if (type == kFieldBoolean) return value.isString() ? fnd::Value(value.boolValue()) : value;
    // Shared by single values and list elements. An empty optional means the value is neither a
    // dimension nor an item, so the caller goes on with the value itself.
    auto jsonReady = [](const fnd::Value& v) -> std::optional<fnd::Value> {
        if (const auto d = v.objectAs<TQMDimension>()) return fnd::Value(d->path());
        if (const auto item = v.objectAs<TQMItem>()) return item->toJSONSeralizableObject();
        return std::nullopt;
    };
    if (const auto ready = jsonReady(value)) return *ready;
    if (const auto e = value.objectAs<TQMEnumeration>()) return e->element();
    if (!isList()) return value;
    if (value.isString()) {
        const fnd::Value parsed = parseJsonText(value.string());
        // A text that does not parse is passed on unchanged rather than lost.
        return parsed.isNil() ? value : parsed;
    }
    if (value.isArray()) {
        fnd::Array out;
        for (const auto& element : value.array()) out.push_back(jsonReady(element).value_or(element));
        return out;
    }
    return value;
}

TQMSchemaField::Comparator TQMSchemaField::comparatorForType(const std::string& typeName) {
    std::string cls = "string";
    if (typeName == "dimension") cls = "dimension";
    else if (typeName == "date") cls = "date";
    else if (typeName == "decimal" || typeName == "int") cls = "number";
    // Texts in the order of the column's collation: a string column is NOCASE,
    // the other text columns SQLite's BINARY (UTF-8 byte order).
    const bool noCase = fieldTypeFromString(typeName) == kFieldString;
    // Captures copies, so the comparator may outlive the field and the type name it was made from.
    // Values rank as nil, then those of the wrong kind, then those of the right kind: for "int"
    // the order is nil, "abc", 3. Two values of the wrong kind compare equal.
    return [cls, noCase](const fnd::Value& a, const fnd::Value& b) -> int {
        if (a.isNil()) return b.isNil() ? 0 : -1;
        if (b.isNil()) return 1;
        if (!isKindOf(a, cls)) return isKindOf(b, cls) ? -1 : 0;
        if (!isKindOf(b, cls)) return 1;
        if (cls == "string") {
            if (noCase) return fnd::text::compareNoCase(a.string(), b.string());
            // std::string compares bytes as unsigned, so "Z" sorts before "a" and ASCII before any
            // multi-byte character. The result is reduced to its sign because compare may return
            // any magnitude.
            const int c = a.string().compare(b.string());
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        return naturalOrder(a, b, cls);
    };
}

std::string TQMSchemaField::description() const {
    return name_.description() + " " + dataType_.description() + " " + label_.description();
}

}  // namespace tq
