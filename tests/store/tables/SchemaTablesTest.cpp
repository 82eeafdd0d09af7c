#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../FullStore.h"
#include "../frame/StoreFixture.h"
#include "datamodel/TQMIndex.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"

namespace {

using storetest::StoreFixture;
using tq::SqlDatabase;

// Community, category and type join into the table name, so this schema yields
// north_sales_Customer. Its two fields, and the absence of any search index, are relied on by
// several tests.
const char* kCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"name","dataType":"string","primary":true},
  {"name":"region","dataType":"string"}]})";

class SchemaTablesTest : public StoreFixture {
  protected:
    // A fatal assertion in the base SetUp returns from that function alone, so the check is needed
    // to keep open() from running on a half-built fixture.
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
    }
    // False covers both text that does not parse and a schema the store turns down. Tests that
    // need the reason look at the log or call storeItemSchema for its outcome.
    bool receive(const std::string& json) {
        auto schema = tq::TQMItemSchema::initWithJSONString(json);
        if (!schema) return false;
        return store->processItemSchema(schema, json);
    }
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> names;
        store->readOwnPragma("select name from pragma_table_info(?)", {fnd::Value(table)},
                             [&](const tq::SqlResultSet& row) { names.push_back(row.stringForColumn(0)); });
        return names;
    }
    // Collects the first column of each row as text. A null becomes "<null>", which keeps it apart
    // from an empty string in the comparisons.
    std::vector<std::string> column(const std::string& sql, const fnd::Array& args = {}) {
        std::vector<std::string> values;
        auto rows = store->executeSelectWithArgs(sql, args);
        while (rows.next()) values.push_back(rows.isNull(0) ? "<null>" : rows.stringForColumn(0));
        return values;
    }
    // Finds an object of any kind (table, view, index or trigger), and the name must match in
    // case, since = compares text by its bytes here.
    bool exists(const std::string& name) {
        return !column("select name from sqlite_master where name = ?", {fnd::Value(name)}).empty();
    }
    // The replace form lets a test write the same id twice. The assertion leaves just this helper,
    // so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void insertCustomer(const std::string& id, const std::string& name, const std::string& region) {
        ASSERT_TRUE(
            write("insert or replace into north_sales_Customer (h_clientId, name, region) values (?, ?, ?)",
                  {fnd::Value(id), fnd::Value(name), fnd::Value(region)}));
    }
};

TEST_F(SchemaTablesTest, AReceivedSchemaIsSavedRegisteredAndGetsItsTable) {
    ASSERT_TRUE(receive(kCustomer));
    auto cols = columns("north_sales_Customer");
    // h_clientId is not among the schema's fields: the store adds it to the table itself. That is
    // why presence is checked here and not the full column list.
    EXPECT_NE(std::find(cols.begin(), cols.end(), "h_clientId"), cols.end());
    EXPECT_NE(std::find(cols.begin(), cols.end(), "region"), cols.end());
    EXPECT_EQ(column("select typename from TQM_itemSchemas"), (std::vector<std::string>{"Customer"}));
    ASSERT_TRUE(open());  // a second open reads it back
    auto schema = store->itemSchemaByNameForItemType("Customer");
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->fields().size(), 2u);
}

// The apostrophe in O'Brien is the point of the default: it has to be escaped when it becomes part
// of the SQL text, or the statement would break. Both rows exist before the column does, so their
// values can come only from the default.
TEST_F(SchemaTablesTest, ANewFieldAddsOneColumnAndItsQuotedDefaultFillsEveryRow) {
    ASSERT_TRUE(receive(kCustomer));
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C1", "Ann", "EU"));
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C2", "Bob", "US"));
    auto before = columns("north_sales_Customer");
    ASSERT_TRUE(receive(R"({"type":"Customer","category":"sales","community":"north","fields":[
      {"name":"name","dataType":"string","primary":true},
      {"name":"region","dataType":"string"},
      {"name":"note","dataType":"string","defaultValue":"O'Brien"}]})"));
    auto after = columns("north_sales_Customer");
    ASSERT_EQ(after.size(), before.size() + 1);
    // SQLite appends an added column after the existing ones, so the new field is last.
    EXPECT_EQ(after.back(), "note");
    EXPECT_EQ(column("select note from north_sales_Customer order by h_clientId"),
              (std::vector<std::string>{"O'Brien", "O'Brien"}));
}

