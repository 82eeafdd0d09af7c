// Sticky query filters, the definitions answer and the reset that throws the
// database away.
#include <filesystem>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

using storetest::StoreFixture;

const std::vector<const char*> kResetSchemas = {
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save"],
        "fields":[{"name":"code","dataType":"string"}]})",
};

tq::TQMQueryFilter::Ptr codeFilter(const std::string& code) {
    return tq::TQMQueryFilter::withFilter(tq::TQMFilter::filterWithField("code", fnd::Value(code), 8));
}

std::string filterCode(const tq::TQMQueryFilter::Ptr& filter) {
    if (!filter || filter->allFilters().empty()) return "<none>";
    return filter->allFilters().front()->kvPairFromFilter()["code"].stringValue();
}

class StickyFilterResetTest : public StoreFixture {};

TEST_F(StickyFilterResetTest, FiltersAreKeptByKeyEvenWhenTheKeyHoldsAQuote) {
    ASSERT_TRUE(open());
    const std::string key = "order's list";
    EXPECT_FALSE(store->queryFilterForKey(key));
    EXPECT_TRUE(store->setQueryFilter(codeFilter("A1"), key));
    EXPECT_TRUE(store->setQueryFilter(codeFilter("B2"), key));  // replaces the row
    EXPECT_FALSE(store->setQueryFilter(nullptr, key));           // leaves it alone
    EXPECT_EQ(filterCode(store->queryFilterForKey(key)), "B2");
    EXPECT_EQ(readOne("select count(*) from TQM_stickyFilters"), "1");
    EXPECT_TRUE(store->removeQueryFilterForKey(key));
    EXPECT_TRUE(store->removeQueryFilterForKey("never saved"));
    EXPECT_FALSE(store->queryFilterForKey(key));
}

TEST_F(StickyFilterResetTest, DropDeletesEveryDatabaseFileRunsTheHooksAndReopensEmpty) {
    ASSERT_TRUE(openWithSchemas(kResetSchemas));
    ASSERT_TRUE(store->setQueryFilter(codeFilter("A1"), "orders"));
    auto order = store->itemInstanceForTypeName("Order");
    ASSERT_TRUE(order);
    order->setValueForKey("code", fnd::Value("X"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(order));
    const std::string path = store->databasePath();
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

    int hookRuns = 0;
    bool walGoneWhenHookRan = false;
    store->addDatabaseDroppedHook([&] {
        ++hookRuns;
        walGoneWhenHookRan = !std::filesystem::exists(path + "-wal") && !std::filesystem::exists(path);
    });
    store->dropDatabase();

    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(walGoneWhenHookRan);
    EXPECT_TRUE(store->itemSchemas().empty());
    EXPECT_FALSE(store->queryFilterForKey("orders"));
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
    // The new database takes schemas and items again.
    ASSERT_TRUE(storetest::registerSchemas(*store, kResetSchemas));
    auto again = store->itemInstanceForTypeName("Order");
    ASSERT_TRUE(again);
    EXPECT_TRUE(store->transactCreateOrUpdateWithItem(again));
    EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "1");
}

TEST_F(StickyFilterResetTest, AllDefinitionsAnswersTheDefinitionItemsOnceTheyAreSet) {
    // Before any open only the legacy registry exists.
    store->addDefinitionToDict(store->definitionInstanceForType("cellDef"), "Order", "cellDef");
    EXPECT_EQ(store->allDefinitions().count("cellDef"), 1u);
    // An open sets the Definition items' registry, which then answers alone.
    ASSERT_TRUE(open());
    store->addDefinitionToDict(store->definitionInstanceForType("cellDef"), "Order", "cellDef");
    ASSERT_EQ(store->definitions().count("cellDef"), 1u);
    EXPECT_EQ(store->allDefinitions().count("cellDef"), 0u);
    EXPECT_EQ(store->allDefinitions(), *store->definitionItems());
}

}  // namespace
