// The data model and the filters against the real store: the same cases the
// statement-level fakes run, on tables, block rows, list rows and full-text
// tables that the store made itself from received schemas.
#include <algorithm>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/filters/FilterRowCases.h"

namespace {

using storetest::StoreFixture;

// Table names follow from these schemas: community, category and type give north_sales_Customer,
// north_block_CustomerLine and north_dimension_Dimension, and the searchIndex of Note gives
// north_sales_Note_body_FTS. The tests spell those names out in their SQL, so a change to a
// community, category or type here must be carried into them.
const std::vector<const char*> kContractSchemas = {
    R"({"type":"Dimension","community":"north","category":"dimension","fields":[
        {"name":"path","dataType":"string"},{"name":"display","dataType":"string"},
        {"name":"sortOrder","dataType":"int"},{"name":"level","dataType":"string"}]})",
    R"({"type":"CustomerLine","community":"north","category":"block","fields":[
        {"name":"sku","dataType":"string"},{"name":"kind","dataType":"string"}]})",
    R"({"type":"Customer","community":"north","category":"sales","fields":[
        {"name":"name","dataType":"string"},{"name":"qty","dataType":"int"},
        {"name":"color","dataType":"string"},{"name":"tags","dataType":"list","listElementType":"string"},
        {"name":"region","dataType":"dimension","dimensionLevel":"/Geo/Region"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"CustomerLine"}]})",
    R"({"type":"Note","community":"north","category":"sales","fields":[
        {"name":"body","dataType":"string","searchIndexType":"UTF8Lucene","searchIndex":"body"}]})",
};

class StoreContractTest : public StoreFixture {
  protected:
    // Makes the tables from the schemas first, then fills them with plain SQL, so a test that
    // reads items does not lean on the store's own saving. A fatal failure in the base class's
    // SetUp ends only that function, hence the check before going on.
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(storetest::registerSchemas(*store, kContractSchemas));
        customer = store->itemSchemaByNameForItemType("Customer");
        // Five customers with awkward values: a quote (the doubled '' in SQL stores O'Neil), a
        // literal % that a like pattern could take for a wildcard, and NULLs in qty, color and
        // region. The rows expected of the filter cases and the count of five in the load test
        // rest on this set, so an added row can change them.
        ASSERT_TRUE(
            write("insert into north_sales_Customer (h_clientId, h_type, name, qty, color, region) values "
                  "('c1', 'Customer', 'abc', 5, 'red', '/Geo/Region[North]'),"
                  "('c2', 'Customer', 'O''Neil', 10, 'blue', '/Geo/Region[South]'),"
                  "('c3', 'Customer', '50%', 20, NULL, NULL),"
                  "('c4', 'Customer', 'it''s 50% off', NULL, 'green', NULL),"
                  "('c5', 'Customer', 'xab', NULL, 'red', NULL)"));
        // One row per list element, placed by listIndex: c1 reads back as [a, b]. c4 and c5 have
        // no rows and stand for customers without tags.
        ASSERT_TRUE(
            write("insert into TQM_lists (clientId, type, listField, listValue, listIndex) values "
                  "('c1', 'Customer', 'tags', 'a', 0), ('c1', 'Customer', 'tags', 'b', 1), "
                  "('c2', 'Customer', 'tags', 'a', 0), ('c3', 'Customer', 'tags', 'c', 0)"));
        // c1/1 goes in ahead of c1/0, so a read in insertion order would give S9 first, while the
        // load test expects S1, the line with parent_sequence 0.
        ASSERT_TRUE(
            write("insert into north_block_CustomerLine (h_clientId, parent_id, parent_type, "
                  "parent_fieldName, parent_sequence, sku, kind) values "
                  "('c1/1', 'c1', 'Customer', 'lines', 1, 'S9', 'z'), "
                  "('c1/0', 'c1', 'Customer', 'lines', 0, 'S1', 'x'), "
                  "('c2/0', 'c2', 'Customer', 'lines', 0, 'S1', 'y'), "
                  "('c3/0', 'c3', 'Customer', 'lines', 0, 'S2', 'x')"));
        // The paths equal the region values of c1 and c2 letter for letter; c3 to c5 have no
        // region and match neither.
        ASSERT_TRUE(
            write("insert into north_dimension_Dimension (h_clientId, path, display, level) values "
                  "('d1', '/Geo/Region[North]', 'The North', '/Geo/Region'),"
                  "('d2', '/Geo/Region[South]', 'The South', '/Geo/Region')"));
    }
    // Sorts the ids because its callers ask the store for no sort order, which leaves the row
    // order open. The expected lists must be written in ascending order too.
    static std::vector<std::string> sortedIds(const fnd::Array& items) {
        std::vector<std::string> out;
        for (const auto& v : items) out.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::shared_ptr<tq::TQMItemSchema> customer;
};