// SQLite compares column names without regard to case, so adding Region beside region would fail
// as a duplicate. Of the three fields only zip is new, hence a growth of exactly one, and the
// value EU stays readable under the old spelling.
TEST_F(SchemaTablesTest, AFieldThatDiffersFromAColumnOnlyInCaseIsThatColumn) {
    ASSERT_TRUE(receive(kCustomer));
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C1", "Ann", "EU"));
    auto before = columns("north_sales_Customer");
    ASSERT_TRUE(receive(R"({"type":"Customer","category":"sales","community":"north","fields":[
      {"name":"name","dataType":"string","primary":true},
      {"name":"Region","dataType":"string"},
      {"name":"zip","dataType":"string"}]})"));
    auto after = columns("north_sales_Customer");
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "zip");
    EXPECT_EQ(column("select region from north_sales_Customer"), (std::vector<std::string>{"EU"}));
}

TEST_F(SchemaTablesTest, UnsafeNamesAreRefusedWhileKeywordFieldsAreQuoted) {
    struct Case {
        const char* name;
        const char* json;
    };
    // Each case spoils one name that goes into the SQL text. Identifiers cannot be bound as
    // parameters, so they have to be checked before a statement is built from them.
    const std::vector<Case> refused = {
        {"blank in type", R"({"type":"Cust omer","category":"sales","fields":[]})"},
        {"statement in view name", R"({"type":"Evil","category":"sales","viewName":"x;drop","fields":[]})"},
        {"quote in category", R"({"type":"Evil","category":"sa'les","fields":[]})"},
        {"empty type", R"({"type":"","category":"sales","fields":[]})"},
    };
    auto objectsBefore = column("select name from sqlite_master order by name");
    for (const auto& c : refused) {
        EXPECT_FALSE(receive(c.json)) << c.name;
    }
    EXPECT_EQ(store->itemSchemaByNameForItemType("Cust omer"), nullptr);
    EXPECT_EQ(store->itemSchemaByNameForItemType("Evil"), nullptr);
    // Comparing the whole catalog catches an object made under any name, not just the ones a
    // refused schema would be expected to use.
    EXPECT_EQ(column("select name from sqlite_master order by name"), objectsBefore);
    EXPECT_TRUE(column("select typename from TQM_itemSchemas").empty());
    EXPECT_TRUE(log->contains("Refusing item schema Evil: invalid identifier x;drop"));
    // The JSON here is acceptable; the bad name is set on the parsed object afterwards. The check
    // therefore has to happen when the schema is processed, not just when it is parsed.
    auto overridden =
        tq::TQMItemSchema::initWithJSONString(R"({"type":"Fine","category":"sales","fields":[]})");
    ASSERT_NE(overridden, nullptr);
    overridden->setViewOverrideType("a b");
    EXPECT_FALSE(store->processItemSchema(overridden, ""));
    EXPECT_EQ(store->itemSchemaByNameForItemType("Fine"), nullptr);

    // order is an SQL keyword but a legal field name, so it must be quoted in the table, in the
    // full-text table and in the triggers between them.
    ASSERT_TRUE(receive(R"({"type":"Order","category":"sales","community":"north","fields":[
      {"name":"order","dataType":"string","searchIndexType":"UTF8Lucene"}]})"));
    auto cols = columns("north_sales_Order");
    EXPECT_NE(std::find(cols.begin(), cols.end(), "order"), cols.end());
    EXPECT_EQ(columns("north_sales_Order_order_FTS"), (std::vector<std::string>{"h_clientId", "order"}));
    // The row is written to the base table only. That the search below finds it shows the insert
    // trigger copied it: 'widg*' is a prefix query and matches widgets.
    ASSERT_TRUE(write("insert into north_sales_Order (h_clientId, \"order\") values ('O1', 'widgets')"));
    EXPECT_EQ(
        column("select h_clientId from north_sales_Order_order_FTS where north_sales_Order_order_FTS match "
               "'widg*'"),
        (std::vector<std::string>{"O1"}));
}

