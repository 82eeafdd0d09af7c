/*
 * Drives the media cache against a loopback server and checks what it answers, what it requests
 * and what it leaves on disk. A test saves items in the store, starts a retrieval whose callbacks
 * fill a shared outcome, and runs the loop until that outcome is done; then it compares the result
 * with the server's request record and the folder's listing. A few tests put a scripted transport
 * in place of the network and reset the shared HTTP client afterwards. Hooks and the SQLite
 * extension are process-wide, so the tests that install them also take them out.
 */
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MediaFixture.h"
#include "deviceservices/TQCMediaAbstract.h"
#include "deviceservices/TQKRemoteImageCache.h"
#include "foundation/Gzip.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/HttpClient.h"
#include "net/NetError.h"
#include "net/testing/ScriptedTransport.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "store/sqlite/SqlDatabase.h"
#include "syncserver/TestHttp.h"
#include "zelmore/TZCLoginFence.h"

namespace {

using mediatest::MediaFixture;
using mediatest::MediaRow;
namespace fs = std::filesystem;

// What a retrieval reported.
struct MediaOutcome {
    // Set by the success and the failure callback alike, after the other fields, since the waits
    // watch this flag.
    bool done = false;
    std::optional<std::string> path;
    std::optional<gfx::Image> image;
    // Kept apart from the error because a retrieval can fail with no error at all; an empty error
    // does not mean success.
    bool failed = false;
    std::optional<fnd::Error> error;
};

// The outcomes live on the heap and the callbacks share them, because a wait can give up after its
// limit while the retrieval is still running. A late callback then writes into an object that
// still exists, not into a frame that has been left.
class MediaCacheTest : public MediaFixture {
  protected:
    MediaOutcome retrieveFile(const std::shared_ptr<tq::TQMItem>& item) {
        auto outcome = std::make_shared<MediaOutcome>();
        cache->retrieveMediaForMediaAbstract(
            item,
            [outcome](const std::string& path) {
                outcome->path = path;
                outcome->done = true;
            },
            [outcome](const std::optional<fnd::Error>& error) {
                outcome->error = error;
                outcome->failed = outcome->done = true;
            });
        // On a timeout this records the failure and the default outcome goes back, with neither
        // done nor failed set. A caller's check that nothing failed would pass on such an outcome,
        // but the test is already marked as failed here.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return outcome->done; }, 10));
        return *outcome;
    }
    // Starts an image retrieval by id; the outcome fills in later.
    std::shared_ptr<MediaOutcome> startImage(const std::string& mediaId, bool thumbnail = false) {
        auto outcome = std::make_shared<MediaOutcome>();
        auto done = [outcome](const gfx::Image& image) {
            outcome->image = image;
            outcome->done = true;
        };
        auto failed = [outcome](const std::optional<fnd::Error>& error) {
            outcome->error = error;
            outcome->failed = outcome->done = true;
        };
        // Both calls take the same two callbacks, so one flag covers whole pictures and
        // thumbnails.
        if (thumbnail)
            cache->retrieveMediaThumbnailForMediaAbstractId(mediaId, done, failed);
        else
            cache->retrieveMediaForMediaAbstractId(mediaId, done, failed);
        return outcome;
    }
    // Blocking form of startImage, for tests that do nothing between the request and its answer.
    MediaOutcome retrieveImage(const std::string& mediaId, bool thumbnail = false) {
        auto outcome = startImage(mediaId, thumbnail);
        EXPECT_TRUE(fnd::testing::runUntil([&] { return outcome->done; }, 10));
        return *outcome;
    }
};

TEST_F(MediaCacheTest, ItemFileIsDownloadedOnceWithoutTokenAndEveryRetrievalCountsAView) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    auto item = store->itemOfType("MediaAbstract", "vid1");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->className(), "TQCMediaAbstract");

    const MediaOutcome first = retrieveFile(item);
    ASSERT_FALSE(first.failed) << (first.error ? first.error->description() : "no error");
    // The name is the id plus an extension taken from the content type: vid1 and video/mp4 give
    // vid1.mp4.
    const std::string expected = fnd::FileLocations::cachesDir() + "/downloadedFiles/vid1.mp4";
    EXPECT_EQ(first.path, expected);
    EXPECT_EQ(readFile(expected), fixtureMedia("vid1.mp4"));
    EXPECT_TRUE(cache->isMediaCachedForMediaItem(*item));
    EXPECT_TRUE(cache->isMediaCachedForMediaId("vid1"));

    auto requests = mediaRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Compares the raw query, so both the order of the fields and the %20 for the space in the
    // community name are fixed.
    EXPECT_EQ(requests[0].query, "community=North%20Region&mediaId=vid1");
    EXPECT_EQ(requests[0].header("Authorization"), "");

    // Cached: answered at once, on this thread, with no request.
    bool answered = false;
    // Capturing locals by reference works here because the callback runs before the call returns.
    // The check that follows does not run the loop, so an answer that came later would fail it.
    cache->retrieveMediaForMediaAbstract(
        item, [&](const std::string& path) { answered = path == expected; }, [](const auto&) {});
    EXPECT_TRUE(answered);
    EXPECT_EQ(mediaRequests().size(), 1u);
    // One view for the download and one for the answer from the cache.
    EXPECT_EQ(cache->viewCountForMediaId("vid1"), 2);
}

