// Keyset-paged results over a real local store: sections and a full walk as a
// list reads it equal hand-written SQL in both directions, across the NULL
// section, a section starting with a quote and hundreds of equal names;
// jumps start at a section's first row and scrolling up crosses sections; a
// list already waiting in a page when it comes has the page after it asked for;
// a one-section result ends at its last page however late a fetch past it starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <set>

#include "foundation/DispatchQueue.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "support/CallbackRecorder.h"

using resultstest::idOf;
using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMSearchResultsSQLitePaginated;

namespace {

const char* kPagedCustomer = R"({"type":"Customer","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"},
  {"name":"rank","dataType":"int"}]})";

const char* kPagedCore = "from north_sales_Customer t";

class PagedLocalTest : public resultstest::ResultsStoreFixture {
  protected:
    PagedLocalTest() : ResultsStoreFixture(kPagedCustomer) {}

    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        // About 1,200 customers: names over many letters (one letter case),
        // NULL names, names starting with a quote, and 600 sharing one name.
        std::vector<std::pair<std::string, fnd::Value>> rows;
        int n = 0;
        auto add = [&](fnd::Value name) {
            char id[16];
            std::snprintf(id, sizeof id, "c%05d", (n * 7919) % 100000);  // ids not in name order
            ++n;
            rows.emplace_back(id, std::move(name));
        };
        const std::string letters = "ABCDEFGHJKLMNPRSTW";
        for (int i = 0; i < 560; ++i)
            add(fnd::Value(std::string(1, letters[static_cast<std::size_t>(i) % letters.size()]) + "name" +
                           std::to_string(i % 97)));
        for (int i = 0; i < 600; ++i) add(fnd::Value("Miller"));
        for (int i = 0; i < 12; ++i) add(fnd::Value());
        for (int i = 0; i < 5; ++i) add(fnd::Value("'Tis " + std::to_string(i)));
        bool ok = store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            for (const auto& [id, name] : rows)
                ASSERT_TRUE(db.executeUpdate("insert into north_sales_Customer (h_clientId, h_type, h_revisionId, "
                                             "code, name) values (?, 'Customer', 'r1', ?, ?)",
                                             {fnd::Value(id), fnd::Value(id), name}));
        });
        ASSERT_TRUE(ok);
        total = static_cast<int>(rows.size());
    }

    std::vector<std::string> sqlIds(const std::string& sql) {
        std::vector<std::string> out;
        store->executeQuery(sql, [&](const fnd::Value& row) {
            if (row.isDictionary()) out.push_back(row["h_clientId"].stringValue());
        });
        return out;
    }

    TQMSearchResultsSQLitePaginated::Ptr paged(bool ascending, std::shared_ptr<tq::TQMQueryFilter> filter = nullptr) {
        auto r = TQMSearchResultsSQLitePaginated::create(kPagedCore, std::string("t"), false, std::string("name"),
                                                         ascending, "Customer", filter, false);
        EXPECT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }));
        EXPECT_TRUE(fnd::testing::waitUntilIdle());
        return r;
    }

    // Reads one row as a list does: a nil row is read again once the fetches
    // it started have run.
    ItemPtr readRow(tq::results::TQMSearchResultsPaginated& r, std::uint64_t section, std::uint64_t row) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (auto item = r.objectForRowAtIndexPath(fnd::IndexPath{section, row})) return item;
            EXPECT_TRUE(fnd::testing::waitUntilIdle());
        }
        return nullptr;
    }

    std::vector<std::string> walk(tq::results::TQMSearchResultsPaginated& r) {
        std::vector<std::string> out;
        for (std::int64_t s = 0; s < r.numberOfSections(); ++s)
            for (std::int64_t i = 0; i < r.numberOfRowsInSection(s); ++i)
                out.push_back(idOf(readRow(r, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i))));
        return out;
    }

    // The ids of every row the result's collector hands over; none when it failed.
    std::optional<std::vector<std::string>> collectedIds(tq::results::TQMSearchResultsPaginated& r) {
        auto done = std::make_shared<tqtest::CallbackRecorder<std::optional<Items>>>();
        r.collectItems([done](const std::optional<Items>& items) { done->record(items); });
        EXPECT_TRUE(done->waitForCalls());
        EXPECT_TRUE(fnd::testing::waitUntilIdle());
        const auto collected = done->last().value_or(std::nullopt);
        if (!collected) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& i : *collected) out.push_back(idOf(i));
        return out;
    }

    // Page names of the page queries sent, in order.
    std::vector<std::string> requestedPages() {
        std::vector<std::string> out;
        const std::string marker = "requesting data for page ";
        const auto lines = log->lines();
        for (std::size_t k = logMark; k < lines.size(); ++k) {
            const std::string& line = lines[k];
            auto at = line.find(marker);
            if (at == std::string::npos) continue;
            auto from = at + marker.size();
            out.push_back(line.substr(from, line.find(' ', from) - from));
        }
        return out;
    }

    bool logContains(const std::string& part) {
        for (const auto& line : log->lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
    std::size_t logMark = 0;  // lines before it are not read by requestedPages()

    int total = 0;
};

struct WalkCase {
    bool ascending;
    const char* order;
    const char* groupOrder;
};
const WalkCase kPagedWalkCases[] = {
    {true, "order by name, h_clientId", "ASC"},
    {false, "order by name is null, name desc, h_clientId desc", "DESC"},
};

TEST_F(PagedLocalTest, SectionsAndAFullWalkEqualHandWrittenSqlInBothDirections) {
    for (const auto& c : kPagedWalkCases) {
        SCOPED_TRACE(c.ascending ? "ascending" : "descending");
        logMark = log->lines().size();
        auto r = paged(c.ascending);

        // Sections and counts: one per upper-cased initial, NULL included.
        std::vector<std::pair<std::string, int>> expected;
        store->executeQuery(std::string("select count(*) as n, upper(substr(name, 1,1)) as s from "
                                        "north_sales_Customer group by 2 order by 2 ") + c.groupOrder,
                            [&](const fnd::Value& row) {
                                if (row.isDictionary())
                                    expected.emplace_back(row["s"].isNilOrNull() ? "[]" : row["s"].stringValue(),
                                                          static_cast<int>(row["n"].integerValue()));
                            });
        ASSERT_EQ(r->numberOfSections(), static_cast<std::int64_t>(expected.size()));
        auto indexTitles = r->sectionIndexTitles().value_or(std::vector<std::string>{});
        for (std::size_t s = 0; s < expected.size(); ++s) {
            EXPECT_EQ(indexTitles[s], expected[s].first);
            EXPECT_EQ(r->numberOfRowsInSection(static_cast<std::int64_t>(s)), expected[s].second);
        }
        EXPECT_EQ(r->count(), total);
        EXPECT_NE(std::find(indexTitles.begin(), indexTitles.end(), "'"), indexTitles.end());

        // Rows arrive, and the result says so, on the local results' page queue.
        auto elsewhere = std::make_shared<std::atomic<int>>(0);
        auto told = std::make_shared<std::atomic<int>>(0);
        r->setSearchResultsDidAddNewRows([elsewhere, told](tq::results::TQMSearchResults&) {
            ++*told;
            if (!tq::results::TQMSearchResultsSQLitePaginated::pageQueue()->isCurrent()) ++*elsewhere;
        });
        EXPECT_EQ(walk(*r), sqlIds(std::string("select h_clientId from north_sales_Customer ") + c.order));
        r->setSearchResultsDidAddNewRows(nullptr);
        EXPECT_GT(told->load(), 0);
        EXPECT_EQ(elsewhere->load(), 0);
        EXPECT_TRUE(r->didReceiveLastPage());
        auto pages = requestedPages();
        std::set<std::string> unique(pages.begin(), pages.end());
        EXPECT_EQ(unique.size(), pages.size()) << "a page was queried twice";
    }
}

TEST_F(PagedLocalTest, JumpStartsAtTheSectionsFirstRowAndScrollingUpCrossesIntoTheSectionBefore) {
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        auto r = paged(ascending);
        const std::string order = ascending ? "order by name, h_clientId"
                                            : "order by name is null, name desc, h_clientId desc";
        const auto all = sqlIds("select h_clientId from north_sales_Customer " + order);
        const auto sections = r->sections();
        // A late section behind the 600 equal names (ascending) or before them.
        const int target = static_cast<int>(sections.size()) - 3;
        const int before = target - 1;
        const int start = sections[static_cast<std::size_t>(target)]->startAbsoluteRow;
        const int rowsBefore = sections[static_cast<std::size_t>(before)]->numRowsInSection;

        // Two reads near the top, then the jump.
        readRow(*r, 0, 0);
        readRow(*r, 0, 1);
        EXPECT_EQ(idOf(readRow(*r, static_cast<std::uint64_t>(target), 0)), all[static_cast<std::size_t>(start)]);
        EXPECT_EQ(idOf(readRow(*r, static_cast<std::uint64_t>(target), 1)), all[static_cast<std::size_t>(start + 1)]);
        // Scrolling up across the boundary, row by row.
        readRow(*r, static_cast<std::uint64_t>(target), 0);
        for (int k = 1; k <= std::min(rowsBefore, 30); ++k) {
            EXPECT_EQ(idOf(readRow(*r, static_cast<std::uint64_t>(before), static_cast<std::uint64_t>(rowsBefore - k))),
                      all[static_cast<std::size_t>(start - k)])
                << "row " << k << " above the section";
        }
    }
}

