/*
 * Exercises the store's reads, and the deletes made while caching, against a small Customer table.
 * The fixture inserts rows with plain SQL, with ids and codes chosen to collide, and tests compare
 * the client ids that come back, often in order. Reads are tried by id, by filter, by select
 * statement and on background queues, where a handler delivers the answer. The class registry and
 * the read time limit reach beyond a single store, so the tests that change them also put the
 * earlier state back.
 */
#include <atomic>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "foundation/Clock.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearch.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQuery.h"
#include "statements/TQMQueryFilter.h"
#include "store/QueryParams.h"
#include "store/StoreTestSupport.h"
#include "store/sqlite/SqlDatabase.h"

namespace {

using storetest::StoreFixture;

// The primary field is code, so a row can be found by it as well as by client id and server id.
// The h_ columns used in the SQL below are not declared here; they come with the table.
const char* kReadCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"},
  {"name":"since","dataType":"date"}]})";

class ItemReadTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas({kReadCustomer}));
        // Table order: C1, C2, C3, C4.
        ASSERT_NO_FATAL_FAILURE(insert("C1", "S1", "O'Neil", "Ann", "EU"));
        // The code of C2 is the word name, which is also a column. If an id were written into SQL
        // in double quotes, SQLite would take it for that column and not for text.
        ASSERT_NO_FATAL_FAILURE(insert("C2", "S2", "name", "Bob", "US"));
        ASSERT_NO_FATAL_FAILURE(insert("C3", "S3", "K3", "Cy", "EU"));
        ASSERT_NO_FATAL_FAILURE(
            insert("C4", "S4", "C1", "Di", "US"));  // primary key equal to another row's client id
    }
    // Writes the row directly, without going through item persistence. The fields since and
    // h_createdAt are left null, which the date tests rely on. The assertion returns only from
    // this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void insert(const char* id, const char* serverId, const char* code, const char* name,
                const char* region) {
        ASSERT_TRUE(write(
            "insert into north_sales_Customer (h_clientId, h_id, code, name, region) values (?, ?, ?, ?, ?)",
            {fnd::Value(id), fnd::Value(serverId), fnd::Value(code), fnd::Value(name), fnd::Value(region)}));
    }
    // Keeps the order of the result, so a comparison with a list also checks sorting.
    static std::vector<std::string> ids(const fnd::Array& items) {
        std::vector<std::string> out;
        for (const auto& v : items) out.push_back(v.objectAs<tq::TQMItem>()->header()->clientId());
        return out;
    }
};

TEST_F(ItemReadTest, ItemByClientIdServerIdOrPrimaryKeyWithHostileIdsFindingNothing) {
    struct Case {
        const char* id;
        const char* found;  // "" for none
    };
    // The quoted ids would change the condition if they were pasted into the statement: the first
    // could make it true for every row. As bound values they are compared whole and match nothing.
    const std::vector<Case> cases = {
        {"C2", "C2"},         {"S3", "C3"},         {"O'Neil", "C1"},
        {"C1", "C1"},  // C1 before C4 in table order
        {"x' or '1'='1", ""}, {"\" or 1=1 --", ""}, {"nobody", ""},
    };
    for (const auto& c : cases) {
        auto item = store->itemOfType("Customer", c.id);
        // A null item is turned into an empty string, so found and missing cases share one
        // comparison.
        EXPECT_EQ(item ? item->header()->clientId() : std::string(), c.found) << c.id;
    }
    EXPECT_EQ(store->itemOfType("Unknown", "C1"), nullptr);
}

TEST_F(ItemReadTest, ItemsByIdsComeOnceEachInTableOrder) {
    // An empty id list gives no value at all, while a known list that matches nothing, or an
    // unknown type, gives an empty array. Callers have to tell the two apart.
    EXPECT_FALSE(store->itemsOfType("Customer", {}, false).has_value());
    struct Case {
        std::vector<std::string> ids;
        std::vector<std::string> found;
    };
    // The order asked for is not kept: C3 before S1 still comes back as C1, C3. Four ids that lead
    // to the same row, C3 twice, S3 and K3, give that row once.
    const std::vector<Case> cases = {
        {{"name", "C1"}, {"C1", "C2", "C4"}},  // "name" is C2's code and C1 is C4's code, never a column
        {{"C3", "S1"}, {"C1", "C3"}},
        {{"C3", "C3", "S3", "K3"}, {"C3"}},
        {{"x\", \"C2"}, {}},
    };
    for (const auto& c : cases) {
        auto items = store->itemsOfType("Customer", c.ids, false);
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(ids(*items), c.found);
    }
    // The only matching id stands last, after 5000 that match nothing, so a list that was cut
    // short or refused for its length would lose C4.
    std::vector<std::string> many(5000, "none");
    many.push_back("C4");
    EXPECT_EQ(ids(*store->itemsOfType("Customer", many, false)), (std::vector<std::string>{"C4"}));
    EXPECT_TRUE(store->itemsOfType("Unknown", {"C1"}, false)->empty());
}