TEST_F(SchemaTablesTest, ASchemaAimedAtOneOfTheStoresOwnTablesIsRefused) {
    // The list names every table the store makes for itself.
    for (const auto& table : column("select name from sqlite_master where type = 'table'")) {
        EXPECT_NE(std::find_if(tq::TQMDataManager::kOwnTables.begin(), tq::TQMDataManager::kOwnTables.end(),
                               [&](const char* own) { return table == own; }),
                  tq::TQMDataManager::kOwnTables.end())
            << table;
    }
    struct Case {
        const char* name;
        std::string json;
        const char* table;  // as the refusal names it
    };
    std::vector<Case> cases;
    // viewName takes the place of the composed table name, so each schema points straight at one
    // of the store's tables. Its field extra would become a new column there if the schema were
    // accepted.
    for (const char* own : tq::TQMDataManager::kOwnTables) {
        cases.push_back(
            {own,
             std::string(R"({"type":"Aimed","category":"sales","community":"north","viewName":")") + own +
                 R"(","fields":[{"name":"extra","dataType":"string"}]})",
             own});
    }
    // SQLite table names ignore case, so this spelling reaches the same table as the store's own,
    // and the comparison with the list has to ignore case too. The log message keeps the spelling
    // given by the schema.
    cases.push_back({"another case",
                     R"({"type":"Aimed","category":"sales","viewName":"ZELMORE_EVENTS","fields":[
      {"name":"extra","dataType":"string"}]})",
                     "ZELMORE_EVENTS"});
    // Columns are recorded per table because an added column would leave the list of object names,
    // compared further down, unchanged.
    std::map<std::string, std::vector<std::string>> before;
    for (const char* own : tq::TQMDataManager::kOwnTables) before[own] = columns(own);
    auto objectsBefore = column("select name from sqlite_master order by name");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(receive(c.json));
        EXPECT_EQ(store->itemSchemaByNameForItemType("Aimed"), nullptr);
        EXPECT_TRUE(log->contains(std::string("Refusing item schema Aimed: its table ") + c.table +
                                  " is one of the store's own"));
    }
    for (const char* own : tq::TQMDataManager::kOwnTables) EXPECT_EQ(columns(own), before[own]) << own;
    EXPECT_EQ(column("select name from sqlite_master order by name"), objectsBefore);
    EXPECT_TRUE(column("select typename from TQM_itemSchemas").empty());

    // Nor does one saved before it was refused come back at the next open.
    const auto& stored = cases.front().json;
    // Written directly to the table, past the check in receive(), so that the next open finds a
    // saved schema it has to turn down by itself.
    ASSERT_TRUE(write("insert into TQM_itemSchemas values ('Aimed', ?)", {fnd::Value(stored)}));
    ASSERT_TRUE(open());
    EXPECT_EQ(store->itemSchemaByNameForItemType("Aimed"), nullptr);
}