TEST_F(PagedLocalTest, AListWaitingInAPageWhenItComesHasThePageAfterItAskedForAtOnce) {
    // The 600 Millers: pages 0-0, 0-1 and 0-2 of one section.
    const auto millers = [] {
        return tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("name", fnd::Value("Miller"), 8));
    };
    struct Case {
        const char* what;
        std::uint64_t lastRowRead;  // rows 0.. read while page 0-1's query waits
        bool pageAfterAsked;
    };
    const Case cases[] = {
        {"the list stepped into page 0-1 and waits there", 250, true},
        {"the list asked for page 0-1 but reads in page 0-0", 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = paged(true, millers());
        ASSERT_EQ(r->count(), 600);
        logMark = log->lines().size();
        // Page 0-1's query waits behind a block on the page queue while the list reads.
        std::promise<void> release;
        tq::results::TQMSearchResultsSQLitePaginated::pageQueue()->async(
            [gate = release.get_future().share()] { gate.wait(); });
        for (std::uint64_t row = 0; row <= c.lastRowRead; ++row) r->objectForRowAtIndexPath(fnd::IndexPath{0, row});
        release.set_value();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        const auto pages = requestedPages();
        EXPECT_NE(std::find(pages.begin(), pages.end(), "0-1"), pages.end());
        EXPECT_EQ(std::find(pages.begin(), pages.end(), "0-2") != pages.end(), c.pageAfterAsked);
        // Its rows are there without another read, and they are the right ones.
        if (c.pageAfterAsked) {
            EXPECT_EQ(idOf(r->objectForRowAtIndexPath(fnd::IndexPath{0, 599})),
                      sqlIds("select h_clientId from north_sales_Customer where name = 'Miller' order by h_clientId")
                          .back());
        }
    }
}