TEST_F(ItemReadTest, SelectStatementParamsAreBound) {
    auto schema = store->itemSchemaByNameForItemType("Customer");
    // The table is named without its community, yet the rows inserted into north_sales_Customer
    // are found. The marker stands inside quotes, where SQLite would see an ordinary question mark
    // as text.
    const std::string select = "select * from _sales_Customer t where t.region = '%?'";
    EXPECT_EQ(ids(store->itemsFromSelectStatement(select, {fnd::Value("EU")}, 0, schema, false).value_or(fnd::Array{})),
              (std::vector<std::string>{"C1", "C3"}));
    // The whole value is compared with region, so no row matches, and the answer is an empty array
    // and not a missing value.
    EXPECT_EQ(store->itemsFromSelectStatement(select, {fnd::Value("EU' or '1'='1")}, 0, schema, false),
              fnd::Array{});
    // The third argument caps the rows: two rows are in EU and a limit of 1 returns one of them,
    // while 0 in the calls around it returns all matches.
    EXPECT_EQ(store->itemsFromSelectStatement(select, {fnd::Value("EU")}, 1, schema, false).value_or(fnd::Array{}).size(),
              1u);
    // The marker takes the leading percent sign with it, so only the trailing one remains a
    // wildcard and names must start with A. That finds Ann, the second marker finds code K3, and
    // the surplus third parameter is ignored.
    EXPECT_EQ(ids(store->itemsFromSelectStatement(
                      "select * from _sales_Customer where name like '%?%' or code = %?",
                      {fnd::Value("A"), fnd::Value("K3"), fnd::Value("extra")}, 0, schema, false)
                      .value_or(fnd::Array{})),
              (std::vector<std::string>{"C1", "C3"}));  // 'A%' and K3
    // A marker without its parameter stays: no items.
    EXPECT_EQ(store->itemsFromSelectStatement(select, {}, 0, schema, false), fnd::Array{});
}

// Tests the rewriting alone, with no store involved. Each marker that has a parameter becomes a
// bound question mark; surplus parameters are not bound, and markers beyond the last parameter
// stay in the text.
TEST(QueryParams, MarkersInAndOutsideLiterals) {
    struct Case {
        const char* sql;
        fnd::Array params;
        const char* expected;
        std::size_t bound;
    };
    // A placeholder inside a literal would be plain text to SQLite, so the literal is closed,
    // joined to the bound value and opened again: '%?%' becomes '' || ? || '%'. The doubled quote
    // in it''s belongs to the literal and does not end it, so the marker after it still counts as
    // inside.
    const std::vector<Case> cases = {
        {"a = %?", {fnd::Value(1)}, "a = ?", 1},
        {"a = '%?'", {fnd::Value("x")}, "a = '' || ? || ''", 1},
        {"a like '%?%'", {fnd::Value("x")}, "a like '' || ? || '%'", 1},
        {"a = 'it''s %?' and b = %?",
         {fnd::Value("x"), fnd::Value("y")},
         "a = 'it''s ' || ? || '' and b = ?",
         2},
        {"a = %? and b = %?", {fnd::Value("x")}, "a = ? and b = %?", 1},
        {"a = 1", {fnd::Value("x")}, "a = 1", 0},
    };
    for (const auto& c : cases) {
        auto bound = tq::bindQueryParams(c.sql, c.params);
        EXPECT_EQ(bound.sql, c.expected) << c.sql;
        EXPECT_EQ(bound.bindings.size(), c.bound) << c.sql;
    }
    // Integers and doubles keep their own kind when bound, while a date is bound as a string.
    auto numbers =
        tq::bindQueryParams("%? %? %?", {fnd::Value(2), fnd::Value(1.5), fnd::Value(fnd::Date(10.0))});
    EXPECT_TRUE(numbers.bindings[0].isInteger());
    EXPECT_TRUE(numbers.bindings[1].isDouble());
    EXPECT_TRUE(numbers.bindings[2].isString());
}