// A list of plain strings gets a view over TQM_lists named after the table and the field; a list
// of blocks gets none.
TEST_F(SchemaTablesTest, ListViewsSelectTheirFieldFromTheListTable) {
    ASSERT_TRUE(receive(R"({"type":"Account","category":"sales","community":"north","fields":[
      {"name":"tags","dataType":"list","listElementType":"string"},
      {"name":"it's","dataType":"list","listElementType":"string"},
      {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})"));
    EXPECT_TRUE(exists("north_sales_Account_tags"));
    // The apostrophe has to survive in two roles: within the view's name, and within the string
    // literal by which the view picks its field.
    EXPECT_TRUE(exists("north_sales_Account_it's"));
    EXPECT_FALSE(exists("north_sales_Account_lines"));
    // The third row shares the field name tags but belongs to type Other. It must not show up, so
    // the view has to filter by type as well as by field.
    ASSERT_TRUE(
        write("insert into TQM_lists values ('A1', 'Account', 'tags', 'red', 0), "
              "('A1', 'Account', 'it''s', 'x', 0), ('A2', 'Other', 'tags', 'no', 0)"));
    EXPECT_EQ(
        column("select parent_id || ':' || parent_sequence || ':' || value from north_sales_Account_tags"),
        (std::vector<std::string>{"A1:0:red"}));
    EXPECT_EQ(column("select value from \"north_sales_Account_it's\""), (std::vector<std::string>{"x"}));
}

// The index keeps its terms apart from the rows they came from, so each way of removing a row has
// to remove its terms too. Stale terms would go unnoticed until a search hits them.
TEST_F(SchemaTablesTest, FullTextIndexStaysExactThroughReplaceAndTruncate) {
    ASSERT_TRUE(receive(R"({"type":"Customer","category":"sales","community":"north","fields":[
      {"name":"name","dataType":"string","primary":true,"searchIndexType":"UTF8Lucene"},
      {"name":"region","dataType":"string"}]})"));
    const std::string fts = "north_sales_Customer_name_FTS";
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C1", "apple", "EU"));
    // SQLite fires delete triggers for a row removed by REPLACE only when recursive triggers are
    // on. Without that the term apple would stay in the index after its row has gone.
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C1", "banana", "EU"));  // replaces the row
    store->truncateType("Customer");
    // Once the table is empty, a new row can get the rowid of a deleted one. A leftover banana
    // entry would then lead to C2, which the search for ban* below would show.
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C2", "date", "EU"));
    auto match = [&](const std::string& term) {
        return column("select h_clientId from " + fts + " where " + fts + " match ?", {fnd::Value(term)});
    };
    EXPECT_TRUE(match("app*").empty());
    EXPECT_TRUE(match("ban*").empty());
    EXPECT_EQ(match("dat*"), (std::vector<std::string>{"C2"}));
    // This FTS4 command compares the index with the content table and fails on a mismatch, so it
    // also covers terms the searches above do not try.
    EXPECT_TRUE(write("INSERT INTO " + fts + "(" + fts + ") VALUES('integrity-check')"));
    EXPECT_TRUE(log->contains("truncating type Customer"));
    bool countLogged = false;
    for (const auto& line : log->lines()) {
        // rfind with position 0 is a starts-with test. The line sought is the count logged after
        // the delete, and it has to be zero.
        countLogged = countLogged || (line.rfind("RESULT OF DELETE (POST): ", 0) == 0 &&
                                      line.find("= 0;") != std::string::npos);
    }
    EXPECT_TRUE(countLogged);
}

