/*
 * Holds one dynamically typed value in a variant and reads, changes, prints and compares it
 * whatever kind it has. The numeric readers go through the scanning helpers for text and through
 * saturate for doubles and decimals. Data, arrays and dictionaries sit behind shared pointers:
 * reading hands out the shared storage, while the mutable accessors first pass through detach,
 * which copies storage that others still hold. A reader asked for the wrong kind answers an empty
 * or zero value instead of failing. Equality, hash and compare share one numeric view across the
 * number kinds and must be changed together.
 */
#include "foundation/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>
#include <locale.h>
#include <stdlib.h>

#include "foundation/Text.h"

namespace fnd {

// Under a locale with a decimal comma plain strtod would stop at the point and read "1.5" as 1, so
// this one is bound to the "C" locale. The locale object is made once, at the first call, and kept
// for the life of the process.
double strtodC(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, end, cLocale);
}

namespace {

// What the reference-returning accessors answer when the value is of another kind. They must be
// long-lived objects, since a reference to a local would dangle.
const std::string kEmptyString;
const Array kEmptyArray;
const Dictionary kEmptyDictionary;
const Data kEmptyData;
const Decimal kZeroDecimal;
const std::shared_ptr<Object> kNoObject;

// A fixed list rather than std::isspace, whose answer depends on the current C locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Leading white space, an optional sign, then digits; saturating at the given bounds.
std::int64_t scanInteger(const std::string& s, std::int64_t lo, std::int64_t hi) {
    // Text after the digits is ignored and text without digits gives 0: " 42px" reads 42, "abc"
    // reads 0.
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // 128 bits leave room for one more multiplication by ten above the 64-bit bounds, so the range
    // test can come after the step.
    __int128 acc = 0;
    bool saturated = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Once out of range the remaining digits are only skipped; accumulating them would
        // overflow even the wide type on a long enough text.
        if (!saturated) {
            acc = acc * 10 + (s[i] - '0');
            // One past hi is still let through because the lower bound lies one further from zero.
            // With 32-bit bounds "-2147483648" reaches 2147483648, is negated and fits exactly;
            // the same digits without the sign are caught by the next test and give 2147483647.
            if (acc > static_cast<__int128>(hi) + 1) saturated = true;
        }
    }
    if (negative) acc = -acc;
    if (saturated || acc > hi) return negative ? lo : hi;
    if (acc < lo) return lo;
    return static_cast<std::int64_t>(acc);
}

// The leading decimal number (white space, sign, digits, fraction, exponent),
// read the same way whatever the C locale says; 0 when there is none.
double scanDouble(const std::string& s) {
    // The number is cut out by hand before strtodC sees it, so forms strtod would also take are
    // kept out: "0x1A" gives 0 from its leading "0", and "inf" has no digits and gives 0.
    std::size_t i = 0, n = s.size();
    while (i < n && isSpace(s[i])) ++i;
    std::size_t start = i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so ".5" and "5." are numbers while "-"
    // and "." are not.
    std::size_t digits = 0;
    while (i < n && fnd::text::isAsciiDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && fnd::text::isAsciiDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        // The exponent is taken only when a digit follows it. In "2em" the position i stays before
        // the "e" and the result is 2.
        std::size_t e = i + 1;
        if (e < n && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < n && fnd::text::isAsciiDigit(s[e])) {
            i = e;
            while (i < n && fnd::text::isAsciiDigit(s[i])) ++i;
        }
    }
    // strtod in the C locale: the decimal point is always ".", overflow gives
    // infinity and underflow zero.
    std::string number = s.substr(start, i - start);
    return strtodC(number.c_str());
}

// Text for a double that reads back as the same double. Both zeros print as "0", so a negative
// zero loses its sign here.
std::string shortestDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    if (d == 0) return "0";
    // The bound also keeps the cast to a 64-bit integer in range. Without this branch to_chars
    // would pick the shorter scientific form for some whole numbers: 100000 would print as
    // "1e+05".
    if (std::trunc(d) == d && std::fabs(d) < 1e15) {
        // A whole number this small is exact as an integer, whose digits are
        // those "%.0f" prints, without the cost of the floating-point printer
        // (dates are stored as such numbers, several to a row).
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
        return std::string(buf, res.ptr);
    }
    char buf[64];
    // With no format or precision given, to_chars writes the fewest digits that still identify the
    // value, so 0.1 prints as "0.1".
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Converts by truncating toward zero, clamped to T's range, because casting an out-of-range double
// to an integer is undefined behaviour. NaN must be tested first: it fails both comparisons and
// would reach the cast.
template <class T>
T saturate(double d) {
    if (std::isnan(d)) return 0;
    // The test is >= because the 64-bit maximum is no exact double: it rounds up to 2^63, which no
    // longer fits, so a d equal to that bound has to be clamped too.
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(d);
}

