// Lazily read results over a real store: the stub query and its sections,
// row reads and background batches, bound client ids, titles and the index bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsDynamic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/StoreTestSupport.h"

using resultstest::idOf;
using resultstest::titles;
using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMSearchResultsDynamic;

namespace {

// The table name north_sales_Customer used throughout is built from community, category and type,
// so a change to any of these must also be made in the core text, the insert statement and the
// expected queries. "region" is the one dimension field, and ordering by it goes through the
// dimension table.
const char* kSearchCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"},
  {"name":"city","dataType":"string"},
  {"name":"rank","dataType":"int"},
  {"name":"day","dataType":"date"},
  {"name":"region","dataType":"dimension","dimensionType":"Region"}]})";

// The alias t has to match the alias handed to create(), because bare sort and section names are
// qualified with it: "name" becomes t.name.
const char* kCore = "from north_sales_Customer t";

// Initialisers in the tests give four values, the last being the day, so a trailing {} means no
// date and the revision stays "r1". ContainsExactItem relies on that default.
struct Row {
    std::string clientId;
    fnd::Value name, city, day;
    std::string revision = "r1";
};

class SearchResultsDynamicTest : public resultstest::ResultsStoreFixture {
  protected:
    SearchResultsDynamicTest() : ResultsStoreFixture(kSearchCustomer) {}
    // Writes rows straight into the table in one writer transaction, without going through the
    // store's save calls. The client id is stored as the code as well, which the join test uses to
    // link customers. A fatal assertion returns only from the function it stands in, here the
    // lambda or this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test
    // too.
    void insert(const std::vector<Row>& rows) {
        bool ok = store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            for (const auto& r : rows) {
                ASSERT_TRUE(
                    db.executeUpdate("insert into north_sales_Customer (h_clientId, h_type, h_revisionId, "
                                     "code, name, city, day) "
                                     "values (?, 'Customer', ?, ?, ?, ?, ?)",
                                     {fnd::Value(r.clientId), fnd::Value(r.revision), fnd::Value(r.clientId),
                                      r.name, r.city, r.day}));
            }
        });
        ASSERT_TRUE(ok);
    }
    // Builds a result over kCore, turning segment names into schema fields. The query runs during
    // creation, so rows must be inserted before this is called: a result made earlier does not
    // pick them up.
    std::shared_ptr<TQMSearchResultsDynamic> results(std::vector<std::string> segments,
                                                     const std::string& order,
                                                     std::shared_ptr<tq::TQMQueryFilter> filter = nullptr) {
        std::vector<tq::TQMSchemaFieldPtr> fields;
        for (const auto& s : segments) {
            // The letter segment is a marker and not a column of the schema, so a field holding
            // just that name is made for it; other segments are looked up in the schema.
            fields.push_back(
                s == tq::results::kSpecialLetterSegment
                    ? tq::TQMSchemaField::initWithDict(fnd::Value(fnd::Dictionary{{"name", fnd::Value(s)}}))
                    : schema->schemaFieldForField(s));
        }
        return TQMSearchResultsDynamic::create(kCore, std::string("t"), false, fields, order, "Customer",
                                               false, store, std::string(), filter);
    }
    // Matches a part of a single log line, so the needle must not span two lines.
    bool logged(const std::string& needle) {
        for (const auto& line : log->lines()) {
            if (line.find(needle) != std::string::npos) return true;
        }
        return false;
    }
};

// 600 customers in three cities, names unique and interleaved across cities.
std::vector<Row> sixHundred() {
    // Ids and names run together, c0 with n0000 up to c599 with n0599. Oslo holds 0 to 211, Bergen
    // 212 to 399 and Rome 400 to 599, so the order of insertion differs from the order of the
    // sections, where Bergen comes first.
    std::vector<Row> rows;
    const char* cities[] = {"Rome", "Oslo", "Bergen"};
    for (int i = 0; i < 600; ++i) {
        char name[16];
        // Padding to four digits makes text order equal number order; without it "n10" would sort
        // before "n2" and the expected rows would shift.
        std::snprintf(name, sizeof name, "n%04d", i);
        // Oslo gets 212 rows, Bergen 188, Rome 200.
        const char* city = i < 212 ? cities[1] : (i < 400 ? cities[2] : cities[0]);
        rows.push_back(
            {"c" + std::to_string(i), fnd::Value(std::string(name)), fnd::Value(std::string(city)), {}});
    }
    return rows;
}