TEST_F(ItemReadTest, AllItemsByQueryFilterAndSortColumns) {
    // Comparison 8 keeps the rows whose region equals EU, which are Ann and Cy; sorting by name
    // downwards then puts C3 before C1.
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("region", fnd::Value("EU"), 8));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(ids(store->allItemsOfType("Customer", filter, {"name DESC"})),
              (std::vector<std::string>{"C3", "C1"}));
    EXPECT_EQ(store->allItemsOfType("Customer").size(), 4u);
    // A text column is ordered as it stands, while the header date is cast to a number first,
    // since its stored text would sort digit by digit. The direction is placed after the cast.
    EXPECT_EQ(*store->queryForAllItemsOfType("Customer", nullptr, {"name", "h_createdAt DESC"}, false),
              "select t.* from north_sales_Customer t order by name, CAST(h_createdAt AS REAL) DESC");
    EXPECT_TRUE(store->allItemsOfType("Unknown").empty());
    // For an unknown type the read answers an empty array, but the query builder has no statement
    // to give and answers no value.
    EXPECT_FALSE(store->queryForAllItemsOfType("Unknown", nullptr, {}, true).has_value());
}

TEST_F(ItemReadTest, DatesSortAndFilterInTimeOrderThroughTheirIndex) {
    // Stored as text of seconds, whose text order would put 1969 first and 2300
    // before 2023.
    ASSERT_NO_FATAL_FAILURE(insert("C5", "S5", "K5", "Ed", "EU"));
    // The numbers differ in length and sign on purpose. As text, 480000000 for C5 would come after
    // 1700000000 for C1 because 4 is greater than 1, although it is the earlier date.
    const std::vector<std::pair<const char*, double>> dates = {
        {"C1", 1'700'000'000.0},  {"C2", -15'000'000.0}, {"C3", 10'413'792'000.0},
        {"C4", 1'000'000'000.0},  {"C5", 480'000'000.0}};
    for (const auto& [id, seconds] : dates) {
        // The first parameter is used twice, so the field and the header column hold the same date
        // and one expected order serves both.
        ASSERT_TRUE(write("update north_sales_Customer set since = ?1, h_createdAt = ?1 where h_clientId = ?2",
                          {fnd::Value(fnd::Date(seconds)), fnd::Value(id)}));
    }
    const std::vector<std::string> timeOrder = {"C2", "C5", "C4", "C1", "C3"};
    // The column may be given bare, with the table alias, quotes and a direction, or as a header
    // column. All three must be recognised as dates, or the order would fall back to text.
    for (const char* sort : {"since", "t.'since' ASC", "h_createdAt"})
        EXPECT_EQ(ids(store->allItemsOfType("Customer", nullptr, {sort})), timeOrder) << sort;
    // Two sort terms arrive in one string. Region goes first, so EU lists C3, C1, C5 from newest
    // to oldest, and then US lists C4, C2.
    EXPECT_EQ(ids(store->allItemsOfType("Customer", nullptr, {"region, since DESC"})),
              (std::vector<std::string>{"C3", "C1", "C5", "C4", "C2"}));

    // As the cases show, 0 keeps later dates, 2 earlier ones, 3 earlier or equal ones and 8 equal
    // ones. C4 lies exactly on the bound of the third case and has to be included.
    const struct {
        unsigned comparison;
        fnd::Value value;
        std::vector<std::string> expected;
    } filters[] = {
        {0, fnd::Value(fnd::Date(1'577'836'800.0)), {"C1", "C3"}},  // after 2020
        {2, fnd::Value(fnd::Date(0.0)), {"C2"}},                     // before 1970
        {3, fnd::Value(fnd::Date(1'000'000'000.0)), {"C2", "C5", "C4"}},
        {8, fnd::Value(fnd::Date(480'000'000.0)), {"C5"}},
    };
    for (const auto& f : filters) {
        auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("since", f.value, f.comparison));
        EXPECT_EQ(ids(store->allItemsOfType("Customer", filter, {"since"})), f.expected) << f.comparison;
    }

    // The header date's index holds the numbers: ordering and comparing on it
    // read the index, on a table made before as on a new one.
    store->createIndexesWithStatusBlock({});
    // A plan is made on the schema the connection last read; a query reads it again.
    ASSERT_EQ(readOne("select count(*) from north_sales_Customer"), "5");
    auto plan = store->executeSelect("explain query plan " +
                                     *store->queryForAllItemsOfType("Customer", nullptr, {"t.h_createdAt DESC"}, false));
    std::string details;
    while (plan.next()) details += plan.stringForColumn(3) + ";";

    EXPECT_NE(details.find("tqm_index_sales_Customer_h_createdAt_number"), std::string::npos) << details;
    // SQLite reports a temporary B-tree when it has to sort the rows itself. Without one, the
    // descending order comes from walking the index.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST_F(ItemReadTest, StoredDatesAndNullsReadBack) {
    // The quarter second has an exact binary form, so the comparison below is exact and would show
    // a fraction lost on the way into or out of the column.
    ASSERT_TRUE(write("update north_sales_Customer set since = ?, h_createdAt = ? where h_clientId = 'C1'",
                      {fnd::Value(fnd::Date(1457000000.25)), fnd::Value(fnd::Date(1457000000.0))}));
    auto item = store->itemOfType("Customer", "C1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->valueForKey("since"), fnd::Value(fnd::Date(1457000000.25)));
    // The header column holds the same stored form as the field.
    auto createdAt =
        store->executeSelect("select h_createdAt from north_sales_Customer where h_clientId = 'C1'");
    ASSERT_TRUE(createdAt.next());
    EXPECT_EQ(createdAt.dateForColumn(0), fnd::Date(1457000000.0));
    auto other = store->itemOfType("Customer", "C2");
    ASSERT_NE(other, nullptr);
    // C2 never had a date written, and its null column must read as nil and not as some default
    // date.
    EXPECT_TRUE(other->valueForKey("since").isNil());
}

// A class of the test's own, distinct from tq::TQMSearch. Casting to it can succeed only for
// objects made by the factory registered in the test, which is how the test knows that the
// registry was used.
class TQMSearch : public tq::TQMItem {
  public:
    TQMSearch() : tq::TQMItem(nullptr) {}
};

class NotAnItem : public fnd::Object {};

TEST_F(ItemReadTest, RowsMaterializeAsTheRegisteredItemClass) {
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    // The test's class stands in for the library's "TQMSearch" in the
    // process-wide registry for this test only: later tests, and repeats of
    // the suite, make searches of the library's class.
    struct RestoreLibrarySearch {
        // Done in a destructor so that the library's class also comes back when a failed assertion
        // leaves the test early.
        ~RestoreLibrarySearch() {
            fnd::ClassRegistry<fnd::Object>::shared().add<tq::TQMSearch>("TQMSearch", "TQMItem");
        }
    } restore;
    registry.add(
        "TQMSearch", [] { return std::static_pointer_cast<fnd::Object>(std::make_shared<TQMSearch>()); },
        "TQMItem");
    // This factory makes an object that is not an item. Asking for a Note must still give an item,
    // as checked further down, and not a null pointer or a wrongly cast object.
    registry.add("TQKNote",
                 [] { return std::static_pointer_cast<fnd::Object>(std::make_shared<NotAnItem>()); });
    for (const char* json : {R"({"type":"Search","category":"sales","community":"north","fields":[
                                {"name":"term","dataType":"string","defaultValue":"all"}]})",
                             R"({"type":"Note","category":"sales","community":"north","fields":[]})"}) {
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
    }
    ASSERT_TRUE(write("insert into north_sales_Search (h_clientId, term) values ('S1', 'shoes')"));
    auto found = store->itemOfType("Search", "S1");
    ASSERT_NE(found, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<TQMSearch>(found), nullptr);
    EXPECT_EQ(found->valueForKey("term"), fnd::Value("shoes"));
    EXPECT_EQ(found->header()->clientId(), "S1");

    // A new instance gets a client id and the schema's default, all, whereas the row read above
    // keeps its stored value, shoes.
    auto fresh = store->itemInstanceForTypeName("Search");
    ASSERT_NE(std::dynamic_pointer_cast<TQMSearch>(fresh), nullptr);
    EXPECT_FALSE(fresh->header()->clientId().empty());
    EXPECT_EQ(fresh->valueForKey("term"), fnd::Value("all"));

    auto note = store->itemInstanceForTypeName("Note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<TQMSearch>(note), nullptr);
    EXPECT_EQ(store->itemOfType("Customer", "C1")->className(), "TQMItem");
}

// A read cut at its time limit part-way has failed: each path answers its
// failure or nothing, never the rows stepped before the cut as the whole list.
TEST_F(ItemReadTest, AReadCutAtItsTimeLimitAnswersFailureOrNothingNeverPartOfItsRows) {
    // Counts up to a million without touching a table, so it far outlasts the tiny limit set
    // below. Its columns carry the names of Customer fields, so stepped rows could become items
    // and would be noticed in the counts.
    const std::string longRead =
        "with recursive r(n) as (select 1 union all select n + 1 from r limit 1000000) "
        "select 'K' || n as code, 'N' || n as name from r";
    const auto schema = store->itemSchemaByNameForItemType("Customer");
    ASSERT_NE(schema, nullptr);
    // Zero rows alone could also mean an empty result, so a reported failure is recorded
    // separately.
    struct Answer {
        bool failureReported = false;
        std::size_t rows = 0;
    };
    struct Case {
        const char* path;
        // False marks a path whose answer is not checked for a failure report; for those only the
        // absence of rows is checked.
        bool reportsFailure;
        std::function<Answer()> read;
    };
    const std::vector<Case> cases{
        {"items or failure", true,
         [&] {
             auto items = store->fetchItemsFromSqlQueryOrFailure(longRead, schema, nullptr, false);
             return Answer{!items, items ? items->size() : 0};
         }},
        {"items", false,
         [&] { return Answer{false, store->fetchItemsFromSqlQuery(longRead, schema, nullptr, true).size()}; }},
        {"select statement", true,
         [&] {
             auto items = store->itemsFromSelectStatement(longRead, {}, 0, schema, false);
             return Answer{!items, items ? items->size() : 0};
         }},
        {"query definition", true,
         [&] {
             auto query = tq::TQMQuery::initWithDict(
                 fnd::Dictionary{{"itemType", fnd::Value("Customer")},
                                 {"sql", fnd::Value(fnd::Dictionary{{"select", fnd::Value(longRead)}})}});
             auto results = store->executeQuery(query);
             return Answer{!results, results ? results->allItems().size() : 0};
         }},
        {"background read", true,
         [&] {
             // The optional tells no answer yet from an answer, and the pointer inside tells
             // failure, which is null, from results. The handler writes to this local, so the read
             // is waited for before the lambda returns.
             std::optional<std::shared_ptr<tq::TQMSearchResultsStatic>> answered;
             store->fetchItemsFromSqlQuery(longRead, schema, false,
                                           [&](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) { answered = r; });
             fnd::testing::waitUntilIdle();
             fnd::testing::drainMainQueue();
             const bool failed = answered && !*answered;
             return Answer{failed, answered && *answered ? (*answered)->allItems().size() : 0};
         }},
        {"rows with bindings", true,
         [&] {
             // Rows are counted as they are handed over, so a path that delivered some of them
             // before it noticed the cut would fail even though it reports failure afterwards.
             Answer answer;
             answer.failureReported =
                 !store->executeQuery(longRead, fnd::Array{}, [&](const fnd::Dictionary&) { ++answer.rows; });
             return answer;
         }},
        {"row block", false,
         [&] {
             Answer answer;
             store->executeQuery(longRead, [&](const fnd::Value& row) {
                 if (!row.isNil()) ++answer.rows;
             });
             return answer;
         }},
        {"search", false,
         [&] {
             Answer answer;
             store->executeSearchSynchronous(longRead, [&](const fnd::Dictionary&) { ++answer.rows; });
             return answer;
         }},
    };
    // Set after the schema lookup and the building of the cases, so that only the reads under test
    // run with this limit.
    storetest::ScopedReadTimeLimit limit(1e-6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = c.read();
        EXPECT_EQ(answer.rows, 0U);
        if (c.reportsFailure) EXPECT_TRUE(answer.failureReported);
    }
    // The same reads end whole under the usual limit.
    tq::SqlDatabase::setReadStatementTimeLimit(limit.before());
    // Four rows under the earlier limit show that the store still reads normally after the cut
    // statements.
    EXPECT_EQ(store->fetchItemsFromSqlQuery("select * from _sales_Customer", schema, nullptr, true).size(), 4U);
}

TEST_F(ItemReadTest, BackgroundReadsAnswerOnTheCallersQueue) {
    std::shared_ptr<tq::TQMSearchResultsStatic> results;
    bool resultsOnMain = false;
    // Called from the main thread, so the handler is expected there; runUntil keeps things going
    // until it has run.
    store->allItemsOfType("Customer", nullptr, {"h_clientId DESC"}, false,
                          [&](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) {
                              resultsOnMain = fnd::Thread::isMainThread();
                              results = r;
                          });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return results != nullptr; }));
    EXPECT_TRUE(resultsOnMain);
    EXPECT_EQ(ids(results->allItems()), (std::vector<std::string>{"C4", "C3", "C2", "C1"}));

    // A missing item is also answered with null, so a plain pointer could not show whether the
    // handler has run. The optional gains a value as soon as it is called, with or without an
    // item.
    std::optional<std::shared_ptr<tq::TQMItem>> found;
    store->itemOfType("Customer", "S2", false,
                      [&](const std::shared_ptr<tq::TQMItem>& item) { found = item; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return found.has_value(); }));
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->header()->clientId(), "C2");

    std::optional<std::shared_ptr<tq::TQMItem>> missing;
    store->itemOfType("Customer", "none", false,
                      [&](const std::shared_ptr<tq::TQMItem>& item) { missing = item; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return missing.has_value(); }));
    EXPECT_EQ(*missing, nullptr);

    std::shared_ptr<tq::TQMSearchResultsStatic> bySql;
    store->fetchItemsFromSqlQuery("select * from _sales_Customer where region = 'US'",
                                  store->itemSchemaByNameForItemType("Customer"), false,
                                  [&](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) { bySql = r; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return bySql != nullptr; }));
    EXPECT_EQ(ids(bySql->allItems()), (std::vector<std::string>{"C2", "C4"}));

    // Called from a queue of its own, the handler comes back to that queue.
    auto caller = fnd::DispatchQueue::serial("reads caller");
    // Written on the caller queue and read by the test's thread, hence atomic.
    std::atomic<bool> onCaller{false};
    std::shared_ptr<tq::TQMSearchResultsStatic> byType;
    // Guards byType between the handler and the polling below. The handler sets onCaller before it
    // publishes byType, so once the pointer is seen the flag is final.
    std::mutex byTypeMutex;
    // The synchronous block only starts the read. It ends before the answer is due on the same
    // queue, and waiting for the answer inside it would block the queue that has to deliver it.
    caller->sync([&] {
        store->fetchItemsOfType("Customer", "select * from _sales_Customer where region = 'EU'",
                                [&](const std::shared_ptr<tq::TQMSearchResultsStatic>& r) {
                                    onCaller = fnd::DispatchQueue::current() == caller;
                                    std::lock_guard lock(byTypeMutex);
                                    byType = r;
                                });
    });
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        std::lock_guard lock(byTypeMutex);
        return byType != nullptr;
    }));
    EXPECT_TRUE(onCaller);
    EXPECT_EQ(ids(byType->allItems()), (std::vector<std::string>{"C1", "C3"}));
    store->allItemsOfType("Customer", nullptr, {}, false, nullptr);  // no handler: nothing to deliver
    // With no handler there is no result to wait on, so the test checks instead that the
    // background work comes to an end.
    EXPECT_TRUE(fnd::testing::waitUntilIdle());
}

}  // namespace