// A block that holds a serial queue until opened (at the latest when it goes,
// so a failed check does not leave the queue held).
class QueueGate {
  public:
    explicit QueueGate(fnd::DispatchQueue& queue) {
        queue.async([gate = promise_.get_future().share(), reached = reached_] {
            reached->store(true);
            gate.wait();
        });
    }
    ~QueueGate() { open(); }
    QueueGate(const QueueGate&) = delete;
    QueueGate& operator=(const QueueGate&) = delete;
    // Whether the queue has come to the block: everything before it has run.
    bool reached() const { return reached_->load(); }
    void open() {
        if (opened_) return;
        opened_ = true;
        promise_.set_value();
    }

  private:
    std::promise<void> promise_;
    std::shared_ptr<std::atomic<bool>> reached_ = std::make_shared<std::atomic<bool>>(false);
    bool opened_ = false;
};

TEST_F(PagedLocalTest, AOneSectionFetchStartingAfterTheLastPageArrivedSendsNothingAndTheCountStaysExact) {
    const auto millers = [] {
        return tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("name", fnd::Value("Miller"), 8));
    };
    struct Case {
        const char* what;
        int pageSize;
    };
    const Case cases[] = {
        {"a short last page: 600 rows in pages of 250", 250},
        {"an empty last page: 600 rows in pages of 300", 300},
    };
    const auto& queue = TQMSearchResultsSQLitePaginated::pageQueue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = TQMSearchResultsSQLitePaginated::create(kPagedCore, std::string("t"), false, std::string("name"),
                                                         true, "Customer", millers(), false, c.pageSize, false,
                                                         std::nullopt, false);
        const auto readRows = [&](int from, int to) {
            for (int row = from; row < to; ++row)
                r->objectForRowAtIndexPath(fnd::IndexPath{0, static_cast<std::uint64_t>(row)});
        };
        const int size = c.pageSize;
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        readRows(0, size);
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        ASSERT_TRUE(r->pageNamed("0-1") && r->pageNamed("0-1")->responded());
        ASSERT_EQ(r->pageNamed("0-2"), nullptr);
        logMark = log->lines().size();

        // The list reads on into page 0-2 while its query waits behind the
        // second block: that read queues the fetch of the page after it
        // behind the query, so the fetch starts once the last page is in.
        QueueGate fetchGate(*queue);
        readRows(size, 2 * size);
        QueueGate queryGate(*queue);
        fetchGate.open();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return queryGate.reached(); }));
        ASSERT_TRUE(r->pageNamed("0-2") && r->pageNamed("0-2")->requested());
        readRows(2 * size, 2 * size + 1);
        queryGate.open();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());

        ASSERT_TRUE(r->didReceiveLastPage());
        EXPECT_EQ(requestedPages(), std::vector<std::string>{"0-2"});
        EXPECT_EQ(r->pageNamed("0-3"), nullptr);
        EXPECT_EQ(r->count(), 600);
        EXPECT_EQ(idOf(r->objectForRowAtIndexPath(fnd::IndexPath{0, 599})),
                  sqlIds("select h_clientId from north_sales_Customer where name = 'Miller' order by h_clientId")
                      .back());
    }
}