// The counts' connections opened while it is installed cannot read a count
// with a SELECT (the read fails as a busy or broken file fails it); every
// other statement runs.
int refuseCountSelects(void* inSelect, int action, const char* table, const char*, const char*, const char*) {
    // SQLite asks the authorizer while it compiles a statement, one action at a time, and a column
    // read looks alike in a SELECT and in an update that adds to the old value. The flag remembers
    // which kind of statement is being compiled, so an update may read the count while a SELECT of
    // it is refused.
    auto& selecting = *static_cast<bool*>(inSelect);
    if (action == SQLITE_SELECT) selecting = true;
    if (action == SQLITE_INSERT || action == SQLITE_UPDATE) selecting = false;
    // Denying one column read makes the whole statement fail to compile. The table name is tested
    // first because SQLite passes null for actions that have none.
    return selecting && action == SQLITE_READ && table && std::string(table) == "downloadcount" ? SQLITE_DENY
                                                                                               : SQLITE_OK;
}
// SQLite runs this entry point for each connection opened while it is registered. The flag is
// static because the connection keeps its address after this function returns, and per thread so
// that connections opened on different threads do not disturb each other's state.
int installCountSelectRefusal(sqlite3* db, char**, const sqlite3_api_routines*) {
    static thread_local bool inSelect = false;
    sqlite3_set_authorizer(db, refuseCountSelects, &inSelect);
    return SQLITE_OK;
}

// A view counted while the count cannot be read adds one to the count that
// stands: it is never written back as a first view.
TEST_F(MediaCacheTest, AViewCountedWhileTheCountCannotBeReadKeepsTheCount) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    auto item = store->itemOfType("MediaAbstract", "vid1");
    ASSERT_TRUE(item);
    ASSERT_FALSE(retrieveFile(item).failed);
    ASSERT_FALSE(retrieveFile(item).failed);
    ASSERT_EQ(cache->viewCountForMediaId("vid1"), 2);

    // SQLite declares the parameter as a function without arguments but calls it with the
    // connection, an error slot and the API table, hence the cast.
    const auto refusal = reinterpret_cast<void (*)(void)>(&installCountSelectRefusal);
    ASSERT_EQ(sqlite3_auto_extension(refusal), SQLITE_OK);
    // A connection that is already open is not touched by the registration; opening the database
    // again gives the cache one that carries the refusal.
    ASSERT_TRUE(cache->openDatabaseWithName(cache->dbName()));
    // The third view. It is answered as usual although the count cannot be read at that moment.
    ASSERT_FALSE(retrieveFile(item).failed);
    // Zero is what a failed read reports, which shows that the refusal is at work; without this
    // check the test could pass with nothing refused.
    EXPECT_EQ(cache->viewCountForMediaId("vid1"), 0) << "the count's read fails";
    // Cancelled before the database is opened again, so the new connection can read the count, and
    // so that connections in later tests are free of the refusal.
    sqlite3_cancel_auto_extension(refusal);
    ASSERT_TRUE(cache->openDatabaseWithName(cache->dbName()));
    // Two views before and one during the refusal make 3. A count written back from the failed
    // read would be 0 + 1 = 1.
    EXPECT_EQ(cache->viewCountForMediaId("vid1"), 3);
}

// Each case makes one retrieval fail in its own way, then checks the kind of error, the empty
// folder and the single request. The retrieval at the end shows that no failure is remembered.
TEST_F(MediaCacheTest, FailedDownloadsLeaveNothingAndAreRequestedAgain) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    saveItem({"missing", "application/pdf", "gone.pdf"});
    struct Case {
        const char* name;
        // Cases with the image flag off look this id up in the store, so vid1 and missing are
        // saved as items above. Image cases go by the id alone and need no item.
        std::string mediaId;
        bool image;
        syncserver::FaultRule fault;
        bool useFault;
        long long code;  // expected "Media Error" code; 0: a client error; -100: nullopt
        bool stall = false;
    };
    syncserver::FaultRule drop;
    drop.path = "/tz/external/media";
    drop.action = syncserver::FaultAction::DropAfterBytes;
    drop.bytes = 1200;  // headers and part of the 4,000-byte body
    syncserver::FaultRule stall;
    stall.path = "/tz/external/media";
    stall.action = syncserver::FaultAction::Stall;
    // The picture cut inside its scan data, with a length to match: the
    // transfer is whole, the picture is not.
    syncserver::FaultRule half;
    half.path = "/tz/external/media";
    half.action = syncserver::FaultAction::TruncateBody;
    half.bytes = fs::file_size(std::string(TQ_FIXTURES_DIR) + "/syncserver/media/communities/North Region/media/img1.jpg") - 24;
    syncserver::FaultRule html;
    html.path = "/tz/external/media";
    html.action = syncserver::FaultAction::Html200;
    // The missing file and the body that is no picture need no fault, as the server's own answers
    // bring them about. The faults cover what a healthy server would not do: drop, stall, or
    // answer with the wrong body.
    const std::vector<Case> cases = {
        {"404", "missing", false, {}, false, 404},
        {"cut body", "vid1", false, drop, true, 0},
        {"stall past 5 s", "img1", true, stall, true, 0, true},
        {"HTML 200 for an image", "img1", true, html, true, -100},
        {"a picture whose body ends early", "img1", true, half, true, -100},
        {"body that is not a picture", "notimage", true, {}, false, -100},
    };
    // Timeouts follow this clock, so the stall case passes its limit by a jump instead of a real
    // wait.
    fnd::testing::ScopedManualClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        if (c.useFault) server->addFault(c.fault);
        // The server's record grows over the whole test, so each case measures its own requests as
        // a difference.
        const std::size_t before = mediaRequests().size();
        std::shared_ptr<MediaOutcome> outcome;
        MediaOutcome result;
        if (c.image) {
            outcome = startImage(c.mediaId);
            if (c.stall) {
                // The clock may move only once the request has reached the server. If it jumped
                // earlier, the time limit could start counting after the jump and would not run
                // out. 5.5 is just past the 5 second limit.
                ASSERT_TRUE(fnd::testing::runUntil([&] { return mediaRequests().size() > before; }, 10));
                clock->advance(5.5);
            }
            ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome->done; }, 10));
            result = *outcome;
            // Frees the stalled connection before the next case changes the faults; in cases
            // without a stall there is nothing held.
            server->releaseStalls();
        } else {
            result = retrieveFile(store->itemOfType("MediaAbstract", c.mediaId));
        }
        EXPECT_TRUE(result.failed);
        if (c.code == -100) {
            // The transfer itself went well and the bytes just did not decode: a failure without
            // an error object.
            EXPECT_FALSE(result.error.has_value());
        } else {
            ASSERT_TRUE(result.error.has_value());
            if (c.code != 0) {
                EXPECT_EQ(result.error->domain(), "Media Error");
                EXPECT_EQ(result.error->code(), c.code);
                // An HTTP status error also carries the address that failed in its user info.
                EXPECT_NE(result.error->userInfo().find("NSErrorFailingURLStringKey"),
                          result.error->userInfo().end());
            } else {
                // Transport failures pass through under their own domain instead of being wrapped
                // as a media error.
                EXPECT_NE(result.error->domain(), "Media Error");
            }
        }
        // The listing would also show a temporary download, so an empty one means that no partial
        // file stayed behind either.
        EXPECT_EQ(folderListing(), std::vector<std::string>{});
        // Exactly one more: a failed download is not retried by itself.
        EXPECT_EQ(mediaRequests().size(), before + 1);
    }
    // Nothing was kept, so the next call asks again, and now succeeds.
    server->clearFaults();
    const std::size_t before = mediaRequests().size();
    const MediaOutcome again = retrieveImage("img1");
    EXPECT_FALSE(again.failed);
    ASSERT_TRUE(again.image.has_value());
    EXPECT_EQ(again.image->size().width, 64);
    EXPECT_EQ(mediaRequests().size(), before + 1);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"img1.jpg"});
}

