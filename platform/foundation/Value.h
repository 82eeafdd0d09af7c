#pragma once
// The one dynamic value type: what a field, a JSON document, a dictionary
// entry or a notification payload holds.
//
// Kinds: nil (absent), null (the null marker, distinct from nil), Boolean,
// 32-bit and 64-bit integers (kept apart), double, decimal, UTF-8 string, date,
// data, array, dictionary (insertion-ordered) and object.
//
// Values have value semantics. Arrays, dictionaries and data are shared until
// one copy is changed (copy on write), so passing them around is cheap.
// Every accessor answers false, 0 or empty on a value of another kind: a
// message to nil never crashes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/Date.h"
#include "foundation/Decimal.h"
#include "foundation/Object.h"

namespace fnd {

class Value;
using Array = std::vector<Value>;
// Insertion-ordered, stored in one vector: the default deque storage costs a
// 512-byte block and its map for every dictionary, however small, and a
// synced item holds several. Note for callers: as with std::vector, an
// insertion may move the stored values, so a reference into a dictionary is
// only good until the next insertion into it.
using Dictionary = tsl::ordered_map<std::string, Value, std::hash<std::string>, std::equal_to<std::string>,
                                    std::allocator<std::pair<std::string, Value>>,
                                    std::vector<std::pair<std::string, Value>>>;
using Data = std::vector<std::uint8_t>;

struct Null {
    friend bool operator==(Null, Null) { return true; }
};

class Value {
public:
    // The kinds are named after the types they hold; GCC's -Wshadow counts a
    // scoped enumerator as shadowing the type of the same name, which it
    // cannot, so the warning is silenced here for an application's builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#endif
    enum class Kind { Nil, Null, Boolean, Int32, Int64, Double, Decimal, String, Date, Data, Array, Dictionary, Object };
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    Value() = default;  // nil
    Value(std::nullptr_t) {}  // nil
    Value(Null) : v_(Null{}) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int32_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(float d) : v_(static_cast<double>(d)) {}
    Value(double d) : v_(d) {}
    Value(fnd::Decimal d) : v_(std::move(d)) {}
    Value(const char* s) {  // a null pointer is nil
        if (s) v_ = std::string(s);
    }
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(fnd::Date d) : v_(d) {}
    Value(fnd::Data d);
    Value(fnd::Array a);
    Value(fnd::Dictionary d);
    Value(std::shared_ptr<Object> o);
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}

