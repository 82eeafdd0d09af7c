/*
 * Covers two ways of reading items: select cores with their filters, dynamic results, counts and
 * last updates, and queries that reach items through rows of an edge type. The first group runs on
 * the shared fixture data, while the edge group adds products, another account and edges on top.
 * Edges hold the type and primary key of both ends, so results are checked by client id but linked
 * by code and sku. Several tests compare two routes to the same rows to show that they agree.
 */
#include <algorithm>

#include "SearchFixture.h"
#include "foundation/Thread.h"
#include "results/StoreMakers.h"
#include "results/TQMSearchResults.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

using searchtest::SearchFixture;
using Strings = std::vector<std::string>;

// Builds a filter with the single condition field = value; 8 is the comparison code for equals.
std::shared_ptr<tq::TQMQueryFilter> equals(const std::string& field, const std::string& value) {
    return tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField(field, fnd::Value(value), 8));
}

class SelectCoreTest : public SearchFixture {};

TEST_F(SelectCoreTest, CoreCarriesTheFiltersCondition) {
    // Starts as true so that the check for false proves the call wrote to it. Callers need the
    // flag to know whether to add "where" or "and" to the core.
    bool containsWhere = true;
    EXPECT_EQ(store->selectCoreForItemsOfType("Account", nullptr, containsWhere), "from north_sales_Account t");
    EXPECT_FALSE(containsWhere);
    // A filter without clauses gives the same core as no filter, with no dangling "where".
    EXPECT_EQ(store->selectCoreForItemsOfType("Account", tq::TQMQueryFilter::queryFilter(), containsWhere),
              "from north_sales_Account t");
    EXPECT_FALSE(containsWhere);
    EXPECT_EQ(store->selectCoreForItemsOfType("Account", equals("region", "EU"), containsWhere),
              "from north_sales_Account t where (t.'region' = 'EU')");
    EXPECT_TRUE(containsWhere);
}

TEST_F(SelectCoreTest, DynamicResultsMatchTheStaticReadAndNeedTheMaker) {
    auto filter = equals("accountCode", "K1");
    // No maker is registered at this point, so the call returns null and logs a line. This depends
    // on other tests removing theirs.
    EXPECT_EQ(store->searchItemsOfType("Contact", filter, {}, "lastName", false), nullptr);
    EXPECT_TRUE(log->contains("no dynamic result sets: results are not registered"));

    tq::results::registerStoreMakers();
    auto dynamic = store->searchItemsOfType("Contact", filter, {}, "lastName", false);
    // Removed before the assertions so that a failure cannot leave the maker behind; the results
    // already made go on working below.
    tq::TQMDataManager::setDynamicResultsMaker(nullptr);
    ASSERT_NE(dynamic, nullptr);
    auto sections = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(dynamic);
    ASSERT_NE(sections, nullptr);
    Strings rows;
    for (std::int64_t r = 0; r < sections->count(); ++r) {
        auto row = sections->objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(r), 0));
        rows.push_back(row ? row->header()->clientId() : "<none>");
    }
    EXPECT_EQ(rows, ids(store->allItemsOfType("Contact", filter, {"lastName"})));
    // By last name: Adams (C2), Smith (C3), Young (C1).
    EXPECT_EQ(rows, (Strings{"C2", "C3", "C1"}));
    // Contact's list settings section by status, yet this read gives one section.
    EXPECT_EQ(sections->numberOfSections(), 1);
}

TEST_F(SelectCoreTest, CountsAndLastUpdate) {
    EXPECT_EQ(store->executeCountForItemsOfType("Contact"), 4);
    EXPECT_EQ(store->executeCountForItemsOfType("Contact", equals("accountCode", "K1")), 3);
    EXPECT_EQ(store->executeCountForItemsOfType("Contact", tq::TQMQueryFilter::queryFilter()), 4);
    EXPECT_EQ(store->executeCountForItemsOfType("Unknown"), 0);
    // Product is a known type with an empty table, while Unknown has no schema; both count as 0.
    EXPECT_EQ(store->executeCountForItemsOfType("Product"), 0);
    EXPECT_EQ(store->executeLastUpdateForItemsOfType("Product"), std::nullopt);
    // Takes the last digit from the client id, so C1 gets day 01 and C4 day 04. The latest of the
    // four is then known.
    ASSERT_TRUE(write("update north_sales_Contact set h_updatedAt = '2026-01-0' || substr(h_clientId, 2)"));
    EXPECT_EQ(store->executeLastUpdateForItemsOfType("Contact"), std::optional<std::string>("2026-01-04"));
    EXPECT_EQ(store->executeLastUpdateForItemsOfType("Unknown"), std::nullopt);
}