TEST_F(MediaCacheTest, MediaIdsThatAreNotFileNamesAreRefusedWithoutARequest) {
    // The id with a zero byte is built with its length, 3; as a plain C string it would end at the
    // zero and become the ordinary id "a".
    const std::string ids[] = {"../../x", "", "a/b", std::string("a\0b", 3), ".", ".."};
    for (const std::string& id : ids) {
        const MediaOutcome image = retrieveImage(id);
        ASSERT_TRUE(image.error.has_value()) << id;
        EXPECT_EQ(image.error->domain(), "Media Error");
        // Code -2 marks a refused id, for whole pictures, thumbnails and item files alike.
        EXPECT_EQ(image.error->code(), -2);
        const MediaOutcome thumbnail = retrieveImage(id, true);
        ASSERT_TRUE(thumbnail.error.has_value()) << id;
        EXPECT_EQ(thumbnail.error->code(), -2);
        EXPECT_FALSE(cache->isMediaThumbnailCached(id)) << id;
    }
    // Items whose id would leave the folder: "image/" gives no extension, so
    // "." names "<folder>/..", the folder's parent.
    const MediaRow hostile[] = {
        {"../../x", "application/pdf", "x.pdf"}, {".", "image/", "dot"}, {"..", "image/", "dots"}};
    for (const MediaRow& row : hostile) {
        SCOPED_TRACE(row.mediaId);
        auto item = saveItem(row);
        // The question whether a file is cached must refuse the id too; for "." and ".." the path
        // would name a folder that does exist.
        EXPECT_FALSE(cache->isMediaCachedForMediaItem(*item));
        const MediaOutcome file = retrieveFile(item);
        EXPECT_FALSE(file.path.has_value());
        ASSERT_TRUE(file.error.has_value());
        EXPECT_EQ(file.error->code(), -2);
    }
    // Looks at all requests, not just those for media, so a request to some other path would show
    // as well.
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(folderListing(), std::vector<std::string>{});
    // With the id "../../x" the file would land above the downloads folder, where the folder's own
    // listing cannot show it.
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "x.pdf"));
}