// Two fields sharing a searchIndexName go into one full-text table, while a field without one gets
// a table named after itself. The statements are compared character by character, so a change in
// spacing or column order in the generator fails here.
TEST_F(SchemaTablesTest, FullTextTablesAndTriggersHaveTheirExactTexts) {
    ASSERT_TRUE(receive(R"({"type":"Person","category":"crm","community":"north","fields":[
      {"name":"alpha","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"},
      {"name":"Zeta","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"},
      {"name":"notes","dataType":"string","searchIndexType":"UTF8Lucene"},
      {"name":"other","dataType":"string","searchIndexType":"utf8lucene"},
      {"name":"odd","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"bad name"}]})"));
    EXPECT_EQ(columns("north_sales_Person_Names_FTS").size(), 0u);  // other category: see below
    // The columns do not follow the schema's order: alpha is declared first, yet Zeta comes first,
    // as in a byte-wise sort where capitals precede small letters.
    EXPECT_EQ(columns("north_crm_Person_Names_FTS"),
              (std::vector<std::string>{"h_clientId", "Zeta", "alpha"}));
    EXPECT_EQ(columns("north_crm_Person_notes_FTS"), (std::vector<std::string>{"h_clientId", "notes"}));
    // The index type is matched with its exact case, so utf8lucene asks for no index. The field
    // itself is no reason to refuse the schema.
    EXPECT_FALSE(exists("north_crm_Person_other_FTS"));
    // A bad index name costs only that index. The schema was still accepted above, unlike one with
    // a bad type, category or view name.
    EXPECT_TRUE(log->contains("Skipping FTS index bad name of Person"));
    // sqlite_master keeps the text a table or trigger was created with, which makes an exact
    // comparison possible. A missing object gives an empty string, so it fails the comparison
    // without reading past the vector.
    auto sql = [&](const std::string& name) {
        auto v = column("select sql from sqlite_master where name = ?", {fnd::Value(name)});
        return v.empty() ? std::string() : v[0];
    };
    const std::string f = "north_crm_Person_Names_FTS";
    // With content= the table stores no copy of the rows and reads column values from the base
    // table. h_clientId is a column so that a match can return it, and notindexed keeps ids from
    // being hits.
    EXPECT_EQ(sql(f), "CREATE VIRTUAL TABLE " + f +
                          " USING fts4(content=\"north_crm_Person\", h_clientId, Zeta, alpha, "
                          "notindexed=h_clientId, tokenize=unicode61)");
    EXPECT_EQ(sql(f + "_ai"),
              "CREATE TRIGGER " + f + "_ai AFTER INSERT ON north_crm_Person BEGIN INSERT INTO " + f +
                  "(docid, h_clientId, Zeta, alpha) VALUES(new.rowid, new.h_clientId, new.Zeta, "
                  "new.alpha); END");
    // The trigger has to run before the delete: FTS4 reads the old values from the base table to
    // know which terms to remove, and after the delete they would be gone.
    EXPECT_EQ(sql(f + "_bd"), "CREATE TRIGGER " + f +
                                  "_bd BEFORE DELETE ON north_crm_Person BEGIN DELETE FROM " + f +
                                  " WHERE docid=old.rowid; END");

    // A second generation re-indexes the rows already there.
    ASSERT_TRUE(write("insert into north_crm_Person (h_clientId, alpha, Zeta) values ('P1', 'ann', 'lee')"));
    // The insert trigger has already indexed P1, so generating again has to leave one hit for lee,
    // neither losing the row nor doubling it.
    store->generateFTSForSchema(*store->itemSchemaByNameForItemType("Person"), nullptr);
    EXPECT_EQ(column("select h_clientId from " + f + " where " + f + " match 'lee'"),
              (std::vector<std::string>{"P1"}));
}

TEST_F(SchemaTablesTest, GenerationForAllTypesReportsItsEnd) {
    ASSERT_TRUE(receive(kCustomer));  // no search fields
    std::vector<std::pair<std::string, float>> reports;
    store->generateFTSForAllTypes(
        [&](const std::string& text, float progress) { reports.emplace_back(text, progress); });
    // With no search fields there are no per-table steps to report, which leaves the closing
    // message with progress 1.0.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first.rfind("Text Search for all types generated in ", 0), 0u);
    // The time taken varies between runs, so just the fixed start and the last nine characters of
    // the message are compared.
    EXPECT_EQ(reports[0].first.substr(reports[0].first.size() - 9), " seconds.");
    EXPECT_EQ(reports[0].second, 1.0f);
}

// Needs no store, so it uses a plain TEST. Each input keeps its place in the output: one with no
// usable piece becomes an empty string instead of being dropped.
TEST(PrefixMatchTerms, PiecesOfTwoOrMoreCharactersGetAStar) {
    // Length is counted in characters as a reader sees them, not in bytes. The accented word is
    // five bytes but three characters and gets its star, while e followed by a combining accent is
    // three bytes yet one character, so it is dropped like x.
    const std::vector<std::string> in = {"john smith",        "a bc",       "x", "  ab  cd ", "",
                                         "\xC3\xA9t\xC3\xA9", "e\xCC\x81 x"};
    const std::vector<std::string> out = {"john* smith*", "bc*", "", "ab* cd*", "", "\xC3\xA9t\xC3\xA9*", ""};
    EXPECT_EQ(tq::TQMDataManager::stringsToPrefixMatchTerms(in), out);
    EXPECT_TRUE(tq::TQMDataManager::stringsToPrefixMatchTerms({}).empty());
}

TEST_F(SchemaTablesTest, CompositeViewsTakeTheirBodyAndNeverReplaceOtherTables) {
    ASSERT_TRUE(receive(kCustomer));
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C1", "Ann", "EU"));
    ASSERT_NO_FATAL_FAILURE(insertCustomer("C2", "Bob", "US"));
    // The statement names _sales_Customer without a community, and the store completes it to
    // north_sales_Customer. The region filter then leaves C1 alone.
    ASSERT_TRUE(receive(R"({"type":"EuCustomer","category":"sales","community":"north",
      "clientViewStatement":"select * from _sales_Customer where region = 'EU'","fields":[]})"));
    EXPECT_EQ(column("select name from north_sales_EuCustomer"), (std::vector<std::string>{"Ann"}));
    // The view selects every column of the customer table, h_clientId included, so the store can
    // build items with a proper header from it.
    auto viaStore = store->allItemsOfType("EuCustomer");
    ASSERT_EQ(viaStore.size(), 1u);
    EXPECT_EQ(viaStore[0].objectAs<tq::TQMItem>()->header()->clientId(), "C1");
    // Receiving the type again with another statement has to replace the view's body; had the old
    // view been kept, this would still give Ann.
    ASSERT_TRUE(receive(R"({"type":"EuCustomer","category":"sales","community":"north",
      "clientViewStatement":"select * from _sales_Customer where region = 'US'","fields":[]})"));
    EXPECT_EQ(column("select name from north_sales_EuCustomer"), (std::vector<std::string>{"Bob"}));
    // A composite type has no rows of its own: truncating it deletes nothing
    // and is no failure.
    EXPECT_TRUE(store->truncateType("EuCustomer"));
    EXPECT_EQ(column("select count(*) from north_sales_Customer"), (std::vector<std::string>{"2"}));

    // One row is enough to notice if the store table is dropped, emptied or replaced by a view in
    // the cases below.
    ASSERT_TRUE(write("insert into TQM_lists values ('A1', 'Account', 'tags', 'red', 0)"));
    struct Case {
        const char* name;
        const char* json;
    };
    // The first two would put a view in the place of an existing table. The third hides a drop
    // behind a semicolon, so the customer count after it shows whether the second statement ran.
    const std::vector<Case> cases = {
        {"store table", R"({"type":"Hijack","category":"sales","viewName":"TQM_lists",
          "clientViewStatement":"select 1","fields":[]})"},
        {"another type's table", R"({"type":"Hijack2","category":"sales","viewName":"north_sales_Customer",
          "clientViewStatement":"select 1","fields":[]})"},
        {"two statements", R"({"type":"Two","category":"sales","community":"north",
          "clientViewStatement":"select 1; drop table north_sales_Customer","fields":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(receive(c.json));
        EXPECT_EQ(column("select count(*) from TQM_lists"), (std::vector<std::string>{"1"}));
        EXPECT_EQ(column("select count(*) from north_sales_Customer"), (std::vector<std::string>{"2"}));
    }
    EXPECT_FALSE(exists("north_sales_Two"));
    EXPECT_TRUE(log->contains("Refusing item schema Hijack: its table TQM_lists is one of the store's own"));
    // A refusal for what the schema names is told apart from a failed write.
    for (const auto& c : {cases[0], cases[1]}) {
        EXPECT_EQ(store->storeItemSchema(tq::TQMItemSchema::initWithJSONString(c.json), c.json),
                  tq::TQMDataManager::SchemaOutcome::Refused)
            << c.name;
    }
}