    static Value null() { return Value(Null{}); }
    static Value int32(std::int32_t i) { return Value(static_cast<int>(i)); }
    static Value int64(std::int64_t i) { return Value(static_cast<long long>(i)); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    const char* kindName() const;

    // Kind tests.
    bool isNil() const { return kind() == Kind::Nil; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNilOrNull() const { return isNil() || isNull(); }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isInt32() const { return kind() == Kind::Int32; }
    bool isInt64() const { return kind() == Kind::Int64; }
    bool isInteger() const { return isInt32() || isInt64(); }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isDecimal() const { return kind() == Kind::Decimal; }
    // Booleans count as numbers, as they did on the platform.
    bool isNumber() const { return isBoolean() || isInteger() || isDouble() || isDecimal(); }
    bool isString() const { return kind() == Kind::String; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isData() const { return kind() == Kind::Data; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }
    explicit operator bool() const { return !isNil(); }

    // Conversions with the platform's rules:
    // boolValue: a number is true when non-zero; a string skips leading white
    //   space, a sign and zeros, then is true when it starts with Y, y, T, t or 1-9.
    // intValue: leading white space, sign, digits; saturates at 32 bits.
    // integerValue / longLongValue: the same in 64 bits.
    // floatValue / doubleValue: the leading number, else 0.
    // stringValue: strings as they are, numbers in shortest decimal (12.0 -> "12"),
    //   Booleans "1"/"0", anything else its description (nil -> "").
    bool boolValue() const;
    std::int32_t intValue() const;
    std::int64_t integerValue() const;
    std::int64_t longLongValue() const { return integerValue(); }
    float floatValue() const;
    double doubleValue() const;
    std::string stringValue() const;

    // Typed access: a reference to the held value, or to an empty one of that
    // kind when the value is of another kind.
    const std::string& string() const;
    const fnd::Array& array() const;
    const fnd::Dictionary& dictionary() const;
    const fnd::Data& data() const;
    fnd::Date date() const;  // epoch when not a date
    const fnd::Decimal& decimal() const;
    const std::shared_ptr<Object>& object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const { return std::dynamic_pointer_cast<T>(object()); }

    // Mutable access: turns a nil value into an empty container of that kind
    // and detaches a shared one. Other kinds are replaced.
    fnd::Array& mutableArray();
    fnd::Dictionary& mutableDictionary();
    fnd::Data& mutableData();

    // A copy that shares no storage with this one: data, arrays and dictionaries
    // are copied all the way down. Objects are shared (they have no copy rule).
    Value deepCopy() const;

    // Container helpers that never throw.
    std::size_t count() const;  // elements of an array or dictionary, bytes of data, else 0
    const Value& operator[](std::size_t index) const;          // nil when out of range
    // Any integer type indexes (so v[0] is an index, not a null key); negative
    // indexes give nil.
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    const Value& operator[](I index) const {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0) return nilValue();
        }
        return (*this)[static_cast<std::size_t>(index)];
    }
    const Value& operator[](const std::string& key) const;     // nil when absent
    const Value& operator[](const char* key) const { return key ? (*this)[std::string(key)] : nilValue(); }
    bool contains(const std::string& key) const;
    void set(const std::string& key, Value value);  // makes this a dictionary
    void append(Value value);                        // makes this an array

    // "%@" text: nil "(null)", null "<null>", Boolean "1"/"0", numbers as in
    // stringValue, a date "yyyy-MM-dd HH:mm:ss +0000", data "<0a1b2c3d 4e>", arrays
    // and dictionaries in the old property-list layout:
    //   (\n    1,\n    "a b"\n)   and   {\n    key = value;\n}
    // nested containers indented four blanks per level; every other element
    // (keys too) is its description, quoted unless it is only ASCII letters,
    // digits and "_", with \", \\, \n, \t, \r and \Uxxxx (UTF-16, non-ASCII) escapes.
    std::string description() const;

    // Equality by kind: numbers compare by value across numeric kinds (as the
    // platform's isEqual did; NaN equals NaN), strings by bytes, containers
    // deeply (dictionaries whatever their order), objects through
    // Object::isEqual. nil equals only nil. Equal values have equal hashes.
    friend bool operator==(const Value& a, const Value& b);
    std::size_t hash() const;
    // Numbers and dates compare by value, strings by UTF-16 code units; other
    // kinds compare equal. Answers -1, 0 or 1.
    int compare(const Value& other) const;

    static const Value& nilValue();

private:
    using Storage = std::variant<std::monostate, Null, bool, std::int32_t, std::int64_t, double, fnd::Decimal,
                                 std::string, fnd::Date, std::shared_ptr<fnd::Data>, std::shared_ptr<fnd::Array>,
                                 std::shared_ptr<fnd::Dictionary>, std::shared_ptr<Object>>;
    Storage v_;
};

struct ValueHash {
    std::size_t operator()(const Value& v) const { return v.hash(); }
};

// strtod in the C locale, for numbers in program text (a server's field, a
// statement, a file): "." is the decimal mark whatever locale the host
// installed (plain strtod under a de_DE or tr_TR setlocale reads "12.5" as
// 12). Otherwise as strtod: leading white space, hex, "inf" and "nan" read,
// `end` (when given) set past the number or to `text` when there is none.
double strtodC(const char* text, char** end = nullptr);

}  // namespace fnd
