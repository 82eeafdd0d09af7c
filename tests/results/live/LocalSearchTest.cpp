// The data manager's local paged searches by type and along relations, and
// its background searches, over the accounts-and-contacts store; each is
// compared with the rows of a hand-written query.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/StoreMakers.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/search/SearchFixture.h"

namespace {

using tq::results::TQMDataManagerSearchAsync;
using Strings = std::vector<std::string>;

// Compares the data manager's local searches with rows fetched by hand-written SQL from the same
// store, using client ids as the measure. The fixture registers the store makers and the function
// runner once the base fixture is up, and lets outstanding work finish before it takes anything
// down. Paged results are read row by row while their pages load, and their order counts.
// Background searches hand their results to a completion that the test waits for, and those ids
// are sorted on both sides before they are compared.
class LocalSearchTest : public searchtest::SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function, so without this
        // check the registrations would run over a half-built fixture.
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
    }
    void TearDown() override {
        // Background work goes first and then the blocks it left on the main queue, while the
        // fixture members they may use still exist.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        // The maker is set on the class and not on a store, so it would stay in place for the next
        // test of this process if it were not cleared.
        tq::TQMDataManager::setDynamicResultsMaker(nullptr);
        SearchFixture::TearDown();
    }
    // Every row of a paged result, sections in order, read as a list reads
    // them: each row again until its page has arrived.
    Strings collected(const std::shared_ptr<tq::results::TQMSearchResults>& results) {
        // A null result becomes one readable entry, so the comparison fails with text instead of
        // the loop dereferencing null.
        if (!results) return {"<none>"};
        EXPECT_TRUE(fnd::testing::runUntil([&] { return results->didReceiveLastPage(); }, 10));
        Strings out;
        for (std::int64_t section = 0; section < results->numberOfSections(); ++section) {
            for (std::int64_t row = 0; row < results->numberOfRowsInSection(section); ++row) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(section), static_cast<std::uint64_t>(row)};
                tq::results::ItemPtr item;
                // The condition asks for the row anew on each turn and keeps what it got in
                // `item`. A row that has not come after 10 seconds is written as "<nil>", so the
                // rows after it keep their positions in the list.
                fnd::testing::runUntil([&] { return (item = results->objectForRowAtIndexPath(path)) != nullptr; }, 10);
                out.push_back(item ? item->header()->clientId() : "<nil>");
            }
        }
        return out;
    }
    // Fetches straight through the store, with the schema of `type` to build the items, and keeps
    // the ids in the order the SQL gives. A paged search therefore has to match in order as well
    // as in content.
    Strings handWritten(const std::string& type, const std::string& sql) {
        return ids(store->fetchItemsFromSqlQuery(sql, store->itemSchemaByNameForItemType(type), nullptr, false));
    }
    static Strings sorted(Strings rows) {
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::shared_ptr<tq::TQMQueryFilter> open() {
        return tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("status", fnd::Value("Open"), 8));
    }
};

TEST_F(LocalSearchTest, PagedSearchesGiveTheRowsOfTheirJoin) {
    using Paged = std::shared_ptr<tq::results::TQMSearchResultsSQLitePaginated>;
    struct Case {
        const char* name;
        std::function<Paged()> make;
        std::string type;
        std::string sql;
    };
    // The relation cases start from this account. Their SQL names its contacts by accountCode
    // 'K1'.
    const auto account = item("Account", "A1");
    const std::vector<Case> cases = {
        {"by type",
         [&] { return TQMDataManagerSearchAsync::searchItemsFromSQLiteOfType(store, "Contact", open(), "lastName", false); },
         "Contact", "select * from north_sales_Contact where status = 'Open' order by lastName"},
        {"one path",
         [&] {
             // The first flag after the order column means descending: true here pairs with "order
             // by lastName desc", false in the other cases with ascending order.
             return TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(store, "accountContacts", account, open(),
                                                                                "lastName", true, false);
         },
         "Contact",
         "select * from north_sales_Contact where accountCode = 'K1' and status = 'Open' order by lastName desc"},
        {"two paths",
         [&] {
             // A comma separates whole relation paths, and a contact reached by either belongs to
             // the result, hence the "or" in the SQL.
             return TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
                 store, "accountContacts,regionContacts", account, open(), "lastName", false, false);
         },
         "Contact",
         "select * from north_sales_Contact where (accountCode = 'K1' or region = 'EU') and status = 'Open' "
         "order by lastName"},
        {"a two-step path",
         [&] {
             // A dot chains relations: from the account to its contacts, then from those to their
             // appointments. No filter is passed, so the SQL has no status condition.
             return TQMDataManagerSearchAsync::itemsFromSQLiteWithRelationNamed(
                 store, "accountContacts.contactAppointments", account, nullptr, "subject", false, false);
         },
         "Appointment", "select * from north_sales_Appointment where contactId in ('P1', 'P3') order by subject"},
    };
    Paged both;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results = c.make();
        ASSERT_TRUE(results);
        EXPECT_EQ(collected(results), handWritten(c.type, c.sql)) << "count " << results->count();
        // Two empty lists would compare equal too, so the query must find at least one row for the
        // case to prove anything.
        EXPECT_FALSE(handWritten(c.type, c.sql).empty());
        if (std::string(c.name) == "two paths") both = results;
    }
    // The union filters inside each branch, under "f".
    EXPECT_EQ(both->selectCore().rfind("from (select t1.* from ", 0), 0U) << both->selectCore();
    // A plain UNION removes duplicates, so a contact that both paths reach is listed once.
    EXPECT_NE(both->selectCore().find(" UNION select t1.* "), std::string::npos) << both->selectCore();
    EXPECT_NE(both->selectCore().find(") f"), std::string::npos) << both->selectCore();

    // A type the store has no schema for gives a null result, not an empty one.
    EXPECT_FALSE(TQMDataManagerSearchAsync::searchItemsFromSQLiteOfType(store, "Nothing", nullptr, "", false));
}

TEST_F(LocalSearchTest, BackgroundSearchesAnswerOnTheCallingQueue) {
    std::shared_ptr<tq::TQMSearchResultsProtocol> found;
    bool onMain = false;
    // The search starts from a block on the main queue because the completion is expected on the
    // queue of the caller.
    fnd::DispatchQueue::main()->async([&] {
        TQMDataManagerSearchAsync::searchItemsOfType(
            store, "Contact", open(), {}, "lastName", false,
            [&](const std::shared_ptr<tq::TQMSearchResultsProtocol>& results) {
                // Written before `found`, since the wait below ends as soon as `found` is set.
                onMain = fnd::DispatchQueue::current() == fnd::DispatchQueue::main();
                found = results;
            });
    });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return found != nullptr; }, 10));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(std::dynamic_pointer_cast<tq::results::TQMSearchResultsDynamic>(found));
    // The rows, whatever order the dynamic kind reads them in.
    EXPECT_EQ(sorted(ids(found->allItems())),
              sorted(handWritten("Contact", "select * from north_sales_Contact where status = 'Open'")));

    std::shared_ptr<tq::TQMSearchResultsProtocol> cored;
    // The alias "t" is given twice, inside the select core and as an argument, and the two must
    // agree.
    TQMDataManagerSearchAsync::searchItemsWithSelectCore(
        store, "from north_sales_Contact t where t.region = 'US'", std::string("t"), true, {}, "lastName", "Contact",
        false, [&](const std::shared_ptr<tq::TQMSearchResultsProtocol>& results) { cored = results; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cored != nullptr; }, 10));
    EXPECT_EQ(sorted(ids(cored->allItems())), (Strings{"C3", "C4"}));
}

}  // namespace