namespace {

// Reuses the four Customer rows under a suite name of its own; the caching test below deletes from
// them.
class ReferenceDataTest : public ItemReadTest {};

TEST_F(ReferenceDataTest, DimensionTextsAreReadWithBoundValuesAndCached) {
    ASSERT_TRUE(write("create table north_dimension_Dimension (value text, display text, type text)"));
    ASSERT_TRUE(write(
        "insert into north_dimension_Dimension values ('1', 'One', 'T'), ('2', 'One', 'T'), "
        "('3', 'Three', 'T'), (null, 'Three', 'T'), ('4', null, 'T'), ('9', 'O''Hara', 'x'' or ''1''=''1')"));
    // The map leads from display text to value, limited to the given type. One occurs twice and
    // the later value 2 replaces 1; Three drops out because its second row has a null value, and
    // the null display text of value 4 gives no entry.
    auto values = store->dimensionValuesForCategory("cat", "T");
    EXPECT_EQ(fnd::Value(values), fnd::Value(fnd::Dictionary{{"One", fnd::Value("2")}}));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "3"), std::optional<std::string>("Three"));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "nothing"), std::optional<std::string>(""));
    // The type contains quotes and is stored in exactly that form, so the row is found only if the
    // text is compared as one bound value.
    EXPECT_EQ(store->dimensionValueForCategory("cat", "x' or '1'='1", "9"),
              std::optional<std::string>("O'Hara"));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "4"), std::nullopt);  // NULL display: not cached

    // Changes every row behind the store's back. The text of 3 and the whole map keep their
    // earlier answers, which shows they come from the cache, while 4 had no cached answer and now
    // reads the new text.
    ASSERT_TRUE(write("update north_dimension_Dimension set display = 'changed'"));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "3"), std::optional<std::string>("Three"));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "nothing"), std::optional<std::string>(""));
    EXPECT_EQ(fnd::Value(store->dimensionValuesForCategory("cat", "T")), fnd::Value(values));
    EXPECT_EQ(store->dimensionValueForCategory("cat", "T", "4"), std::optional<std::string>("changed"));
}

