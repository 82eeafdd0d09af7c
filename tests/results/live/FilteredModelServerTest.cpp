// Results over a filtered item model whose Function reads the server's
// relational store: the loopback server's sqlQuery on the "paging" dataset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/PagingServerFixture.h"
#include "results/StoreMakers.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsFilteredItemModel.h"
#include "results/live/LiveTestSupport.h"
#include "statements/TQMFunction.h"
#include "zelmore/TZCSyncController.h"

namespace {

using tq::results::TQMSearchResultsFilteredItemModel;

// Fills a filtered item model from the loopback server and compares the rows shown with the
// server's own customer records. The fixture points the shared sync controller at the test's login
// and community, and clears it again at the end. The test then makes the result set, waits for its
// first report and checks the rows, the request sent and the function types.
constexpr const char* kModelCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"},
                   {"name": "score", "dataType": "int"}, {"name": "since", "dataType": "date"}]})";

class FilteredModelServerTest : public resultstest::PagingServerFixture {
  protected:
    FilteredModelServerTest() : PagingServerFixture(kModelCustomer) {}
    // The controller is a shared instance that may hold state from an earlier test, so it is reset
    // first and given its token and community afterwards.
    void SetUp() override {
        PagingServerFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
        // The server store's pages carry the sync controller's token.
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.resetForTesting();
        controller.setLoginToken(tokenSync->token);
        controller.setCommunityName(std::string("Acme"));
    }
    // Waits for running work before the reset, so that work does not lose its token and community
    // halfway.
    void TearDown() override {
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
        fnd::testing::drainMainQueue();
        tq::TZCSyncController::sharedInstance().resetForTesting();
        PagingServerFixture::TearDown();
    }
};

TEST_F(FilteredModelServerTest, AServerFunctionFillsTheModelThroughSqlQuery) {
    auto function = std::make_shared<tq::TQMFunction>();
    // The comparison below looks at the rows alone, so it would hold whether the filter runs in
    // the server's statement or in the model.
    function->setDataDict(fnd::Dictionary{
        {"functionType", fnd::Value("/Function/functionType[FilteredItemModelRDSQuery]")},
        {"itemType", fnd::Value("Customer")},
        {"function", fnd::Value(R"({"selectCore": "from Acme_main_Customer t", "tableAlias": "t"})")},
        {"filter", fnd::Value(fnd::Dictionary{{"field", fnd::Value("city")},
                                              {"value", fnd::Value("Oslo")},
                                              {"comparison", fnd::Value("Equals")}})},
        {"applyFilterToFunction", fnd::Value(true)}});
    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    tq::TQMFunction::allItemsFromFunctionItem(
        function, 0, std::string("name"), true, nullptr, false,
        [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
    auto results = std::dynamic_pointer_cast<TQMSearchResultsFilteredItemModel>(made);
    made.reset();
    ASSERT_TRUE(results);
    auto heard = std::make_shared<livetest::NewRowsHeard>();
    results->setDelegate(heard);
    // The answer comes over a connection, so the test waits for the first report. It then lets the
    // remaining work finish, so that a surplus second report would be caught by the check on
    // counts.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !heard->counts.empty(); }, 20));
    ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    fnd::testing::drainMainQueue();

    // The server's Oslo customers, by name.
    std::vector<std::pair<std::string, std::string>> expected;
    // An item may keep its fields under "data" and "headers" or hold them flat with an
    // "h_clientId"; both forms are read.
    for (const auto& item : server->items("Acme", "Customer"))
        if (item["data"]["city"].stringValue() == "Oslo" || item["city"].stringValue() == "Oslo")
            expected.emplace_back(item["data"].isDictionary() ? item["data"]["name"].stringValue()
                                                              : item["name"].stringValue(),
                                  item["headers"].isDictionary() ? item["headers"]["clientId"].stringValue()
                                                                 : item["h_clientId"].stringValue());
    // Pairs sort by name and then by client id, the order the model uses when ascending. The check
    // for an empty list keeps the comparison from passing with no rows at all.
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> wanted, shown;
    for (const auto& [name, id] : expected) wanted.push_back(id);
    for (std::int64_t row = 0; row < results->count(); ++row)
        shown.push_back(results->itemForRowAtIndexPath({0, static_cast<std::uint64_t>(row)})->header()->clientId());
    EXPECT_EQ(shown, wanted);
    EXPECT_EQ(heard->counts, (std::vector<std::int64_t>{static_cast<std::int64_t>(wanted.size())}));
    EXPECT_EQ(heard->onMain, (std::vector<bool>{true}));

    // Shows that the rows came through the server's query endpoint.
    EXPECT_FALSE(livetest::requestsTo(*server, "/tz/api/data/sqlQuery").empty());
    // The model's own Function has the plain type without the "FilteredItemModel" prefix, while
    // the caller's item keeps the full one.
    EXPECT_EQ(tq::TQMFunction::functionTypeOf(*results->model()->function()), "RDSQuery");
    EXPECT_EQ(tq::TQMFunction::functionTypeOf(*function), "FilteredItemModelRDSQuery");
}

}  // namespace