// Only a non-empty text made wholly of ASCII letters, digits and underscores goes bare. Inside a
// container 15 therefore prints as 15, but 1.5 and -3 come out in quotes because of the point and
// the minus sign.
bool needsQuotes(const std::string& s) {
    if (s.empty()) return true;
    for (unsigned char c : s) {
        if (!(fnd::text::isAsciiAlphanumeric(c) || c == '_') || c >= 0x80) return true;
    }
    return false;
}

std::string quoted(const std::string& s) {
    if (!needsQuotes(s)) return s;
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default: out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Non-ASCII: one \Uxxxx per UTF-16 unit; a malformed byte reads as U+FFFD.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        // The lead byte gives the sequence length and the top bits of the code point. The bytes C3
        // A9 give len 2 and cp 3, then (3 << 6) | 0x29 = 0xE9, printed as \U00e9.
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        // The length test comes before the loop so that a sequence cut off by the end of the text
        // is never read past it.
        bool ok = len > 1 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Only the bad lead byte is consumed, so decoding resumes at the very next byte and valid
        // text after it survives.
        if (!ok) cp = 0xFFFD, len = 1;
        char buf[16];
        if (cp >= 0x10000) {
            // Splits into a surrogate pair. For U+1F600, v is 0xF600; its upper bits 0x3D give
            // D83D and its low ten bits 0x200 give DE00.
            std::uint32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "\\U%04x\\U%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            std::snprintf(buf, sizeof buf, "\\U%04x", cp);
        }
        out += buf;
        i += len;
    }
    return out + "\"";
}

// Appends to out and calls itself with indent + 1 for each element. The caller writes the padding
// before an element; a container then adds its own on top, while a scalar ignores indent.
void describe(const Value& v, int indent, std::string& out) {
    std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
    // A nested container opens with its own indentation even after "key = ",
    // as the old layout did: "list =     (".
    if (v.isArray()) {
        out += pad + "(\n";
        const auto& a = v.array();
        for (std::size_t i = 0; i < a.size(); ++i) {
            out += pad + "    ";
            describe(a[i], indent + 1, out);
            if (i + 1 < a.size()) out += ",";
            out += "\n";
        }
        out += pad + ")";
    } else if (v.isDictionary()) {
        out += pad + "{\n";
        for (const auto& [k, e] : v.dictionary()) {
            out += pad + "    " + quoted(k) + " = ";
            describe(e, indent + 1, out);
            out += ";\n";
        }
        out += pad + "}";
    } else if (v.isData()) {
        // Data skips quoted(), which would wrap it in quotes because of its angle brackets and
        // blanks.
        out += v.description();
    } else {
        out += quoted(v.description());
    }
}

// UTF-16 code-unit order of two UTF-8 texts. UTF-8 byte order is code-point
// order, which differs from UTF-16 order only where a character of
// U+E000-U+FFFF (lead byte EE or EF) meets one beyond U+FFFF (lead byte F0-F4):
// in UTF-16 the latter starts with a surrogate and sorts first.
int compareUtf16(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size()), i = 0;
    while (i < n && a[i] == b[i]) ++i;
    // One text is a prefix of the other, or they are equal: the shorter sorts first.
    if (i == n) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // At the first differing byte only lead bytes can have these values, since continuation bytes
    // stay below 0xC0. U+FF21 (EF ...) against U+1F600 (F0 ...) answers 1, although byte order
    // alone would say -1.
    bool xHigh = x == 0xEE || x == 0xEF, yHigh = y == 0xEE || y == 0xEF;
    bool xSupplementary = x >= 0xF0, ySupplementary = y >= 0xF0;
    if ((xHigh && ySupplementary) || (xSupplementary && yHigh)) return xHigh ? 1 : -1;
    return x < y ? -1 : 1;
}

}  // namespace

