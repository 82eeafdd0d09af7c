// Sticky query filters, the definitions answer and the reset that throws the
// database away.
#include <filesystem>
#include <fstream>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

using storetest::StoreFixture;

// One type whose community, category and type name make up its table name: north, sales and Order
// give north_sales_Order, which the drop test reads by that name.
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
    // A key that has not been saved answers a null filter. The apostrophe would end an SQL string
    // early if the key were pasted into the statement text.
    EXPECT_FALSE(store->queryFilterForKey(key));
    EXPECT_TRUE(store->setQueryFilter(codeFilter("A1"), key));
    EXPECT_TRUE(store->setQueryFilter(codeFilter("B2"), key));  // replaces the row
    EXPECT_FALSE(store->setQueryFilter(nullptr, key));           // leaves it alone
    EXPECT_EQ(filterCode(store->queryFilterForKey(key)), "B2");
    // One row after two accepted saves and a refused null shows that the key is unique in the
    // table.
    EXPECT_EQ(readOne("select count(*) from TQM_stickyFilters"), "1");
    EXPECT_TRUE(store->removeQueryFilterForKey(key));
    // Removing a key without a row also answers true, so the result does not tell whether anything
    // was there.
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
    // This is a precondition for the hook's check below: if the log file did not exist while the
    // store is open, finding it gone later would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

    int hookRuns = 0;
    bool walGoneWhenHookRan = false;
    // The files are checked inside the hook because the drop reopens the database under the same
    // path. A check made after dropDatabase returns would find the new file.
    store->addDatabaseDroppedHook([&] {
        ++hookRuns;
        walGoneWhenHookRan = !std::filesystem::exists(path + "-wal") && !std::filesystem::exists(path);
    });
    store->dropDatabase();

    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(walGoneWhenHookRan);
    EXPECT_TRUE(store->itemSchemas().empty());
    EXPECT_FALSE(store->queryFilterForKey("orders"));
    // The answer "0", as opposed to a failed read, shows that the reopened database has its events
    // table again, with no rows in it.
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
    // The new database takes schemas and items again.
    ASSERT_TRUE(storetest::registerSchemas(*store, kResetSchemas));
    auto again = store->itemInstanceForTypeName("Order");
    ASSERT_TRUE(again);
    EXPECT_TRUE(store->transactCreateOrUpdateWithItem(again));
    // The order saved before the drop would make this 2 had it survived.
    EXPECT_EQ(readOne("select count(*) from north_sales_Order"), "1");
}

// Writes a file (and its folder) with a line in it.
void writeResetTestFile(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "left behind\n";
}

TEST_F(StickyFilterResetTest, AStoreThisRunNeverOpenedIsRemovedByNameWithItsSetAsideStores) {
    // The last run's store: an Order, a journal and a store set aside.
    {
        // A second manager plays the earlier run. It is closed and destroyed at the end of this
        // scope, so the files lie on disk while the fixture's own store has not opened them.
        tq::TQMDataManager lastRun;
        ASSERT_TRUE(lastRun.openDatabaseWithName("Host"));
        ASSERT_TRUE(storetest::registerSchemas(lastRun, kResetSchemas));
        storetest::saveReceivedItem(lastRun, "Order", {{"code", fnd::Value("X")}});
        lastRun.closeDatabase();
    }
    const std::filesystem::path documents = fnd::FileLocations::documentsDir();
    const auto setAside = std::filesystem::path(tq::TQMDataManager::setAsideStoresFolder("Host"));
    // The folder is named after the store, next to its database file: "Host" gives
    // Host.identities.
    EXPECT_EQ(setAside, documents / "Host.identities");
    writeResetTestFile(setAside / "other.sqlite");
    // SQLite normally removes its side files on a clean close, so they are written by hand here to
    // be sure that there is something to remove.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        writeResetTestFile(documents / (std::string("Host.sqlite") + suffix));
    // A store of another name stays.
    writeResetTestFile(documents / "Hostess.sqlite");

    int hookRuns = 0;
    store->addDatabaseDroppedHook([&] { ++hookRuns; });
    store->dropDatabase();  // nothing is open in this run: nothing to drop
    EXPECT_TRUE(std::filesystem::exists(documents / "Host.sqlite"));
    EXPECT_EQ(hookRuns, 0);

    // An empty name must not count as a removal: the single hook run expected below covers both of
    // these calls, and it belongs to "Host".
    store->removeStoreFiles("");
    store->removeStoreFiles("Host");
    for (const char* name : {"Host.sqlite", "Host.sqlite-wal", "Host.sqlite-shm", "Host.sqlite-journal",
                             "Host.identities"})
        EXPECT_FALSE(std::filesystem::exists(documents / name)) << name;
    // "Hostess.sqlite" begins with "Host", so removing by prefix instead of by exact file name
    // would take it too.
    EXPECT_TRUE(std::filesystem::exists(documents / "Hostess.sqlite"));
    EXPECT_EQ(hookRuns, 1);
    // Removed, not opened: the host's open afterwards finds an empty store.
    EXPECT_EQ(store->dbName(), "");
    ASSERT_TRUE(store->openDatabaseWithName("Host"));
    EXPECT_TRUE(store->itemSchemas().empty());
}

TEST_F(StickyFilterResetTest, TheOpenStoreRemovedByNameIsDroppedWhileADropKeepsItsSetAsideStores) {
    ASSERT_TRUE(openWithSchemas(kResetSchemas));
    const auto setAside = std::filesystem::path(tq::TQMDataManager::setAsideStoresFolder("Store"));
    writeResetTestFile(setAside / "other.sqlite");

    // A drop clears the open database but leaves the stores set aside under its name. Only the
    // removal by name further down takes that folder as well.
    store->dropDatabase();
    EXPECT_TRUE(std::filesystem::exists(setAside / "other.sqlite"));

    ASSERT_TRUE(storetest::registerSchemas(*store, kResetSchemas));
    store->removeStoreFiles("Store");
    EXPECT_FALSE(std::filesystem::exists(setAside));
    // Open again, empty, under the same name.
    EXPECT_EQ(store->dbName(), "Store");
    // The removal leaves the store open but without schemas, so they have to be registered again
    // before an Order can be made and saved.
    EXPECT_TRUE(store->itemSchemas().empty());
    ASSERT_TRUE(storetest::registerSchemas(*store, kResetSchemas));
    EXPECT_TRUE(store->transactCreateOrUpdateWithItem(store->itemInstanceForTypeName("Order")));
}

TEST_F(StickyFilterResetTest, AllDefinitionsAnswersTheDefinitionItemsOnceTheyAreSet) {
    // Before any open only the legacy registry exists.
    store->addDefinitionToDict(store->definitionInstanceForType("cellDef"), "Order", "cellDef");
    // With no Definition items' registry yet, allDefinitions falls back to what
    // addDefinitionToDict filled.
    EXPECT_EQ(store->allDefinitions().count("cellDef"), 1u);
    // An open sets the Definition items' registry, which then answers alone.
    ASSERT_TRUE(open());
    store->addDefinitionToDict(store->definitionInstanceForType("cellDef"), "Order", "cellDef");
    // The new entry does reach definitions(), so its absence from allDefinitions() on the next
    // line comes from which registry answers and not from a failed add.
    ASSERT_EQ(store->definitions().count("cellDef"), 1u);
    EXPECT_EQ(store->allDefinitions().count("cellDef"), 0u);
    EXPECT_EQ(store->allDefinitions(), *store->definitionItems());
}

}  // namespace