// An index goes only if it has the tqm_index_ prefix and belongs to the named type. own_region
// fails the first condition and tqm_index_text, on the Note table, the second, so both stay. The
// unknown type changes nothing.
TEST_F(SchemaTablesTest, PrepareDropsOnlyTheTypesStoreIndexes) {
    ASSERT_TRUE(receive(kCustomer));
    ASSERT_TRUE(receive(R"({"type":"Note","category":"sales","community":"north","fields":[
      {"name":"text","dataType":"string"}]})"));
    ASSERT_TRUE(write("create index tqm_index_region on north_sales_Customer (region)"));
    ASSERT_TRUE(write("create index tqm_index_name on north_sales_Customer (name)"));
    ASSERT_TRUE(write("create index own_region on north_sales_Customer (region)"));
    ASSERT_TRUE(write("create index tqm_index_text on north_sales_Note (text)"));
    store->prepareType("Customer");
    store->prepareType("Unknown");
    // The last filter uses substr because LIKE ignores the case of ASCII letters and reads _ as a
    // wildcard: a pattern such as 'TQM_%' would also hide tqm_index_text, which has to appear.
    EXPECT_EQ(column("select name from sqlite_master where type = 'index' and name not like 'sqlite_%' and "
                     "name not like 'zelmore%' and substr(name, 1, 4) <> 'TQM_' order by name"),
              (std::vector<std::string>{"own_region", "tqm_index_text"}));
}