TEST_F(PagedLocalTest, CollectorGetsEveryRowAndTheCallersFilterStaysLocal) {
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("name", fnd::Value("Miller"), 9));
    const std::string before = filter->copy()->toSql(schema);
    auto r = paged(true, filter);
    EXPECT_EQ(filter->toSql(schema), before);
    EXPECT_NE(r->selectCore().find("WHERE"), std::string::npos);

    EXPECT_EQ(collectedIds(*r), sqlIds("select h_clientId from north_sales_Customer where name <> 'Miller' or "
                                       "name is null order by name, h_clientId"));
}

// A synced core's own WHERE, declared or not: every page reads the rows it
// selects (not a second WHERE that fails them), and the filter's and each
// page's condition narrow all of it, not its last OR term.
TEST_F(PagedLocalTest, TheCoresOwnWhereIsReadFromTheCoreAndEveryPageNarrowsAllOfIt) {
    const std::string core = std::string(kPagedCore) + " where t.name = 'Miller' or t.name like 'A%'";
    const std::string own = "(name = 'Miller' or name like 'A%')";
    const auto notMiller = [] {
        return tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("name", fnd::Value("Miller"), 9));
    };
    struct Case {
        bool declared;
        std::shared_ptr<tq::TQMQueryFilter> filter;
        std::string where;
    };
    const Case cases[] = {
        {false, nullptr, own},
        {true, nullptr, own},
        {true, notMiller(), own + " and (name <> 'Miller' or name is null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where + (c.declared ? " (declared)" : ""));
        auto r = TQMSearchResultsSQLitePaginated::create(core, std::string("t"), c.declared, std::string("name"), true,
                                                         "Customer", c.filter, false, 0, false, std::nullopt, false);
        EXPECT_EQ(collectedIds(*r),
                  sqlIds("select h_clientId from north_sales_Customer where " + c.where + " order by name, h_clientId"));
    }
}

TEST_F(PagedLocalTest, AOneSectionResultSendsNoSegmentQueryAndCollectsTheSameRowsInBothDirections) {
    for (const auto& c : kPagedWalkCases) {
        SCOPED_TRACE(c.ascending ? "ascending" : "descending");
        logMark = log->lines().size();
        auto r = TQMSearchResultsSQLitePaginated::create(kPagedCore, std::string("t"), false, std::string("name"),
                                                         c.ascending, "Customer", nullptr, false, 0, false,
                                                         std::nullopt, false);
        // The one section is there at once, before any reply.
        ASSERT_TRUE(r->hasSections());
        EXPECT_EQ(r->numberOfSections(), 1);
        EXPECT_EQ(r->sectionIndexTitles().value_or(std::vector<std::string>{}), std::vector<std::string>{"-"});

        EXPECT_EQ(collectedIds(*r), sqlIds(std::string("select h_clientId from north_sales_Customer ") + c.order));
        EXPECT_TRUE(r->didReceiveLastPage());
        const auto lines = log->lines();
        for (std::size_t k = logMark; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].find("requesting segment data"), std::string::npos) << lines[k];
    }
}

TEST_F(PagedLocalTest, StatementTextsFollowTheirFormsAndAFirstPageIsSentOnce) {
    auto asc = paged(true);
    EXPECT_EQ(asc->toSql().value_or(""),
              "SELECT t.* from north_sales_Customer t ORDER BY t.'name' ASC, h_clientId ASC limit 5000");
    EXPECT_EQ(asc->buildOrderByClauseNext(false, "t.").value_or(""),
              "ORDER BY t.'name' IS NULL, t.'name' DESC, h_clientId DESC");
    EXPECT_EQ(asc->buildOrderByClauseNext(true, "").value_or(""), "ORDER BY name ASC, h_clientId ASC");
    // The statements are run and logged as events; their texts (which can
    // hold a user's search values) stay out of the log.
    EXPECT_TRUE(logContains("requesting segment data"));
    for (const auto& line : log->lines())
        for (const char* statement : {"SELECT t.*", "select count(*)"})
            EXPECT_EQ(line.find(statement), std::string::npos) << line;
    const auto sent = requestedPages().size();
    asc->fetchPage(asc->pageNamed("0-0"), true, false, 0);
    EXPECT_EQ(requestedPages().size(), sent);
    auto desc = paged(false);
    EXPECT_EQ(desc->toSql().value_or(""),
              "SELECT t.* from north_sales_Customer t ORDER BY t.'name' IS NULL, t.'name' DESC, h_clientId DESC "
              "limit 5000");
    std::size_t segmentRequests = 0;
    for (const auto& line : log->lines()) segmentRequests += line.find("requesting segment data") != std::string::npos;
    EXPECT_EQ(segmentRequests, 2u);
}

}  // namespace
