#include "deviceservices/TQLMediaCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "deviceservices/TQCMediaAbstract.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PercentEncoding.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "foundation/Thread.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "statements/TQMQuery.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabase.h"
#include "zelmore/TZCInfrastructureUtils.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCreateTable =
    "CREATE TABLE if not exists downloadcount (mediaId text primary key, viewCount integer)";
constexpr double kFileTimeout = 30;
constexpr double kImageTimeout = 5;
constexpr double kSearchTimeout = 30;
// Characters a query value must not carry as they are.
constexpr const char* kQueryValueReserved = "!*'();:@&=+$,/?%#[]";

std::mutex& sharedCacheMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQLMediaCache>& sharedCacheSlot() {
    static std::shared_ptr<TQLMediaCache> cache;
    return cache;
}

bool containsText(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(fnd::text::asciiLower(c));
    return text;
}

std::string afterLast(const std::string& text, char c) {
    const auto at = text.rfind(c);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::string fieldText(const TQMItem& item, const char* field) {
    const fnd::Value value = item.valueForKey(field);
    return value.isNilOrNull() ? std::string() : value.stringValue();
}

// The numbers this process has given its temporary downloads: 0 up to, not
// including, the counter's value.
std::atomic<unsigned long long> downloadsNamed{0};

// A name no other download of this process uses, beside the final file.
std::string temporaryPathFor(const std::string& path) {
    return path + ".download-" + std::to_string(::getpid()) + "-" + std::to_string(downloadsNamed++);
}

// Temporary downloads a killed process left behind: nothing finishes or
// removes them, and they count against the prefetch's size cap. Those of
// another process still running are left alone. A name with this process's
// own id is left alone only under a number this process has given: the
// others were left by an ended process whose id this one now has.
void removeDownloadsOfGoneProcesses(const std::string& folder) {
    for (const auto& name : fnd::Files::removeTemporariesOfEndedProcesses(folder, ".download-", downloadsNamed))
        TQLog("Removing the unfinished download %@ of a process that has ended", name);
}

// A cached image's bytes, read whole to decode; nullopt when they cannot be
// read or are more than an image may be (a media file under the same name
// may have come in under the download limit of a file).
std::optional<fnd::Data> readCachedImage(const std::string& path) {
    return fnd::Files::readBack(path, TQLMediaCache::kMaxImageBytes);
}

// A media id names one file of the cache folder: not empty, without "/" or
// NUL, and neither "." nor ".." (with an empty extension those name the
// folder's parent).
bool isFileNameMediaId(const std::string& mediaId) {
    return !mediaId.empty() && mediaId != "." && mediaId != ".." && !containsText(mediaId, "/") &&
           mediaId.find('\0') == std::string::npos;
}

// Whether a cached file stands at the path. A symbolic link there is removed
// and the file counts as absent: followed, it would hand out whatever it
// points at.
bool cachedFileAt(const std::string& path) {
    // One lstat answers both questions: the path is no link, so following it
    // would find the same file.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) {
        TQLog("Removing the link %@ from the media cache", path);
        fnd::Files::remove(path);
        return false;
    }
    return fs::exists(status);
}

struct FailedReadHook {
    std::mutex mutex;
    std::function<void(const std::string&)> hook;
    std::atomic<bool> set{false};
};
FailedReadHook& failedReadHook() {
    static FailedReadHook hook;
    return hook;
}

void runAfterFailedCacheRead(const std::string& path) {
    auto& slot = failedReadHook();
    if (!slot.set) return;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(slot.mutex);
        hook = slot.hook;
    }
    if (hook) hook(path);
}

// The downloads folder's path, worked out again only when the root moves:
// working it out makes sure the caches folder stands, stats that every
// image retrieval would pay, and ensureCacheDirectory makes the whole path
// stand anyway.
std::string knownCacheDirectory() {
    thread_local std::string root;
    thread_local std::string folder;
    std::string current = fnd::FileLocations::root();
    if (folder.empty() || current != root) {
        folder = TQLMediaCache::cacheDirectory();
        root = std::move(current);
    }
    return folder;
}

