/*
 * Checks that ValueFile turns a Value tree into bytes and back without losing a kind, a value or
 * the order of keys, and that it refuses what it cannot store or read. One sample tree, built by
 * everyKind(), feeds both the round trip and the tests on damaged bytes.
 */
#include <gtest/gtest.h>

#include "foundation/ValueFile.h"

namespace fnd {
namespace {

Value everyKind() {
    Dictionary d;
    d.insert_or_assign("null", Value::null());
    d.insert_or_assign("false", Value(false));
    d.insert_or_assign("true", Value(true));
    // The lowest 32-bit number, written as a subtraction because 2147483648 does not fit in an
    // int.
    d.insert_or_assign("int32", Value::int32(-2147483647 - 1));
    d.insert_or_assign("int64 small", Value::int64(7));
    // This is 2^53 + 1, which a double cannot hold, so a detour through floating point would show.
    d.insert_or_assign("int64", Value::int64(9007199254740993LL));
    d.insert_or_assign("double", Value(-0.1));
    d.insert_or_assign("decimal", Value(*Decimal::fromString("12.50")));
    d.insert_or_assign("string", Value("caf\xc3\xa9\0x"));
    // The explicit length keeps the NUL byte inside the text: 4 + 1 + 3 = 8.
    d.insert_or_assign("", Value(std::string("with\0nul", 8)));
    d.insert_or_assign("date", Value(Date(1700000000.125)));
    d.insert_or_assign("data", Value(Data{0x00, 0xFF, 0x10}));
    d.insert_or_assign("empty data", Value(Data{}));
    d.insert_or_assign("array", Value(Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})}));
    return Value(std::move(d));
}

// Compares kinds and key order down the tree, not the leaf values; the caller checks those with
// ==. The path grows with the descent, as in root.array[1], to name the place that differs.
void expectSameKinds(const Value& a, const Value& b, const std::string& where) {
    ASSERT_EQ(a.kind(), b.kind()) << where;
    if (a.isArray()) {
        // Equal counts come first, since the loops below step through both containers together.
        // ASSERT leaves only the current call, so the recursive calls are wrapped to pass a
        // failure upwards.
        ASSERT_EQ(a.count(), b.count()) << where;
        for (std::size_t i = 0; i < a.count(); ++i)
            ASSERT_NO_FATAL_FAILURE(expectSameKinds(a[i], b[i], where + "[" + std::to_string(i) + "]"));
    } else if (a.isDictionary()) {
        ASSERT_EQ(a.count(), b.count()) << where;
        auto ib = b.dictionary().begin();
        for (const auto& [key, value] : a.dictionary()) {
            EXPECT_EQ(key, ib->first) << where;  // order kept
            ASSERT_NO_FATAL_FAILURE(expectSameKinds(value, ib->second, where + "." + key));
            ++ib;
        }
    }
}

TEST(ValueFile, RoundTripKeepsEveryKindAndOrder) {
    Value original = everyKind();
    auto bytes = ValueFile::encode(original);
    ASSERT_TRUE(bytes);
    auto back = ValueFile::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, original);
    ASSERT_NO_FATAL_FAILURE(expectSameKinds(original, *back, "root"));
    EXPECT_EQ((*back)["int64"].integerValue(), 9007199254740993LL);
    EXPECT_EQ((*back)["date"].date().timeIntervalSince1970(), 1700000000.125);
    // The decimal went in as 12.50 and prints without the trailing zero.
    EXPECT_EQ((*back)["decimal"].decimal().toString(), "12.5");
}

TEST(ValueFile, RefusesWhatCannotBePersisted) {
    EXPECT_FALSE(ValueFile::encode(Value()));
    EXPECT_FALSE(ValueFile::encode(Value(std::make_shared<Object>())));
    EXPECT_FALSE(ValueFile::encode(Value(Array{Value(1), Value()})));
    EXPECT_FALSE(ValueFile::encode(Value(Dictionary{{"o", Value(std::make_shared<Object>())}})));
}

TEST(ValueFile, RefusesDamagedBytes) {
    const std::string good = *ValueFile::encode(everyKind());
    // Every cut-off file is refused, never read half.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(ValueFile::decode(good.substr(0, n))) << n;
    EXPECT_FALSE(ValueFile::decode(good + "x"));
    // Only the four leading bytes differ from a good file.
    EXPECT_FALSE(ValueFile::decode("TQV2" + good.substr(4)));
    // A count far beyond the bytes present, and an unknown tag.
    EXPECT_FALSE(ValueFile::decode(std::string("TQV1\x0B\xFF\xFF\xFF\xFF", 9)));
    EXPECT_FALSE(ValueFile::decode(std::string("TQV1\x0D", 5)));
    EXPECT_FALSE(
        ValueFile::decode(std::string("TQV1\x07\x03\x00\x00\x00"
                                      "abc",
                                      12)));  // no decimal
    // Nesting deep enough to exhaust the stack is refused.
    std::string deep = "TQV1";
    // Each round opens one more container holding a single item: a tag, then the count 1 in four
    // bytes, lowest first.
    for (int i = 0; i < 100000; ++i) deep += std::string("\x0B\x01\x00\x00\x00", 5);
    deep += "\x01";
    EXPECT_FALSE(ValueFile::decode(deep));
}

}  // namespace
}  // namespace fnd
