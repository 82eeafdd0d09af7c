// A holder of lazily read results follows the item-change notification: it
// rebuilds its result when the store announces a change the result does not
// hold exactly, so rows move, appear and vanish; an unchanged save is ignored.
#include <gtest/gtest.h>

#include "datamodel/TQMItemHeader.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsDynamic.h"
#include "store/NotificationCenterTQMExtensions.h"

using tq::results::TQMSearchResultsDynamic;

namespace {

const char* kCustomer = R"({"type":"Customer","category":"sales","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"},
  {"name":"city","dataType":"string"}]})";

class FollowItemChangesTest : public resultstest::ResultsStoreFixture {
  protected:
    FollowItemChangesTest() : ResultsStoreFixture(kCustomer) {}
    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        sync->synced = true;  // saves are announced once the first download is done
        ASSERT_TRUE(store->saveItemsFromArray(
            {fnd::Value(customer("a", "Ann", "Oslo")), fnd::Value(customer("b", "Bob", "Oslo")),
             fnd::Value(customer("c", "Cid", "Rome"))},
            false));
        ASSERT_NO_FATAL_FAILURE(settle());
        follow();
    }
    void TearDown() override {
        settle();
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        ResultsStoreFixture::TearDown();
    }
    static void settle() {
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
    }
    static std::shared_ptr<tq::TQMItem> customer(const std::string& id, const std::string& name,
                                                 const std::string& city,
                                                 const std::string& revision = "r1") {
        auto item = tq::TQMItem::initWithType(
            "Customer", {{"code", fnd::Value(id)}, {"name", fnd::Value(name)}, {"city", fnd::Value(city)}},
            std::nullopt);
        item->header()->setClientId(id);
        item->header()->setRevisionId(revision);
        return item;
    }
    // The holder: a new result whenever the observer said the old one is stale.
    void follow() {
        if (token.isValid()) fnd::NotificationCenter::defaultCenter().removeObserver(token);
        results = TQMSearchResultsDynamic::create(
            "from north_sales_Customer t", std::string("t"), false,
            std::vector<tq::TQMSchemaFieldPtr>{
                store->itemSchemaByNameForItemType("Customer")->schemaFieldForField("city")},
            "name", "Customer", false, store);
        stale = false;
        token = tq::NotificationCenterTQMExtensions::addObserverForItemTypes({"Customer"}, results,
                                                                             [this] { stale = true; });
    }
    // Section titles with the names of their rows.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (std::int64_t s = 0; s < results->numberOfSections(); ++s) {
            std::string line = results->titleForHeaderInSection(s).value_or("<nil>") + ":";
            for (std::int64_t r = 0; r < results->numberOfRowsInSection(s); ++r) {
                auto item = results->objectForRowAtIndexPath(
                    {static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(r)});
                line += " " + (item ? item->valueForKey("name").string() : std::string("<nil>"));
            }
            out.push_back(line);
        }
        return out;
    }
    std::shared_ptr<TQMSearchResultsDynamic> results;
    fnd::ObserverToken token;
    bool stale = false;
};

TEST_F(FollowItemChangesTest, RowsMoveAppearAndVanish) {
    ASSERT_EQ(shown(), (std::vector<std::string>{"Oslo (2): Ann Bob", "Rome (1): Cid"}));

    // Bob moves to Rome.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(customer("b", "Bob", "Rome", "r2"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(stale);
    follow();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Oslo (1): Ann", "Rome (2): Bob Cid"}));

    // Dag appears in Oslo.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(customer("d", "Dag", "Oslo"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(stale);
    follow();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Oslo (2): Ann Dag", "Rome (2): Bob Cid"}));

    // Ann vanishes.
    ASSERT_TRUE(store->deleteItems({fnd::Value(customer("a", "Ann", "Oslo"))}));
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(stale);
    follow();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Oslo (1): Dag", "Rome (2): Bob Cid"}));
}

TEST_F(FollowItemChangesTest, SavingWhatTheResultHoldsChangesNothing) {
    shown();  // every row read
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(customer("c", "Cid", "Rome"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(stale);
}

TEST_F(FollowItemChangesTest, AChangeToARowNotYetReadIsShownFreshWithoutARebuild) {
    // Row 0 (Ann) is read only when shown; the first batch read the others.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(customer("a", "Anna", "Oslo", "r2"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_FALSE(stale);
    EXPECT_EQ(results->objectForRowAtIndexPath({0, 0})->valueForKey("name").string(), "Anna");
    // Once read, a newer revision makes the result stale.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(customer("a", "Anne", "Oslo", "r3"))}, false));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(stale);
}

}  // namespace
