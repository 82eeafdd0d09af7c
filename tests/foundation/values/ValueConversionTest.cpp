/*
 * Checks how a Value of one kind answers when it is asked for another, and how each kind prints.
 * Text conversions read a leading part and ignore the rest, numbers saturate instead of
 * overflowing, and kinds with no sensible answer give zero, empty text or nil. Two printed forms
 * are kept apart: stringValue for the bare content and description for the property list layout.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>

#include "foundation/Value.h"

using fnd::Value;

namespace {

// The cases fit one scan: skip blanks, take at most one sign, skip zeros, then look at a single
// character. Y, T in either case or a digit 1-9 means true. "  +007" reaches the 7 and is true,
// "0.5" stops at the dot and is false, and "+-1" stops at the second sign.
TEST(ValueConversion, TextToBooleanFollowsThePlatformRule) {
    const std::pair<const char*, bool> cases[] = {
        {"YES", true},   {"yes", true},    {"true", true}, {"T", true},     {"  +007", true}, {"-1", true},
        {"0009x", true}, {"NO", false},    {"0", false},   {"000", false},  {"", false},      {" ", false},
        {"-0", false},   {"0.5", false},   {"abc", false}, {"\t\ny", true}, {"+-1", false},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(Value(text).boolValue(), expected) << "'" << text << "'";
}

// Reading stops at the first character that is not a digit, so "12.9" gives 12. Each width
// saturates on its own: 2147483648 is one too many for 32 bits and gives INT32_MAX, while the
// 64-bit getters still return it exactly.
TEST(ValueConversion, TextToIntegersSaturate) {
    struct Case {
        const char* text;
        std::int32_t asInt;
        std::int64_t asInteger;
    } cases[] = {
        {"42", 42, 42},
        {"  -17abc", -17, -17},
        {"+8", 8, 8},
        {"12.9", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"2147483648", INT32_MAX, 2147483648LL},
        {"-2147483648", INT32_MIN, -2147483648LL},
        {"-2147483649", INT32_MIN, -2147483649LL},
        {"99999999999999999999999", INT32_MAX, INT64_MAX},
        {"-99999999999999999999999", INT32_MIN, INT64_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.text).intValue(), c.asInt) << c.text;
        EXPECT_EQ(Value(c.text).integerValue(), c.asInteger) << c.text;
        EXPECT_EQ(Value(c.text).longLongValue(), c.asInteger) << c.text;
    }
}

TEST(ValueConversion, TextToDoubleReadsTheLeadingNumberInAnyLocale) {
    // A C locale with a decimal comma must not change how "0.5" reads.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // An exponent without digits is dropped, so "1e" is 1, where Decimal::fromString refuses the
    // text. "inf" and "0x10" give zero, although strtod would read them as infinity and 16.
    const std::pair<const char*, double> cases[] = {
        {"0.5", 0.5},     {" -2.5e3xyz", -2500.0}, {"+.25", 0.25}, {"7.", 7.0},   {"1e", 1.0},
        {"abc", 0.0},     {"", 0.0},               {".", 0.0},     {"inf", 0.0},  {"0x10", 0.0},
        {"1e999", HUGE_VAL},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(Value(text).doubleValue(), expected) << text;
    // The float nearest to 0.1 is not equal to the double 0.1, so the expected value needs its f
    // suffix.
    EXPECT_EQ(Value("0.1").floatValue(), 0.1f);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ValueConversion, NumbersBetweenKinds) {
    EXPECT_EQ(Value(2.9).intValue(), 2);
    EXPECT_EQ(Value(-2.9).integerValue(), -2);
    // Casting an out-of-range double or a NaN to an integer is undefined in C++, so the conversion
    // has to settle both cases itself: the nearest limit, and zero.
    EXPECT_EQ(Value(1e300).intValue(), INT32_MAX);
    EXPECT_EQ(Value(std::nan("")).intValue(), 0);
    EXPECT_EQ(Value(true).intValue(), 1);
    // A number is true when it is not zero, even where intValue would cut it to 0. The text "0.5"
    // is false, so the two rules must not be merged.
    EXPECT_TRUE(Value(0.1).boolValue());
    EXPECT_FALSE(Value(0).boolValue());
    EXPECT_EQ(Value(*fnd::Decimal::fromString("12.75")).doubleValue(), 12.75);
    EXPECT_EQ(Value(*fnd::Decimal::fromString("12.75")).intValue(), 12);
    EXPECT_EQ(Value::int64(5000000000LL).integerValue(), 5000000000LL);
}

TEST(ValueConversion, StringValueUsesShortestDecimals) {
    const std::pair<Value, const char*> cases[] = {
        {Value(12.0), "12"},          {Value(0.1), "0.1"},        {Value(-3.25), "-3.25"},
        {Value(1e20), "1e+20"},       {Value(42), "42"},          {Value::int64(-7), "-7"},
        {Value(true), "1"},           {Value(false), "0"},        {Value("text"), "text"},
        {Value(), ""},                {Value::null(), "<null>"},
        {Value(*fnd::Decimal::fromString("1.50")), "1.5"},
        // Whole numbers up to 1e15 print as integers, also negative and zero.
        {Value(-12.0), "-12"},        {Value(-0.0), "0"},         {Value(1704067200.0), "1704067200"},
        {Value(999999999999999.0), "999999999999999"},            {Value(1e15), "1e+15"},
        {Value(-999999999999999.0), "-999999999999999"},
    };
    // The kind goes into the message because the expected text can be empty, as it is for nil.
    for (const auto& [v, expected] : cases) EXPECT_EQ(v.stringValue(), expected) << v.kindName() << " " << expected;
}

TEST(ValueConversion, EmptyAndForeignKindsAnswerZeroNeverCrash) {
    const Value values[] = {Value(), Value::null(), Value(fnd::Array{}), Value(fnd::Dictionary{}), Value(fnd::Data{1})};
    // Indexing a value of the wrong kind, or a container without that entry, gives nil, so lookups
    // can be chained without checks in between.
    for (const auto& v : values) {
        EXPECT_FALSE(v.boolValue()) << v.kindName();
        EXPECT_EQ(v.intValue(), 0) << v.kindName();
        EXPECT_EQ(v.doubleValue(), 0.0) << v.kindName();
        EXPECT_TRUE(v.string().empty());
        EXPECT_TRUE(v[3].isNil());
        EXPECT_TRUE(v["k"].isNil());
    }
    // Typed as a C string, so that the calls below get a null const char* rather than nullptr's
    // own type.
    const char* nothing = nullptr;
    EXPECT_TRUE(Value(nothing).isNil());
    EXPECT_TRUE(Value(fnd::Dictionary{})[nothing].isNil());
    EXPECT_TRUE(Value(std::shared_ptr<fnd::Object>()).isNil());
}

TEST(ValueDescription, LeavesAndKinds) {
    // The date is one day and half a second after the start of 1970, and the half second is not
    // printed. Data prints as hex with a blank after every fourth byte.
    const std::pair<Value, const char*> cases[] = {
        {Value(), "(null)"},
        {Value::null(), "<null>"},
        {Value(true), "1"},
        {Value(2.5), "2.5"},
        {Value("a b"), "a b"},
        {Value(fnd::Date(86400.5)), "1970-01-02 00:00:00 +0000"},
        {Value(fnd::Data{0x0a, 0x1b, 0x2c, 0x3d, 0x4e}), "<0a1b2c3d 4e>"},
        {Value(fnd::Array{}), "(\n)"},
        {Value(fnd::Dictionary{}), "{\n}"},
    };
    for (const auto& [v, expected] : cases) EXPECT_EQ(v.description(), expected) << v.kindName();
}

TEST(ValueDescription, OldPropertyListLayoutForContainers) {
    Value inner;
    // Appending to a nil value turns it into an array, as set turns one into a dictionary.
    inner.append(1);
    inner.append("two words");
    Value dict;
    dict.set("name", "Ann_1");
    dict.set("price", 2.5);
    dict.set("list", inner);
    dict.set("empty", "");
    dict.set("key with blank", Value::null());
    dict.set("quote", "say \"hi\"\n\xC3\xA9\xF0\x9F\x98\x80");
    // Text made of letters, digits and underscores stays bare. Anything else is quoted, such as
    // 2.5 for its dot, and so is empty text. A nested container repeats its indentation after the
    // equals sign, hence the wide gap before the bracket. Characters beyond ASCII are written as
    // UTF-16 units: U+1F600 less 0x10000 is 0xF600, which splits into d83d and de00.
    EXPECT_EQ(dict.description(),
              "{\n"
              "    name = Ann_1;\n"
              "    price = \"2.5\";\n"
              "    list =     (\n"
              "        1,\n"
              "        \"two words\"\n"
              "    );\n"
              "    empty = \"\";\n"
              "    \"key with blank\" = \"<null>\";\n"
              "    quote = \"say \\\"hi\\\"\\n\\U00e9\\Ud83d\\Ude00\";\n"
              "}");
}

}  // namespace