TEST_F(SearchResultsDynamicTest, SectionsFollowTheRunsOfRowsAndRowsReadTheRightItems) {
    ASSERT_NO_FATAL_FAILURE(insert(sixHundred()));
    auto r = results({"city"}, "name");
    // The two spaces before "order by" are expected: the query puts one space after the core, and
    // the order clause of a result with section fields begins with another. Without sections there
    // is a single space.
    EXPECT_EQ(r->stubQuery(),
              "select t.h_clientId as h_clientId, t.city as section0 from north_sales_Customer t  "
              "order by t.city, t.name limit 25000");
    EXPECT_EQ(titles(*r), (std::vector<std::string>{"Bergen (188)", "Oslo (212)", "Rome (200)"}));
    EXPECT_EQ(r->count(), 600);
    // The last row of each section is that city's greatest name.
    const std::map<std::int64_t, std::string> last{{0, "c399"}, {1, "c211"}, {2, "c599"}};
    for (const auto& [section, id] : last) {
        auto item =
            r->objectForRowAtIndexPath({static_cast<std::uint64_t>(section),
                                        static_cast<std::uint64_t>(r->numberOfRowsInSection(section) - 1)});
        EXPECT_EQ(idOf(item), id) << "section " << section;
    }
    auto first = r->objectForRowAtIndexPath({1, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->valueForKey("city").string(), "Oslo");
    EXPECT_EQ(first->valueForKey("name").string(), "n0000");
    // The way back from an item to its index path must undo the way from path to item, here across
    // a section border, as Oslo starts at raw row 188.
    EXPECT_EQ(r->indexForItem(*first), (fnd::IndexPath{1, 0}));
}

// Follows the cache through the ways a row gets read: the first batch at creation, a read on
// demand, and batches ahead of the reader in either direction. The steps build on each other,
// since each one depends on which rows earlier ones left in the cache.
TEST_F(SearchResultsDynamicTest, FirstBatchThenSyncFetchThenBatchesAhead) {
    ASSERT_NO_FATAL_FAILURE(insert(sixHundred()));
    auto r = results({"city"}, "name");
    // Rows 1 to 100 were read before the constructor returned.
    EXPECT_FALSE(r->isCachedRow(0));
    for (std::size_t k = 1; k <= 100; ++k) ASSERT_TRUE(r->isCachedRow(k)) << k;
    EXPECT_FALSE(r->isCachedRow(101));
    EXPECT_EQ(r->cachedItemCount(), 100u);

    // Row 0 is left out of the first batch, so asking for it has to read it on the spot; the log
    // line proves that this path was taken.
    ASSERT_TRUE(r->objectForRowAtIndexPath({0, 0}));
    EXPECT_TRUE(logged("sync fetch for index <IndexPath: {length = 2, path = 0 - 0}>"));

    // Raw row 200 is row 12 of the second section (Bergen has 188).
    auto item = r->objectForRowAtIndexPath({1, 12});
    ASSERT_TRUE(item);
    EXPECT_EQ(r->rawIndexForIndexPath({1, 12}), 200);
    // The batch of rows 200 to 299 runs in the background, so the cache can be checked only once
    // that work has ended.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    for (std::size_t k = 200; k <= 299; ++k) ASSERT_TRUE(r->isCachedRow(k)) << k;
    EXPECT_FALSE(r->isCachedRow(300));

    // From 200 to 201 only row 300 still needs reading: too few while row 301 exists.
    r->asyncItemRequestedForIndex(201, 200);
    EXPECT_FALSE(r->isCachedRow(300));
    // Back from 500 to 499: rows 499 down to 399 are considered (101 rows).
    r->asyncItemRequestedForIndex(499, 500);
    EXPECT_TRUE(r->isCachedRow(399));
    EXPECT_TRUE(r->isCachedRow(499));
    EXPECT_FALSE(r->isCachedRow(398));
    EXPECT_FALSE(r->isCachedRow(500));
}

// Client ids are free text and may hold quotes, brackets or comment marks. Pasted into the SQL,
// "a'b" would break the statement and the second id would select every row; bound as values, each
// matches just its own row. Both the single read and the batch read are checked.
TEST_F(SearchResultsDynamicTest, HostileClientIdsAreBoundOneAtATimeAndInABatch) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a'b", fnd::Value("Ann"), fnd::Value("Oslo"), {}},
                                    {"x') OR 1=1 --", fnd::Value("Bob"), fnd::Value("Oslo"), {}},
                                    {"plain", fnd::Value("Cid"), fnd::Value("Oslo"), {}}}));
    auto r = results({}, "name");
    ASSERT_EQ(r->count(), 3);
    auto hostileA = r->stubForRowAtIndexPath({0, 0});
    auto hostileX = r->stubForRowAtIndexPath({0, 1});
    ASSERT_EQ(hostileA->clientId(), "a'b");
    ASSERT_EQ(hostileX->clientId(), "x') OR 1=1 --");
    for (const auto& stub : {hostileA, hostileX}) {
        auto item = r->faultItem(*stub);
        ASSERT_TRUE(item) << stub->clientId();
        EXPECT_EQ(item->header()->clientId(), stub->clientId());
    }
    // The first batch and the two single reads have already filled the cache. It is emptied so
    // that the count of 2 below measures faultItems alone; a third row would mean that the batch
    // matched more than it was asked for.
    r->evictCachedItemsForTesting();
    r->faultItems({hostileA, hostileX});
    EXPECT_EQ(r->cachedItemCount(), 2u) << "only the asked rows";
    EXPECT_TRUE(r->isCachedRow(0));
    EXPECT_TRUE(r->isCachedRow(1));
    EXPECT_FALSE(r->isCachedRow(2));
    EXPECT_EQ(r->objectForRowAtIndexPath({0, 1})->valueForKey("name").string(), "Bob");
    EXPECT_FALSE(logged("SQLite error"));
}