// The writes of a bulk load and of the optimization report their failure:
// an index that fails ahead of others that are made, a prepare whose drop
// does not commit, a full-text table whose write does not commit.
TEST_F(SchemaTablesTest, IndexesPreparesAndFullTextTablesReportAFailedWrite) {
    ASSERT_TRUE(receive(R"({"type":"Person","category":"crm","community":"north","fields":[
      {"name":"alpha","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"}]})"));
    // Asked for first, on a type with no table; the store's own indexes
    // after it are made.
    store->addIndexToBeCreatedLater(tq::TQMIndex::initWithCategory("crm", "NoSuchType", {"alpha"}));
    // The result has to remember the early failure although later indexes succeed. The next check
    // shows that the run went on past it.
    EXPECT_FALSE(store->createIndexesWithStatusBlock(nullptr));
    EXPECT_EQ(column("select name from sqlite_master where name = 'tqm_index_TQM_lists_type'"),
              (std::vector<std::string>{"tqm_index_TQM_lists_type"}));

    ASSERT_TRUE(write("create index tqm_index_alpha on north_crm_Person (alpha)"));
    auto writer = store->writerQueue();
    ASSERT_TRUE(writer);
    // From here commits on the writer fail, until the call with -1 ends it. The statements
    // themselves still run, so false has to come from the commit's result.
    ASSERT_TRUE(storetest::failCommitsAfter(*writer, 0));
    EXPECT_FALSE(store->prepareType("Person"));
    const auto schema = store->itemSchemaByNameForItemType("Person");
    ASSERT_TRUE(schema);
    EXPECT_FALSE(store->generateFTSForSchema(*schema, nullptr));
    EXPECT_FALSE(store->generateFTSForAllTypes(nullptr));
    ASSERT_TRUE(storetest::failCommitsAfter(*writer, -1));
    // The drop was rolled back with its failed commit, so the index is still there for the
    // successful prepare below to remove.
    EXPECT_EQ(column("select name from sqlite_master where name = 'tqm_index_alpha'"),
              (std::vector<std::string>{"tqm_index_alpha"}));
    EXPECT_TRUE(store->prepareType("Person"));
    // A type the store does not know leaves nothing to drop, which counts as success.
    EXPECT_TRUE(store->prepareType("Unknown"));
    // The same calls now succeed with nothing changed but the commits, which ties the failures
    // above to them.
    EXPECT_TRUE(store->generateFTSForSchema(*schema, nullptr));
}