// A link planted where a cached file or the downloads folder should be is
// never followed: it is removed, the media is downloaded again into a real
// file, and whatever the link pointed at is left as it was.
TEST_F(MediaCacheTest, LinksInTheCacheAreRemovedAndTheMediaDownloadedAgain) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    const fs::path folder = tq::TQLMediaCache::cacheDirectory();
    const fs::path outside = fs::path(dir.path()) / "outside";
    // A different picture from each fixture the cases expect, so the byte comparisons below can
    // tell a followed link from a fresh download.
    const fs::path secret = outside / "secret.jpg";
    struct Case {
        const char* name;
        std::string linkName;  // planted in the folder; "" plants the folder itself
        std::string mediaId;
        bool image;
        bool thumbnail;
        std::string fixture;  // what the cache must answer
    };
    const Case cases[] = {
        {"link as the item's file", "vid1.mp4", "vid1", false, false, "vid1.mp4"},
        {"link as a cached image", "img1.jpg", "img1", true, false, "img1.jpg"},
        {"link as a cached thumbnail", "img1_thumbnail.jpg", "img1", true, true, "img1_thumbnail.jpg"},
        {"link as the downloads folder", "", "vid1", false, false, "vid1.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all takes a link away without entering it, so a folder link left by a case goes
        // as a link. Both places start afresh for each case.
        fs::remove_all(folder);
        fs::remove_all(outside);
        fs::create_directories(outside);
        // The outside file is a picture, so a cache that followed the link
        // would answer it without complaint.
        std::ofstream(secret, std::ios::binary) << fixtureMedia("vid1_thumbnail.jpg");
        if (c.linkName.empty()) {
            fs::create_directory_symlink(outside, folder);
        } else {
            fs::create_directories(folder);
            fs::create_symlink(secret, folder / c.linkName);
        }
        if (!c.image) {
            // A link in the file's place must already count as not cached here, before any
            // retrieval has had the chance to remove it.
            EXPECT_FALSE(cache->isMediaCachedForMediaId(c.mediaId));
        }
        if (c.thumbnail) {
            EXPECT_FALSE(cache->isMediaThumbnailCached(c.mediaId));
        }
        const std::size_t before = mediaRequests().size();
        std::string answered;
        if (c.image) {
            const MediaOutcome image = retrieveImage(c.mediaId, c.thumbnail);
            ASSERT_TRUE(image.image.has_value());
            // An image retrieval hands over a decoded picture and no path, so the path of its file
            // is put together from the folder and the expected name.
            answered = (folder / c.fixture).string();
            const std::string expected = fixtureMedia(c.fixture);
            const auto fixtureImage = gfx::Image::decode(fnd::Data(expected.begin(), expected.end()));
            ASSERT_TRUE(fixtureImage.has_value());
            EXPECT_EQ(image.image->size(), fixtureImage->size());
        } else {
            const MediaOutcome file = retrieveFile(store->itemOfType("MediaAbstract", c.mediaId));
            ASSERT_TRUE(file.path.has_value());
            answered = *file.path;
        }
        EXPECT_EQ(mediaRequests().size(), before + 1) << "downloaded again";
        EXPECT_FALSE(fs::is_symlink(folder));
        // Together with the folder check before it this covers both kinds of planted link: neither
        // the file nor its folder may still be one.
        EXPECT_FALSE(fs::is_symlink(answered));
        EXPECT_EQ(readFile(answered), fixtureMedia(c.fixture));
        // Exactly read and write for the owner: the comparison covers all permission bits, so one
        // granted to the group or to others would fail it.
        EXPECT_EQ(fs::status(answered).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // The target keeps its old bytes, which shows that the download was not written through
        // the link.
        EXPECT_EQ(readFile(secret.string()), fixtureMedia("vid1_thumbnail.jpg"));
        std::vector<std::string> outsideNames;
        for (const auto& entry : fs::directory_iterator(outside))
            outsideNames.push_back(entry.path().filename().string());
        EXPECT_EQ(outsideNames, std::vector<std::string>{"secret.jpg"}) << "nothing landed through the link";
    }
}

// A cached image that stands but cannot be used (bytes that do not decode, a
// folder in the file's place) fails with no error and requests nothing: only
// a missing file or a link is fetched again. Either way the entry stays.
TEST_F(MediaCacheTest, CachedImagesThatCannotBeReadFailWithoutARequest) {
    const fs::path folder = tq::TQLMediaCache::cacheDirectory();
    struct Case {
        const char* name;
        std::string entry;
        bool thumbnail;
        bool asFolder;
    };
    const Case cases[] = {
        {"bytes that are no picture", "img1.jpg", false, false},
        {"a folder as the thumbnail", "img1_thumbnail.jpg", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (c.asFolder)
            fs::create_directory(folder / c.entry);
        else
            std::ofstream(folder / c.entry, std::ios::binary) << "not a picture";
        const std::size_t before = mediaRequests().size();
        // The server does have both of these pictures, so a cache that fetched again would succeed
        // here. The failure and the unchanged request count show that it did not try.
        const MediaOutcome outcome = retrieveImage("img1", c.thumbnail);
        EXPECT_TRUE(outcome.failed);
        // The empty error tells this failure from a refused id or a failed request, which both
        // carry one.
        EXPECT_FALSE(outcome.error.has_value());
        EXPECT_EQ(mediaRequests().size(), before);
        EXPECT_EQ(folderListing(), std::vector<std::string>{c.entry});
    }
}

// Images are read whole to decode: one that would be more than an image may
// be is refused, whether its download inflates past the limit (a small gzip
// answer) or a file of that size already stands in the cache (a media file
// of the same name). Each is a real picture followed by padding, which a
// decoder reading the whole file would accept.
TEST_F(MediaCacheTest, AnImageLargerThanTheInMemoryLimitIsRefused) {
    constexpr std::size_t kLimit = tq::TQLMediaCache::kMaxImageBytes;
    std::string picture = fixtureMedia("img1_thumbnail.jpg");
    ASSERT_FALSE(picture.empty());
    // One byte over the limit. The zeros leave the picture at the front whole and shrink to almost
    // nothing under gzip.
    picture.resize(kLimit + 1, '\0');
    const fs::path folder = tq::TQLMediaCache::cacheDirectory();
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "downloaded");
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Installed for both passes: one needs its answer, the other uses its count to prove that
        // no request was sent.
        auto transport = net::testing::ScriptedTransport::install();
        if (cached) {
            std::ofstream(folder / "img1_thumbnail.jpg", std::ios::binary) << picture;
        } else {
            net::testing::ScriptedAnswer answer;
            answer.headers.set("Content-Encoding", "gzip");
            answer.chunks.push_back(*fnd::gzip(
                fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size())));
            // The body on the wire must itself be small, so that the refusal can come from the
            // inflated size and not from the size sent.
            ASSERT_LT(answer.chunks.back().size(), 1024u * 1024);
            transport->answer("/tz/external/media", answer);
        }
        const MediaOutcome outcome = retrieveImage("img1", true);
        // The shared client outlives the test, so it is reset before any check that might fail.
        // The local pointer still holds the transport, whose count is read below.
        net::HttpClient::shared().resetForTesting();
        EXPECT_TRUE(outcome.failed);
        EXPECT_FALSE(outcome.image.has_value());
        if (cached) {
            EXPECT_FALSE(outcome.error.has_value());
            EXPECT_EQ(transport->requestCount(), 0u);
            // An oversized file that was already there is refused but not deleted.
            EXPECT_EQ(folderListing(), std::vector<std::string>{"img1_thumbnail.jpg"});
        } else {
            // A missing error is replaced by an empty one, so the comparison fails plainly instead
            // of reading an optional that holds nothing.
            EXPECT_EQ(outcome.error.value_or(fnd::Error()).domain(), net::kNetErrorDomain);
            EXPECT_EQ(outcome.error.value_or(fnd::Error()).code(), net::kNetErrorBodyTooLarge);
            EXPECT_EQ(folderListing(), std::vector<std::string>{});
        }
    }
}

