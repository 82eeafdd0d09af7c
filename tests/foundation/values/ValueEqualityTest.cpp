/*
 * Checks equality, hashing, ordering, deep copies and indexing of Value. Equality and hash belong
 * together: values that compare equal across number kinds must hash alike, or lookups in a hash
 * set would miss them. Ordering is a separate rule, and its result 0 does not imply equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include "foundation/Value.h"

using fnd::Value;

namespace {

// An object equal to others with the same name, as library classes define it.
class Named : public fnd::Object {
public:
    explicit Named(std::string n) : name(std::move(n)) {}
    // The cast gives null for an object of another class, which makes the two unequal instead of
    // reading a name that is not there.
    bool isEqual(const fnd::Object& other) const override {
        auto* o = dynamic_cast<const Named*>(&other);
        return o && o->name == name;
    }
    // Built from the name alone, as isEqual is, so two equal objects hash alike.
    std::size_t hash() const override { return std::hash<std::string>()(name); }
    std::string name;
};

fnd::Dictionary dict(std::initializer_list<std::pair<const char*, Value>> entries) {
    fnd::Dictionary d;
    // Entries go in one by one in the order listed, which lets a test build the same content in
    // two different orders.
    for (const auto& [k, v] : entries) d[k] = v;
    return d;
}

TEST(ValueEquality, EqualPairsHaveEqualHashes) {
    // Numbers compare by value whatever their kind, so 1, 1.0 and true are all equal. NaN equals
    // NaN here, unlike in plain double arithmetic, and -0.0 equals 0.0 although their bits differ,
    // so a hash over the raw bits would break the second check below.
    const std::pair<Value, Value> equal[] = {
        {Value(), Value()},
        {Value::null(), Value::null()},
        {Value(1), Value::int64(1)},
        {Value(1), Value(1.0)},
        {Value(true), Value(1)},
        {Value(std::nan("")), Value(std::nan(""))},
        {Value(0.0), Value(-0.0)},
        {Value(*fnd::Decimal::fromString("2.50")), Value(*fnd::Decimal::fromString("2.5"))},
        {Value(*fnd::Decimal::fromString("0.5")), Value(0.5)},
        {Value("a"), Value(std::string("a"))},
        {Value(fnd::Date(5)), Value(fnd::Date(5))},
        {Value(fnd::Data{1, 2}), Value(fnd::Data{1, 2})},
        {Value(fnd::Array{1, "x"}), Value(fnd::Array{1.0, "x"})},
        {Value(dict({{"a", 1}, {"b", 2}})), Value(dict({{"b", 2}, {"a", 1}}))},  // order does not matter
        {Value(std::make_shared<Named>("n")), Value(std::make_shared<Named>("n"))},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(a == b) << a.description() << " vs " << b.description();
        EXPECT_EQ(a.hash(), b.hash()) << a.description();
    }
}

TEST(ValueEquality, UnequalPairs) {
    // 9007199254740993 is 2^53 + 1, which no double can hold. Compared as doubles, it would round
    // to its neighbour and the two would look equal, so 64-bit integers must be compared as
    // integers.
    const std::pair<Value, Value> unequal[] = {
        {Value(), Value::null()},
        {Value(0), Value()},
        {Value("1"), Value(1)},
        {Value(1), Value(2)},
        {Value::int64(9007199254740993LL), Value::int64(9007199254740992LL)},
        {Value("a"), Value("A")},
        {Value(fnd::Array{1, 2}), Value(fnd::Array{2, 1})},
        {Value(dict({{"a", 1}})), Value(dict({{"a", 2}}))},
        {Value(dict({{"a", 1}})), Value(dict({{"a", 1}, {"b", 1}}))},
        {Value(fnd::Data{1}), Value(fnd::Array{1})},
        {Value(std::make_shared<Named>("n")), Value(std::make_shared<Named>("m"))},
        {Value(std::make_shared<fnd::Object>()), Value(std::make_shared<fnd::Object>())},  // identity
    };
    for (const auto& [a, b] : unequal) EXPECT_FALSE(a == b) << a.description() << " vs " << b.description();
}

TEST(ValueEquality, WorksAsAHashSetKey) {
    std::unordered_set<Value, fnd::ValueHash> set{Value(1), Value("1"), Value::null()};
    // The set was filled with the integer 1. The double finds it only if both the hash and the
    // equality agree across kinds.
    EXPECT_TRUE(set.count(Value(1.0)));
    EXPECT_TRUE(set.count(Value("1")));
    EXPECT_FALSE(set.count(Value()));
}

TEST(ValueCompare, OrdersNumbersDatesAndStrings) {
    struct Case {
        Value a, b;
        int expected;
    } cases[] = {
        {Value(1), Value(2), -1},
        {Value::int64(INT64_MAX), Value::int64(INT64_MAX - 1), 1},
        {Value(2.5), Value(2), 1},
        {Value(*fnd::Decimal::fromString("10.01")), Value(*fnd::Decimal::fromString("9.99")), 1},
        {Value(false), Value(true), -1},
        {Value(fnd::Date(1)), Value(fnd::Date(1)), 0},
        {Value(fnd::Date(2)), Value(fnd::Date(1)), 1},
        {Value("B"), Value("a"), -1},
        {Value("ab"), Value("a"), 1},
        {Value(""), Value(""), 0},
        // UTF-16 order: U+FF01 sorts after a character beyond U+FFFF (a surrogate pair).
        {Value("\xEF\xBC\x81"), Value("\xF0\x9F\x98\x80"), 1},
        {Value("\xF0\x9F\x98\x80"), Value("\xEF\xBC\x81"), -1},
        {Value("\xC3\xA9"), Value("\xF0\x9F\x98\x80"), -1},
        {Value(), Value(1), 0},
    };
    // Strings order by UTF-16 unit: "B" (0x42) comes before "a" (0x61), and U+1F600 starts with
    // 0xD83D, below 0xFF01, although its UTF-8 bytes would sort the other way. Nil against 1 gives
    // 0, which means no order rather than equal.
    for (const auto& c : cases) EXPECT_EQ(c.a.compare(c.b), c.expected) << c.a.description() << " vs " << c.b.description();
}

TEST(ValueCopy, DeepCopySharesNoContainer) {
    Value original;
    original.set("list", fnd::Array{1, 2});
    original.set("data", fnd::Data{7});
    auto object = std::make_shared<Named>("kept");
    original.set("object", object);

    Value copy = original.deepCopy();
    EXPECT_TRUE(copy == original);
    // Comparing addresses shows that the storage itself is separate, which equal contents could
    // not tell.
    EXPECT_NE(&copy["list"].array(), &original["list"].array());
    EXPECT_NE(&copy["data"].data(), &original["data"].data());
    EXPECT_EQ(copy["object"].object(), object);  // objects are shared

    // Writes two levels down, into the list inside the copied dictionary, where a shallow copy
    // could still reach the original.
    copy.mutableDictionary()["list"].append(3);
    EXPECT_EQ(original["list"].count(), 2u);
    EXPECT_EQ(copy["list"].count(), 3u);
    EXPECT_EQ(Value(5).deepCopy(), Value(5));
}

}  // namespace

namespace {

TEST(ValueAccess, AnyIntegerTypeIndexes) {
    Value list(fnd::Array{"a", "b"});
    // A literal 0 is also a null pointer constant, so it must be taken as an index and not as a
    // null C string key.
    EXPECT_EQ(list[0].string(), "a");
    EXPECT_EQ(list[1u].string(), "b");
    EXPECT_EQ(list[std::size_t{1}].string(), "b");
    EXPECT_EQ(list[static_cast<long>(1)].string(), "b");
    // A negative index gives nil. It must not wrap to a huge unsigned number or count from the
    // end.
    EXPECT_TRUE(list[-1].isNil());
    EXPECT_TRUE(list[2].isNil());
    Value dict;
    dict.set("k", 1);
    EXPECT_EQ(dict["k"].intValue(), 1);
    EXPECT_EQ(dict[std::string("k")].intValue(), 1);
}

}  // namespace
