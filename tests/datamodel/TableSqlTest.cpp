/*
 * Checks the SQL text that schemas produce, often by running it in a real SQLite file. The long
 * first test follows one order the whole way: schema from a fixture, create statement, inserted
 * row, query, and back to an item with typed values. Others pin exact statements, the rules for
 * table names, and how names and numbers unfit for a statement are told apart. The last test
 * covers joining a condition to the from part of a query. Table names include the community, which
 * comes from the fake sync service when the schema has none, so Services must exist first.
 */
#include <gtest/gtest.h>

#include "Support.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Decimal.h"
#include "foundation/testing/Pin.h"

using namespace tq;
using tqtest::LogCapture;
using tqtest::Services;
using tqtest::TempDatabase;

namespace {

// The order is that of propsDictNoBlock, and the first test relies on it when it fills header
// values by index.
std::vector<std::string> mainHeaderColumns() {
    std::vector<std::string> names;
    for (const auto& entry : TQMItemHeader::propsDictNoBlock()) names.push_back("h_" + entry.first);
    return names;
}

}  // namespace

TEST(TableSql, SchemaToTableToRowToItem) {
    fnd::testing::TimeZonePin zone("UTC");
    Services services;
    services.store->add(tqtest::readFixture("schemas/order_line.json"));
    const auto schema = services.store->add(tqtest::readFixture("schemas/order_all_types.json"));
    ASSERT_TRUE(schema);
    ASSERT_EQ(schema->fields().size(), 16u);
    EXPECT_EQ(schema->tableName(), "north_sales_Order");

    TempDatabase db;
    const auto create = schema->createTableSQLStatement();
    ASSERT_TRUE(create);
    ASSERT_TRUE(db.exec(*create)) << db.lastError() << "\n" << *create;

    // One row through the header columns plus the field columns.
    std::vector<std::string> columns = mainHeaderColumns();
    // One value for each header column, left at its default unless set below. The indexes follow
    // the order of the column names, so a header property added in front of the sixth would shift
    // values into wrong columns.
    std::vector<fnd::Value> values(columns.size());
    values[0] = "S-1";  // h_id
    values[1] = "C-1";  // h_clientId
    values[5] = "Order";
    // Fifteen of the schema's 16 fields get a value here, in the raw form a column holds: 1 for a
    // boolean, text for dates, dimensions and JSON.
    const std::vector<std::pair<std::string, fnd::Value>> fields = {
        {"paid", 1},          {"dueAt", "2016-03-01T14:05:09Z"}, {"amount", 12.5},
        {"status", "/Data/OrderStatus[Open]"}, {"quantity", 3},   {"customerRef", "CU-9"},
        {"code", "A-1"},      {"signature", fnd::Data{1, 2}},    {"homepage", "http://x"},
        {"extra", "{\"k\":1}"}, {"email", "a@b"},               {"priority", "High"},
        {"notes", "<b>hi</b>"}, {"phone", "+1 555"},            {"shipTo", "{\"sku\":\"Z\"}"},
    };
    std::string names, marks;
    for (const auto& c : columns) {
        names += (names.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
    }
    for (const auto& [name, value] : fields) {
        names += ", " + sqlQuotedFieldName(name);
        marks += ", ?";
        values.push_back(value);
    }
    ASSERT_TRUE(db.run("insert into north_sales_Order (" + names + ") values (" + marks + ")", values))
        << db.lastError();
    const auto rows = db.query("select * from north_sales_Order");
    ASSERT_EQ(rows.size(), 1u);

    // The row is keyed by column name. Columns with the h_ prefix go to the item's header, and
    // h_id no longer appears among the item's data.
    const auto item = services.store->itemInstanceForItemSchema(schema, rows[0]);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->header()->id(), "S-1");
    EXPECT_EQ(item->header()->clientId(), "C-1");
    EXPECT_FALSE(item->dataDict().count("h_id"));
    // The column gave the integer 1; the schema turns it into a boolean, which the next check
    // tells from a number.
    EXPECT_EQ(item->valueForKey("paid"), fnd::Value(true));
    EXPECT_TRUE(item->valueForKey("paid").isBoolean());
    // 2016-03-01 00:00 UTC is 1456790400; 14 h 5 min 9 s add 50709, which gives 1456841109.
    EXPECT_EQ(item->valueForKey("dueAt"), fnd::Value(fnd::Date(1456841109.0)));
    EXPECT_EQ(item->valueForKey("amount"), fnd::Value(12.5));
    EXPECT_EQ(item->valueForKey("status").objectAs<TQMDimension>()->path(), "/Data/OrderStatus[Open]");
    EXPECT_EQ(item->valueForKey("quantity"), fnd::Value(3));
    EXPECT_EQ(item->valueForKey("code"), fnd::Value("A-1"));
    EXPECT_EQ(item->valueForKey("CODE"), fnd::Value("A-1"));
    EXPECT_EQ(item->valueForKey("signature"), fnd::Value(fnd::Data{1, 2}));
    EXPECT_EQ(item->valueForKey("extra")["k"], fnd::Value(1));
    EXPECT_EQ(item->valueForKey("priority").objectAs<TQMEnumeration>()->element(), "High");
    // The key comes from the code field, not from h_id (S-1) or h_clientId (C-1).
    EXPECT_EQ(item->primaryKey(), "A-1");
    // A block stored as a dictionary text reads as parsed JSON.
    EXPECT_EQ(item->valueForKey("shipTo")["sku"], fnd::Value("Z"));
}

