#pragma once
// The device's copy of media content: files and thumbnails of "MediaAbstract"
// items downloaded on request into "<caches>/downloadedFiles", a count of how
// often each media item was opened (its own SQLite file,
// "<documents>/mediaCache.sqlite"), a Wi-Fi-only prefetch thread, removal,
// and media searches posted to the server.
//
// Rules a caller keeps:
// - Completion and failure blocks run either at once on the caller's thread
//   (the file is already cached; a refused id) or later on the executor that
//   was current when the call was made (the main queue on the main thread).
// - A media id is a file name: an empty one, "." or "..", or one holding "/"
//   or NUL, is refused with "Media Error" -2 and nothing is requested or
//   written.
// - A symbolic link found where a cached file or the downloads folder should
//   be is removed and counts as absent (the file is downloaded again): the
//   cache never hands out, reads or writes through a link.
// - A cached image that stands but cannot be read or decoded fails with no
//   error and requests nothing; a file a download renames into place while
//   the cache looks for it is read, not failed.
// - A download lands under a temporary name and is renamed into place only
//   after a whole 2xx answer (and, for images, one that decodes); anything
//   else leaves no file. A non-2xx answer fails with "Media Error" and the
//   HTTP status as the code.
//   A download is kept only for the login it was asked for under
//   (TZCLoginFence): one that ends after that login has ended is thrown
//   away, never renamed where the next login reads, and fails with
//   "Media Error" -4. A prefetch pass ends with the login it began under.
//   The temporary name carries the downloading process's id
//   ("<file>.download-<pid>-<n>"): a cache starting removes those of
//   processes that no longer run (a killed process leaves them behind), and
//   those under its own process id with a number it has not given (left by
//   an ended process whose id it now has).
// - Images (pictures and thumbnails) are read whole to decode, on every
//   retrieval: their downloads keep the limit of a body held in memory
//   (kMaxImageBytes; an answer that inflates past it fails with the HTTP
//   client's error and leaves no file), and a cached image file larger than
//   that (a media file of the same name, downloaded under the larger limit
//   of a file) is not read: it fails like one that does not decode. Media
//   files are handed over by path and keep the download limit of a file.
// - The prefetch thread is made but not started; a host that wants
//   prefetching starts thread(). A pass skips (and logs) an item whose file
//   has no extension to be named by, and goes on with the next.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"
#include "graphics/Image.h"
#include "net/HttpRequest.h"

namespace fnd {
class Thread;
class Timer;
}  // namespace fnd
namespace net {
class Reachability;
}  // namespace net

namespace tq {

class SqlDatabase;
class TQMItem;

class TQLMediaCache : public std::enable_shared_from_this<TQLMediaCache> {
  public:
    static constexpr const char* kErrorDomain = "Media Error";
    // The view counts' database: "<documents>/<name>.sqlite".
    static constexpr const char* kViewCountsName = "mediaCache";
    // The plain-HTTP base of video thumbnails; the user default
    // kVideoThumbnailBaseKey replaces it (tests and the demo point it at
    // their own server).
    static constexpr const char* kDefaultVideoThumbnailBase = "http://img.youtube.com";
    static constexpr const char* kVideoThumbnailBaseKey = "mediaVideoThumbnailBaseUrl";
    // The prefetch stops downloading once the folder holds this many bytes.
    static constexpr std::uint64_t kPrefetchFolderCap = 5000000;
    // The most an image's download inflates to, and the largest cached image
    // file that is read.
    static constexpr std::size_t kMaxImageBytes = net::HttpRequest::kDefaultMaxInflatedBodyBytes;

    using PathBlock = std::function<void(const std::string& path)>;
    using ImageBlock = std::function<void(const gfx::Image& image)>;
    // nullopt where no error is given (a body that does not decode).
    using FailureBlock = std::function<void(const std::optional<fnd::Error>& error)>;
    using SearchBlock = std::function<void(const std::vector<std::string>& mediaIds)>;

    static std::shared_ptr<TQLMediaCache> sharedInstance();
    // Forgets the shared cache (its thread keeps running if it was started;
    // tests stop it with stopThreadForTesting first).
    static void resetForTesting();
    // Runs when a cached image's read fails, before the cache looks at what
    // stands at the path, so a test can land a download in between. An
    // empty function removes it.
    static void setAfterFailedCacheReadHookForTesting(std::function<void(const std::string& path)> hook);
    ~TQLMediaCache();

    // Removes every entry of the downloaded-files folder whose name holds
    // "_thumbnail"; false when a removal failed.
    static bool deleteAllThumnails();

    // Retrieval.
    // The item's file: completion gets its local path. Counts a view.
    void retrieveMediaForMediaAbstract(const std::shared_ptr<TQMItem>& item, PathBlock completion,
                                       FailureBlock failure);
    // The image cached under the media id ("<id>.jpg").
    void retrieveMediaForMediaAbstractId(const std::string& mediaId, ImageBlock completion,
                                         FailureBlock failure);
    // The item's thumbnail (its "link" decides the source); a null item
    // fails with nullopt at once.
    void retrieveMediaThumbnailForMediaAbstract(const std::shared_ptr<TQMItem>& item, ImageBlock completion,
                                                FailureBlock failure);
    void retrieveMediaThumbnailForMediaAbstractId(const std::string& mediaId, ImageBlock completion,
                                                  FailureBlock failure);
    // The body of the image retrievals; either block may be empty.
    void internalRetrieveMediaForMediaAbstractId(const std::string& mediaId, bool isThumbnail,
                                                 const std::optional<std::string>& link,
                                                 ImageBlock completion, FailureBlock failure);

