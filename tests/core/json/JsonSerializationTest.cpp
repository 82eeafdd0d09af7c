/*
 * Checks JSON reading and writing between text or bytes and dynamic values. Reading returns nil
 * unless the input is a valid array or object, and writing returns nothing if the top level is not
 * a container or if an element has no JSON form. Dates, byte data and objects that supply their
 * own representation are converted on the way out. Date text depends on the time zone, so the
 * tests that compare it pin the zone first.
 */
#include "core/TQMJsonSerialization.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/JsonRepresentable.h"
#include "foundation/Text.h"
#include "foundation/testing/Pin.h"
#include "support/JsonUtf8Cases.h"
#include "support/RecordedLog.h"

namespace tq {
namespace {

using fnd::Value;

// Stands in for a reference-data member that writes itself as its path.
class PathObject : public fnd::Object, public JsonRepresentable {
public:
    explicit PathObject(std::string path) : path_(std::move(path)) {}
    fnd::Value jsonRepresentation() const override { return fnd::Value(path_); }

private:
    std::string path_;
};

// Has no JSON representation of its own, so the writer must refuse it.
class PlainObject : public fnd::Object {};

// The keys are not in alphabetical order, so sorting would show. The value of "big" is 2^53 + 1,
// which a double cannot hold, and the slashes in "p" must come back unescaped for the text to
// match.
const char* kDocument = R"({"b":true,"n":1,"big":9007199254740993,"d":0.5,"p":"/Data/x[y]","a":[null]})";

TEST(TQMJsonSerialization, RoundTripKeepsOrderAndKinds) {
    const Value v = TQMJsonSerialization::parseJsonString(kDocument);
    ASSERT_TRUE(v.isDictionary());
    std::string keys;
    for (const auto& [k, e] : v.dictionary()) keys += k + ",";
    EXPECT_EQ(keys, "b,n,big,d,p,a,");
    EXPECT_TRUE(v["b"].isBoolean());
    EXPECT_TRUE(v["n"].isInt32());
    EXPECT_TRUE(v["big"].isInt64());
    EXPECT_EQ(v["big"].longLongValue(), 9007199254740993LL);
    EXPECT_TRUE(v["d"].isDouble());
    EXPECT_TRUE(v["a"][std::size_t{0}].isNull());

    EXPECT_EQ(TQMJsonSerialization::serializeJsonObjectToString(v), std::string(kDocument));
    const auto data = TQMJsonSerialization::serializeJsonObjectToData(v);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), kDocument);
    EXPECT_EQ(TQMJsonSerialization::parseJsonData(*data), v);
    // The same bytes wrapped in a value must read like the bare data.
    EXPECT_EQ(TQMJsonSerialization::parseJsonData(Value(*data)), v);
}

TEST(TQMJsonSerialization, ReadingGivesNilForAnythingButAContainer) {
    const Value inputs[] = {
        Value(),             // nil
        Value(""),           // empty string
        Value(12),           // not a string
        Value("[1,"),        // invalid
        Value("\"text\""),   // top-level fragments are refused
        Value("3"),
        Value("null"),
    };
    for (const Value& in : inputs) EXPECT_TRUE(TQMJsonSerialization::parseJsonString(in).isNil()) << in.description();
    // Valid JSON in the wrong kind of value: the data reader does not convert strings.
    EXPECT_TRUE(TQMJsonSerialization::parseJsonData(Value("[1]")).isNil());  // a string is not data
    EXPECT_TRUE(TQMJsonSerialization::parseJsonData(fnd::Data{}).isNil());

    const Value two = TQMJsonSerialization::parseJsonString("[1, 2.5]");
    ASSERT_EQ(two.count(), 2u);
    EXPECT_EQ(two[std::size_t{0}].intValue(), 1);
    EXPECT_EQ(two[std::size_t{1}].doubleValue(), 2.5);
}

