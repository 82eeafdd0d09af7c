/*
 * Follows a schema field from its JSON description to the values it handles: which type code and
 * SQL type it reports, how it turns incoming values into typed ones, how it writes them back for
 * JSON and how it sorts them. Small helpers build a field from JSON text, and tables of cases
 * drive most tests. Reading and writing dates depends on the process time zone, so the tests that
 * check local times pin a zone first. Where a value can't be converted, the tests look for nil and
 * often for exactly one log line.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Support.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Json.h"
#include "foundation/testing/Pin.h"

using namespace tq;
using tqtest::LogCapture;

namespace {
std::shared_ptr<TQMSchemaField> field(const std::string& json) { return TQMSchemaField::initWithDict(fnd::Json::parse(json)); }
// The type is pasted into the JSON text unescaped, so it must not contain quotes or backslashes.
std::shared_ptr<TQMSchemaField> typed(const std::string& type) {
    return field("{\"name\":\"f\",\"dataType\":\"" + type + "\"}");
}
}  // namespace

TEST(SchemaField, ReadsTypesAndNames) {
    // Type names are matched by exact case for the code but not for isList: "List" is a list with
    // the string code, while "list" has its own code and the SQL type NULL. A missing dataType
    // reads as string. The storage type "binary" overrides int, but the unknown "x" leaves it
    // alone.
    const struct {
        std::string json;
        unsigned code;
        bool isList;
        std::string sqlType;
    } cases[] = {
        {R"({"name":"a"})", kFieldString, false, "TEXT"},
        {R"({"name":"a","dataType":"List"})", kFieldString, true, "TEXT"},
        {R"({"name":"a","dataType":"list"})", kFieldList, true, "NULL"},
        {R"({"name":"a","dataType":"int","deviceStorageType":"x"})", kFieldInt, false, "INTEGER"},
        {R"({"name":"a","dataType":"int","deviceStorageType":"binary"})", kFieldBinary, false, "BLOB"},
        {R"({"name":"a","dataType":"decimal"})", kFieldDecimal, false, "REAL"},
        {R"({"name":"a","dataType":"datetime"})", kFieldString, false, "TEXT"},
    };
    for (const auto& c : cases) {
        const auto f = field(c.json);
        EXPECT_EQ(f->fieldType(), c.code) << c.json;
        EXPECT_EQ(f->isList(), c.isList) << c.json;
        EXPECT_EQ(f->SQLType(), c.sqlType) << c.json;
    }
    // The code for "datetime" is the string one, so the code alone does not tell a date; isDate()
    // has to be asked.
    EXPECT_TRUE(field(R"({"name":"a","dataType":"datetime"})")->isDate());
    EXPECT_TRUE(field(R"({"name":"a","dataType":"double"})")->isNumeric());
}

TEST(SchemaField, DimensionAndEnumerationNames) {
    // An empty dimension type falls back to the field's name.
    EXPECT_EQ(field(R"({"name":"st","dataType":"dimension","dimensionType":""})")->dimensionType(), "st");
    const auto numeric = field(R"({"name":"st","dataType":"dimension","dimensionType":5})");
    EXPECT_TRUE(numeric->dimensionTypeValue().isNil());
    EXPECT_TRUE(numeric->isDimension());  // absent dimension type passes
    EXPECT_FALSE(field(R"({"name":"st","dataType":"string","dimensionType":""})")->isDimension());

    // For an enumeration, or a list of them, the name is the first one present of enumerationName,
    // dimensionLevel and the field's name. A plain string field has no enumeration name but still
    // reports its level.
    const struct {
        std::string json, enumerationName, level;
    } enums[] = {
        {R"({"name":"e","dataType":"enumeration"})", "e", "e"},
        {R"({"name":"e","dataType":"list","listElementType":"enumeration"})", "e", "e"},
        {R"({"name":"e","dataType":"enumeration","dimensionLevel":"L"})", "L", "L"},
        {R"({"name":"e","dataType":"enumeration","dimensionLevel":"L","enumerationName":"N"})", "N", "N"},
        {R"({"name":"e","dataType":"string","dimensionLevel":"L"})", "", "L"},
    };
    for (const auto& c : enums) {
        const auto f = field(c.json);
        EXPECT_EQ(f->enumerationName(), c.enumerationName) << c.json;
        EXPECT_EQ(f->dimensionLevel(), c.level) << c.json;
    }
    // JSON null under Boolean and integer keys reads as NO and 0.
    const auto nulls = field(R"({"name":"a","primary":null,"orderListView":null})");
    EXPECT_FALSE(nulls->primary());
    EXPECT_EQ(nulls->orderListView(), 0);
}

TEST(SchemaField, ConvertsEveryType) {
    tqtest::Services services;
    // Text for an int is read up to the first character that is no digit, so "42abc" gives 42, and
    // "99999999999" is held at 2147483647, the 32-bit maximum. Values that are already numbers
    // pass through unchanged, even in a string field. Text for structured types is parsed, and
    // "not json" gives nil. JSON null and nil differ: null becomes an empty text in string and
    // date fields, while nil stays nil.
    const struct {
        std::string type;
        fnd::Value in, out;
    } cases[] = {
        {"boolean", "YES", true},
        {"boolean", 0, false},
        {"boolean", fnd::Array{1}, fnd::Value()},
        {"decimal", "12.50", fnd::Value(*fnd::Decimal::fromString("12.5"))},
        {"decimal", 2, 2.0},
        {"int", "42abc", 42},
        {"int", "99999999999", 2147483647},
        {"int", 7LL, 7LL},
        {"refnum", "R1", "R1"},
        {"string", 5, 5},
        {"url", "http://x", "http://x"},
        {"email", "a@b", "a@b"},
        {"HTML", "<b>", "<b>"},
        {"phone", "+1", "+1"},
        {"binary", "ab", fnd::Data{'a', 'b'}},
        {"binary", fnd::Data{1}, fnd::Data{1}},
        {"jsonElement", "{\"a\":1}", fnd::Json::parse("{\"a\":1}")},
        {"jsonElement", "not json", fnd::Value()},
        {"block", "[1]", fnd::Json::parse("[1]")},
        {"list", "[]", fnd::Array{}},
        {"list", fnd::Array{"x"}, fnd::Array{"x"}},
        {"string", fnd::Value::null(), ""},
        {"date", fnd::Value::null(), ""},
        {"int", fnd::Value(), fnd::Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typed(c.type)->fieldValueFromValue(c.in), c.out) << c.type << " " << c.in.description();
    }
    // The text becomes a dimension object that keeps the full path, member part included.
    const auto dim = typed("dimension")->fieldValueFromValue("/Data/Status[Paid]").objectAs<TQMDimension>();
    ASSERT_TRUE(dim);
    EXPECT_EQ(dim->path(), "/Data/Status[Paid]");
    // The object takes its name from the field's description and only its element from the value.
    const auto e = field(R"({"name":"p","dataType":"enumeration","enumerationName":"Priority"})")
                       ->fieldValueFromValue("High")
                       .objectAs<TQMEnumeration>();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name(), "Priority");
    EXPECT_EQ(e->element(), "High");
}

TEST(SchemaField, UnconvertibleValuesLogAndGiveAbsent) {
    // Empty text is no number, so a decimal field refuses it. The int case shares the wording of
    // the decimal one.
    const struct {
        std::string type;
        fnd::Value in;
        std::string line;
    } cases[] = {
        {"decimal", "", "Can not convert value of class NSString to a decimal"},
        {"int", fnd::Array{}, "Can not convert value of class NSArray to a decimal"},
        {"dimension", 3, "Can not convert value of class NSNumber to a Dimension"},
        {"enumeration", 3, "Can not convert value of class NSNumber to a Enumeration"},
        {"date", 1456840800, "Can not convert value of class NSNumber to a date"},
    };
    // The value is the user's data: the line names its class only.
    for (const auto& c : cases) {
        // A new capture for each case, so the count of one below covers this conversion alone.
        LogCapture log;
        EXPECT_TRUE(typed(c.type)->fieldValueFromValue(c.in).isNil()) << c.type;
        ASSERT_EQ(log.lines().size(), 1u) << c.type;
        EXPECT_EQ(log.lines()[0], c.line);
    }
}

TEST(SchemaField, DateTextsInAPinnedZone) {
    // Bare days and texts without an offset are read as local time, so the expected seconds hold
    // in this zone only.
    fnd::testing::TimeZonePin zone("Europe/Berlin");
    const auto f = typed("date");
    auto seconds = [&f](const fnd::Value& v) { return f->fieldValueFromValue(v).date().timeIntervalSince1970(); };
    // A bare day is local midnight (2016-03-01 00:00 +0100).
    EXPECT_DOUBLE_EQ(seconds("2016-03-01"), 1456786800.0);
    EXPECT_DOUBLE_EQ(seconds("1456840800"), 1456840800.0);
    // Thirteen digits are taken as milliseconds: 1456840800000 / 1000 gives the same instant as
    // the ten-digit text above.
    EXPECT_DOUBLE_EQ(seconds("1456840800000"), 1456840800.0);
    // This and the next two texts name one instant: 15:05:09 in Berlin, one hour ahead of UTC in
    // March, is 14:05:09Z.
    EXPECT_DOUBLE_EQ(seconds("2016-03-01T15:05:09+0100"), 1456841109.0);
    EXPECT_DOUBLE_EQ(seconds("2016-03-01T14:05:09Z"), 1456841109.0);
    EXPECT_DOUBLE_EQ(seconds("2016-03-01T15:05:09"), 1456841109.0);  // local without an offset
    EXPECT_TRUE(f->fieldValueFromValue("").isNil());
    EXPECT_TRUE(f->fieldValueFromValue("2016-13-01T00:00:00").isNil());
    EXPECT_EQ(f->serializeableFieldValueFromValue(fnd::Date(1456841109.0)), fnd::Value("2016-03-01T15:05:09+0100"));
    // The second pin takes over while the first is still alive, and the same field now writes "Z"
    // instead of an offset, so the zone is read at each conversion and not stored in the field.
    // Locals are destroyed in reverse order, so this pin ends first.
    fnd::testing::TimeZonePin utc("UTC");
    EXPECT_EQ(f->serializeableFieldValueFromValue(fnd::Date(1456841109.0)), fnd::Value("2016-03-01T14:05:09Z"));
}

TEST(SchemaField, ServerDateTextIsAWholeFiniteNumberOrAKnownFormElseRefused) {
    const auto f = typed("date");
    // The query form is local time: across Berlin's and New York's spring
    // change and Lord Howe's half-hour one.
    const struct {
        const char* zone;
        const char* text;
        double seconds;
    } read[] = {
        {"Europe/Berlin", "2024-01-01 10:00:00", 1704099600.0},
        {"Europe/Berlin", "2024-03-31 03:30:00", 1711848600.0},
        {"America/New_York", "2024-03-10 03:30:00", 1710055800.0},
        {"Australia/Lord_Howe", "2024-10-06 02:30:00", 1728142200.0},
        {"UTC", "-1.5e3", -1500.0},
        {"UTC", "+86400", 86400.0},
    };
    for (const auto& c : read) {
        fnd::testing::TimeZonePin zone(c.zone);
        const fnd::Value value = f->fieldValueFromValue(c.text);
        ASSERT_TRUE(value.isDate()) << c.zone << " " << c.text;
        EXPECT_DOUBLE_EQ(value.date().timeIntervalSince1970(), c.seconds) << c.zone << " " << c.text;
    }
    // Several of these would get through a plain strtod call, which skips leading blanks, reads
    // hex, "nan" and "inf", and stops quietly at trailing text. 1e300 is finite but far outside
    // the range of dates. The others lack the seconds or have a day, hour or month that doesn't
    // exist.
    for (const char* text : {"nan", "inf", "-inf", "-1e300", "1e300", "12abc", "2024-01-01 10:00", "2024-01-32 10:00:00",
                             "2024-01-01 25:00:00", "2024-13-01", " 1700000000", "0x10"}) {
        LogCapture log;
        EXPECT_TRUE(f->fieldValueFromValue(text).isNil()) << text;
        EXPECT_EQ(log.lines().size(), 1u) << text;
    }
    // A date with no four-digit year (a day past either end, where no offset
    // brings it back) is not written toward the server.
    for (double seconds : {std::nan(""), HUGE_VAL, -1e300, -62135683200.0, 253402387200.0})
        EXPECT_TRUE(f->serializeableFieldValueFromValue(fnd::Date(seconds)).isNil()) << seconds;
}

TEST(SchemaField, SerializesForJson) {
    // Text is turned into a real Boolean, but a number is passed on as it is, so 3 stays 3.
    EXPECT_EQ(typed("boolean")->serializeableFieldValueFromValue("true"), fnd::Value(true));
    EXPECT_EQ(typed("boolean")->serializeableFieldValueFromValue(3), fnd::Value(3));
    EXPECT_EQ(typed("dimension")->serializeableFieldValueFromValue(TQMDimension::dimensionForPath("/D/L[m]")),
              fnd::Value("/D/L[m]"));
    // Only the element is written; the enumeration's name "P" is not part of the output.
    EXPECT_EQ(typed("enumeration")->serializeableFieldValueFromValue(TQMEnumeration::enumerationNamed("P", "Hi")),
              fnd::Value("Hi"));
    // Text that parses is sent as a real array. Text that doesn't is passed on unchanged instead
    // of being dropped.
    EXPECT_EQ(typed("list")->serializeableFieldValueFromValue("[1,2]"), fnd::Json::parse("[1,2]"));
    EXPECT_EQ(typed("list")->serializeableFieldValueFromValue("oops"), fnd::Value("oops"));
    // Elements are serialized one by one: the dimension becomes its path, the number stays.
    EXPECT_EQ(typed("list")->serializeableFieldValueFromValue(fnd::Array{TQMDimension::dimensionForPath("/D"), 1}),
              (fnd::Value(fnd::Array{"/D", 1})));
    // The field's type decides, not the look of the text: in a string field "[1]" stays text.
    EXPECT_EQ(typed("string")->serializeableFieldValueFromValue("[1]"), fnd::Value("[1]"));
}

TEST(SchemaField, DateComparatorOrdersAbsentThenOthersThenDates) {
    // The comparator is three-way: negative, zero or positive. std::stable_sort wants a yes or no,
    // hence the "< 0" below.
    auto cmp = TQMSchemaField::comparatorForType("date");
    std::vector<fnd::Value> values = {fnd::Date(5.0), "text", fnd::Value(), fnd::Date(1.0)};
    std::stable_sort(values.begin(), values.end(), [&cmp](const auto& a, const auto& b) { return cmp(a, b) < 0; });
    EXPECT_TRUE(values[0].isNil());
    EXPECT_EQ(values[1], fnd::Value("text"));
    EXPECT_EQ(values[2], fnd::Value(fnd::Date(1.0)));
    EXPECT_EQ(values[3], fnd::Value(fnd::Date(5.0)));
    auto numbers = TQMSchemaField::comparatorForType("int");
    // Compared as numbers; as texts "10" would come before "2".
    EXPECT_LT(numbers(2, 10), 0);
    auto strings = TQMSchemaField::comparatorForType("string");
    EXPECT_GT(strings("b", "a"), 0);
    // A value that is no dimension sorts before a dimension.
    auto dims = TQMSchemaField::comparatorForType("dimension");
    // Both directions are checked because a sort needs them to agree: if one is positive, the
    // swapped call must be negative.
    EXPECT_GT(dims(TQMDimension::dimensionForPath("/A"), "text"), 0);
    EXPECT_LT(dims("text", TQMDimension::dimensionForPath("/A")), 0);
    // Two values that are both no dimension tie, even when one is a text and the other a number.
    EXPECT_EQ(dims("a", 1), 0);
}