    // Cache tests and paths.
    bool isMediaCachedForMediaItem(const TQMItem& item) const;
    bool isMediaCachedForMediaId(const std::string& mediaId) const;
    bool isMediaThumbnailCached(const std::string& mediaId) const;
    // "<folder>/<mediaId>.<ext>" by the retrieval rule.
    std::string dataFileNameForMediaAbstract(const TQMItem& item) const;
    std::string fullPathForDbFileName(const std::string& fileName) const;
    static std::uint64_t folderSize(const std::string& folderPath);
    // The extension the retrieval rule gives the item's file.
    static std::string fileExtensionForMediaAbstract(const TQMItem& item);
    // nullopt for a youtube link without a video id: such a thumbnail has no
    // address.
    std::optional<std::string> requestURLStringForMediaAbstract(const std::string& mediaId, bool thumbnail,
                                                                const std::optional<std::string>& link);
    std::string serverURL();
    std::string serverName() const;
    static std::string cacheDirectory();

    // Removal.
    // Empties the downloaded-files folder; the view counts stay.
    void clear();
    // Makes every drop or removal of the shared store's files, and every
    // change of hands of the store, remove the downloaded-files folder and
    // the view counts too, whether a cache was made or not (a reset at
    // launch). Once per process; making the cache calls it.
    static void installStoreDroppedHook();
    // removeWithFileName(mediaId, true) on a background queue.
    void removeMediaAbstract(const std::shared_ptr<TQMItem>& item);
    // deleteRelated: "<name>", "<name>.<ext>" and "<name>_thumbnail.jpg";
    // otherwise only "<name>".
    void removeWithFileName(const std::string& name, bool deleteRelated);

    // Search.
    std::string requestURLStringForMediaSearch();
    // Completion gets the non-empty "mediaId"s of the answer, in order; an
    // empty list on any failure.
    void retrieveSearchResultsForItemType(const std::string& itemType, const std::string& query,
                                          const std::string& userId, const fnd::Value& filters,
                                          SearchBlock completion);

    // Prefetch thread.
    void start() {}
    const std::shared_ptr<fnd::Thread>& thread() const { return thread_; }
    void scheduleRunLoopWithInterval(double seconds);
    void runloopIteration();
    bool threadCheck() const;
    void performTasks();
    void downloadMedia();
    bool shouldDownloadMedia() const { return shouldDownloadMedia_; }
    void setShouldDownloadMedia(bool value) { shouldDownloadMedia_ = value; }
    // Passes the prefetch has ended (whole or cut short), for tests that wait
    // on the thread.
    int prefetchPassesEnded() const { return passesEnded_; }
    // Items the prefetch has visited, counted before each pause.
    int prefetchItemsVisited() const { return itemsVisited_; }
    // Ticks the prefetch thread has armed so far.
    int prefetchTimersArmed() const { return timersArmed_; }
    // Stops and joins the prefetch thread (tests).
    void stopThreadForTesting();

    // View counts.
    bool openDatabaseWithName(const std::string& name);
    bool initializeDatabase();
    const std::string& dbName() const { return dbName_; }
    // The stored count of a media id; 0 without a row.
    int viewCountForMediaId(const std::string& mediaId);

    TQLMediaCache(const TQLMediaCache&) = delete;
    TQLMediaCache& operator=(const TQLMediaCache&) = delete;

  private:
    TQLMediaCache();
    void init();
    void threadMain();
    // Adds one to the media id's count in one statement (a first view makes
    // its row); a statement that fails writes nothing, never a count of 1.
    void countView(const std::string& mediaId);
    // The "database dropped" hook: the downloads folder and the view counts
    // (of the shared cache, else its file) go.
    static void forgetDroppedStoresMedia();
    // Downloads to a temporary name beside `path` and renames it into place
    // after a whole 2xx answer; `accept` may refuse the file (an image that
    // does not decode), which then goes too. The body may inflate to at most
    // maxInflatedBytes.
    void download(const std::string& url, const std::string& path, double timeout,
                  std::size_t maxInflatedBytes, std::function<bool(const std::string& path)> accept,
                  std::function<void()> done, std::function<void(const std::optional<fnd::Error>&)> failed);
    static bool refuseMediaId(const std::string& mediaId, const FailureBlock& failure);
    // Makes the downloads folder a real folder, removing a link in its place.
    static bool ensureCacheDirectory();
    // The same for the folder's path when the caller already holds it.
    static bool ensureCacheDirectory(const std::string& folder);

    std::shared_ptr<fnd::Thread> thread_;
    std::shared_ptr<fnd::Timer> stateTimer_;
    std::shared_ptr<net::Reachability> reachability_;
    std::atomic<bool> shouldDownloadMedia_{true};
    std::atomic<int> passesEnded_{0};
    std::atomic<int> itemsVisited_{0};
    std::atomic<int> timersArmed_{0};
    std::string dbName_;
    mutable std::mutex serverNameMutex_;
    std::string serverName_;
    // Guards every use of the view-count connection (callers and the
    // prefetch thread share it).
    std::mutex databaseMutex_;
    std::unique_ptr<SqlDatabase> database_;
    fnd::ObserverToken observer_;
    fnd::Dictionary itemsByIndex_;
    bool hasItemsByIndex_ = false;
};

}  // namespace tq