TEST(TQMJsonSerialization, InvalidUtf8IsRefusedWithALogLine) {
    tqtest::RecordedLog log;
    const auto cases = tqtest::refusedJsonTexts();
    for (const auto& c : cases) {
        EXPECT_TRUE(TQMJsonSerialization::parseJsonString(Value(c.text)).isNil()) << c.why;
        EXPECT_TRUE(TQMJsonSerialization::parseJsonData(fnd::Data(c.text.begin(), c.text.end())).isNil()) << c.why;
    }
    // Each text is read once as a string and once as bytes, hence two lines per case.
    EXPECT_EQ(log.count("JSON text refused"), 2 * cases.size());
    // Other parse errors stay silent.
    EXPECT_TRUE(TQMJsonSerialization::parseJsonString(Value("[1,")).isNil());
    // An unchanged count shows that the syntax error above logged nothing.
    EXPECT_EQ(log.count("JSON text refused"), 2 * cases.size());
}

TEST(TQMJsonSerialization, LoneSurrogateEscapesReadAsReplacementAndWriteValid) {
    for (const auto& c : tqtest::surrogateEscapes()) {
        const Value v = TQMJsonSerialization::parseJsonString(Value(c.json));
        ASSERT_TRUE(v.isArray()) << c.json;
        // The text must already be repaired on reading; the write below then proves that the
        // result can be encoded.
        EXPECT_EQ(v[std::size_t{0}].string(), c.reads) << c.json;
        const auto text = TQMJsonSerialization::serializeJsonObjectToString(v);
        ASSERT_TRUE(text) << c.json;
        EXPECT_TRUE(fnd::text::isValidUtf8(*text)) << c.json;
    }
    // Data converted to text must be valid UTF-8 too.
    const fnd::Data overlong{0xC0, 0xAF};
    // UTF-8 forbids using more bytes than a character needs, and also forbids encoding surrogates,
    // so both byte runs make the whole write fail rather than being replaced.
    EXPECT_FALSE(TQMJsonSerialization::serializeJsonObjectToString(Value(fnd::Array{Value(overlong)})));
    const fnd::Data surrogate{0xED, 0xA0, 0x80};
    EXPECT_FALSE(TQMJsonSerialization::serializeJsonObjectToString(Value(fnd::Array{Value(surrogate)})));
}

TEST(TQMJsonSerialization, PrettyIsMultiLineCompactIsOne) {
    const Value v = TQMJsonSerialization::parseJsonString(R"({"a":1,"b":[true]})");
    const auto pretty = TQMJsonSerialization::serializeJsonObjectToPrettyString(v);
    ASSERT_TRUE(pretty);
    EXPECT_EQ(*pretty, "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}");
    EXPECT_EQ(TQMJsonSerialization::serializeJsonObjectToString(v), std::string(R"({"a":1,"b":[true]})"));
    // The data writer with the pretty option must produce as many bytes as the pretty string.
    EXPECT_EQ(TQMJsonSerialization::serializeJsonObjectToData(v, TQMJsonSerialization::PrettyPrinted)->size(),
              pretty->size());
}

TEST(TQMJsonSerialization, WritingRefusesFragmentsAndUnwritableValues) {
    // The years 1 and 10000 are GMT's: pinned, as the device zone moves a
    // local year over either end (and a zone west of GMT has year 10000's
    // first hour in 9999).
    auto zone = fnd::testing::pinTimeZone("UTC");
    ASSERT_TRUE(zone.ok());
    // The first three fail as top-level fragments. The others sit inside an array, which is itself
    // writable, so the refusal must come from the element. The last two dates lie 86400 s beyond
    // each end of the supported years: 253402300800 + 86400 and -62135596800 - 86400.
    const Value refused[] = {
        Value(),
        Value("text"),
        Value(1),
        Value(fnd::Array{Value(NAN)}),
        Value(fnd::Array{Value(INFINITY)}),
        Value(fnd::Array{Value(std::make_shared<PlainObject>())}),
        Value(fnd::Array{Value(fnd::Data{0xff, 0xfe})}),  // not UTF-8
        Value(fnd::Array{Value(fnd::Date(NAN))}),          // dates without a text
        Value(fnd::Array{Value(fnd::Date(1e300))}),
        Value(fnd::Array{Value(fnd::Date(253402387200.0))}),  // a day into year 10000
        Value(fnd::Array{Value(fnd::Date(-62135683200.0))}),  // a day before year 1
    };
    for (const Value& v : refused) {
        EXPECT_FALSE(TQMJsonSerialization::serializeJsonObjectToString(v)) << v.description();
        EXPECT_FALSE(TQMJsonSerialization::serializeJsonObjectToData(v)) << v.description();
    }
}