// SQLite keeps tables, views and indexes in one namespace: a schema whose
// table or view would take the name of an object the store made for
// another (a full-text table or its shadow table, an index) is refused, and
// the object stays as it was. The type's own table is no such object.
TEST_F(SchemaTablesTest, ASchemaNamingAnObjectTheStoreMadeForAnotherIsRefused) {
    ASSERT_TRUE(receive(R"({"type":"Person","category":"crm","community":"north","fields":[
      {"name":"alpha","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"}]})"));
    ASSERT_EQ(columns("north_crm_Person_Names_FTS"), (std::vector<std::string>{"h_clientId", "alpha"}));
    ASSERT_TRUE(write("create index tqm_index_north_crm_Person_alpha on north_crm_Person (alpha)"));
    // Calls storeItemSchema directly because receive() gives just true or false, which would not
    // tell a refusal from a write that failed.
    const auto outcome = [&](const std::string& json) {
        return store->storeItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
    };
    // With community north and category crm these types compose the names of the full-text table
    // and of two tables FTS4 keeps behind it, for example north_crm_Person_Names_FTS_segdir.
    for (const char* type : {"Person_Names_FTS", "Person_Names_FTS_segments", "Person_Names_FTS_segdir"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(
            outcome(std::string(R"({"type":")") + type +
                    R"(","category":"crm","community":"north","fields":[{"name":"x","dataType":"string"}]})"),
            tq::TQMDataManager::SchemaOutcome::Refused);
        EXPECT_EQ(store->itemSchemaByNameForItemType(type), nullptr);
    }
    // Here the three parts are chosen so that tqm, index and north_crm_Person_alpha join into the
    // name of the index created above.
    EXPECT_EQ(
        outcome(R"({"type":"north_crm_Person_alpha","category":"index","community":"tqm","fields":[]})"),
        tq::TQMDataManager::SchemaOutcome::Refused);
    EXPECT_EQ(columns("north_crm_Person_Names_FTS"), (std::vector<std::string>{"h_clientId", "alpha"}));
    // The type's own table, received again, is its own.
    EXPECT_EQ(outcome(R"({"type":"Person","category":"crm","community":"north","fields":[
      {"name":"alpha","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"}]})"),
              tq::TQMDataManager::SchemaOutcome::Stored);
}

TEST_F(SchemaTablesTest, DimensionsGetAParentAndExtensionCyclesEnd) {
    ASSERT_TRUE(receive(R"({"type":"Dimension","category":"dimension","community":"north","fields":[
      {"name":"value","dataType":"string"}]})"));
    auto dimension = store->itemSchemaByNameForItemType("Dimension");
    ASSERT_NE(dimension, nullptr);
    // The JSON declares value alone, so parent was added by the store. It has to be in the schema
    // object as well as in the table, or reads and writes of the field would not agree with the
    // columns.
    auto parent = dimension->schemaFieldForField("parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->dataType(), "string");
    auto cols = columns("north_dimension_Dimension");
    EXPECT_NE(std::find(cols.begin(), cols.end(), "parent"), cols.end());

    // A names B before B is known, which must not stop it from being stored. Receiving B then
    // closes the loop from A to B and back to A, and a walk up the extended types that did not
    // notice a repeat would not return.
    ASSERT_TRUE(
        receive(R"({"type":"A","category":"sales","community":"north","extendsType":"B","fields":[]})"));
    ASSERT_TRUE(
        receive(R"({"type":"B","category":"sales","community":"north","extendsType":"A","fields":[]})"));
    EXPECT_TRUE(exists("north_sales_A"));
    EXPECT_TRUE(exists("north_sales_B"));
}

}  // namespace