// A download may rename a thumbnail into place just after the cache's read
// of it failed: the image is delivered, not reported as failed, and nothing
// is requested again.
TEST_F(MediaCacheTest, AThumbnailRenamedIntoPlaceDuringItsReadIsDelivered) {
    const fs::path folder = tq::TQLMediaCache::cacheDirectory();
    fs::create_directories(folder);
    // The finished bytes wait under a temporary name in the same folder, so the hook can put them
    // in place with a plain rename, as a download does.
    const fs::path landing = folder / "img1_thumbnail.jpg.download-test";
    std::ofstream(landing, std::ios::binary) << fixtureMedia("img1_thumbnail.jpg");
    int landed = 0;
    // Runs after the cache has failed to read the file and before it decides what to do next. Just
    // the first call renames: by a second one the source is gone and the rename would throw.
    tq::TQLMediaCache::setAfterFailedCacheReadHookForTesting([&](const std::string& path) {
        if (landed++ == 0) fs::rename(landing, path);
    });
    const std::size_t before = mediaRequests().size();
    const MediaOutcome outcome = retrieveImage("img1", true);
    // The hook refers to locals of this test, so it is taken out before they end.
    tq::TQLMediaCache::setAfterFailedCacheReadHookForTesting(nullptr);
    // One failed read, then a second that succeeds. A count of two would mean that the file was
    // missed again after it had landed.
    EXPECT_EQ(landed, 1);
    EXPECT_FALSE(outcome.failed);
    EXPECT_TRUE(outcome.image.has_value());
    // The picture came from the folder: the server has the same thumbnail, so without this check a
    // download would look like success.
    EXPECT_EQ(mediaRequests().size(), before);
    EXPECT_EQ(folderListing(), std::vector<std::string>{"img1_thumbnail.jpg"});
}

TEST_F(MediaCacheTest, ExtensionComesFromTheContentTypeElseTheFileNamesLastComponent) {
    struct Case {
        const char* contentType;
        const char* fileName;
        const char* extension;
    };
    // A known content type wins over the name, so image/jpeg with a.png gives jpg. An unknown or
    // empty type falls back to the name: report.docx gives docx, and a name without a dot gives
    // jpg. For report.a/b the last component is b, which has no dot, so jpg again; cutting after
    // the last dot would give "a/b" and put a slash into the file name.
    const std::vector<Case> cases = {
        {"image/jpeg", "a.png", "jpg"},
        {"text/plain", "", "txt"},
        {"video/quicktime", "", "mov"},
        {"application/pdf", "", "pdf"},
        {"application/octet-stream", "report.docx", "docx"},
        {"application/octet-stream", "report", "jpg"},
        {"", "notes.md", "md"},
        {"application/octet-stream", "report.a/b", "jpg"},
    };
    for (const auto& c : cases) {
        // Built directly and not saved, since the naming depends on the item's own fields and not
        // on the store.
        auto item = tq::TQMItem::initWithType("MediaAbstract",
                                              fnd::Dictionary{{"mediaId", fnd::Value("m1")},
                                                              {"contentType", fnd::Value(c.contentType)},
                                                              {"fileName", fnd::Value(c.fileName)}},
                                              std::nullopt);
        ASSERT_TRUE(item);
        EXPECT_EQ(tq::TQLMediaCache::fileExtensionForMediaAbstract(*item), c.extension)
            << c.contentType << " " << c.fileName;
        // The file name uses the id and not the item's file name, which lends at most its
        // extension.
        EXPECT_EQ(cache->dataFileNameForMediaAbstract(*item),
                  tq::TQLMediaCache::cacheDirectory() + "/m1." + c.extension);
    }
}

TEST_F(MediaCacheTest, RemovingRelatedFilesTakesExactlyTheIdsOwnNames) {
    const std::string folder = tq::TQLMediaCache::cacheDirectory();
    auto touch = [&](const std::string& name) { std::ofstream(folder + "/" + name) << name; };
    for (const char* name : {"m1.pdf", "m1_thumbnail.jpg", "m10.pdf", "xm1.png", "m1"}) touch(name);
    // With true the bare name, the name with an extension and the thumbnail all go. m10.pdf and
    // xm1.png contain m1 as well, so a match by prefix or substring would wrongly take them.
    cache->removeWithFileName("m1", true);
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"m10.pdf", "xm1.png"}));

    touch("m10_thumbnail.jpg");
    touch("m10");
    // With false just the file of exactly that name goes: m10 disappears, while m10.pdf and
    // m10_thumbnail.jpg stay.
    cache->removeWithFileName("m10", false);
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"m10.pdf", "m10_thumbnail.jpg", "xm1.png"}));
    EXPECT_TRUE(tq::TQLMediaCache::deleteAllThumnails());
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"m10.pdf", "xm1.png"}));
    // Having no thumbnails to delete counts as success.
    EXPECT_TRUE(tq::TQLMediaCache::deleteAllThumnails());

    cache->clear();
    EXPECT_EQ(folderListing(), std::vector<std::string>{});
    // Clearing empties the folder but leaves it standing, so files can be written there again
    // without creating it.
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(MediaCacheTest, DocumentDownloadsKeepAFolderOfTheirOwn) {
    // A downloaded document named as a media item is neither the media's
    // file nor removed with the media cache's files.
    const std::string documents = tq::results::TQMDataManagerSearchAsync::cacheDirectory();
    const std::string media = tq::TQLMediaCache::cacheDirectory();
    // The paths are resolved before they are compared, so two spellings of one folder would not
    // pass as different.
    EXPECT_NE(fs::weakly_canonical(documents), fs::weakly_canonical(media));
    std::ofstream(documents + "/m1.pdf") << "document";
    std::ofstream(documents + "/m1_thumbnail.jpg") << "document";
    std::ofstream(media + "/m1.pdf") << "media";
    // All three ways of removing media files run here: by name, by thumbnail and the whole folder.
    cache->removeWithFileName("m1", true);
    EXPECT_TRUE(tq::TQLMediaCache::deleteAllThumnails());
    cache->clear();
    for (const char* name : {"m1.pdf", "m1_thumbnail.jpg"}) {
        // If the document were gone the stream would not open and the text would stay empty, so
        // the comparison also catches a removal.
        std::ifstream in(documents + "/" + name);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "document") << name;
    }
}