TEST_F(SearchResultsDynamicTest, DateSectionsAreWholeDays) {
    const double tuesday9 = 1709629200.0;  // 2024-03-05 09:00 UTC
    // The three times are 09:00 and 17:30 on March 5 and 09:00 on March 6. Grouping by the raw
    // value would give three sections; grouping by day gives two, with 2 rows and 1 row.
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), {}, fnd::Value(fnd::Date(tuesday9))},
                                    {"b", fnd::Value("B"), {}, fnd::Value(fnd::Date(tuesday9 + 8.5 * 3600))},
                                    {"c", fnd::Value("C"), {}, fnd::Value(fnd::Date(tuesday9 + 86400))}}));
    auto r = results({"day"}, "day");
    EXPECT_EQ(titles(*r),
              (std::vector<std::string>{"Tuesday, March 5, 2024 (2)", "Wednesday, March 6, 2024 (1)"}));
}

// Rows without a city sort first, because SQLite orders null before text, and form a section whose
// title is empty apart from the count.
TEST_F(SearchResultsDynamicTest, IndexBarOverDynamicTitles) {
    ASSERT_NO_FATAL_FAILURE(insert({{"1", fnd::Value("x"), {}, {}},
                                    {"2", fnd::Value("y"), {}, {}},
                                    {"3", fnd::Value("z"), {}, {}},
                                    {"4", fnd::Value("x"), fnd::Value("apple"), {}},
                                    {"5", fnd::Value("y"), fnd::Value("apple"), {}},
                                    {"6", fnd::Value("x"), fnd::Value("kiwi"), {}}}));
    auto r = results({"city"}, "name");
    ASSERT_EQ(titles(*r), (std::vector<std::string>{" (3)", "apple (2)", "kiwi (1)"}));
    // "A" and "K" find the sections starting with that letter. "Z" has no section and falls to the
    // last one, 2, while "#" leads to the untitled section 0.
    const std::pair<const char*, std::int64_t> cases[] = {{"A", 1}, {"K", 2}, {"Z", 2}, {"#", 0}};
    for (const auto& [title, section] : cases)
        EXPECT_EQ(r->sectionForSectionIndexTitle(title, 0), section) << title;
}

