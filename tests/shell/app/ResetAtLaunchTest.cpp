// A reset asked for at the last run: the next launch removes the host's
// store, with the stores set aside beside it and the device caches of its data, before
// the store is opened, and the store opens empty.
#include <filesystem>
#include <fstream>

#include "deviceservices/TQKRemoteImageCache.h"
#include "deviceservices/TQLMediaCache.h"
#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "shell/app/AppFixture.h"
#include "store/TQMDataManager.h"
#include "store/frame/StoreFixture.h"

namespace shellapp {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLeftOverText = "of the last user\n";

void writeLeftOver(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << kLeftOverText;
}

class ResetAtLaunchTest : public AppFixture {};

TEST_F(ResetAtLaunchTest, TheNextLaunchRemovesTheStoreTheStoresSetAsideAndTheCachesThenOpensEmpty) {
    // What the kit installs at start-up, before any cache is made.
    tq::TQLMediaCache::installStoreDroppedHook();
    tq::TQKRemoteImageCache::installStoreDroppedHook();

    // The last run: the host's store with an Order in it, closed.
    {
        tq::TQMDataManager lastRun;
        ASSERT_TRUE(lastRun.openDatabaseWithName(host->databaseName));
        ASSERT_TRUE(storetest::registerSchemas(
            lastRun,
            {R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create"],
                         "fields":[{"name":"code","dataType":"string"}]})"}));
        storetest::saveReceivedItem(lastRun, "Order", {{"code", fnd::Value("A-1")}});
        lastRun.closeDatabase();
    }
    const fs::path documents = fnd::FileLocations::documentsDir();
    const fs::path database = documents / (host->databaseName + ".sqlite");
    ASSERT_TRUE(fs::exists(database));
    // (The store's own companions are the store suite's: junk in their place
    // would stall SQLite at an open that did not remove them.)
    std::vector<fs::path> leftOvers;
    leftOvers.push_back(fs::path(tq::TQMDataManager::setAsideStoresFolder(host->databaseName)) /
                        "bob.sqlite");
    leftOvers.push_back(fs::path(tq::TQLMediaCache::cacheDirectory()) / "M1.pdf");
    leftOvers.push_back(tq::TQKRemoteImageCache::localPathForUrl("https://example.com/logo.png"));
    for (const auto& path : leftOvers) writeLeftOver(path);

    // This run has opened no store of the host's name (the fixture's is another).
    ASSERT_NE(tq::TQMDataManager::sharedInstance()->dbName(), host->databaseName);
    fnd::UserDefaults::standard().setBool("resetDataOnNextLaunch", true);
    ASSERT_TRUE(ui::Application::shared().launch(host));

    for (const auto& path : leftOvers) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(tq::TQMDataManager::setAsideStoresFolder(host->databaseName)));
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey("resetDataOnNextLaunch"));
    auto store = tq::TQMDataManager::sharedInstance();
    ASSERT_EQ(store->dbName(), host->databaseName);
    EXPECT_FALSE(store->itemSchemaByNameForItemType("Order"));
    auto rows = store->executeSelect(
        "select count(*) from sqlite_master where name like '%Order%' and substr(name, 1, 4) <> 'TQM_'");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.longLongForColumn(0), 0);
    settle();
}

}  // namespace
}  // namespace shellapp