TEST_F(MediaCacheTest, AddressesFollowTheHostSettingAndEscapeTheirValues) {
    auto& defaults = fnd::UserDefaults::standard();
    struct HostCase {
        const char* host;
        const char* base;
    };
    for (const auto& c : std::vector<HostCase>{{"https://media.example", "https://media.example:8443"},
                                               {"media.example", "http://media.example:8443"},
                                               {"HTTPS://MEDIA.example", "https://MEDIA.example:8443"},
                                               {"http://media.example", "http://media.example:8443"}}) {
        defaults.setObject("zelmoreServerHost", fnd::Value(c.host));
        defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
        EXPECT_EQ(cache->serverURL(), c.base) << c.host;
        // The name stays exactly as it was set, without the scheme or the port being worked in.
        EXPECT_EQ(cache->serverName(), c.host);
    }
    // These addresses use the last host of the loop above, so changing the order of its cases
    // changes what is expected here. The link passed in plays no part when the whole media is
    // asked for; the space and the ampersand of the id are escaped so that they cannot split the
    // query.
    EXPECT_EQ(cache->requestURLStringForMediaAbstract("a b&c", false, std::string("http://ignored")),
              "http://media.example:8443/tz/external/media?community=North%20Region&mediaId=a%20b%26c");
    EXPECT_EQ(
        cache->requestURLStringForMediaAbstract("m1", true, std::nullopt),
        "http://media.example:8443/tz/external/media?community=North%20Region&mediaId=m1&thumbnail=true");
    // The expected prefix is the loopback server although the host setting now names another:
    // video thumbnails do not follow that setting.
    const std::string video = server->baseUrl() + "/vi/";
    EXPECT_EQ(cache->requestURLStringForMediaAbstract("m1", true,
                                                      std::string("https://youtube.com/watch?v=abc&t=5")),
              video + "abc&t=5/1.jpg");
    EXPECT_EQ(
        cache->requestURLStringForMediaAbstract("m1", true, std::string("https://youtube.com/embed/xyz")),
        video + "xyz/1.jpg");
    // A link that names the video service but holds no video id yields no address, which a
    // retrieval must treat as a failure.
    EXPECT_EQ(cache->requestURLStringForMediaAbstract("m1", true, std::string("youtube")), std::nullopt);
    EXPECT_EQ(cache->requestURLStringForMediaSearch(), "http://media.example:8443/tz/api/items/search");
}

TEST_F(MediaCacheTest, VideoThumbnailComesFromTheVideoHostAndALinkWithoutIdRequestsNothing) {
    auto item = saveItem({"vid1", "video/mp4", "clip.mp4", "https://www.youtube.com/watch?v=abc"});
    auto outcome = std::make_shared<MediaOutcome>();
    cache->retrieveMediaThumbnailForMediaAbstract(
        store->itemOfType("MediaAbstract", "vid1"),
        [outcome](const gfx::Image& image) {
            outcome->image = image;
            outcome->done = true;
        },
        [outcome](const auto&) { outcome->failed = outcome->done = true; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome->done; }, 10));
    ASSERT_TRUE(outcome->image.has_value());
    EXPECT_EQ(outcome->image->size().width, 32);
    EXPECT_TRUE(cache->isMediaThumbnailCached("vid1"));
    // Counts requests to every path: the thumbnail came from the video path and the media path was
    // not asked as well.
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].path, "/vi/abc/1.jpg");

    bool failedWithNothing = false;
    // Fails before the call returns, so the flag is read straight away. The success callback is
    // null because it must not be reached.
    cache->internalRetrieveMediaForMediaAbstractId(
        "other", true, std::string("youtube"), nullptr,
        [&](const std::optional<fnd::Error>& error) { failedWithNothing = !error.has_value(); });
    EXPECT_TRUE(failedWithNothing);
    bool nullItem = false;
    // A null item takes the same way out: the failure callback at once, with no error.
    cache->retrieveMediaThumbnailForMediaAbstract(nullptr, nullptr,
                                                  [&](const auto& error) { nullItem = !error.has_value(); });
    EXPECT_TRUE(nullItem);
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(MediaCacheTest, SearchPostsTheSecretStoresTokenAndAnswersTheNonEmptyIdsInOrder) {
    // Logs in at the server itself, since the search below has to carry a token that the server
    // accepts.
    const auto login = syncserver::testing::tokenRequest(server->port(), "alice", "alice-pw",
                                                         "community=North%20Region deviceId=D1 ");
    const std::string token = fnd::Json::parse(login.body)["access_token"].stringValue();
    ASSERT_FALSE(token.empty()) << login.body;
    tq::TZCSyncController::sharedInstance().setLoginToken(token);

    // Optional, so that an answer with no ids can be told from no answer yet; the refused token
    // below depends on it.
    std::optional<std::vector<std::string>> ids;
    cache->retrieveSearchResultsForItemType(
        "MediaAbstract", "report", "alice",
        fnd::Value(fnd::Dictionary{{"contentType", fnd::Value("application/pdf")}}),
        [&](const std::vector<std::string>& found) { ids = found; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return ids.has_value(); }, 10));
    // doc1 is bob's; the draft's id is empty.
    EXPECT_EQ(*ids, std::vector<std::string>{"doc3"});

    std::optional<syncserver::RequestRecord> search;
    for (const auto& record : server->requests())
        if (record.path == "/tz/api/items/search") search = record;
    ASSERT_TRUE(search);
    // The token travels as a form field, not in a header.
    EXPECT_EQ(search->header("Authorization"), "");
    // A list of pairs and not a map, so the order of the fields and any extra or repeated field
    // count in the comparison.
    const std::vector<std::pair<std::string, std::string>> expectedForm = {
        {"community", "North Region"},
        {"loginToken", token},
        {"query", "report"},
        {"itemType", "MediaAbstract"},
        {"fieldsToReturn", "['mediaId']"},
        {"maxResults", "200"},
        {"userId", "alice"},
        {"filters", R"({"contentType":"application/pdf"})"}};
    EXPECT_EQ(search->form, expectedForm);

    // Without a user or filters the fields are left out; every author's match comes, in order.
    ids.reset();
    cache->retrieveSearchResultsForItemType("MediaAbstract", "REPORT", "", fnd::Value(),
                                            [&](const std::vector<std::string>& found) { ids = found; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return ids.has_value(); }, 10));
    // The query in capitals still finds both documents. doc1 appears now because no user narrows
    // the search.
    EXPECT_EQ(*ids, (std::vector<std::string>{"doc1", "doc3"}));

    // A refused token: an empty list.
    tq::TZCSyncController::sharedInstance().setLoginToken(std::string("not-a-token"));
    ids.reset();
    cache->retrieveSearchResultsForItemType("MediaAbstract", "report", "", fnd::Value(),
                                            [&](const std::vector<std::string>& found) { ids = found; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return ids.has_value(); }, 10));
    EXPECT_TRUE(ids->empty());
    // The caller gets the same empty list as for a search without hits, so the log is where the
    // refusal shows.
    EXPECT_TRUE(log->contains("Request Failed! HTTP 401"));

    // Covers every line logged so far, including those of the failed search, which must not print
    // the token.
    for (const auto& line : log->lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

// A login that lands between the search's check of the token and its send:
// the token checked is the one sent, so none reaches a plain-http host.
TEST_F(MediaCacheTest, ALoginDuringASearchSendsNoUncheckedTokenToAPlainHttpHost) {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("zelmoreServerHost", fnd::Value("http://media.example.test"));
    defaults.setObject("zelmoreServerPort", fnd::Value("8080"));
    auto& controller = tq::TZCSyncController::sharedInstance();
    // The search starts without a token, so there is nothing to hold back when it makes its check.
    controller.setLoginToken(std::nullopt);
    const auto testThread = std::this_thread::get_id();
    int reads = 0;
    // Sets a token at the second read on this thread, which is where a search that read once to
    // check and again to send would pick it up. Reads on other threads are not counted, so the
    // counter is touched by one thread only.
    controller.setLoginTokenReadHookForTesting([&] {
        if (std::this_thread::get_id() == testThread && ++reads == 2)
            controller.setLoginToken(std::string("tok-late-1"));
    });
    auto transport = net::testing::ScriptedTransport::install();
    // An empty list is enough to complete the search; the test looks at what was sent, not at what
    // was found.
    transport->answer("", net::testing::ScriptedAnswer::ok("[]"));

    std::optional<std::vector<std::string>> ids;
    cache->retrieveSearchResultsForItemType("MediaAbstract", "report", "", fnd::Value(),
                                            [&](const std::vector<std::string>& found) { ids = found; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return ids.has_value(); }, 10));
    // The hook refers to the locals of this test and is taken out before they end.
    controller.setLoginTokenReadHookForTesting(nullptr);
    // Copied before the client is reset, so the checks do not depend on the transport still being
    // in use.
    const auto sent = transport->requests();
    net::HttpClient::shared().resetForTesting();
    ASSERT_EQ(sent.size(), 1u);
    // The field is present but empty. A missing field would give nullopt and fail, as would the
    // late token.
    EXPECT_EQ(sent[0].field("loginToken"), std::optional<std::string>(""));
}