// The names of the cached files in the folder. A link is no cached file: it
// is removed on the way, and its media counts as missing. Read with readdir
// rather than directory_iterator, which builds a path for every entry: the
// folder holds an entry per cached file and the prefetch lists it each pass.
std::unordered_set<std::string> cachedFileNamesIn(const std::string& folder, std::size_t expected) {
    std::unordered_set<std::string> names;
    names.reserve(expected);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool link = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            // The folder's file system does not say what the entry is.
            struct stat status {};
            link = ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISLNK(status.st_mode);
        }
        if (link) {
            fnd::Files::remove(folder + "/" + std::string(name));
            continue;
        }
        names.emplace(name);
    }
    ::closedir(dir);
    return names;
}

std::string communityForUrl() {
    const std::string community = TZCSyncController::sharedInstance().communityName().value_or("");
    return fnd::percentEscape(community, kQueryValueReserved);
}

}  // namespace

// --- creation ----------------------------------------------------------------

std::shared_ptr<TQLMediaCache> TQLMediaCache::sharedInstance() {
    std::lock_guard lock(sharedCacheMutex());
    auto& slot = sharedCacheSlot();
    if (!slot) {
        slot = std::shared_ptr<TQLMediaCache>(new TQLMediaCache());
        slot->init();
    }
    return slot;
}

void TQLMediaCache::setAfterFailedCacheReadHookForTesting(std::function<void(const std::string& path)> hook) {
    auto& slot = failedReadHook();
    std::lock_guard lock(slot.mutex);
    slot.set = static_cast<bool>(hook);
    slot.hook = std::move(hook);
}

void TQLMediaCache::resetForTesting() {
    std::shared_ptr<TQLMediaCache> old;
    {
        std::lock_guard lock(sharedCacheMutex());
        old = std::move(sharedCacheSlot());
    }
    if (old) old->stopThreadForTesting();
}

TQLMediaCache::TQLMediaCache() = default;

TQLMediaCache::~TQLMediaCache() {
    if (observer_.isValid()) fnd::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void TQLMediaCache::init() {
    TQCMediaAbstract::registerClasses();
    std::weak_ptr<TQLMediaCache> weak = weak_from_this();
    thread_ = fnd::Thread::create("TQLMediaCache", [weak] {
        if (auto self = weak.lock()) self->threadMain();
    });
    reachability_ = net::Reachability::forInternetConnection();
    shouldDownloadMedia_ = true;
    openDatabaseWithName(kViewCountsName);
    observer_ = NotificationCenterTQMExtensions::addObserverForItemType(
        TQCMediaAbstract::kType, [weak](const fnd::Value&, const fnd::Value&) {
            if (auto self = weak.lock()) self->shouldDownloadMedia_ = true;
        });
    installStoreDroppedHook();
    ensureCacheDirectory();
    removeDownloadsOfGoneProcesses(knownCacheDirectory());
}

// --- view counts ---------------------------------------------------------------

bool TQLMediaCache::openDatabaseWithName(const std::string& name) {
    dbName_ = name;
    const std::string path = fnd::FileLocations::documentsDir() + "/" + name + ".sqlite";
    if (!fnd::Files::exists(path)) {
        fnd::Files::createDirectory(fnd::FileLocations::documentsDir(), true, fnd::Files::kPrivateFolderMode);
        fnd::Files::writeAtomic(path, std::string_view(), fnd::Files::kPrivateMode);
    }
    fnd::Files::setProtectionComplete(path);
    TZCInfrastructureUtils::addSkipBackupAttributeToFile(path);
    std::lock_guard lock(databaseMutex_);
    database_ = std::make_unique<SqlDatabase>(path);
    if (!database_->open()) {
        TQLog("Err could not create database connection!");
        database_.reset();
        return false;
    }
    return database_->executeUpdate(kCreateTable);
}

bool TQLMediaCache::initializeDatabase() {
    std::lock_guard lock(databaseMutex_);
    return database_ && database_->executeUpdate(kCreateTable);
}

void TQLMediaCache::countView(const std::string& mediaId) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return;
    // One statement adds to the count that stands: a count read apart could
    // fail and be written back as a first view.
    if (!database_->executeUpdate("insert into downloadcount (mediaId, viewCount) values (?, 1) "
                                  "on conflict (mediaId) do update set viewCount = ifnull(viewCount, 0) + 1",
                                  {fnd::Value(mediaId)}))
        TQLog("The view of %@ was not counted: %d %@", mediaId, database_->lastErrorCode(),
              database_->lastErrorMessage());
}

