#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "foundation/Thread.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/testing/ReachabilityTesting.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/sqlite/SqlDatabase.h"

namespace {

using mediatest::MediaFixture;

// Twelve text files, p01 (oldest) to p12 (newest); p02, p05 and p09 were
// opened before. N x 0.1 = 1.2, so the scores are position + ceil(views x 1.2):
// p05 4 + 12 = 16, p02 1 + 12 = 13, p09 8 + 4 = 12, then p12 11 ... p01 0.
const std::vector<std::string> kScoreOrder = {"p05", "p02", "p09", "p12", "p11", "p10",
                                              "p08", "p07", "p06", "p04", "p03", "p01"};

class PrefetchTest : public MediaFixture {
  protected:
    void SetUp() override {
        MediaFixture::SetUp();
        if (HasFatalFailure()) return;
        for (int i = 1; i <= 12; ++i) {
            char id[8];
            std::snprintf(id, sizeof id, "p%02d", i);
            char updated[32];
            std::snprintf(updated, sizeof updated, "2024-01-%02dT00:00:00Z", i);
            saveItem({id, "text/plain", std::string(id) + ".txt", "", updated});
        }
        tq::SqlDatabase counts(fnd::FileLocations::documentsDir() + "/mediaCache.sqlite");
        ASSERT_TRUE(counts.open());
        for (const auto& [id, views] :
             std::vector<std::pair<const char*, int>>{{"p02", 10}, {"p05", 10}, {"p09", 3}})
            ASSERT_TRUE(counts.executeUpdate("insert into downloadcount (mediaId, viewCount) values (?, ?)",
                                             {fnd::Value(id), fnd::Value(views)}));
        net::testing::setReachability(net::Reachability::kReachableViaWiFi);
        clock->setSleepMode(fnd::ManualClock::SleepMode::Wait);
        fnd::testing::waitUntilIdle();
        cache->setShouldDownloadMedia(true);
        cache->thread()->start();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->thread()->runLoop() != nullptr; }, 10));
    }

    std::vector<std::string> downloadedIds() const {
        std::vector<std::string> ids;
        for (const auto& record : mediaRequests()) {
            for (const auto& [name, value] : record.queryFields)
                if (name == "mediaId") ids.push_back(value);
        }
        return ids;
    }
    // Lets the thread's one-second tick fire, once the thread has armed it
    // (the first when it starts, each next one after an iteration ends).
    void tick() {
        ++ticks_;
        ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchTimersArmed() == ticks_; }, 10));
        clock->advance(1);
    }
    int ticks_ = 0;
    // Waits until the pass sleeps after its next item, then lets it go on.
    bool stepPastPause() {
        const int item = ++visited_;
        if (!fnd::testing::runUntil(
                [&] { return cache->prefetchItemsVisited() == item && clock->sleepingCount() == 1; }, 10))
            return false;
        clock->advance(2);
        return true;
    }
    int visited_ = 0;

    fnd::testing::ScopedManualClock clock;
};

TEST_F(PrefetchTest, DownloadsInScoreOrderAndACellularConnectionEndsThePass) {
    ASSERT_NO_FATAL_FAILURE(tick());
    // Two downloads, then the device moves to cellular.
    ASSERT_TRUE(stepPastPause());
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return cache->prefetchItemsVisited() == 2 && clock->sleepingCount() == 1; }, 10));
    net::testing::setReachability(net::Reachability::kReachableViaWWAN);
    clock->advance(2);
    ++visited_;
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchPassesEnded() == 1; }, 10));
    EXPECT_EQ(downloadedIds(), (std::vector<std::string>{"p05", "p02"}));
    EXPECT_TRUE(cache->shouldDownloadMedia());
    EXPECT_EQ(readFile(tq::TQLMediaCache::cacheDirectory() + "/p05.txt"), fixtureMedia("p05.txt"));

    // Ticks on cellular do nothing; back on Wi-Fi a pass starts from the top
    // and fetches what is still missing.
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_NO_FATAL_FAILURE(tick());
    // The last cellular tick has ended once the next is armed.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchTimersArmed() == ticks_ + 1; }, 10));
    net::testing::setReachability(net::Reachability::kReachableViaWiFi);
    server->clearRequests();
    ASSERT_NO_FATAL_FAILURE(tick());
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(stepPastPause()) << i;
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchPassesEnded() == 2; }, 10));
    EXPECT_EQ(downloadedIds(), (std::vector<std::string>(kScoreOrder.begin() + 2, kScoreOrder.end())));
    EXPECT_FALSE(cache->shouldDownloadMedia());

    // A change of a media item asks for another pass.
    auto changes = tq::TQMChangeNotificationManager::sharedInstance();
    changes->itemChanged(saveItem({"p13", "text/plain", "p13.txt", "", "2024-02-01T00:00:00Z"}));
    changes->broadcast();
    EXPECT_TRUE(fnd::testing::runUntil([&] { return cache->shouldDownloadMedia(); }, 10));
}

TEST_F(PrefetchTest, AFullFolderDownloadsNothingAndEndsThePass) {
    {
        std::ofstream filler(tq::TQLMediaCache::cacheDirectory() + "/filler.bin", std::ios::binary);
        filler << std::string(tq::TQLMediaCache::kPrefetchFolderCap, 'x');
    }
    ASSERT_NO_FATAL_FAILURE(tick());
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(stepPastPause()) << i;
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchPassesEnded() == 1; }, 10));
    EXPECT_TRUE(downloadedIds().empty());
    EXPECT_FALSE(cache->shouldDownloadMedia());
}

TEST_F(PrefetchTest, AnItemWithoutAnExtensionIsSkippedAndThePassGoesOn) {
    // Newer and opened before, so both come first: neither gives its file an
    // extension to be named by.
    saveItem({"n1", "", "notes.", "", "2024-03-01T00:00:00Z"});
    saveItem({"n2", "image/", "scan", "", "2024-03-02T00:00:00Z"});
    {
        tq::SqlDatabase counts(fnd::FileLocations::documentsDir() + "/mediaCache.sqlite");
        ASSERT_TRUE(counts.open());
        for (const char* id : {"n1", "n2"})
            ASSERT_TRUE(counts.executeUpdate("insert into downloadcount (mediaId, viewCount) values (?, 50)",
                                             {fnd::Value(id)}));
    }
    ASSERT_NO_FATAL_FAILURE(tick());
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(stepPastPause()) << i;
    ASSERT_TRUE(fnd::testing::runUntil([&] { return cache->prefetchPassesEnded() == 1; }, 10));
    EXPECT_EQ(downloadedIds(), kScoreOrder);
    EXPECT_FALSE(cache->shouldDownloadMedia());
    const auto lines = log->lines();
    for (const std::string id : {"n1", "n2"}) {
        const std::string skipped =
            "The media item '" + id + "' has no file extension; the prefetch skips it.";
        EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), 1) << id;
    }
}

}  // namespace