// Two checks per case: the exact SQL pins the statement, and the rows show that the real tables
// answer it as the case expects. The alias t is the one the store's own query uses, as the message
// in the next test shows.
TEST_F(StoreContractTest, FilterConditionsSelectTheSameRowsThroughTheStore) {
    for (const auto& c : tqtest::filterRowCases()) {
        EXPECT_EQ(c.filter->toSql(customer, "t"), c.sql);
        auto items = store->allItemsOfType(
            "Customer", tq::TQMQueryFilter::queryFilterWithClausesForFilters({c.filter}), {}, nullptr, false);
        EXPECT_EQ(sortedIds(items), c.rows) << c.sql;
    }
}

// SQLite refuses the statement because the table has no such column. The store turns that into an
// empty result, so here it is the log that tells it from a filter that matched nothing.
TEST_F(StoreContractTest, AFilterOnAFieldTheTypeLacksFindsNothingAndIsLogged) {
    auto items = store->allItemsOfType(
        "Customer",
        tq::TQMQueryFilter::queryFilterWithClausesForFilters({tq::TQMFilter::filterWithField("nosuch", "x", 8)}),
        {}, nullptr, false);
    EXPECT_TRUE(items.empty());
    std::size_t refused = 0;
    // Each comparison adds 0 or 1, so refused counts the matching lines. The leading 1 is SQLite's
    // general error code. Asking for exactly one also catches a refusal logged twice.
    for (const auto& line : log->lines()) refused += line.find("1: no such column: t.nosuch") != std::string::npos;
    EXPECT_EQ(refused, 1u);
}

// The column of a field with the data type colour falls back to TEXT. The row is then written and
// read back to show that the value survives the trip.
TEST_F(StoreContractTest, AFieldOfAnUnknownDataTypeIsKeptAsText) {
    ASSERT_TRUE(storetest::registerSchemas(*store, {R"({"type":"Paint","community":"north","category":"sales",
        "fields":[{"name":"shade","dataType":"colour"},{"name":"coats","dataType":"Integer"}]})"}));
    const auto paint = store->itemSchemaByNameForItemType("Paint");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->fieldsByName()->find("shade")->SQLType(), "TEXT");
    auto item = tq::TQMItem::initWithType("Paint", fnd::Dictionary{{"shade", fnd::Value("teal")},
                                                                    {"coats", fnd::Value(2)}},
                                          std::nullopt);
    ASSERT_TRUE(item);
    // Set before the save, because the row is looked up as p1 below.
    item->header()->setClientId("p1");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(item)}, false));
    // typeof gives the storage class SQLite really used, not the declared column type. coats joins
    // as 2; stored as a floating-point number it would read 2.0 and the string would differ.
    EXPECT_EQ(readOne("select typeof(shade) || ':' || shade || ':' || coats from north_sales_Paint"), "text:teal:2");
    const auto back = store->itemOfType("Paint", "p1", false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->valueForKey("shade"), fnd::Value("teal"));
}

TEST_F(StoreContractTest, TextSearchFiltersFindRowsInTheStoresFullTextTable) {
    ASSERT_TRUE(
        write("insert into north_sales_Note (h_clientId, body) values ('n1', 'big red barn'), "
              "('n2', 'small red car'), ('n3', 'it''s blue')"));
    // Replaces n2, whose client id is already there. SQLite runs delete triggers for a row removed
    // this way only when recursive triggers are on, so this write can leave old words in an index
    // where a plain delete would not.
    ASSERT_TRUE(
        write("insert or replace into north_sales_Note (h_clientId, body) values ('n2', 'small green car')"));
    struct Case {
        fnd::Value value;
        std::vector<std::string> rows;
    };
    // The terms of one string must all match, and a term may be just the start of a word: "big re"
    // finds "big red barn". The values of an array are alternatives: small finds n2 and big finds
    // n1. The quote in "it's" must reach the search without ending the SQL string.
    const std::vector<Case> cases = {
        {fnd::Value("big re"), {"n1"}},
        {fnd::Value("barn bi"), {"n1"}},  // terms in any order: the index, not a like
        {fnd::Value("red"), {"n1"}},      // n2 was replaced: its old text is gone from the index
        {fnd::Value(fnd::Array{fnd::Value("small"), fnd::Value("big")}), {"n1", "n2"}},
        {fnd::Value("it's"), {"n3"}},
    };
    for (const auto& c : cases) {
        auto filter = tq::TQMFilter::filterWithField("body", c.value, 4);
        const std::string sql = filter->toSql(store->itemSchemaByNameForItemType("Note"), "t");
        // The rows alone would not show which way the search went: a like on body would also find
        // n1 for "big re".
        EXPECT_NE(sql.find("from north_sales_Note_body_FTS where"), std::string::npos) << sql;
        auto items =
            store->allItemsOfType("Note", tq::TQMQueryFilter::withFilter(filter), {}, nullptr, false);
        EXPECT_EQ(sortedIds(items), c.rows) << sql;
    }
}

