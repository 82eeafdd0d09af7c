/*
 * Gives a media cache test its own process-wide state. SetUp points the singletons at a temporary
 * folder, starts the loopback server, writes its address into the user defaults and then opens the
 * store; TearDown undoes this roughly in reverse. Tests put rows in with saveItem, let the cache
 * run, and check the outcome through the server's request log, the cache folder and the recorded
 * log lines.
 */
#pragma once
// A device with a store of "MediaAbstract" items, the media cache over a
// temporary folder, and the loopback server as its media peer (dataset
// "media", community "North Region").
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "deviceservices/TQLMediaCache.h"
#include "foundation/FileLocations.h"
#include "foundation/LogDispatcher.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/Reachability.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "support/TempDir.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCSyncController.h"

namespace mediatest {

namespace fs = std::filesystem;

// The community "north" is the value SetUp also gives the fake sync; the sync controller is given
// the display name "North Region" instead.
inline const char* kMediaSchema = R"({"type":"MediaAbstract","category":"media","community":"north","fields":[
  {"name":"mediaId","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"fileName","dataType":"string"},{"name":"contentType","dataType":"string"},
  {"name":"link","dataType":"string"},{"name":"createdBy","dataType":"string"},
  {"name":"updatedAt","dataType":"date"}]})";

// Tests fill this by position, as in {id, "text/plain", "p01.txt", "", updated}. All fields are
// strings, so reordering them would still compile and put values in the wrong place.
struct MediaRow {
    std::string mediaId;
    std::string contentType;
    std::string fileName;
    std::string link = "";
    // Rows that leave this out share one date, so a test that depends on age must set it.
    std::string updatedAt = "2024-01-01T00:00:00Z";
};

// A fatal failure in SetUp returns only from that function. A derived SetUp that calls this one
// must check HasFatalFailure() before it uses the store or the cache.
class MediaFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        fnd::SecretStore::resetForTesting(dir.path() + "/secrets/app.secrets");
        net::Reachability::resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(log, nullptr);

        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/media";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;

        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        // The port can be read only once the server has started, so these defaults are written
        // after start().
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        defaults.setObject(tq::TQLMediaCache::kVideoThumbnailBaseKey, fnd::Value(server->baseUrl()));
        tq::TZCSyncController::sharedInstance().resetForTesting();
        tq::TZCSyncController::sharedInstance().setCommunityName(std::string("North Region"));

        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Media"));
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kMediaSchema), kMediaSchema));
        cache = tq::TQLMediaCache::sharedInstance();
    }

    // Safe after a SetUp that stopped at a fatal failure (no store then).
    void TearDown() override {
        // Outstanding work ends here, while the cache, server and store it may use still exist.
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        // The fixture drops its own reference first, so that it doesn't keep the old cache alive
        // past the reset.
        cache.reset();
        tq::TQLMediaCache::resetForTesting();
        server.reset();
        if (store) store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        tq::TZCSyncController::sharedInstance().resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        net::Reachability::resetForTesting();
        fnd::FileLocations::resetForTesting();
    }

    // The ids derive from mediaId: "p05" gives clientId "C-p05" and id "MA-p05". The checks are
    // EXPECT because ASSERT can't be used in a function that returns a value.
    std::shared_ptr<tq::TQMItem> saveItem(const MediaRow& row) {
        fnd::Dictionary data{{"mediaId", fnd::Value(row.mediaId)},
                             {"contentType", fnd::Value(row.contentType)},
                             {"fileName", fnd::Value(row.fileName)},
                             {"updatedAt", fnd::Value(row.updatedAt)}};
        // An empty link is left out of the data, so the item has no such field rather than an
        // empty one.
        if (!row.link.empty()) data["link"] = fnd::Value(row.link);
        auto item = tq::TQMItem::initWithType(
            "MediaAbstract", data,
            fnd::Dictionary{{"clientId", fnd::Value("C-" + row.mediaId)}, {"id", fnd::Value("MA-" + row.mediaId)},
                            {"type", fnd::Value("MediaAbstract")}});
        EXPECT_TRUE(item);
        EXPECT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(std::static_pointer_cast<fnd::Object>(item))}));
        return item;
    }

    // What the folder holds, temporary names included.
    static std::vector<std::string> folderListing() {
        std::vector<std::string> names;
        // With the error code, a folder that can't be opened gives an empty list instead of an
        // exception.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(tq::TQLMediaCache::cacheDirectory(), error))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<syncserver::RequestRecord> mediaRequests() const {
        std::vector<syncserver::RequestRecord> out;
        // The path must match exactly, and the records keep the order in which the server lists
        // them.
        for (const auto& record : server->requests())
            if (record.path == "/tz/external/media") out.push_back(record);
        return out;
    }
    // A file that can't be opened reads as an empty string, with no failure reported.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string fixtureMedia(const std::string& name) const {
        return readFile(std::string(TQ_FIXTURES_DIR) + "/syncserver/media/communities/North Region/media/" + name);
    }

    // As members, the pins hold from before SetUp until after TearDown.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    // Declared before the server, store and cache, so it is destroyed after them.
    storetest::TempDir dir;
    std::shared_ptr<storetest::LogRecorder> log = std::make_shared<storetest::LogRecorder>();
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<tq::TQLMediaCache> cache;
};

}  // namespace mediatest
