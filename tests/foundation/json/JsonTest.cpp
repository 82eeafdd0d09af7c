/*
 * Checks Json::parse, which turns text into a Value, and Json::write, which turns a Value back
 * into text. A refused text reads as nil, which is distinct from the null that JSON itself can
 * hold, and a refused Value gives an empty optional. Options allow fragments, hand the elements of
 * one member to a callback while reading, and convert kinds JSON lacks while writing. Several
 * tests send a result back through the other direction, so the two sides must agree on what is
 * valid.
 */
#include "foundation/Json.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Text.h"
#include "support/JsonUtf8Cases.h"

namespace fnd {
namespace {

TEST(JsonRead, KeepsOrderAndKindsApart) {
    const Value v = Json::parse(R"({"z":1,"a":true,"m":2147483648,"d":0.5,"s":"x","n":null,"f":false,"i":-2147483648})");
    ASSERT_TRUE(v.isDictionary());
    std::string keys;
    for (const auto& [k, e] : v.dictionary()) keys += k;
    // The keys are in no sorted order, so this string only matches if the dictionary keeps the
    // order of the text.
    EXPECT_EQ(keys, "zamdsnfi");
    EXPECT_TRUE(v["z"].isInt32());
    EXPECT_TRUE(v["a"].isBoolean());
    EXPECT_TRUE(v["a"].boolValue());
    EXPECT_TRUE(v["f"].isBoolean());
    EXPECT_FALSE(v["f"].boolValue());
    // 2147483648 is one past the largest 32-bit integer and moves up to Int64, while -2147483648
    // still fits Int32.
    EXPECT_TRUE(v["m"].isInt64());
    EXPECT_EQ(v["m"].integerValue(), 2147483648LL);
    EXPECT_TRUE(v["i"].isInt32());
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would have
    // a wider type.
    EXPECT_EQ(v["i"].intValue(), -2147483647 - 1);
    EXPECT_TRUE(v["d"].isDouble());
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_EQ(v["s"].string(), "x");
}

TEST(JsonRead, NumbersByTheirText) {
    struct Case {
        const char* text;
        Value::Kind kind;
        double value;
    };
    // A fraction or exponent makes a number a Double even when its value is whole, as with 1.0 and
    // 1e2. Other numbers take the smallest integer kind that holds them, and become Double past 64
    // bits: 9223372036854775807 is Int64, one more is Double.
    const Case cases[] = {
        {"[9223372036854775807]", Value::Kind::Int64, 9223372036854775807.0},
        {"[-9223372036854775808]", Value::Kind::Int64, -9223372036854775808.0},
        {"[9223372036854775808]", Value::Kind::Double, 9223372036854775808.0},
        {"[-99999999999999999999999]", Value::Kind::Double, -1e23},
        {"[1.0]", Value::Kind::Double, 1.0},
        {"[1e2]", Value::Kind::Double, 100.0},
        {"[-0]", Value::Kind::Int32, 0.0},
        {"[1e-400]", Value::Kind::Double, 0.0},
    };
    for (const Case& c : cases) {
        const Value v = Json::parse(c.text);
        ASSERT_TRUE(v.isArray()) << c.text;
        EXPECT_EQ(v[std::size_t{0}].kind(), c.kind) << c.text;
        EXPECT_DOUBLE_EQ(v[std::size_t{0}].doubleValue(), c.value) << c.text;
    }
    // As doubles, this value and the next one up are equal, so the table cannot show a lost digit;
    // the integer comparison can.
    EXPECT_EQ(Json::parse("[9223372036854775807]")[std::size_t{0}].integerValue(), std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(Json::parse("[1e400]").isNil());  // no finite value
    // Out of range is judged by the digits and the exponent together: a long
    // run of digits outweighs a negative exponent, and leading zeros of a
    // fraction add to one.
    const std::string zeros(400, '0');
    // One followed by 400 zeros and e-10 is 1e390, beyond the largest double of about 1.8e308,
    // although its exponent is negative.
    for (const std::string& huge : {"[1" + zeros + "e-10]", "[-1" + zeros + ".5e-3]", "[1" + zeros + "]"})
        EXPECT_TRUE(Json::parse(huge).isNil()) << huge.size();
    // These are not zero but lie below the smallest double: 0.001e-400 is 1e-403. Too small reads
    // as zero, while too large is refused.
    for (const std::string& tiny : {"[0." + zeros + "1e-10]", "[-0." + zeros + "1]", std::string("[0.001e-400]")}) {
        const Value v = Json::parse(tiny);
        ASSERT_TRUE(v.isArray()) << tiny.size();
        EXPECT_EQ(v[std::size_t{0}].doubleValue(), 0.0) << tiny.size();
    }
}

TEST(JsonRead, DuplicateKeyKeepsFirstPlaceLastValue) {
    const Value v = Json::parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ(v.count(), 2u);
    // The second "a" replaces the value, 1 by 3, but leaves the key ahead of "b".
    EXPECT_EQ(v.dictionary().begin()->first, "a");
    EXPECT_EQ(v["a"].intValue(), 3);
}

TEST(JsonRead, Refusals) {
    const char* bad[] = {
        "",                    // nothing
        "   ",                 // only white space
        "[1,]",                // trailing comma
        "{\"a\":1} x",         // trailing garbage
        "[1] [2]",             // two documents
        "/* c */ [1]",         // comments are not allowed
        "[1] // c",
        "[\"\xff\"]",          // invalid UTF-8
        "{\"a\" 1}",
        "[tru]",
        "\"text\"",            // fragments need the option
        "12",
        "null",
        "[1",                  // truncated
    };
    // With the default options a bare null is refused as well, and isNil tells that refusal from a
    // null that was read.
    for (const char* text : bad) EXPECT_TRUE(Json::parse(text).isNil()) << text;
}

TEST(JsonRead, RefusesInvalidUtf8AndNonJsonWhitespace) {
    for (const auto& c : tqtest::refusedJsonTexts()) {
        EXPECT_TRUE(Json::parse(c.text).isNil()) << c.why;
        Json::ReadOptions fragments;
        fragments.allowFragments = true;
        // Dropping the first and last character tries the inner text as a document of its own.
        // Fragments are allowed here so that the refusal cannot come merely from the missing
        // array.
        EXPECT_TRUE(Json::parse(c.text.substr(1, c.text.size() - 2), fragments).isNil()) << c.why;
    }
    // Holds sequences of two, three and four bytes, ending with U+10FFFF, the highest code point,
    // so a check that is too strict at the upper edge fails here. White space after the document
    // is accepted.
    const Value fine = Json::parse("[\"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"]\n");
    ASSERT_TRUE(fine.isArray());
    EXPECT_EQ(fine[std::size_t{0}].string(), "\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF");
}

TEST(JsonRead, EscapedSurrogateWithoutPartnerReadsAsReplacementCharacter) {
    for (const auto& c : tqtest::surrogateEscapes()) {
        const Value v = Json::parse(c.json);
        ASSERT_TRUE(v.isArray()) << c.json;
        EXPECT_EQ(v[std::size_t{0}].string(), c.reads) << c.json;
        const auto back = Json::write(v);
        ASSERT_TRUE(back) << c.json;
        // A lone surrogate has no valid UTF-8 form. Had it been kept as read, the text could not
        // be written back.
        EXPECT_TRUE(text::isValidUtf8(*back)) << c.json;
    }
    const Value key = Json::parse(R"({"\uDFAA":1})");
    ASSERT_TRUE(key.isDictionary());
    // Keys get the same treatment as strings: the lone low surrogate becomes U+FFFD, encoded as EF
    // BF BD.
    EXPECT_EQ(key.dictionary().begin()->first, "\xEF\xBF\xBD");
}

TEST(JsonRead, FragmentsWhenAllowed) {
    Json::ReadOptions o;
    o.allowFragments = true;
    EXPECT_EQ(Json::parse("\"text\"", o).string(), "text");
    EXPECT_EQ(Json::parse(" 12 ", o).intValue(), 12);
    // Here null is a value that was read, so isNull holds, in contrast to the nil of a refused
    // text.
    EXPECT_TRUE(Json::parse("null", o).isNull());
}

TEST(JsonRead, SkipsLeadingByteOrderMark) {
    const Value v = Json::parse("\xEF\xBB\xBF[\"\xC3\xA9\"]");
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v[std::size_t{0}].string(), "\xC3\xA9");
    EXPECT_TRUE(Json::parse("[1]\xEF\xBB\xBF").isNil());  // only at the start
}

// The elements of one top-level member go to the caller one by one and are
// not kept; the same name deeper down, or at the top of an array, is read
// as usual.
TEST(JsonRead, StreamedMemberHandsOverItsElements) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> heard;  // "begins", or each element written back
        std::string result;              // the value read, written back; "" for nil
    };
    // The streamed member stays in the result as an empty array, which keeps its place among the
    // keys. A member that is no array is read whole, without callbacks. The last row matters to
    // callers: elements are handed over before the rest of the text is checked, so a document that
    // turns out invalid has already delivered 1 and 2.
    const Case cases[] = {
        {"elements in order",
         R"({"a":1,"items":[{"x":1},2,[3]],"b":{"items":[4]}})",
         {"begins", R"({"x":1})", "2", "[3]"},
         R"({"a":1,"items":[],"b":{"items":[4]}})"},
        {"a repeated member starts over",
         R"({"items":[1],"items":[2]})",
         {"begins", "1", "begins", "2"},
         R"({"items":[]})"},
        {"not an array", R"({"items":{"x":[1]}})", {}, R"({"items":{"x":[1]}})"},
        {"an array document", R"([{"items":[1]}])", {}, R"([{"items":[1]}])"},
        {"invalid after its elements", R"({"items":[1,2]],)", {"begins", "1", "2"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> heard;
        Json::ReadOptions o;
        o.streamedMember = "items";
        // Both callbacks write to one list, so the comparison also covers the order between a
        // beginning and its elements.
        o.streamedMemberBegins = [&] { heard.push_back("begins"); };
        o.streamedElement = [&](Value element) {
            Json::WriteOptions w;
            // Needed for elements such as 2, which are fragments when written alone.
            w.allowFragments = true;
            heard.push_back(Json::write(element, w).value_or("?"));
        };
        const Value v = Json::parse(c.text, o);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(v.isNil() ? "" : Json::write(v).value_or("?"), c.result);
    }
    Json::ReadOptions throwing;
    throwing.streamedMember = "items";
    throwing.streamedElement = [](Value) { throw std::runtime_error("no room"); };
    // An exception from the callback does not reach the caller of parse; it ends the reading with
    // nil.
    EXPECT_TRUE(Json::parse(R"({"items":[1]})", throwing).isNil());
}

TEST(JsonRead, NestingLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const Value deepest = Json::parse(nested(Json::kMaxDepth));
    ASSERT_TRUE(deepest.isArray());
    EXPECT_TRUE(Json::write(deepest).has_value());  // whatever is read can be written back
    EXPECT_TRUE(Json::parse(nested(Json::kMaxDepth + 1)).isNil());
    // So many open brackets must give nil and not use up the stack, which is what the depth limit
    // guards.
    EXPECT_TRUE(Json::parse(std::string(100000, '[')).isNil());
}

TEST(JsonWrite, CompactInInsertionOrder) {
    Dictionary d;
    d.insert({"z", Value(true)});
    // This is 2 to the power 53 plus 1, which a double cannot hold; a detour through double would
    // change the last digit.
    d.insert({"a", Value::int64(9007199254740993LL)});
    d.insert({"p", Value("/Data/x[y] \"q\" \xC3\xA9")});
    d.insert({"n", Value::null()});
    d.insert({"d", Value(0.1)});
    d.insert({"e", Value(Array{})});
    d.insert({"dec", Value(*Decimal::fromString("12.50"))});
    const auto text = Json::write(Value(d));
    ASSERT_TRUE(text);
    // Slashes and non-ASCII characters are written as they are, and only the quotes get a
    // backslash. The decimal appears as a bare number whose digits are those of its own toString,
    // so the test does not fix whether 12.50 keeps its zero.
    EXPECT_EQ(*text, "{\"z\":true,\"a\":9007199254740993,\"p\":\"/Data/x[y] \\\"q\\\" \xC3\xA9\",\"n\":null,"
                     "\"d\":0.1,\"e\":[],\"dec\":" +
                         Decimal::fromString("12.50")->toString() + "}");
}

TEST(JsonWrite, PrettyUsesTwoSpaces) {
    Dictionary d;
    d.insert({"a", Value(Array{Value(1), Value(2)})});
    Json::WriteOptions o;
    o.pretty = true;
    EXPECT_EQ(*Json::write(Value(d), o), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonWrite, Refusals) {
    // One bad element or key refuses the whole document, and no partial text is returned. A nil
    // inside an array is refused too, whereas Value::null() would be written as null.
    const Value refused[] = {
        Value(),                                                   // nil
        Value("text"),                                             // fragment
        Value(3),                                                  // fragment
        Value(Array{Value(std::nan(""))}),                         // NaN
        Value(Array{Value(std::numeric_limits<double>::infinity())}),
        Value(Array{Value(std::string("\xff"))}),                  // invalid UTF-8
        Value(Array{Value(std::string("\xC0\xAF"))}),              // overlong
        Value(Array{Value(std::string("\xED\xA0\x80"))}),          // encoded surrogate
        Value(Array{Value(std::string("\xF4\x90\x80\x80"))}),      // past U+10FFFF
        Value(Array{Value(std::string("a\xE2\x82"))}),             // truncated
        Value(Dictionary{{std::string("\xED\xBF\xBF"), Value(1)}}),  // in a key
        Value(Array{Value(Date(0))}),                              // no converter
        Value(Array{Value(Data{1, 2})}),
        Value(Array{Value()}),                                     // nil inside
    };
    for (const Value& v : refused) EXPECT_FALSE(Json::write(v).has_value()) << v.description();
}

TEST(JsonWrite, ConverterHandlesOtherKinds) {
    Json::WriteOptions o;
    o.convert = [](const Value& v) -> Value {
        if (v.isDate()) return Value("a date");
        // The answer holds a Date, which write passes to the converter in turn, so the data ends
        // up as ["a date"].
        if (v.isData()) return Value(Array{Value(Date(1))});  // converted again
        return Value();
    };
    EXPECT_EQ(*Json::write(Value(Array{Value(Date(0)), Value(Data{1})}), o), "[\"a date\",[\"a date\"]]");
    EXPECT_FALSE(Json::write(Value(Array{Value()}), o).has_value());  // converter answered nil
    // Returning the value unchanged would otherwise ask for the same conversion without end.
    o.convert = [](const Value& v) { return v; };                     // a non-JSON answer fails, not loops
    EXPECT_FALSE(Json::write(Value(Array{Value(Date(0))}), o).has_value());
    o.convert = [](const Value&) -> Value { throw std::runtime_error("converter failed"); };
    EXPECT_FALSE(Json::write(Value(Array{Value(Date(0))}), o).has_value());  // nothing escapes
}

TEST(JsonRoundTrip, TextSurvives) {
    const char* texts[] = {
        R"({"b":true,"n":1,"big":9007199254740993,"d":0.5,"p":"/Data/x[y]","a":[null]})",
        R"([{"k":[1,-2,3.25,"\u0000\n\t"]},{},[],false])",
        R"({"x":1e+300,"y":-1.5e-07})",
    };
    for (const char* t : texts) {
        const Value v = Json::parse(t);
        ASSERT_FALSE(v.isNil()) << t;
        const auto back = Json::write(v);
        ASSERT_TRUE(back) << t;
        // Compares values and not texts, since numbers and escapes may be spelled differently when
        // written back.
        EXPECT_EQ(Json::parse(*back), v) << *back;
    }
    // The first text is already compact and in the writer's own spelling, so it must come back
    // byte for byte, including the order of its keys.
    EXPECT_EQ(*Json::write(Json::parse(texts[0])), texts[0]);
}

}  // namespace
}  // namespace fnd