TEST(TableSql, ExactTexts) {
    Services services;
    const auto schema = services.store->add(
        R"({"type":"T","community":"north","category":"sales","fields":[
            {"name":"note","dataType":"string"},{"name":"mail","dataType":"email"},
            {"name":"tags","dataType":"list"},{"name":"part","dataType":"string","listOfMaps":"m"}]})");
    const std::string header = TQMItemHeader::sqlCreateFragments().at("mainTableString").string();
    // The data type sets the column type: string ignores case when compared, email does not, and a
    // list column is declared NULL. The field part has no column because it belongs to a list of
    // maps.
    EXPECT_EQ(*schema->createTableSQLStatement(), "create table IF NOT EXISTS north_sales_T (" + header +
                                                      ", 'note' TEXT COLLATE NOCASE, 'mail' TEXT, 'tags' NULL)");
    const auto empty = services.store->add(R"({"type":"E","community":"north","category":"block"})");
    const std::string block = TQMItemHeader::sqlCreateFragments().at("blockTableString").string();
    EXPECT_EQ(*empty->createBlockTableSQLStatement(), "create table IF NOT EXISTS north_block_E (" + block + ")");
    EXPECT_EQ(schema->fieldSelectSqlWithTableAlias("t"), "t.'note', t.'mail', t.'tags', t.'part'");
    const std::string headerSelect = schema->headerSelectSqlWithTableAlias("t");
    EXPECT_EQ(headerSelect.rfind("t.'h_id', t.'h_clientId', ", 0), 0u);
    EXPECT_EQ(headerSelect.find("parent_"), std::string::npos);
    EXPECT_EQ(schema->blockTableNameForFieldName("lines"), "block_north_sales_T_lines");
    // The variant that takes a name writes it as given and adds a primary key over client id and
    // id after the field columns.
    EXPECT_EQ(*schema->createTableSqlStatementForTableName("X"),
              "create table IF NOT EXISTS X (" + header +
                  ", 'note' TEXT COLLATE NOCASE, 'mail' TEXT, 'tags' NULL, PRIMARY KEY (h_clientId, h_id))");
}