// This is the test a change observer uses to decide whether a result is stale. A row not yet read
// counts as held exactly whatever the revision, since its later read fetches the current item; a
// row already read must match the revision.
TEST_F(SearchResultsDynamicTest, ContainsExactItem) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), {}, {}}, {"b", fnd::Value("B"), {}, {}}}));
    auto r = results({}, "name");
    ASSERT_FALSE(r->isCachedRow(0));
    ASSERT_TRUE(r->isCachedRow(1));
    // The probe carries just a client id and a revision, which shows that the answer rests on
    // these two and not on the field values.
    auto probe = [&](const std::string& clientId, const std::string& revision) {
        auto item = tq::TQMItem::initWithItemSchema(schema);
        item->header()->setClientId(clientId);
        item->header()->setRevisionId(revision);
        return item;
    };
    struct Case {
        const char* what;
        ItemPtr item;
        bool expected;
    };
    const Case cases[] = {
        {"row not yet read", probe("a", "r0"), true},
        {"read row, older revision", probe("b", "r0"), false},
        {"read row, same revision", probe("b", "r1"), true},
        {"not in the result", probe("zz", "r1"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(r->containsExactItem(*c.item), c.expected) << c.what;
}

// With no section fields there is one section without a title even for zero rows, so callers can
// ask for section 0 without checking first. A path past the end answers null, and an item that
// matches no row has no index path.
TEST_F(SearchResultsDynamicTest, WithoutSectionFieldsOneUntitledSectionEvenWhenEmpty) {
    auto empty = results({}, "name");
    EXPECT_EQ(empty->numberOfSections(), 1);
    EXPECT_EQ(empty->numberOfRowsInSection(0), 0);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_FALSE(empty->titleForHeaderInSection(0));
    EXPECT_EQ(empty->objectForRowAtIndexPath({0, 0}), nullptr);

    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), {}, {}}, {"b", fnd::Value("B"), {}, {}}}));
    auto r = results({}, "name");
    EXPECT_EQ(r->numberOfRowsInSection(0), r->count());
    EXPECT_EQ(r->stubQuery(),
              "select t.h_clientId as h_clientId from north_sales_Customer t order by t.name limit 25000");
    EXPECT_FALSE(r->indexForItem(*tq::TQMItem::initWithItemSchema(schema)));
}

// Letter sections need a sort field: without one (none given, or one
// refused) the rows still show, in one section.
TEST_F(SearchResultsDynamicTest, LetterSectionsWithoutASortFieldShowEveryRowInOneSection) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), {}, {}}, {"b", fnd::Value("B"), {}, {}}}));
    // The first order gives no sort field and the second is refused as a whole, as it is no list
    // of column names. Both must end in an empty section clause, and the refused text must not
    // reach the query: both rows are still there afterwards.
    for (const char* order : {"", "name; DELETE FROM north_sales_Customer"}) {
        SCOPED_TRACE(order);
        auto r = results({tq::results::kSpecialLetterSegment}, order);
        EXPECT_EQ(r->buildSectionClause(), "");
        EXPECT_EQ(r->count(), 2);
        EXPECT_EQ(r->numberOfSections(), 1);
        EXPECT_EQ(r->numberOfRowsInSection(0), 2);
    }
}