TEST(TQMJsonSerialization, ConvertsDatesRepresentablesAndText) {
    auto zone = fnd::testing::pinTimeZone("UTC");
    ASSERT_TRUE(zone.ok());
    fnd::Dictionary d;
    // The .75 is dropped, not rounded, so the text ends in 09.
    d.insert({"when", Value(fnd::Date(1456841109.75))});  // 2016-03-01 14:05:09.75 UTC
    d.insert({"where", Value(std::make_shared<PathObject>("/Geography/Country[Norway]"))});
    // Byte data that is valid UTF-8 is written as plain text, with its non-ASCII bytes unescaped.
    d.insert({"raw", Value(fnd::Data{'o', 'k', 0xC3, 0xA9})});
    EXPECT_EQ(TQMJsonSerialization::serializeJsonObjectToString(Value(d)),
              std::string("{\"when\":\"2016-03-01T14:05:09Z\",\"where\":\"/Geography/Country[Norway]\","
                          "\"raw\":\"ok\xC3\xA9\"}"));
}

TEST(TQMJsonSerialization, DateTextFollowsTheDeviceZone) {
    struct Case {
        const char* zone;
        double seconds;
        const char* text;
    };
    // The same instant, 14:05:09 in UTC, becomes 15:05:09 in Berlin and 09:05:09 in New York, each
    // with its offset. A zero offset is written as Z. For Kiritimati, 14 hours ahead, 23:00 on the
    // last day of 9999 would already fall in year 10000 locally, so GMT is used instead.
    const Case cases[] = {
        {"Europe/Berlin", 1456841109, "2016-03-01T15:05:09+0100"},
        {"Europe/Berlin", 1467381909, "2016-07-01T16:05:09+0200"},  // daylight saving
        {"America/New_York", 1456841109, "2016-03-01T09:05:09-0500"},
        {"Asia/Kolkata", 0, "1970-01-01T05:30:00+0530"},
        {"UTC", -0.5, "1969-12-31T23:59:59Z"},  // seconds are cut toward the past
        {"GMT", 951782400, "2000-02-29T00:00:00Z"},
        {"UTC", -62135596800, "0001-01-01T00:00:00Z"},
        {"UTC", 253402300799, "9999-12-31T23:59:59Z"},
        // A date the server can send that has no local four-digit year, or
        // an offset with seconds, is written in GMT, never left out.
        {"Pacific/Kiritimati", 253402297200, "9999-12-31T23:00:00Z"},
        {"Australia/Lord_Howe", 253402300799, "9999-12-31T23:59:59Z"},
        {"America/New_York", -62135596800, "0001-01-01T00:00:00Z"},
        {"America/St_Johns", -1248038948, "1930-06-15T02:30:52Z"},
    };
    for (const Case& c : cases) {
        auto zone = fnd::testing::pinTimeZone(c.zone);
        ASSERT_TRUE(zone.ok()) << c.zone;
        // The array is needed because a bare date at the top level would be refused.
        const Value v(fnd::Array{Value(fnd::Date(c.seconds))});
        EXPECT_EQ(TQMJsonSerialization::serializeJsonObjectToString(v), "[\"" + std::string(c.text) + "\"]")
            << c.zone;
    }
}

}  // namespace
}  // namespace tq
