/*
 * Runs the remote image cache against a sync server started inside the test process, with files
 * and preferences kept in a temporary folder. The fixture starts the server and writes its host
 * and port into the user defaults, which is how the sync controller is pointed at it. Each test
 * then asks for pictures through fetch(), which turns the asynchronous completion into a plain
 * return value. The server's record of requests is the main evidence: a count that stays the same
 * means the picture came from disk, and one that grows means it was fetched again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "deviceservices/TQKRemoteImageCache.h"
#include "deviceservices/TQLMediaCache.h"
#include "foundation/FileLocations.h"
#include "foundation/Md5.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCSyncController.h"

namespace {

namespace fs = std::filesystem;

// What one completion delivered. The done flag is separate from the image because nil is a valid
// answer and must differ from no answer yet.
struct ImageAnswer {
    bool done = false;
    bool onMain = false;
    std::optional<gfx::Image> image;
};

class RemoteImageCacheTest : public ::testing::Test {
  protected:
    // The order matters: the file root is moved before anything is written, and the port is read
    // from the server only after it has started. A failed start ends the setup there.
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/media";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        fnd::UserDefaults::standard().setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        fnd::UserDefaults::standard().setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        tq::TZCSyncController::sharedInstance().resetForTesting();
        tq::TZCSyncController::sharedInstance().setCommunityName(std::string("North Region"));
    }
    // Pending work and main-queue callbacks are finished while the server, the caches and the
    // folder still exist; only then are they taken away.
    void TearDown() override {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        tq::TQLMediaCache::resetForTesting();
        server.reset();
        tq::TZCSyncController::sharedInstance().resetForTesting();
        fnd::FileLocations::resetForTesting();
    }

    ImageAnswer fetch(const std::string& text) {
        // Shared with the completion by value, so an answer that comes after the wait has given up
        // still writes into living memory and not into a finished stack frame.
        auto answer = std::make_shared<ImageAnswer>();
        tq::TQKRemoteImageCache::sharedInstance().imageForNameOrUrlString(
            text, [answer](const std::optional<gfx::Image>& image) {
                answer->image = image;
                answer->onMain = fnd::Thread::isMainThread();
                answer->done = true;
            });
        // On a timeout the test is marked failed but the answer is still returned, with done false
        // and no image. ASSERT cannot be used here because it needs a function returning void.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return answer->done; }, 10)) << text;
        return *answer;
    }
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == path;
        return n;
    }

    // Declared before the server, so it is destroyed after it.
    storetest::TempDir dir;
    std::unique_ptr<syncserver::SyncServer> server;
};

TEST_F(RemoteImageCacheTest, WebImagesAreFetchedOnceAndKeptAsJpegUnderTheirWholeAddress) {
    const std::string url = server->baseUrl() + "/static/logo.jpg";
    const std::string cached = tq::TQKRemoteImageCache::localPathForUrl(url);
    // The name is the MD5 of the full address, not of its last part, and ends in .jpg whatever the
    // address ends in.
    EXPECT_EQ(cached, tq::TQKRemoteImageCache::cachePath() + "/" + fnd::md5Hex(url) + ".jpg");
    // Two hosts' pictures of the same name never share a file.
    EXPECT_NE(tq::TQKRemoteImageCache::localPathForUrl("https://a.example/logo.png"),
              tq::TQKRemoteImageCache::localPathForUrl("https://b.example/x/logo.gif"));

    const ImageAnswer first = fetch(url);
    ASSERT_TRUE(first.image.has_value());
    EXPECT_TRUE(first.onMain);
    EXPECT_EQ(first.image->size().width, 40);
    EXPECT_TRUE(fs::exists(cached));
    EXPECT_EQ(requestsTo("/static/logo.jpg"), 1u);

    // Read from the file now.
    const ImageAnswer second = fetch(url);
    ASSERT_TRUE(second.image.has_value());
    EXPECT_EQ(second.image->size().width, 40);
    // This counts requests to every path, so it also shows that the second fetch asked the server
    // for nothing else.
    EXPECT_EQ(server->requests().size(), 1u);
    // Another address of the same name is fetched for itself.
    ASSERT_TRUE(fetch(url + "?v=2").image.has_value());
    // The query belongs to the hashed address, so "?v=2" gets a file of its own and misses the
    // cached one.
    EXPECT_EQ(server->requests().size(), 2u);

    // A link planted in place of the cached file is not read through: the
    // picture is fetched again and its file takes the link's place.
    const std::string elsewhere = dir.path() + "/elsewhere.jpg";
    // The link leads to a perfectly good picture, so following it would also give an image. Only
    // the third request tells that the link was not used.
    fs::rename(cached, elsewhere);
    fs::create_symlink(elsewhere, cached);
    ASSERT_TRUE(fetch(url).image.has_value());
    EXPECT_EQ(server->requests().size(), 3u);
    EXPECT_FALSE(fs::is_symlink(cached));
}

TEST_F(RemoteImageCacheTest, FailuresCompleteWithNilAndKeepNothing) {
    const ImageAnswer missing = fetch(server->baseUrl() + "/static/absent.png");
    EXPECT_FALSE(missing.image.has_value());
    EXPECT_TRUE(missing.onMain);
    EXPECT_FALSE(fs::exists(tq::TQKRemoteImageCache::localPathForUrl(server->baseUrl() + "/static/absent.png")));
    fetch(server->baseUrl() + "/static/absent.png");
    // A failure is not remembered: asking again goes back to the server, hence two requests for
    // two fetches.
    EXPECT_EQ(requestsTo("/static/absent.png"), 2u);

    // An unknown media item completes too, with nil.
    const ImageAnswer media = fetch("mediaAbstract://unknown");
    EXPECT_FALSE(media.image.has_value());
    // Counted before the known item is fetched, so the one request belongs to the unknown id.
    EXPECT_EQ(requestsTo("/tz/external/media"), 1u);
    // A known one comes through the media cache.
    const ImageAnswer known = fetch("mediaAbstract://img1");
    ASSERT_TRUE(known.image.has_value());
    EXPECT_EQ(known.image->size().width, 64);

    // A resource name completes before the call returns (nil: no such resource).
    bool answered = false;
    // Capturing the local flag by reference works only because the completion runs inside the
    // call; no run loop is turned before the check. The flag becomes true only if the completion
    // ran and its image was nil.
    tq::TQKRemoteImageCache::sharedInstance().imageForNameOrUrlString(
        "no-such-icon", [&](const std::optional<gfx::Image>& image) { answered = !image.has_value(); });
    EXPECT_TRUE(answered);
}

}  // namespace