// Over a core that joins a second table, a sort term names the column of the
// table it means: a bare name the alias's, "c.name" the joined table's.
TEST_F(SearchResultsDynamicTest, SortTermsOverAJoinOrderByTheTableTheyName) {
    // Each customer's city is the code of the other: "c" is the other row.
    ASSERT_NO_FATAL_FAILURE(
        insert({{"a", fnd::Value("B"), fnd::Value("b"), {}}, {"b", fnd::Value("A"), fnd::Value("a"), {}}}));
    // Row a has the name B and is joined to b, whose name is A; row b is the reverse. So t.name
    // and c.name give opposite orders, and a term applied to the wrong table is caught. For "name"
    // the order by t.name is b, a; for "c.name" it is a, b.
    const struct {
        const char* order;
        std::vector<std::string> ids;
    } cases[] = {
        {"name", {"b", "a"}},
        {"c.name", {"a", "b"}},
        {"t.name DESC", {"a", "b"}},
        {"city, c.name DESC", {"b", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        auto r = TQMSearchResultsDynamic::create(std::string(kCore) + " join north_sales_Customer c on c.code = t.city",
                                                 std::optional<std::string>("t"), false,
                                                 std::vector<tq::TQMSchemaFieldPtr>{}, std::string(c.order),
                                                 "Customer", false, store, std::string(), nullptr);
        ASSERT_EQ(r->count(), 2) << r->stubQuery();
        EXPECT_EQ((std::vector<std::string>{idOf(r->objectForRowAtIndexPath({0, 0})),
                                            idOf(r->objectForRowAtIndexPath({0, 1}))}),
                  c.ids);
    }
}

// A stub query that fails, at once or after some rows, answers no list: its
// failure reaches the delegate (one set late too) and the set is never
// complete, so no reader takes an empty or partial list for the answer.
TEST_F(SearchResultsDynamicTest, AFailedStubQueryIsReportedAndShowsNoRows) {
    // "1" reads as JSON, "B" does not: json() fails on the second row.
    ASSERT_NO_FATAL_FAILURE(
        insert({{"a", fnd::Value("1"), fnd::Value("b"), {}}, {"b", fnd::Value("B"), fnd::Value("a"), {}}}));
    // "x.name" has the form of a column name, so it is not refused, but no table has the alias x
    // and the statement cannot run. The json() cores do run and fail on reaching the row named
    // "B", after "1" has passed.
    const struct {
        const char* core;
        const char* order;
        std::vector<std::string> segments;
    } cases[] = {
        {kCore, "x.name", {}},
        {kCore, "x.name", {tq::results::kSpecialLetterSegment}},
        {"from north_sales_Customer t where json(t.name) is not null", "", {}},
        {"from north_sales_Customer t where json(t.name) is not null", "", {"city"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.core) + " / " + c.order);
        std::vector<tq::TQMSchemaFieldPtr> fields;
        for (const auto& s : c.segments)
            fields.push_back(
                s == tq::results::kSpecialLetterSegment
                    ? tq::TQMSchemaField::initWithDict(fnd::Value(fnd::Dictionary{{"name", fnd::Value(s)}}))
                    : schema->schemaFieldForField(s));
        auto r = TQMSearchResultsDynamic::create(std::string(c.core), std::optional<std::string>("t"), false, fields,
                                                 std::string(c.order), "Customer", false, store, std::string(),
                                                 nullptr);
        // Zero is expected even where row a could be read before the failure, as a partial list
        // would look like a full one. The last page flag stays false so that callers can tell this
        // from a result that is truly empty.
        EXPECT_EQ(r->count(), 0) << r->stubQuery();
        EXPECT_FALSE(r->didReceiveLastPage());
        // The failure happened during creation, before there was a delegate. It has to be kept and
        // handed over when one is set, exactly once.
        auto heard = std::make_shared<resultstest::FetchRecorder>();
        r->setDelegate(heard);
        EXPECT_EQ(heard->errorCount(), 1u);
    }
    // A statement that runs stays complete and reports nothing.
    auto fine = results({}, "name");
    auto heard = std::make_shared<resultstest::FetchRecorder>();
    fine->setDelegate(heard);
    EXPECT_EQ(fine->count(), 2);
    EXPECT_TRUE(fine->didReceiveLastPage());
    EXPECT_EQ(heard->errorCount(), 0u);
}

// Rows read after the stub query (one on demand, a batch, every row) and a
// field's values: a read that fails, cut at the read time limit or a
// statement that cannot run, is reported to the delegate; its rows read as
// none without passing for rows that left the store, and no partial list or
// empty list of values stands for the answer.
TEST_F(SearchResultsDynamicTest, AFailedLaterReadIsReportedNotShownAsMissingRowsOrNoValues) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), fnd::Value("Oslo"), {}},
                                    {"b", fnd::Value("B"), fnd::Value("Rome"), {}},
                                    {"c", fnd::Value("C"), fnd::Value("Oslo"), {}}}));
    // Thousands of steps in every statement over this core: the time limit cuts it.
    const std::string slowCore =
        "from north_sales_Customer t where (select count(*) from (with recursive r(n) as (select 1 "
        "union all select n + 1 from r limit 20000) select n from r)) > 0";
    // A cause must spare the stub query, or there would be no rows to read later. The time limit
    // is therefore set only after creation, and the bad condition sits in itemWhere, which the
    // stub query does not run.
    struct Cause {
        const char* why;
        std::string core;
        std::string itemWhere;  // only the item reads run it
        std::optional<double> limit;
    };
    const Cause causes[] = {
        {"cut at the read time limit", slowCore, "", 1e-6},
        {"a statement that cannot run", kCore, "noSuchField = 1", std::nullopt},
    };
    using Dynamic = std::shared_ptr<TQMSearchResultsDynamic>;
    // The function answers true when the read failed and said so: no item, false, an empty list or
    // no value, depending on the read.
    struct Path {
        const char* read;
        std::function<bool(const Dynamic&)> failedHonestly;
    };
    // Row 0 is used because the first batch skips it, so a real read must take place. A null item
    // alone could also mean a deleted row, which is why missingRowLeftTheStore has to answer false
    // as well.
    const Path paths[] = {
        {"a row on demand",
         [](const Dynamic& r) {
             return r->objectForRowAtIndexPath({0, 0}) == nullptr && !r->missingRowLeftTheStore({0, 0});
         }},
        {"a batch",
         [](const Dynamic& r) {
             return !r->faultItems({r->stubForRowAtIndexPath({0, 0})});
         }},
        {"every row", [](const Dynamic& r) { return r->items().empty(); }},
        {"a field's values", [](const Dynamic& r) { return !r->distinctValuesForField("city"); }},
    };
    for (const auto& cause : causes) {
        for (const auto& path : paths) {
            // The values read no item: only a cut reaches them.
            const bool fails = cause.limit || std::string(path.read) != "a field's values";
            SCOPED_TRACE(std::string(cause.why) + ", " + path.read);
            auto r = TQMSearchResultsDynamic::create(
                cause.core, std::optional<std::string>("t"), true, std::vector<tq::TQMSchemaFieldPtr>{},
                std::string("name"), "Customer", false, store, cause.itemWhere, nullptr);
            ASSERT_EQ(r->count(), 3) << r->stubQuery();
            // Background reads from creation must end before the count is taken, and before the
            // limit is set. With the bad item condition they may fail too, and their errors reach
            // the delegate when it is set; "before" keeps those out of the comparison.
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            auto heard = std::make_shared<resultstest::FetchRecorder>();
            r->setDelegate(heard);
            const std::size_t before = heard->errorCount();
            std::optional<storetest::ScopedReadTimeLimit> limit;
            if (cause.limit) limit.emplace(*cause.limit);
            EXPECT_EQ(path.failedHonestly(r), fails);
            // A failed read of a field's values is told by its missing return value alone, so the
            // delegate's count must not rise for it. The item reads have to raise it.
            EXPECT_EQ(heard->errorCount() > before, fails && std::string(path.read) != "a field's values");
        }
    }
    // Under the usual limit the same reads answer every row and value.
    auto r = TQMSearchResultsDynamic::create(slowCore, std::optional<std::string>("t"), true,
                                             std::vector<tq::TQMSchemaFieldPtr>{}, std::string("name"),
                                             "Customer", false, store, std::string(), nullptr);
    EXPECT_EQ(r->items().size(), 3u);
    EXPECT_EQ(r->distinctValuesForField("city"), (fnd::Array{fnd::Value("Oslo"), fnd::Value("Rome")}));
}