// The view counts tell what the dropped store's user opened: they go too,
// also from the file when no cache was made in this run.
TEST_F(MediaCacheTest, StoreResetEmptiesTheFolderAndTheViewCounts) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    ASSERT_FALSE(retrieveFile(store->itemOfType("MediaAbstract", "vid1")).failed);
    // Makes sure that there is a file to remove, so the empty listing after the drop means
    // something.
    ASSERT_EQ(folderListing().size(), 1u);
    store->dropDatabase();  // the reset runs the dropped-database hooks
    EXPECT_EQ(folderListing(), std::vector<std::string>{});
    EXPECT_EQ(cache->viewCountForMediaId("vid1"), 0);

    // Dropping the store took its schema along; it has to be set up again before an item can be
    // saved.
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(mediatest::kMediaSchema),
                                         mediatest::kMediaSchema));
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    ASSERT_FALSE(retrieveFile(store->itemOfType("MediaAbstract", "vid1")).failed);
    // Both holds on the cache must go, the fixture's own and the shared one, so that the drop
    // happens with no cache alive. The count then has to be cleared in its file, which the new
    // instance reads afterwards.
    cache.reset();
    tq::TQLMediaCache::resetForTesting();
    store->dropDatabase();
    cache = tq::TQLMediaCache::sharedInstance();
    EXPECT_EQ(cache->viewCountForMediaId("vid1"), 0);
}