class EdgeQueryTest : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        if (HasFatalFailure()) return;
        // The quote sits in the code, the primary key that edges store, so edge queries from this
        // account must cope with it.
        ASSERT_NO_FATAL_FAILURE(row("Account", {"A3", "A'7", "Seven", "EU"}, {"code", "name", "region"}));
        ASSERT_NO_FATAL_FAILURE(row("Product", {"P1", "S1", "Robert."}, {"sku", "title"}));
        ASSERT_NO_FATAL_FAILURE(row("Product", {"P2", "S2", "Zed"}, {"sku", "title"}));
        ASSERT_NO_FATAL_FAILURE(row("Product", {"P3", "S3", "Mid"}, {"sku", "title"}));
        ASSERT_NO_FATAL_FAILURE(edge("E1", "K1", "S1"));
        ASSERT_NO_FATAL_FAILURE(edge("E2", "K1", "S2"));
        ASSERT_NO_FATAL_FAILURE(edge("E3", "A'7", "S3"));
        // S1 now has edges from both K1 and A'7, which gives the reverse queries two accounts to
        // find.
        ASSERT_NO_FATAL_FAILURE(edge("E4", "A'7", "S1"));
    }
    // Takes primary key values, not client ids: from is an account code and to a product sku.
    void edge(const std::string& id, const std::string& from, const std::string& to) {
        ASSERT_NO_FATAL_FAILURE(
            row("Edge", {id, "Account", from, "Product", to}, {"fromType", "fromId", "toType", "toId"}));
    }
};

TEST_F(EdgeQueryTest, ForwardReverseAndFullForms) {
    auto k1 = item("Account", "A1");
    // K1's edges lead to S1 and S2. By title descending, Zed (P2) comes before Robert. (P1).
    EXPECT_EQ(ids(store->itemsOfType("Product", "Account", k1, "Edge", Strings{"title desc", "sku"})),
              (Strings{"P2", "P1"}));
    EXPECT_EQ(ids(store->itemsOfTypeFromItemUsingEdgeItemTypeOrderBy("Product", k1, "Edge", std::string("title"))),
              (Strings{"P1", "P2"}));
    // A key holding a quote is bound, not written into the statement.
    EXPECT_EQ(ids(store->itemsOfType("Product", "Account", item("Account", "A3"), "Edge", Strings{"sku"})),
              (Strings{"P1", "P3"}));
    // The same call from a product finds the accounts whose edges lead to it.
    EXPECT_EQ(ids(store->itemsOfType("Product", "Account", item("Product", "P1"), "Edge", Strings{"code"})),
              (Strings{"A3", "A1"}));
    // Descending by code puts K1 before A'7, the reverse of the ascending call above.
    EXPECT_EQ(ids(store->itemsOfTypeToItemUsingEdgeItemTypeOrderBy("Account", item("Product", "P1"), "Edge",
                                                                    std::string("code desc"))),
              (Strings{"A1", "A3"}));
    // An unknown edge type gives an empty list, not a failure.
    EXPECT_TRUE(store->itemsOfType("Product", "Account", k1, "NoEdge", Strings{}).empty());
    EXPECT_TRUE(store->itemsOfType("Edge", "Account", k1, "Edge", Strings{}).empty());  // no primary field
}

TEST_F(EdgeQueryTest, QueryFilterIsRenderedForTheFarTableAsWritten) {
    auto k1 = item("Account", "A1");
    // The value ends in "t.", the same text as the default table alias, to catch a rewrite that
    // also changes values.
    auto filter = equals("title", "Robert.");
    EXPECT_EQ(ids(store->itemsOfType("Product", "Account", k1, "Edge", "", "", filter, Strings{"sku"})),
              (Strings{"P1"}));
    // The helper swaps each "t." as plain text, even inside a quoted value. The query above still
    // finds the title, so its filter cannot have gone through this swap with the value already
    // written in.
    EXPECT_EQ(tq::TQMDataManager::fixTableName("ToItem", "t.title = 'Robert.'"),
              std::optional<std::string>("ToItem.title = 'RoberToItem.'"));
    // Empty text gives no value, whereas text without an alias comes back unchanged.
    EXPECT_EQ(tq::TQMDataManager::fixTableName("ToItem", ""), std::nullopt);
    // No word boundary is needed: the second t of "tt.y" is swapped and the first stays, giving
    // "ta.y".
    EXPECT_EQ(tq::TQMDataManager::fixTableName("a", "t.x = tt.y or t.t.z"), std::optional<std::string>("a.x = ta.y or a.a.z"));
    EXPECT_EQ(tq::TQMDataManager::fixTableName("a", "no alias"), std::optional<std::string>("no alias"));
    const std::string many = [] {
        std::string text;
        for (int i = 0; i < 30000; ++i) text += "t.";
        return text;
    }();
    // The input is 60000 characters long. Each two-character "t." becomes the three-character
    // "ab.", so the result has 90000.
    EXPECT_EQ(tq::TQMDataManager::fixTableName("ab", many)->size(), many.size() / 2 * 3);
    // Entitlement edges need a dimension and an id field.
    EXPECT_TRUE(store->itemsOfType("Product", "Account", k1, "DimensionEntitlementEdge", Strings{}).empty());
}

TEST_F(EdgeQueryTest, BackgroundTwinAnswersOnTheCallingQueueAndNeedsAHandler) {
    fnd::Array found;
    bool called = false;
    store->itemsOfTypeFromItemUsingEdgeItemType("Product", item("Account", "A1"), "Edge",
                                                [&](const fnd::Array& items) {
                                                    found = items;
                                                    // Records the thread as well as the call: it stays
                                                    // false if the handler runs anywhere but on the main
                                                    // thread.
                                                    called = fnd::Thread::isMainThread();
                                                });
    // Passes an empty handler, which must not disturb the call before it.
    store->itemsOfTypeToItemUsingEdgeItemType("Account", item("Product", "P1"), "Edge",
                                              tq::TQMDataManager::ItemsHandler());
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(called);
    auto got = ids(found);
    // The call names no order, so the ids are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Strings{"P1", "P2"}));
}

}  // namespace