// The order of items() is not the order on screen. The first batch cached rows 1 to 100, so these
// come first, at places 0 to 99; the uncached rows follow in row order, with row 0 at place 100
// and row 101 at place 101.
TEST_F(SearchResultsDynamicTest, AllItemsAnswersCachedRowsFirst) {
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%03d", i);
        rows.push_back({"c" + std::to_string(i), fnd::Value(std::string(name)), {}, {}});
    }
    ASSERT_NO_FATAL_FAILURE(insert(rows));
    auto r = results({}, "name");
    Items all = r->items();
    ASSERT_EQ(all.size(), 300u);
    EXPECT_EQ(idOf(all[0]), "c1");
    EXPECT_EQ(idOf(all[99]), "c100");
    EXPECT_EQ(idOf(all[100]), "c0");
    EXPECT_EQ(idOf(all[101]), "c101");
    EXPECT_EQ(idOf(all[299]), "c299");
}

TEST_F(SearchResultsDynamicTest, ClausesFromTheArguments) {
    auto filter = tq::TQMQueryFilter::queryFilter();
    filter->addClauseWithFilters({tq::TQMFilter::filterWithField("city", fnd::Value("Oslo"), 8)});
    struct Case {
        std::vector<std::string> segments;
        std::string order;
        std::string section;
        std::string orderBy;
    };
    // A dimension field is ordered by its sortOrder in the dimension table and not by its path.
    // Letter sections take the first letter of the sort column when there is one sort term, but
    // the whole column when a second term follows. One refused term drops the entire order, as
    // "name, (select 1)" shows.
    const Case cases[] = {
        {{}, "", "", ""},
        {{}, "name", "", "order by t.name"},
        {{"city", "rank"},
         "name DESC",
         "t.city as section0, t.rank as section1",
         " order by t.city, t.rank, t.name DESC"},
        {{"region"},
         "name",
         "t.region as section0",
         " order by (select d.sortOrder from north_dimension_Dimension d where d.path = t.region), t.name"},
        {{tq::results::kSpecialLetterSegment}, "name", "substr(t.name, 1, 1) as section0", "order by t.name"},
        {{tq::results::kSpecialLetterSegment},
         "name desc",
         "substr(t.name, 1, 1) as section0",
         "order by t.name desc"},
        {{tq::results::kSpecialLetterSegment},
         "name DESC, city",
         "t.name as section0",
         "order by t.name DESC, t.city"},
        {{tq::results::kSpecialLetterSegment}, "c.name", "substr(c.name, 1, 1) as section0", "order by c.name"},
        // Sort terms that are no column names are refused: no order at all.
        {{}, "name; DELETE FROM north_sales_Customer", "", ""},
        {{}, "name, (select 1)", "", ""},
        {{}, "name DESC --", "", ""},
    };
    for (const auto& c : cases) {
        // These results have neither a filter nor a WHERE in the core, so the next condition to be
        // joined must open with WHERE.
        auto r = results(c.segments, c.order);
        EXPECT_EQ(r->buildSectionClause(), c.section) << c.order;
        EXPECT_EQ(r->buildOrderByClause(), c.orderBy) << c.order;
        EXPECT_EQ(r->whereWord(), "WHERE");
    }
    EXPECT_EQ(results({}, "")->stubQuery(),
              "select t.h_clientId as h_clientId from north_sales_Customer t  limit 25000");
    EXPECT_EQ(TQMSearchResultsDynamic::extractColumnNameWithoutSortFlag("t.name asc"), "t.name");

    ASSERT_TRUE(filter && !filter->isEmpty());
    ASSERT_NO_FATAL_FAILURE(insert(
        {{"a", fnd::Value("A"), fnd::Value("Oslo"), {}}, {"b", fnd::Value("B"), fnd::Value("Rome"), {}}}));
    // With a filter the core already ends in a condition, so whereWord changes to AND; a second
    // WHERE would make the statement fail. The rfind call with position 0 checks that the text
    // starts with the core.
    auto filtered = results({}, "name", filter);
    EXPECT_EQ(filtered->whereWord(), "AND");
    EXPECT_EQ(filtered->selectCore().rfind(std::string(kCore) + " WHERE ", 0), 0u) << filtered->selectCore();
    EXPECT_EQ(filtered->count(), 1);
    EXPECT_EQ(idOf(filtered->objectForRowAtIndexPath({0, 0})), "a");
}