// A download still under way when its login ends and another identity's
// store takes the place of its own (as the sync controller changes hands:
// the fence raised, then the store handed over) is thrown away when it
// ends: nothing of it lands where the next login reads, and that login's
// own request goes to the server. The view counts go with the store.
TEST_F(MediaCacheTest, ADownloadEndingAfterAChangeOfHandsIsThrownAway) {
    auto item = saveItem({"vid1", "video/mp4", "clip.mp4"});
    auto& pictures = tq::TQKRemoteImageCache::sharedInstance();  // its dropped-store hook in place
    const std::string picture = server->baseUrl() + "/static/logo.jpg";
    enum class Kind { Thumbnail, File, WebPicture };
    struct Case {
        const char* name;
        Kind kind;
        std::string path;  // of the request held
    };
    const std::vector<Case> cases = {
        {"thumbnail by id", Kind::Thumbnail, "/tz/external/media"},
        {"whole file", Kind::File, "/tz/external/media"},
        {"picture by address", Kind::WebPicture, "/static/logo.jpg"},
    };
    // Starts the retrieval; the outcome fills in later (`ok`: an image or a path).
    struct Outcome {
        // Reduces the three kinds of retrieval to one form, since they answer with an image, a
        // path or an optional image.
        bool done = false, ok = false;
        std::optional<fnd::Error> error;
    };
    auto start = [&](Kind kind) {
        auto outcome = std::make_shared<Outcome>();
        auto failed = [outcome](const std::optional<fnd::Error>& error) {
            outcome->error = error;
            outcome->done = true;
        };
        if (kind == Kind::Thumbnail) {
            cache->retrieveMediaThumbnailForMediaAbstractId(
                "img1", [outcome](const gfx::Image&) { outcome->ok = outcome->done = true; }, failed);
        } else if (kind == Kind::File) {
            cache->retrieveMediaForMediaAbstract(
                item, [outcome](const std::string&) { outcome->ok = outcome->done = true; }, failed);
        } else {
            pictures.imageForUrlString(picture, [outcome](const std::optional<gfx::Image>& image) {
                outcome->ok = image.has_value();
                outcome->done = true;
            });
        }
        return outcome;
    };
    // Web pictures live under a path made from their address, while the other two kinds land in
    // the downloads folder, where any file at all counts as kept.
    auto kept = [&](Kind kind) {
        return kind == Kind::WebPicture ? fs::exists(tq::TQKRemoteImageCache::localPathForUrl(picture))
                                        : !folderListing().empty();
    };
    auto requestsTo = [&](const std::string& path) {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == path;
        return n;
    };
    // The store changes hands in every round, so the pair is swapped after each change: alice to
    // desk, desk to alice, then alice to desk again.
    std::vector<std::string> owners = {"alice", "desk"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        syncserver::FaultRule hold;
        hold.path = c.path;
        hold.action = syncserver::FaultAction::Stall;
        server->clearFaults();
        server->addFault(hold);
        const std::size_t before = requestsTo(c.path);
        auto first = start(c.kind);
        // Waits until the server holds the request. Changing hands earlier would test a download
        // that had not started yet.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return requestsTo(c.path) > before; }, 10));
        if (c.kind == Kind::File) {
            // The view is counted when the retrieval starts, not when it ends, so there is
            // something for the change of owner to clear.
            EXPECT_EQ(cache->viewCountForMediaId("vid1"), 1);
        }

        tq::TZCLoginFence::raiseWaitingForData();
        ASSERT_EQ(store->changeStoreOwner(owners[0], owners[1]), std::nullopt);
        std::swap(owners[0], owners[1]);
        // Released only after the owner has changed, so the body arrives under the new identity.
        server->releaseStalls();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return first->done; }, 10));
        // The callback may come before the last work on disk, so the checks for files wait until
        // nothing is running.
        fnd::testing::waitUntilIdle();
        EXPECT_FALSE(first->ok);
        // The picture cache's callback carries just an optional image, so there is no error to
        // look at for that kind.
        if (c.kind != Kind::WebPicture) {
            // The stand-by error matches neither the domain nor the code, so a missing error fails
            // the checks.
            const fnd::Error error = first->error.value_or(fnd::Error("none", 0));
            EXPECT_EQ(error.domain(), "Media Error");
            EXPECT_EQ(error.code(), -4);
        }
        EXPECT_FALSE(kept(c.kind));
        if (c.kind == Kind::File) {
            EXPECT_EQ(cache->viewCountForMediaId("vid1"), 0);
        }

        // The next login's request is answered by the server, and kept.
        server->clearFaults();
        auto second = start(c.kind);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return second->done; }, 10));
        EXPECT_TRUE(second->ok);
        // One request was held and one is new. A second retrieval that joined the held one, or was
        // answered from leftovers, would leave the difference at 1.
        EXPECT_EQ(requestsTo(c.path), before + 2);
        EXPECT_TRUE(kept(c.kind));
        // Two of the kinds share the downloads folder, so it is emptied before the next round
        // checks that nothing was kept.
        cache->clear();
    }
}

// A killed process leaves its temporary downloads behind; the next cache to
// start removes them, and only them: not those of a process still running,
// nor files that only look alike. A process that got the killed one's id
// removes them too: it has not given their numbers.
TEST_F(MediaCacheTest, StartingRemovesTheUnfinishedDownloadsOfEndedProcesses) {
    saveItem({"vid1", "video/mp4", "clip.mp4"});
    ASSERT_FALSE(retrieveFile(store->itemOfType("MediaAbstract", "vid1")).failed);  // this process names one
    // Gives an id that surely belonged to a process which has ended. The child leaves through
    // _exit so that it does not run the exit handlers or flush the buffers it shares with the
    // test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Waiting is part of the setup: until it is collected, an ended child still holds its id and
    // would look like a process that exists.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its id now names no process
    const std::string dead = std::to_string(child), alive = std::to_string(::getpid());
    // A temporary name ends in ".download-", the process id and a number. The first three entries
    // must go and the rest must stay, a split the expected list below relies on. Number 0 was
    // given by this process in the retrieval above and 4000000000 was not; "x" is no process id,
    // and the e entry has no number.
    const std::vector<std::string> names = {
        "a.jpg.download-" + dead + "-0",
        "b.mp4.download-" + dead + "-17",           // ended: removed
        "g.jpg.download-" + alive + "-4000000000",  // an ended namesake's: removed
        "c.jpg.download-" + alive + "-0",           // this process: kept
        "d.jpg.download-x-0",
        "e.jpg.download-" + dead,
        "f.jpg",  // no such download: kept
    };
    const std::string folder = tq::TQLMediaCache::cacheDirectory();
    for (const auto& name : names) std::ofstream(folder + "/" + name) << "partial";
    // The clean-up runs when a cache starts, so the old instance is dropped completely and a new
    // one made after the files are in place.
    cache.reset();
    tq::TQLMediaCache::resetForTesting();
    cache = tq::TQLMediaCache::sharedInstance();
    // Skips the three entries to be removed; an entry added to the front of the list has to move
    // this offset. The finished vid1.mp4 belongs to the kept files too, and sorting brings the
    // list into the order of the folder listing.
    std::vector<std::string> kept(names.begin() + 3, names.end());
    kept.push_back("vid1.mp4");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folderListing(), kept);
}

}  // namespace