TEST_F(StoreContractTest, ItemsLoadTheirBlocksAndListsFromTheStore) {
    auto c1 = store->itemOfType("Customer", "c1", false);
    ASSERT_NE(c1, nullptr);
    const fnd::Value lines = c1->valueForKey("lines");  // loaded lazily, in sequence order
    // Fatal, since the next lines index the array.
    ASSERT_EQ(lines.count(), 2u);
    EXPECT_EQ(lines.array()[0].objectAs<tq::TQMItem>()->valueForKey("sku"), fnd::Value("S1"));
    EXPECT_EQ(lines.array()[1].objectAs<tq::TQMItem>()->valueForKey("sku"), fnd::Value("S9"));
    EXPECT_EQ(c1->valueForKey("tags"), fnd::Value(fnd::Array{fnd::Value("a"), fnd::Value("b")}));
    EXPECT_EQ(store->itemOfType("Customer", "c5", false)->valueForKey("lines").count(), 0u);

    // Faulted reads fill every item's blocks at once.
    auto all = store->allItemsOfType("Customer", nullptr, {"h_clientId"}, nullptr, true);
    ASSERT_EQ(all.size(), 5u);
    // The sort by h_clientId puts c2 at index 1, and its only line is c2/0.
    EXPECT_EQ(all[1].objectAs<tq::TQMItem>()->valueForKey("lines").count(), 1u);
}

// The factory types plain JSON by the schema: the header id becomes the client id, the text "7"
// becomes the number 7 because qty is an int, and each dictionary under lines becomes a
// CustomerLine item.
TEST_F(StoreContractTest, ReceivedItemJsonBecomesItemsWithBlockItemsThroughTheStoreFactory) {
    const fnd::Value received = tq::TQMJsonSerialization::parseJsonString(fnd::Value(std::string(R"({
        "headers": {"id": "S-1", "type": "Customer"},
        "data": {"name": "Zed", "qty": "7", "lines": [{"sku": "X", "kind": "a"}, {"sku": "X", "kind": "a"}]}})")));
    ASSERT_TRUE(received.isDictionary());
    auto item = store->itemInstanceForItemSchema(customer, received.dictionary(), true, false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->header()->clientId(), "S-1");
    EXPECT_EQ(item->valueForKey("qty"), fnd::Value(7));
    const fnd::Value lines = item->valueForKey("lines");
    ASSERT_EQ(lines.count(), 2u);
    // The two lines are equal in content, so only their place tells them apart: ids S-1/0 and
    // S-1/1, sequence 0 and 1. Merging equal lines would lose one.
    for (std::size_t i = 0; i < 2; ++i) {
        auto line = lines.array()[i].objectAs<tq::TQMItem>();
        EXPECT_EQ(line->header()->clientId(), "S-1/" + std::to_string(i));
        EXPECT_EQ(line->valueForKey("h_parent_sequence"), fnd::Value(static_cast<long long>(i)));
        EXPECT_EQ(line->itemSchema(), store->itemSchemaByNameForItemType("CustomerLine"));
    }
    // An item made from a type name alone gets a filled header: its revision id starts as its own
    // client id, and both time stamps hold the same value.
    auto fresh = store->itemInstanceForTypeName("Customer");
    EXPECT_EQ(fresh->header()->valueForKey("revisionId"), fnd::Value(fresh->header()->clientId()));
    EXPECT_EQ(fresh->header()->valueForKey("createdBy"), fnd::Value("U1"));
    EXPECT_EQ(fresh->header()->valueForKey("createdAt"), fresh->header()->valueForKey("updatedAt"));
}

}  // namespace