Value::Value(fnd::Data d) : v_(std::make_shared<fnd::Data>(std::move(d))) {}
Value::Value(fnd::Array a) : v_(std::make_shared<fnd::Array>(std::move(a))) {}
Value::Value(fnd::Dictionary d) : v_(std::make_shared<fnd::Dictionary>(std::move(d))) {}
// A null pointer is not stored: v_ keeps its default first alternative, so the result is nil and
// not an object.
Value::Value(std::shared_ptr<Object> o) {
    if (o) v_ = std::move(o);
}

const Value& Value::nilValue() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const Value& nil = *new Value();
    return nil;
}

const char* Value::kindName() const {
    // Indexed by the variant's alternative number, so the names must stay in the order in which v_
    // declares its alternatives.
    static const char* names[] = {"nil",  "null",   "boolean", "int32", "int64",      "double", "decimal",
                                  "string", "date", "data",    "array", "dictionary", "object"};
    return names[v_.index()];
}

bool Value::boolValue() const {
    switch (kind()) {
        case Kind::Boolean: return std::get<bool>(v_);
        case Kind::Int32: return std::get<std::int32_t>(v_) != 0;
        case Kind::Int64: return std::get<std::int64_t>(v_) != 0;
        case Kind::Double: return std::get<double>(v_) != 0.0;
        case Kind::Decimal: return !std::get<fnd::Decimal>(v_).isZero();
        // Blanks, one sign and leading zeros are skipped, then a single character decides: "007",
        // "-1" and "yes" are true, "000" and "no" are false. "0.5" is false too, as the character
        // after the zero is a point.
        case Kind::String: {
            const auto& s = std::get<std::string>(v_);
            std::size_t i = 0;
            while (i < s.size() && isSpace(s[i])) ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            while (i < s.size() && s[i] == '0') ++i;
            if (i >= s.size()) return false;
            char c = s[i];
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        default: return false;
    }
}

// Wide integers wrap while doubles, decimals and texts clamp: 4294967297 held as Int64 gives 1,
// the text "4294967297" gives 2147483647.
std::int32_t Value::intValue() const {
    switch (kind()) {
        case Kind::Boolean: return std::get<bool>(v_) ? 1 : 0;
        case Kind::Int32: return std::get<std::int32_t>(v_);
        // The platform truncated wide integers to their low 32 bits.
        case Kind::Int64: return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::get<std::int64_t>(v_)));
        case Kind::Double: return saturate<std::int32_t>(std::get<double>(v_));
        case Kind::Decimal: return saturate<std::int32_t>(std::get<fnd::Decimal>(v_).doubleValue());
        case Kind::String:
            return static_cast<std::int32_t>(scanInteger(std::get<std::string>(v_), std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
        default: return 0;
    }
}

std::int64_t Value::integerValue() const {
    switch (kind()) {
        case Kind::Boolean: return std::get<bool>(v_) ? 1 : 0;
        case Kind::Int32: return std::get<std::int32_t>(v_);
        case Kind::Int64: return std::get<std::int64_t>(v_);
        case Kind::Double: return saturate<std::int64_t>(std::get<double>(v_));
        case Kind::Decimal: return saturate<std::int64_t>(std::get<fnd::Decimal>(v_).doubleValue());
        case Kind::String:
            return scanInteger(std::get<std::string>(v_), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
        default: return 0;
    }
}

float Value::floatValue() const { return static_cast<float>(doubleValue()); }

double Value::doubleValue() const {
    switch (kind()) {
        case Kind::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
        case Kind::Int32: return std::get<std::int32_t>(v_);
        case Kind::Int64: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Double: return std::get<double>(v_);
        case Kind::Decimal: return std::get<fnd::Decimal>(v_).doubleValue();
        case Kind::String: return scanDouble(std::get<std::string>(v_));
        // Dates have a number only here and in floatValue, which builds on this; boolValue,
        // intValue and integerValue answer false or 0 for them.
        case Kind::Date: return std::get<fnd::Date>(v_).timeIntervalSince1970();
        default: return 0.0;
    }
}

// Differs from description() only for nil, which gives an empty text here instead of "(null)".
std::string Value::stringValue() const {
    switch (kind()) {
        case Kind::Nil: return "";
        case Kind::String: return std::get<std::string>(v_);
        default: return description();
    }
}

// This accessor and the ones below never convert: a number asked for its string() gives the empty
// text, so use stringValue() for a conversion. The references point into this value's storage and
// do not outlive a change of it.
const std::string& Value::string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    return kEmptyString;
}
const Array& Value::array() const {
    if (auto* a = std::get_if<std::shared_ptr<fnd::Array>>(&v_)) return **a;
    return kEmptyArray;
}
const Dictionary& Value::dictionary() const {
    if (auto* d = std::get_if<std::shared_ptr<fnd::Dictionary>>(&v_)) return **d;
    return kEmptyDictionary;
}
const Data& Value::data() const {
    if (auto* d = std::get_if<std::shared_ptr<fnd::Data>>(&v_)) return **d;
    return kEmptyData;
}
Date Value::date() const {
    if (auto* d = std::get_if<fnd::Date>(&v_)) return *d;
    return Date();
}
const Decimal& Value::decimal() const {
    if (auto* d = std::get_if<fnd::Decimal>(&v_)) return *d;
    return kZeroDecimal;
}
const std::shared_ptr<Object>& Value::object() const {
    if (auto* o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
    return kNoObject;
}

// The copy-on-write step: storage held by someone else is duplicated before the caller may write
// to it. The duplicate is shallow, so nested containers stay shared until they are themselves
// reached through a mutable accessor.
template <class T>
static T& detach(std::shared_ptr<T>& p) {
    if (p.use_count() > 1) p = std::make_shared<T>(*p);
    return *p;
}

// A value of any other kind is discarded and becomes an empty array, so append() on a text loses
// the text. Fetch the reference anew after the Value has been copied: writing through an old one
// would change the copy as well.
Array& Value::mutableArray() {
    if (!isArray()) v_ = std::make_shared<fnd::Array>();
    return detach(std::get<std::shared_ptr<fnd::Array>>(v_));
}
Dictionary& Value::mutableDictionary() {
    if (!isDictionary()) v_ = std::make_shared<fnd::Dictionary>();
    return detach(std::get<std::shared_ptr<fnd::Dictionary>>(v_));
}
Data& Value::mutableData() {
    if (!isData()) v_ = std::make_shared<fnd::Data>();
    return detach(std::get<std::shared_ptr<fnd::Data>>(v_));
}

// A text counts as 0, not as its length.
std::size_t Value::count() const {
    switch (kind()) {
        case Kind::Array: return array().size();
        case Kind::Dictionary: return dictionary().size();
        case Kind::Data: return data().size();
        default: return 0;
    }
}

// An index past the end, or a value that is no array, gives nil, so chained lookups run through
// missing levels and end in nil.
const Value& Value::operator[](std::size_t index) const {
    const auto& a = array();
    return index < a.size() ? a[index] : nilValue();
}

// A missing key and a key that holds nil look the same here; contains() tells them apart.
const Value& Value::operator[](const std::string& key) const {
    const auto& d = dictionary();
    auto it = d.find(key);
    return it == d.end() ? nilValue() : it->second;
}

// Rebuilds data and containers at every level, so the result shares none of that storage. Objects
// are the exception: the default branch copies only the pointer, and both values refer to the same
// object.
Value Value::deepCopy() const {
    switch (kind()) {
        case Kind::Data: return Value(fnd::Data(data()));
        case Kind::Array: {
            fnd::Array copy;
            copy.reserve(array().size());
            for (const auto& e : array()) copy.push_back(e.deepCopy());
            return Value(std::move(copy));
        }
        case Kind::Dictionary: {
            fnd::Dictionary copy;
            copy.reserve(dictionary().size());
            for (const auto& [k, e] : dictionary()) copy.emplace(k, e.deepCopy());
            return Value(std::move(copy));
        }
        default: return *this;
    }
}

bool Value::contains(const std::string& key) const { return dictionary().count(key) > 0; }
// Setting nil stores a nil entry and does not remove the key. The argument is taken by value, so
// putting a dictionary into itself makes no cycle: the argument still holds the old storage, and
// detach gives this value a new one.
void Value::set(const std::string& key, Value value) { mutableDictionary()[key] = std::move(value); }
void Value::append(Value value) { mutableArray().push_back(std::move(value)); }

std::string Value::description() const {
    switch (kind()) {
        case Kind::Nil: return "(null)";
        case Kind::Null: return "<null>";
        case Kind::Boolean: return std::get<bool>(v_) ? "1" : "0";
        case Kind::Int32: return std::to_string(std::get<std::int32_t>(v_));
        case Kind::Int64: return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Double: return shortestDouble(std::get<double>(v_));
        case Kind::Decimal: return std::get<fnd::Decimal>(v_).toString();
        case Kind::String: return std::get<std::string>(v_);
        case Kind::Date: return std::get<fnd::Date>(v_).description();
        case Kind::Data: {
            static const char* hex = "0123456789abcdef";
            std::string out = "<";
            const auto& d = data();
            for (std::size_t i = 0; i < d.size(); ++i) {
                // A blank goes before every fourth byte except the first: five bytes 01 to 05
                // print as "<01020304 05>".
                if (i > 0 && i % 4 == 0) out += ' ';
                out += hex[d[i] >> 4];
                out += hex[d[i] & 15];
            }
            return out + ">";
        }
        case Kind::Array:
        case Kind::Dictionary: {
            std::string out;
            describe(*this, 0, out);
            return out;
        }
        case Kind::Object: {
            const auto& o = object();
            return o ? o->description() : "(null)";
        }
    }
    return "";
}

// Numbers are equal across kinds, so Int32 1 equals Double 1.0; a caller who cares about the kind
// must compare it too, as UserDefaults::setObject does. The text "1" is never equal to the number
// 1.
bool operator==(const Value& a, const Value& b) {
    using K = Value::Kind;
    if (a.isNumber() && b.isNumber()) {
        if (a.isDecimal() && b.isDecimal()) return a.decimal() == b.decimal();
        // Integers are compared as integers because doubles are exact only up to 2^53:
        // 9007199254740993 and 9007199254740992 would become the same double.
        if (a.isInteger() && b.isInteger()) return a.integerValue() == b.integerValue();
        if (a.isBoolean() && b.isBoolean()) return a.boolValue() == b.boolValue();
        double x = a.doubleValue(), y = b.doubleValue();
        // NaN counts as equal to NaN, unlike in plain floating-point comparison, so a value
        // holding it still equals its own copy.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case K::Nil:
        case K::Null: return true;
        case K::String: return a.string() == b.string();
        case K::Date: return a.date() == b.date();
        case K::Data: return a.data() == b.data();
        case K::Array: return a.array() == b.array();
        case K::Dictionary: {
            const auto& x = a.dictionary();
            const auto& y = b.dictionary();
            if (x.size() != y.size()) return false;
            // With equal sizes and unique keys, finding each key of x in y with an equal value is
            // enough; the order of entries plays no part.
            for (const auto& [k, v] : x) {
                auto it = y.find(k);
                if (it == y.end() || !(it->second == v)) return false;
            }
            return true;
        }
        case K::Object: {
            const auto& x = a.object();
            const auto& y = b.object();
            if (x == y) return true;
            return x && y && x->isEqual(*y);
        }
        default: return false;
    }
}

// Values that are equal must hash alike. Numbers of different kinds can be equal, so all of them
// hash through their double reading, and NaN gets a fixed hash because it equals itself here.
std::size_t Value::hash() const {
    if (isNumber()) {
        double d = doubleValue();
        return std::isnan(d) ? 2 : std::hash<double>()(d);
    }
    switch (kind()) {
        case Kind::Nil: return 0;
        case Kind::Null: return 1;
        case Kind::String: return std::hash<std::string>()(string());
        case Kind::Date: return std::hash<double>()(date().timeIntervalSince1970());
        case Kind::Data: return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(data().data()), data().size()));
        // Containers hash by size alone, so three elements always give 3 * 31 + 7 = 100. Equal
        // containers then agree at little cost, but those of the same size collide and are told
        // apart only by ==.
        case Kind::Array: return array().size() * 31 + 7;
        case Kind::Dictionary: return dictionary().size() * 31 + 11;
        case Kind::Object: return object() ? object()->hash() : 0;
        default: return 0;
    }
}

// Answers -1, 0 or 1. A 0 does not prove equality: it also comes back for kinds that have no
// common order, such as a text and a number, and for NaN against any number.
int Value::compare(const Value& other) const {
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (isNumber() && other.isNumber()) {
        if (isInteger() && other.isInteger()) return sign(integerValue(), other.integerValue());
        if (isDecimal() && other.isDecimal()) return decimal().compare(other.decimal());
        return sign(doubleValue(), other.doubleValue());
    }
    if (isDate() && other.isDate()) return sign(date(), other.date());
    if (isString() && other.isString()) return compareUtf16(string(), other.string());
    return 0;
}

}  // namespace fnd