// A synced core's own WHERE, declared or not: the rows it selects are read
// (not a second WHERE that fails every read), and a condition joined after
// it (the filter's, a row's read) narrows all of it, not its last OR term.
TEST_F(SearchResultsDynamicTest, TheCoresOwnWhereIsReadFromTheCoreAndNarrowedWhole) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), fnd::Value("Oslo"), {}},
                                    {"b", fnd::Value("B"), fnd::Value("Rome"), {}},
                                    {"c", fnd::Value("C"), fnd::Value("Bergen"), {}}}));
    auto rome = tq::TQMQueryFilter::queryFilter();
    rome->addClauseWithFilters({tq::TQMFilter::filterWithField("city", fnd::Value("Rome"), 8)});
    // AND binds tighter than OR. Joined without brackets, the Rome filter would give "Oslo or
    // (Rome and Rome)" and let row a through; with the whole condition bracketed only b is left.
    const std::string either = std::string(kCore) + " where t.city = 'Oslo' or t.city = 'Rome'";
    struct Case {
        std::string core;
        bool declared;
        std::shared_ptr<tq::TQMQueryFilter> filter;
        std::vector<std::string> ids;
    };
    // In the last case the core ends in a line comment. A filter joined on the same line would
    // become part of that comment and all three rows would show; the expected b proves that it
    // still takes effect.
    const Case cases[] = {
        {std::string(kCore) + " where t.city = 'Oslo'", false, nullptr, {"a"}},
        {either, false, nullptr, {"a", "b"}},
        {either, true, rome, {"b"}},
        {either, false, rome, {"b"}},
        // "where" in a quoted text, a comment or a table in parentheses is not the core's.
        {"from (select * from north_sales_Customer where city <> 'Bergen') t /* where */", true, nullptr,
         {"a", "b"}},
        {std::string(kCore) + " where t.city <> 'x where y' -- or t.city = 'Bergen'", false, rome, {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.core + (c.declared ? " (declared)" : "") + (c.filter ? " + filter" : ""));
        // The filter is copied because several cases use the same one, and no result should work
        // on an object shared with another.
        auto r = TQMSearchResultsDynamic::create(c.core, std::string("t"), c.declared,
                                                 std::vector<tq::TQMSchemaFieldPtr>{}, "name", "Customer", false,
                                                 store, std::string(), c.filter ? c.filter->copy() : nullptr);
        auto heard = std::make_shared<resultstest::FetchRecorder>();
        r->setDelegate(heard);
        EXPECT_EQ(r->count(), static_cast<std::int64_t>(c.ids.size()));
        // Every row by itself, then all of them in one read (cached first).
        std::vector<std::string> ids;
        for (std::uint64_t row = 0; row < c.ids.size(); ++row) ids.push_back(idOf(r->objectForRowAtIndexPath({0, row})));
        EXPECT_EQ(ids, c.ids);
        ids.clear();
        for (const auto& item : r->items()) ids.push_back(idOf(item));
        // items() puts cached rows first, so its order depends on what was read before; sorting
        // leaves just the question of which rows came back.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(heard->errorCount(), 0u);
    }
}