TEST_F(ReferenceDataTest, CachingDeletesOnlyRowsMatchingBoundFieldValues) {
    // Asked for after every row was stored.
    const auto asked = store->writeMark();
    auto c1 = store->itemOfType("Customer", "C1", false);
    ASSERT_NE(c1, nullptr);
    // The inner select puts the ids in order before they are joined, so the text can be compared
    // directly.
    auto rows = [&] {
        return readOne(
            "select group_concat(h_clientId) from (select h_clientId from "
            "north_sales_Customer order by h_clientId)");
    };
    // Unknown field: nothing deleted; no field values: nothing deleted.
    store->cacheItemsFromArray({fnd::Value(c1)}, {{"region) or (1", fnd::Value("x")}}, asked);
    // Without field values there is no condition to limit the delete, so it must not run at all;
    // otherwise it could empty the table.
    store->cacheItemsFromArray({fnd::Value(c1)}, {}, asked);
    EXPECT_EQ(rows(), "C1,C2,C3,C4");
    // The log is searched for the rejected field name, to show that the row count stayed the same
    // because the field was refused and not because the condition happened to match nothing.
    bool unknownLogged = false;
    for (const auto& line : log->lines())
        unknownLogged |= line.rfind("Cacheing; unknown field region) or (1 ", 0) == 0;
    EXPECT_TRUE(unknownLogged);
    // The field is known this time and the value is the odd part. Bound as one text it equals no
    // region, so all four rows stay.
    store->cacheItemsFromArray({fnd::Value(c1)}, {{"region", fnd::Value("EU' or '1'='1")}}, asked);
    EXPECT_EQ(rows(), "C1,C2,C3,C4");
    EXPECT_TRUE(store->cacheItemsFromArray({}, {{"region", fnd::Value("EU")}}, asked));
    // The conditions are joined with and: C3 is in EU and has server id S3, so it goes, while C1
    // is also in EU but has S1.
    store->cacheItemsFromArray({fnd::Value(c1)}, {{"region", fnd::Value("EU")}, {"h_id", fnd::Value("S3")}}, asked);
    EXPECT_EQ(rows(), "C1,C2,C4");
    // The logged statement shows placeholders in place of the values. It ends with the negated
    // condition from rowWrittenElsewhere, so rows which that condition matches are left out of the
    // delete.
    EXPECT_TRUE(
        log->contains("Cacheing; Removing Old Data: delete from north_sales_Customer where region == ? and "
                      "h_id == ? and not " +
                      tq::TQMDataManager::rowWrittenElsewhere("north_sales_Customer")));
}

}  // namespace