int TQLMediaCache::viewCountForMediaId(const std::string& mediaId) {
    std::lock_guard lock(databaseMutex_);
    if (!database_) return 0;
    auto rows = database_->executeQuery("select viewCount from downloadcount where mediaId = ?",
                                        {fnd::Value(mediaId)});
    return rows.next() ? rows.intForColumn(0) : 0;
}

// --- paths -------------------------------------------------------------------

std::string TQLMediaCache::cacheDirectory() {
    return fnd::FileLocations::cachesDir() + "/downloadedFiles";
}

bool TQLMediaCache::ensureCacheDirectory() {
    return ensureCacheDirectory(knownCacheDirectory());
}

bool TQLMediaCache::ensureCacheDirectory(const std::string& folder) {
    // A real folder already (the usual case) takes one lstat.
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder, error))) return true;
    if (fnd::Files::isSymbolicLink(folder)) {
        TQLog("Removing the link %@ in place of the media cache folder", folder);
        fnd::Files::remove(folder);
    }
    return fnd::Files::createDirectory(folder, true, fnd::Files::kPrivateFolderMode);
}

std::string TQLMediaCache::fullPathForDbFileName(const std::string& fileName) const {
    return cacheDirectory() + "/" + fileName;
}

std::string TQLMediaCache::fileExtensionForMediaAbstract(const TQMItem& item) {
    const std::string contentType = fieldText(item, "contentType");
    if (contentType != "application/octet-stream" && !contentType.empty() && containsText(contentType, "/")) {
        const std::string subtype = afterLast(contentType, '/');
        if (subtype == "jpeg") return "jpg";
        if (subtype == "plain") return "txt";
        if (subtype == "quicktime") return "mov";
        return subtype;
    }
    // Only the last path component names the file: "a/b" has no extension.
    std::string fileName = fieldText(item, "fileName");
    if (const auto slash = fileName.rfind('/'); slash != std::string::npos)
        fileName = fileName.substr(slash + 1);
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string("jpg") : fileName.substr(dot + 1);
}

std::string TQLMediaCache::dataFileNameForMediaAbstract(const TQMItem& item) const {
    return cacheDirectory() + "/" + fieldText(item, "mediaId") + "." + fileExtensionForMediaAbstract(item);
}

bool TQLMediaCache::isMediaCachedForMediaItem(const TQMItem& item) const {
    if (!isFileNameMediaId(fieldText(item, "mediaId")) || !ensureCacheDirectory()) return false;
    return cachedFileAt(dataFileNameForMediaAbstract(item));
}

bool TQLMediaCache::isMediaCachedForMediaId(const std::string& mediaId) const {
    auto item = TQMDataManager::sharedInstance()->itemOfType(TQCMediaAbstract::kType, mediaId);
    return item && isMediaCachedForMediaItem(*item);
}

bool TQLMediaCache::isMediaThumbnailCached(const std::string& mediaId) const {
    if (!isFileNameMediaId(mediaId) || !ensureCacheDirectory()) return false;
    return cachedFileAt(cacheDirectory() + "/" + mediaId + "_thumbnail.jpg");
}