// The calls that would change a result in memory log a message and leave it as it was, while their
// return values differ: updateResultsWithItems answers true, itemsInSection has no value and
// initWithResults gives null. The count of 1 afterwards shows that the removal and the merges had
// no effect.
TEST_F(SearchResultsDynamicTest, UnsupportedOperationsLogAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(insert({{"a", fnd::Value("A"), fnd::Value("Oslo"), {}}}));
    auto r = results({"city"}, "name");
    // Same sections but another sort order, which is what makes mergeWith refuse it.
    auto other = results({"city"}, "city");
    auto item = r->objectForRowAtIndexPath({0, 0});
    EXPECT_TRUE(r->updateResultsWithItems({item}));
    EXPECT_FALSE(r->itemsInSection(0));
    r->removeObjectAtIndexPath({0, 0});
    r->mergeResults({item}, nullptr, store);
    r->mergeResultSegmentedByType({item});
    r->mergeWith(*other, store);
    EXPECT_FALSE(TQMSearchResultsDynamic::initWithResults({item}, nullptr, store));
    EXPECT_EQ(r->count(), 1);
    // The extra field names are reported in the log as unsupported, yet the item is still found.
    EXPECT_EQ(r->indexForItem(*item, "name", "city"), (fnd::IndexPath{0, 0}));
    EXPECT_TRUE(log->contains("unsupported operation"));
    EXPECT_TRUE(log->contains("For static search results use TQMSearchResultsStatic"));
    EXPECT_TRUE(log->contains(
        "can only merge with another dynamic search results with same segmentation and ordering"));
    EXPECT_TRUE(log->contains("only supported for standard item equality"));
    EXPECT_TRUE(r->sectionKeys().empty());
    auto values = r->distinctValuesForField("city");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].string(), "Oslo");
}

}  // namespace

namespace {

// The item condition applies when items are read and not when rows are listed, so a row can be
// counted and still have no item. The condition names city without the alias t, as these reads go
// to the table itself and not through the core.
TEST_F(SearchResultsDynamicTest, ItemWhereReadsItemsStraightFromTheTable) {
    ASSERT_NO_FATAL_FAILURE(insert(
        {{"a", fnd::Value("A"), fnd::Value("Oslo"), {}}, {"b'q", fnd::Value("B"), fnd::Value("Rome"), {}}}));
    auto r =
        TQMSearchResultsDynamic::create(kCore, std::string("t"), false, std::vector<tq::TQMSchemaFieldPtr>{},
                                        "name", "Customer", true, store, "city <> 'Rome'");
    ASSERT_EQ(r->count(), 2);
    // Row 1 ("b'q", in Rome) fails the item condition, so its first batch read nothing.
    EXPECT_FALSE(r->isCachedRow(1));
    EXPECT_EQ(idOf(r->objectForRowAtIndexPath({0, 0})), "a");
    EXPECT_EQ(r->objectForRowAtIndexPath({0, 1}), nullptr) << "a row whose item cannot be read answers nil";
    EXPECT_FALSE(logged("SQLite error"));
}

}  // namespace
