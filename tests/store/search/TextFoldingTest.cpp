// Names that are not plain ASCII through the store's SQL and the in-memory
// filter matcher: both give the same answer, the like codes fold every
// letter, equality and order fold ASCII letters only (the columns' NOCASE).
#include <algorithm>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "statements/TQMFilter.h"

namespace {

using storetest::StoreFixture;

const char* kFoldPerson = R"({"type":"Person","category":"sales","community":"north","fields":[
  {"name":"name","dataType":"string"},{"name":"mail","dataType":"email"}]})";

const std::string kFoldComposedJose = "Jos\xC3\xA9";      // "é" as one code point
const std::string kFoldDecomposedJose = "Jose\xCC\x81";   // "e" + combining acute

class TextFoldingTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kFoldPerson}));
        schema = store->itemSchemaByNameForItemType("Person");
        ASSERT_TRUE(schema);
    }
    // Whether the condition selects the row, on the thread's read-only
    // connection and on the writer's.
    std::pair<bool, bool> sqlSelects(const std::string& clientId, const std::string& condition) {
        const std::string sql = "select count(*) from north_sales_Person t where t.h_clientId = ? and " + condition;
        auto rows = store->executeSelectWithArgs(sql, {fnd::Value(clientId)});
        const bool reader = rows.next() && rows.longLongForColumn(0) == 1;
        rows.close();
        bool writer = false;
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            auto written = db.executeQuery(sql, {fnd::Value(clientId)});
            writer = written.next() && written.longLongForColumn(0) == 1;
        });
        return {reader, writer};
    }
    std::shared_ptr<tq::TQMItemSchema> schema;
};

TEST_F(TextFoldingTest, TheMatcherGivesTheAnswerOfTheSql) {
    struct Case {
        std::string stored;
        unsigned code;
        std::string typed;
        bool selected;
    };
    const Case cases[] = {
        // ASCII: the matcher once compared bytes exactly.
        {"Smith", 4, "smith", true},
        {"Smith", 5, "smi", true},
        {"Smith", 6, "ITH", true},
        {"Smith", 8, "SMITH", true},
        {"Smith", 9, "SMITH", false},
        {"Smith", 5, "smy", false},
        // The like codes fold every letter and compare canonical forms.
        {"MÜLLER", 5, "mü", true},
        {"MÜLLER", 4, "üll", true},
        {"MÜLLER", 5, "mu", false},
        {"Straße", 4, "STRASSE", true},
        {"ΟΔΟΣΤΡΩΜΑ", 5, "οδοσ", true},
        {kFoldComposedJose, 5, kFoldDecomposedJose, true},
        {kFoldDecomposedJose, 4, "JOS\xC3\x89", true},
        // Equality folds ASCII letters only, as NOCASE does.
        {"MÜLLER", 8, "müller", false},
        {"MÜLLER", 8, "mÜller", true},
        {"Straße", 8, "strasse", false},
        {"Straße", 9, "strasse", true},
        // Wildcards in the typed value match only themselves.
        {"50% off", 4, "50%", true},
        {"500 off", 4, "50%", false},
        {"a_b", 5, "a_", true},
        {"axb", 5, "a_", false},
        // Order is NOCASE's: adam | Bob | Zoe | Émile.
        {"adam", 2, "Bob", true},
        {"Zoe", 0, "adam", true},
        {"\xC3\x89mile", 0, "Zoe", true},
        {"Bob", 3, "BOB", true},
        {"Bob", 1, "bob", true},
        // Code 7: the typed value starts with the stored text.
        {"abc", 7, "ABCdef", true},
        {"MÜ", 7, "müller", true},
        {"abd", 7, "abcdef", false},
    };
    int row = 0;
    for (const auto& c : cases) {
        const std::string clientId = "r" + std::to_string(row++);
        ASSERT_TRUE(write("insert into north_sales_Person (h_clientId, name) values (?, ?)",
                          {fnd::Value(clientId), fnd::Value(c.stored)}));
        const auto filter = tq::TQMFilter::filterWithField("name", fnd::Value(c.typed), c.code);
        const std::string condition = filter->toSql(schema, "t");
        const auto [reader, writer] = sqlSelects(clientId, condition);
        auto item = tq::TQMItem::initWithType("Person", fnd::Dictionary{{"name", fnd::Value(c.stored)}}, std::nullopt);
        ASSERT_TRUE(item);
        EXPECT_EQ(reader, c.selected) << "'" << c.stored << "' " << condition;
        EXPECT_EQ(writer, c.selected) << "'" << c.stored << "' " << condition;
        EXPECT_EQ(filter->matchesItem(*item), c.selected) << "'" << c.stored << "' " << condition;
    }
}

TEST_F(TextFoldingTest, TheFieldComparatorSortsAsOrderBy) {
    // No two texts equal under NOCASE, so SQL's order is the only one.
    const std::vector<std::string> texts = {
        "Zoe", "adam", "\xC3\x89mile", "Bob", "\xC3\xA9mile", "_x", "[x", "ab", "Ab c", "\xEF\xBC\xA1",
        "\xF0\x9F\x98\x80", "Zo\xC3\xAB", "a", "10", "9"};
    int row = 0;
    for (const auto& text : texts) {
        ASSERT_TRUE(write("insert into north_sales_Person (h_clientId, name, mail) values (?, ?, ?)",
                          {fnd::Value("o" + std::to_string(row++)), fnd::Value(text), fnd::Value(text)}));
    }
    for (const char* field : {"name", "mail"}) {
        std::vector<std::string> sqlOrder;
        auto rows = store->executeSelect(std::string("select ") + field + " from north_sales_Person order by " + field);
        while (rows.next()) sqlOrder.push_back(rows.stringForColumn(0));
        rows.close();
        const auto compare = schema->schemaFieldForField(field)->comparatorForType();
        std::vector<std::string> sorted = texts;
        std::sort(sorted.begin(), sorted.end(), [&](const std::string& a, const std::string& b) {
            return compare(fnd::Value(a), fnd::Value(b)) < 0;
        });
        EXPECT_EQ(sorted, sqlOrder) << field;
    }
}

}  // namespace