std::uint64_t TQLMediaCache::folderSize(const std::string& folderPath) {
    std::error_code error;
    std::uint64_t total = 0;
    fs::recursive_directory_iterator it(folderPath, fs::directory_options::skip_permission_denied, error);
    if (error) return 0;
    for (const auto& entry : it) {
        std::error_code sizeError;
        if (entry.is_regular_file(sizeError)) {
            const auto size = entry.file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

std::string TQLMediaCache::serverName() const {
    std::lock_guard lock(serverNameMutex_);
    return serverName_;
}

std::string TQLMediaCache::serverURL() {
    auto& defaults = fnd::UserDefaults::standard();
    std::string host = defaults.stringForKey("zelmoreServerHost").value_or("");
    {
        std::lock_guard lock(serverNameMutex_);
        serverName_ = host;
    }
    const bool secure = containsText(lowercased(host), "https");
    if (const auto at = host.find("//"); at != std::string::npos) host = host.substr(at + 2);
    const std::string port = defaults.stringForKey("zelmoreServerPort").value_or("");
    return (secure ? "https://" : "http://") + host + ":" + port;
}

std::optional<std::string> TQLMediaCache::requestURLStringForMediaAbstract(
    const std::string& mediaId, bool thumbnail, const std::optional<std::string>& link) {
    const std::string community = communityForUrl();
    const std::string id = fnd::percentEscape(mediaId, kQueryValueReserved);
    if (!thumbnail) return serverURL() + "/tz/external/media?community=" + community + "&mediaId=" + id;
    if (link && containsText(*link, "youtube")) {
        std::string videoId;
        if (const auto at = link->find("v="); at != std::string::npos)
            videoId = link->substr(at + 2);
        else if (const auto slash = link->rfind('/'); slash != std::string::npos)
            videoId = link->substr(slash + 1);
        else
            return std::nullopt;
        const std::string base = fnd::UserDefaults::standard()
                                     .stringForKey(kVideoThumbnailBaseKey)
                                     .value_or(kDefaultVideoThumbnailBase);
        return base + "/vi/" + fnd::percentEscape(videoId, "/?#%") + "/1.jpg";
    }
    return serverURL() + "/tz/external/media?community=" + community + "&mediaId=" + id + "&thumbnail=true";
}

// --- downloads ---------------------------------------------------------------

bool TQLMediaCache::refuseMediaId(const std::string& mediaId, const FailureBlock& failure) {
    if (isFileNameMediaId(mediaId)) return false;
    TQLog("Refusing media id '%@': not a file name", mediaId);
    if (failure) failure(fnd::Error(kErrorDomain, -2));
    return true;
}

void TQLMediaCache::download(const std::string& url, const std::string& path, double timeout,
                             std::size_t maxInflatedBytes,
                             std::function<bool(const std::string& path)> accept, std::function<void()> done,
                             std::function<void(const std::optional<fnd::Error>&)> failed) {
    const std::string temporary = temporaryPathFor(path);
    // The login it is asked for under: the file is kept only while that
    // login's is the cache in place.
    const std::uint64_t login = TZCLoginFence::current();
    auto request = net::HttpRequest::create(url);
    request->setTimeoutSeconds(timeout);
    request->downloadToFile(temporary);
    request->setMaxInflatedBodyBytes(maxInflatedBytes);
    request->onFinished([url, path, temporary, login, accept, done, failed](const net::HttpResponse& response) {
        if (response.status < 200 || response.status > 299) {
            fnd::Files::remove(temporary);
            failed(fnd::Error(kErrorDomain, response.status,
                              fnd::Dictionary{{"NSErrorFailingURLStringKey", fnd::Value(url)}}));
            return;
        }
        if (accept && !accept(temporary)) {
            fnd::Files::remove(temporary);
            failed(std::nullopt);
            return;
        }
        std::error_code error;
        {
            // Held across the rename: a change of hands empties the folder
            // only after it, and no rename of an ended login comes later.
            const auto pass = TZCLoginFence::enter(login);
            if (!pass) {
                fnd::Files::remove(temporary);
                TQLog("A download asked for under a login that has ended is thrown away");
                failed(fnd::Error::withDescription(kErrorDomain, -4, "The login the file was asked for has ended"));
                return;
            }
            fs::rename(temporary, path, error);
        }
        if (error) {
            fnd::Files::remove(temporary);
            failed(fnd::Error::withDescription(kErrorDomain, -3, "The downloaded file could not be kept"));
            return;
        }
        TZCInfrastructureUtils::addSkipBackupAttributeToFile(path);
        done();
    });
    request->onFailed([temporary, failed](const fnd::Error& error) {
        fnd::Files::remove(temporary);
        failed(error);
    });
    request->startAsync();
}

void TQLMediaCache::retrieveMediaForMediaAbstract(const std::shared_ptr<TQMItem>& item, PathBlock completion,
                                                  FailureBlock failure) {
    if (!item || fieldText(*item, "fileName").empty()) {
        if (failure) failure(fnd::Error(kErrorDomain, -1));
        return;
    }
    const std::string mediaId = fieldText(*item, "mediaId");
    if (refuseMediaId(mediaId, failure)) return;
    countView(mediaId);
    const std::string path = dataFileNameForMediaAbstract(*item);
    ensureCacheDirectory();
    if (cachedFileAt(path)) {
        if (completion) completion(path);
        return;
    }
    const std::string link = fieldText(*item, "link");
    const std::string url =
        !link.empty() ? link : *requestURLStringForMediaAbstract(mediaId, false, std::nullopt);
    download(
        url, path, kFileTimeout, net::HttpRequest::kDefaultMaxInflatedDownloadBytes, nullptr,
        [completion, path] {
            if (completion) completion(path);
        },
        [failure](const std::optional<fnd::Error>& error) {
            if (failure) failure(error);
        });
}

void TQLMediaCache::retrieveMediaForMediaAbstractId(const std::string& mediaId, ImageBlock completion,
                                                    FailureBlock failure) {
    internalRetrieveMediaForMediaAbstractId(mediaId, false, std::nullopt, std::move(completion),
                                            std::move(failure));
}

void TQLMediaCache::retrieveMediaThumbnailForMediaAbstract(const std::shared_ptr<TQMItem>& item,
                                                           ImageBlock completion, FailureBlock failure) {
    if (!item) {
        if (failure) failure(std::nullopt);
        return;
    }
    const std::string link = fieldText(*item, "link");
    internalRetrieveMediaForMediaAbstractId(fieldText(*item, "mediaId"), true,
                                            link.empty() ? std::nullopt : std::optional<std::string>(link),
                                            std::move(completion), std::move(failure));
}

void TQLMediaCache::retrieveMediaThumbnailForMediaAbstractId(const std::string& mediaId,
                                                             ImageBlock completion, FailureBlock failure) {
    internalRetrieveMediaForMediaAbstractId(mediaId, true, std::nullopt, std::move(completion),
                                            std::move(failure));
}

void TQLMediaCache::internalRetrieveMediaForMediaAbstractId(const std::string& mediaId, bool isThumbnail,
                                                            const std::optional<std::string>& link,
                                                            ImageBlock completion, FailureBlock failure) {
    if (refuseMediaId(mediaId, failure)) return;
    const std::string folder = knownCacheDirectory();
    const std::string path = folder + "/" + mediaId + (isThumbnail ? "_thumbnail" : "") + ".jpg";
    ensureCacheDirectory(folder);
    // A cached file is read at once, without following a link; only when the
    // read fails do the checks run that tell a link or a missing file (fetched
    // again) from a file that is there but cannot be read. A download may
    // rename its file into place between the read and the checks, so a file
    // found there then is read once more before it counts as unreadable.
    auto bytes = readCachedImage(path);
    if (!bytes) {
        runAfterFailedCacheRead(path);
        if (cachedFileAt(path)) {
            bytes = readCachedImage(path);
            if (!bytes) {
                if (failure) failure(std::nullopt);
                return;
            }
        }
    }
    if (bytes) {
        auto image = gfx::Image::decode(*bytes);
        if (image) {
            if (completion) completion(*image);
        } else if (failure) {
            failure(std::nullopt);
        }
        return;
    }
    const auto url = requestURLStringForMediaAbstract(mediaId, isThumbnail, link);
    if (!url) {
        TQLog("No thumbnail address for the link %@", link.value_or(""));
        if (failure) failure(std::nullopt);
        return;
    }
    // The decoded image travels from the check to the completion.
    auto decoded = std::make_shared<std::optional<gfx::Image>>();
    download(
        *url, path, kImageTimeout, kMaxImageBytes,
        [decoded](const std::string& file) {
            if (const auto bytes = readCachedImage(file)) *decoded = gfx::Image::decode(*bytes);
            return decoded->has_value();
        },
        [completion, decoded] {
            if (completion) completion(**decoded);
        },
        [failure](const std::optional<fnd::Error>& error) {
            if (failure) failure(error);
        });
}

// --- removal -----------------------------------------------------------------

bool TQLMediaCache::deleteAllThumnails() {
    // Through a link in place of the folder, removals would reach another folder.
    ensureCacheDirectory();
    const std::string folder = cacheDirectory();
    const auto entries = fnd::Files::list(folder);
    if (!entries) return true;
    bool ok = true;
    for (const auto& name : *entries) {
        if (containsText(name, "_thumbnail") && !fnd::Files::remove(folder + "/" + name)) ok = false;
    }
    return ok;
}

namespace {

void emptyDownloadsFolder() {
    const std::string folder = TQLMediaCache::cacheDirectory();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fnd::Files::createDirectory(folder, false, fnd::Files::kPrivateFolderMode);
}

}  // namespace

void TQLMediaCache::clear() {
    emptyDownloadsFolder();
}

void TQLMediaCache::forgetDroppedStoresMedia() {
    emptyDownloadsFolder();
    // The counts tell what the dropped store's user opened.
    std::lock_guard lock(sharedCacheMutex());
    if (const auto& cache = sharedCacheSlot()) {
        std::lock_guard databaseLock(cache->databaseMutex_);
        if (cache->database_ && !cache->database_->executeUpdate("delete from downloadcount"))
            TQLog("The media view counts could not be deleted: %@", cache->database_->lastErrorMessage());
        return;
    }
    const std::string path = fnd::FileLocations::documentsDir() + "/" + kViewCountsName + ".sqlite";
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fnd::Files::remove(path + suffix);
}

void TQLMediaCache::installStoreDroppedHook() {
    // By path and not through an instance: a reset at launch removes the
    // store before any cache is made. The downloads are the dropped items'.
    static std::once_flag installed;
    std::call_once(installed,
                   [] { TQMDataManager::sharedInstance()->addDatabaseDroppedHook(forgetDroppedStoresMedia); });
}

void TQLMediaCache::removeMediaAbstract(const std::shared_ptr<TQMItem>& item) {
    if (!item) return;
    const std::string mediaId = fieldText(*item, "mediaId");
    std::weak_ptr<TQLMediaCache> weak = weak_from_this();
    fnd::DispatchQueue::global(fnd::DispatchQueue::Priority::Background)->async([weak, mediaId] {
        if (auto self = weak.lock()) self->removeWithFileName(mediaId, true);
    });
}

void TQLMediaCache::removeWithFileName(const std::string& name, bool deleteRelated) {
    if (name.empty()) return;
    ensureCacheDirectory();
    const std::string folder = cacheDirectory();
    const auto entries = fnd::Files::list(folder);
    if (!entries) return;
    const std::string thumbnail = name + "_thumbnail.jpg";
    for (const auto& entry : *entries) {
        bool matches = entry == name;
        // The media file under any extension, and the thumbnail: exactly the
        // names this id gives, never another id that merely contains it.
        if (deleteRelated && !matches) {
            matches = entry == thumbnail ||
                      (entry.size() > name.size() + 1 && entry.compare(0, name.size(), name) == 0 &&
                       entry[name.size()] == '.' && entry.find('.', name.size() + 1) == std::string::npos);
        }
        if (matches && !fnd::Files::remove(folder + "/" + entry)) TQLog("error deleting file: %@", name);
    }
}

// --- search ------------------------------------------------------------------

std::string TQLMediaCache::requestURLStringForMediaSearch() {
    return serverURL() + "/tz/api/items/search";
}

void TQLMediaCache::retrieveSearchResultsForItemType(const std::string& itemType, const std::string& query,
                                                     const std::string& userId, const fnd::Value& filters,
                                                     SearchBlock completion) {
    auto& controller = TZCSyncController::sharedInstance();
    const std::string url = requestURLStringForMediaSearch();
    // Read once: the token checked is the token sent, whatever a login on
    // another thread does meanwhile.
    const std::string token = controller.loginToken().value_or("");
    if (!token.empty() && !credentialsMayGoTo(url)) {
        if (completion) completion({});
        return;
    }
    auto request = net::HttpRequest::create(url, "POST");
    request->setTimeoutSeconds(kSearchTimeout);
    request->addFormField("community", controller.communityName().value_or(""));
    request->addFormField("loginToken", token);
    request->addFormField("query", query);
    request->addFormField("itemType", itemType);
    request->addFormField("fieldsToReturn", "['mediaId']");
    request->addFormField("maxResults", "200");
    if (!userId.empty()) request->addFormField("userId", userId);
    if (filters.count() > 0) {
        if (auto json = TQMJsonSerialization::serializeJsonObjectToString(filters))
            request->addFormField("filters", *json);
    }
    auto fail = [completion](int status, const std::string& body, const std::string& error) {
        if (completion) completion({});
        TQLog("Request Failed! HTTP %i", status);
        TQLog("Response Body %@", body);
        TQLog("Response Error %@", error);
    };
    request->onFinished([completion, fail](const net::HttpResponse& response) {
        if (response.status < 200 || response.status > 299) {
            fail(response.status, response.text(), "");
            return;
        }
        std::vector<std::string> ids;
        const fnd::Value answer = TQMJsonSerialization::parseJsonData(response.body);
        if (answer.isArray()) {
            for (const auto& entry : answer.array()) {
                if (!entry.isDictionary()) continue;
                const fnd::Value& id = entry["mediaId"];
                if (id.isString() && !id.string().empty()) ids.push_back(id.string());
            }
        }
        if (completion) completion(ids);
        TQLog("Response Body %@", response.text());
    });
    request->onFailed([fail](const fnd::Error& error) { fail(0, "", error.description()); });
    request->startAsync();
}

// --- prefetch ----------------------------------------------------------------

void TQLMediaCache::threadMain() {
    scheduleRunLoopWithInterval(1);
    auto self = fnd::Thread::current();
    auto runLoop = fnd::RunLoop::current();
    while (!self->isCancelled()) runLoop->run();
}

void TQLMediaCache::scheduleRunLoopWithInterval(double seconds) {
    if (stateTimer_) stateTimer_->invalidate();
    std::weak_ptr<TQLMediaCache> weak = weak_from_this();
    stateTimer_ = fnd::Timer::scheduled(seconds, false, [weak](fnd::Timer&) {
        if (auto self = weak.lock()) self->runloopIteration();
    });
    ++timersArmed_;
}

bool TQLMediaCache::threadCheck() const {
    return thread_ && fnd::Thread::current() == thread_;
}

void TQLMediaCache::runloopIteration() {
    if (!threadCheck()) {
        TQLog("Error: File downloader run loop iteration called on a thread other than the zelmore thread.");
        return;
    }
    performTasks();
    if (thread_->isCancelled()) return;
    scheduleRunLoopWithInterval(1);
}

void TQLMediaCache::performTasks() {
    if (shouldDownloadMedia_ && reachability_->status() >= net::Reachability::kReachableViaWiFi)
        downloadMedia();
}

void TQLMediaCache::stopThreadForTesting() {
    if (thread_) thread_->stopAndJoinForTesting();
}

void TQLMediaCache::downloadMedia() {
    // The pass serves the login in place when it starts, and ends when that
    // login does: what it chose and downloads is that login's.
    const std::uint64_t login = TZCLoginFence::current();
    auto store = TQMDataManager::sharedInstance();
    auto query = TQMQuery::initWithDict(fnd::Dictionary{{"itemType", fnd::Value(TQCMediaAbstract::kType)},
                                                        {"orderBy", fnd::Value("updatedAt")}},
                                        store);
    fnd::Array items;
    if (query) {
        if (auto results = store->executeQuery(query)) items = results->allItems();
    }
    const double count = static_cast<double>(items.size());

    std::map<std::string, std::int64_t> views;
    {
        std::lock_guard lock(databaseMutex_);
        if (database_) {
            auto rows = database_->executeQuery("select * from downloadCount limit 250");
            while (rows.next()) {
                if (rows.isNull("mediaId")) continue;
                views[rows.stringForColumn("mediaId")] = rows.longLongForColumn("viewCount");
            }
        }
    }

    struct Scored {
        std::shared_ptr<TQMItem> item;
        std::string mediaId;  // read once: field reads are the pass's main cost after the query
        std::int32_t score;
    };
    std::vector<Scored> order;
    order.reserve(items.size());
    fnd::Dictionary byIndex;
    for (std::size_t position = 0; position < items.size(); ++position) {
        auto item = items[position].objectAs<TQMItem>();
        if (!item) continue;
        byIndex[item->header()->clientId()] = fnd::Value::int64(static_cast<std::int64_t>(position));
        std::string mediaId = fieldText(*item, "mediaId");
        const auto seen = views.find(mediaId);
        const double viewCount = seen == views.end() ? 0.0 : static_cast<double>(seen->second);
        const double score = static_cast<double>(position) + std::ceil(viewCount * (count * 0.1));
        order.push_back({std::move(item), std::move(mediaId), static_cast<std::int32_t>(score)});
    }
    itemsByIndex_ = std::move(byIndex);
    hasItemsByIndex_ = true;
    std::stable_sort(order.begin(), order.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    // One listing of the cache folder serves the whole pass: a file check per
    // item, and a walk of the folder per download, cost more than the query.
    const std::string folder = knownCacheDirectory();
    ensureCacheDirectory(folder);
    std::unordered_set<std::string> cachedNames = cachedFileNamesIn(folder, order.size());
    std::optional<std::uint64_t> folderBytes;  // walked once, when a download is first considered

    for (const auto& entry : order) {
        if (reachability_->status() == net::Reachability::kReachableViaWWAN) {
            ++passesEnded_;
            return;
        }
        const TQMItem& item = *entry.item;
        const std::string& mediaId = entry.mediaId;
        const std::string extension = fileExtensionForMediaAbstract(item);
        if (extension.empty()) {
            // No file name to keep it under ("notes.", "image/"): this item is
            // skipped, not the pass, which would stop here again every tick.
            TQLog("The media item '%@' has no file extension; the prefetch skips it.", mediaId);
            continue;
        }
        const bool validId = isFileNameMediaId(mediaId);
        const std::string name = mediaId + "." + extension;
        const bool missing = validId && !cachedNames.count(name);
        if (missing && !folderBytes) folderBytes = folderSize(folder);
        if (missing && *folderBytes < kPrefetchFolderCap) {
            const std::string path = folder + "/" + name;
            const std::string link = fieldText(item, "link");
            const auto url = requestURLStringForMediaAbstract(
                mediaId, false, link.empty() ? std::nullopt : std::optional<std::string>(link));
            TQLog("downloading %@ to %@", *url, path);
            const std::string temporary = temporaryPathFor(path);
            // The media file itself, of any kind, handed over by path as
            // retrieveMediaForMediaAbstract does: a download file's limit.
            // A picture read whole from it is checked when it is read.
            auto request = net::HttpRequest::create(*url);
            request->setTimeoutSeconds(kImageTimeout);
            request->downloadToFile(temporary);
            const net::HttpResult result = request->startSync();
            std::error_code error;
            if (result.finished() && result.response->status >= 200 && result.response->status <= 299) {
                const auto pass = TZCLoginFence::enter(login);
                if (!pass) {
                    fnd::Files::remove(temporary);
                    TQLog("The prefetch of a login that has ended stops; its download is thrown away");
                    itemsByIndex_.clear();
                    hasItemsByIndex_ = false;
                    ++passesEnded_;
                    return;
                }
                fs::rename(temporary, path, error);
                if (!error) {
                    cachedNames.insert(name);
                    std::error_code sizeError;
                    const auto size = fs::file_size(path, sizeError);
                    if (!sizeError) *folderBytes += size;
                }
            }
            fnd::Files::remove(temporary);
        }
        ++itemsVisited_;
        fnd::Clock::current().sleepFor(2);
    }
    shouldDownloadMedia_ = false;
    itemsByIndex_.clear();
    hasItemsByIndex_ = false;
    ++passesEnded_;
}

}  // namespace tq