TEST(TableSql, TableNames) {
    Services services;
    const auto schema = services.store->add(R"({"type":"Order","community":"north","category":"sales"})");
    EXPECT_EQ(schema->tableName(), "north_sales_Order");
    schema->setViewOverrideType("Summary");
    // An override type replaces only the last part of the name; a view name, set below, replaces
    // the whole and wins over the override.
    EXPECT_EQ(schema->tableName(), "north_sales_Summary");
    schema->setViewName("Report");
    EXPECT_EQ(schema->tableName(), "Report");
    // The community has blanks and then apostrophes replaced.
    EXPECT_EQ(services.store->add(R"({"type":"T","community":"o'neil north","category":"c"})")->community(),
              "o_neil_north");
    // The next schema names no community of its own, so the one of the sync service is used, with
    // its blank replaced.
    services.sync->community = "south side";
    EXPECT_EQ(services.store->add(R"({"type":"T","category":"c"})")->tableName(), "south_side_c_T");
}

TEST(TableSql, BlockTableKeysItsRows) {
    Services services;
    const auto schema = services.store->add(tqtest::readFixture("schemas/order_line.json"));
    TempDatabase db;
    const auto create = schema->createBlockTableSQLStatement();
    ASSERT_TRUE(create);
    ASSERT_TRUE(db.exec(*create)) << db.lastError();
    EXPECT_EQ(db.columns("north_block_OrderLine"),
              (std::vector<std::string>{"parent_id", "parent_type", "parent_fieldName", "parent_sequence", "h_type",
                                        "h_clientId", "sku", "qty"}));
    const std::string insert =
        "insert into north_block_OrderLine (parent_id, parent_type, parent_fieldName, parent_sequence, sku) "
        "values (?, ?, ?, ?, ?)";
    ASSERT_TRUE(db.run(insert, {"P1", "Order", "lines", 0, "A"})) << db.lastError();
    ASSERT_TRUE(db.run(insert, {"P1", "Order", "lines", 1, "B"})) << db.lastError();
    // All four parent columns equal those of the first row, so the key refuses it. The second row
    // got in because its sequence is 1.
    EXPECT_FALSE(db.run(insert, {"P1", "Order", "lines", 0, "C"}));
    EXPECT_EQ(db.query("select sku from north_block_OrderLine order by parent_sequence").size(), 2u);
}

TEST(TableSql, FieldsAllInListsOfMapsStillGiveValidSql) {
    Services services;
    const auto block = services.store->add(
        R"({"type":"M","community":"north","category":"block","fields":[{"name":"a","listOfMaps":"x"}]})");
    const auto main = services.store->add(
        R"({"type":"N","community":"north","category":"sales","fields":[{"name":"a","listOfMaps":"x"}]})");
    TempDatabase db;
    // No field yields a column here, so the statement ends after the header columns. Running it
    // catches a stray comma that a look at the text could miss.
    for (const auto& sql : {block->createBlockTableSQLStatement(), main->createTableSQLStatement()}) {
        ASSERT_TRUE(sql);
        EXPECT_TRUE(db.exec(*sql)) << db.lastError() << "\n" << *sql;
    }
    EXPECT_EQ(db.columns("north_block_M").back(), "h_clientId");
}

TEST(TableSql, UnsafeNamesAreRefused) {
    Services services;
    TempDatabase db;
    ASSERT_TRUE(db.exec("create table zelmore_events (eventId INTEGER)"));
    const auto before = db.query("select name from sqlite_master");

    // The bad part sits in a different place each time: the type, the category, and the view name
    // twice, once with a statement after a semicolon and once starting with a digit.
    const std::string hostile[] = {
        R"({"type":"Order (x); DROP TABLE zelmore_events; --","community":"north","category":"sales"})",
        R"({"type":"T","community":"north","category":"a b"})",
        R"({"type":"T","viewName":"v; drop table zelmore_events"})",
        R"({"type":"T","community":"","category":"","viewName":"9lives"})",
    };
    for (const auto& json : hostile) {
        LogCapture log;
        // Reading such a schema succeeds; the refusal comes when a name is needed for SQL, as an
        // empty result and a log line.
        const auto schema = tq::TQMItemSchema::initWithJSONString(json);
        ASSERT_TRUE(schema);
        EXPECT_FALSE(schema->hasValidTableName()) << json;
        EXPECT_FALSE(schema->createTableSQLStatement()) << json;
        EXPECT_FALSE(schema->createBlockTableSQLStatement()) << json;
        EXPECT_GE(log.count("Table Create refused, invalid name: "), 1u) << json;
    }
    EXPECT_EQ(db.query("select name from sqlite_master"), before);

    // Non-ASCII letters are fine in table names.
    EXPECT_TRUE(services.store->add(R"({"type":"Bestellung_Ä","community":"nörd","category":"s"})")
                    ->createTableSQLStatement());
}

TEST(TableSql, PlainNumbersAreToldFromOtherTextAtAnyLength) {
    // Texts that long once overflowed the stack of a recursive matcher.
    const std::string digits(60000, '7');
    // Accepted is an optional minus, ASCII digits, an optional fraction with digits on both sides
    // of the point, and an optional exponent with at least one digit after its sign. Anything
    // around that, even a blank, is refused.
    const struct {
        std::string text;
        bool plain;
    } cases[] = {
        {"0", true}, {"-12", true}, {"3.25", true}, {"-3.25e-7", true}, {"1E+9", true}, {"12e3", true},
        {digits, true}, {"-" + digits + "." + digits, true}, {"1e" + digits, true},
        {"", false}, {"-", false}, {"+1", false}, {"1.", false}, {".5", false}, {"1e", false}, {"1e+", false},
        {"1.2.3", false}, {"1 ", false}, {" 1", false}, {"0x10", false}, {"1 OR 1=1", false}, {"٣", false},
        {digits + "x", false}, {"1" + std::string(60000, '.'), false}, {std::string(60000, '-'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(tq::isPlainSqlNumber(c.text), c.plain);
    }
}

TEST(TableSql, NamesThatLookAlikeAreRefused) {
    // A hex escape takes in every hex digit that follows, so the letter after an escape here must
    // not be a digit or a to f; otherwise split the literal.
    struct Case {
        std::string part;
        bool valid;
    } cases[] = {
        {"Account", true},
        {"M\xC3\xBCller", true},              // "ü" composed
        {"Mu\xCC\x88ller", false},            // "u" + combining diaeresis: not NFC
        {"Account\xE2\x80\x8B", false},      // zero-width space
        {"Acc\xE2\x80\x8Dount", false},      // zero-width joiner
        {"\xE2\x80\xAEtnuocca", false},      // right-to-left override
        {"Account\xC2\xA0X", false},          // no-break space
        {"Account\xE2\x80\xA8", false},      // line separator
        {"Account\xC2\x85", false},           // C1 control
        {"Account\xEF\xBB\xBF", false},      // byte order mark (format)
        {"Account\xC3", false},                // truncated UTF-8
        {"Account\xC0\xAF", false},           // overlong "/"
        {"\xED\xA0\x80x", false},            // encoded surrogate
        {"\xE6\x9D\xB1\xE4\xBA\xAC", true},  // CJK letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidIdentifierPart(c.part), c.valid) << c.part;
        EXPECT_EQ(isValidTableName("north_sales_" + c.part), c.valid) << c.part;
    }
}

TEST(TableSql, QuotedFieldNamesSurviveSqlite) {
    Services services;
    const auto schema = services.store->add(
        R"({"type":"Q","community":"north","category":"sales","fields":[{"name":"it's"},{"name":"a\"b"}]})");
    TempDatabase db;
    ASSERT_TRUE(db.exec(*schema->createTableSQLStatement())) << db.lastError();
    const auto columns = db.columns("north_sales_Q");
    EXPECT_EQ(columns[columns.size() - 2], "it's");
    EXPECT_EQ(columns.back(), "a\"b");
    // Inside single quotes only the single quote needs doubling: it's becomes it''s, while the
    // double quote in the second name stays as it is.
    EXPECT_EQ(schema->fieldSelectSqlWithTableAlias("t"), "t.'it''s', t.'a\"b'");
    EXPECT_TRUE(db.exec("select " + schema->fieldSelectSqlWithTableAlias("t") + " from north_sales_Q t"))
        << db.lastError();
}

// "window" is no reserved word: a column or an alias so called leaves a core
// that takes a condition (read on SQLite with one joined after it); only
// "WINDOW <name> AS (" is a clause after the core's own condition.
TEST(TableSql, ACoreTakesAConditionUnlessAClauseFollowsItsOwn) {
    TempDatabase db;
    // The third row holds text that looks like the start of a window clause, to be matched inside
    // a string literal. With qty below 9 just the first two rows can be counted.
    ASSERT_TRUE(db.exec("create table Orders (qty integer, window text); "
                        "insert into Orders values (1, 'a'), (5, 'b'), (9, 'window w as (')"))
        << db.lastError();
    const struct {
        std::string core;
        bool hasWhere;
        bool takesConditions;
        int count;  // of the rows read with "qty < 9" joined
    } cases[] = {
        {"from Orders o where o.window = 'b' or o.qty = 1", true, true, 2},
        {"from Orders window where window.qty > 1", true, true, 1},
        {"from Orders o where o.qty > 0 and window <> 'a'", true, true, 1},
        {"from Orders as window", false, true, 2},
        {"from Orders o where o.window = 'window w as (' or o.qty = 1", true, true, 1},
        {"from Orders o where o.qty > 1 window w as (order by o.qty)", true, false, 0},
        {"from Orders o where o.qty > 1 WINDOW \"w\"\"x\" AS (partition by o.qty)", true, false, 0},
        {"from Orders o where o.qty > 1 window /* w */ w -- named\n as (order by o.qty)", true, false, 0},
        {"from Orders o where o.qty > 1 group by o.window", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core);
        // Enclosing the core's own condition matters when it contains "or". In the fifth case rows
        // 9 and 1 match, and the joined condition leaves 1; without parentheses "and" would bind
        // to the second half alone, and 2 rows would be counted.
        const auto read = selectCoreWithItsWhereEnclosed(c.core);
        EXPECT_EQ(read.hasWhere, c.hasWhere);
        EXPECT_EQ(read.takesConditions, c.takesConditions);
        // A core that ends in a window or group by clause has no room for a condition at its end,
        // so its count of 0 is never compared.
        if (!read.takesConditions) continue;
        // A condition joined after it narrows all of the core's own.
        const auto rows = db.query("select count(*) as n " + read.core + (read.hasWhere ? " and " : " where ") +
                                   "qty < 9");
        ASSERT_EQ(rows.size(), 1u) << db.lastError();
        EXPECT_EQ(rows[0].at("n").intValue(), c.count);
    }
}
