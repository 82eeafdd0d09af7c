#include "deviceservices/TQKRemoteImageCache.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/BackgroundTasks.h"
#include "core/TQCLog.h"
#include "deviceservices/TQLMediaCache.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Md5.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCLoginFence.h"

namespace tq {
namespace {

constexpr const char* kMediaScheme = "mediaAbstract://";

void completeOnMain(TQKRemoteImageCache::Completion completion, std::optional<gfx::Image> image) {
    if (!completion) return;
    fnd::DispatchQueue::main()->async(
        [completion = std::move(completion), image = std::move(image)] { completion(image); });
}

}  // namespace

TQKRemoteImageCache& TQKRemoteImageCache::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static TQKRemoteImageCache& cache = *new TQKRemoteImageCache();
    return cache;
}

TQKRemoteImageCache::TQKRemoteImageCache() {
    installStoreDroppedHook();
    const std::string folder = cachePath();
    if (!fnd::Files::exists(folder)) fnd::Files::createDirectory(folder, false, fnd::Files::kPrivateFolderMode);
}

std::string TQKRemoteImageCache::cachePath() { return fnd::FileLocations::cachesDir() + "/cachedImages"; }

void TQKRemoteImageCache::installStoreDroppedHook() {
    // The pictures are of the dropped store's items and of the pages its
    // user opened: they go with it. The folder is made again on the next write.
    static std::once_flag installed;
    std::call_once(installed, [] {
        TQMDataManager::sharedInstance()->addDatabaseDroppedHook([] {
            std::error_code ignored;
            std::filesystem::remove_all(cachePath(), ignored);
        });
    });
}

std::string TQKRemoteImageCache::localPathForUrl(const std::string& url) {
    if (url.empty()) return {};
    // The digest of the whole address: two addresses never share a file,
    // and no address names a path outside the folder.
    return cachePath() + "/" + fnd::md5Hex(url) + ".jpg";
}

void TQKRemoteImageCache::imageForNameOrUrlString(const std::string& text, Completion completion) {
    if (text.rfind("http", 0) == 0) {
        imageForUrlString(text, std::move(completion));
        return;
    }
    if (text.rfind(kMediaScheme, 0) == 0) {
        // A media image that cannot be had completes with nil, so a caller
        // waiting on it (a receipt's logo) goes on.
        auto shared = std::make_shared<Completion>(std::move(completion));
        TQLMediaCache::sharedInstance()->retrieveMediaForMediaAbstractId(
            text.substr(std::string(kMediaScheme).size()),
            [shared](const gfx::Image& image) {
                if (*shared) (*shared)(image);
            },
            [shared](const std::optional<fnd::Error>&) { completeOnMain(*shared, std::nullopt); });
        return;
    }
    std::optional<gfx::Image> image;
    if (auto bundle = fnd::Bundle::main()) image = gfx::Image::named(text, *bundle);
    if (completion) completion(image);
}

void TQKRemoteImageCache::imageForUrlString(const std::string& url, Completion completion) {
    // The login it is asked for under: its picture is kept, and handed
    // over, only while that login's is the cache in place.
    const std::uint64_t login = TZCLoginFence::current();
    backgroundAsyncWithBlock([url, login, completion = std::move(completion)] {
        const std::string path = localPathForUrl(url);
        // A cached file that cannot be read back (or decoded) is fetched
        // again, and the new file takes its place.
        if (const auto bytes = path.empty() ? std::nullopt : fnd::Files::readBack(path, kMaxImageBytes)) {
            if (auto cached = gfx::Image::decode(*bytes)) {
                completeOnMain(completion, std::move(cached));
                return;
            }
        }
        auto request = net::HttpRequest::create(url);
        request->setTimeoutSeconds(kFetchTimeoutSeconds);
        const net::HttpResult result = request->startSync();
        std::optional<gfx::Image> image;
        if (result.finished() && result.response->status >= 200 && result.response->status <= 299)
            image = gfx::Image::decode(result.response->body);
        if (!image) {
            TQLog("No image at %@", url);
            completeOnMain(completion, std::nullopt);
            return;
        }
        {
            // Held across the write: a change of hands removes the folder
            // only after it, and no picture of an ended login comes later.
            const auto pass = TZCLoginFence::enter(login);
            if (!pass) {
                TQLog("A picture asked for under a login that has ended is thrown away: %@", url);
                completeOnMain(completion, std::nullopt);
                return;
            }
            const auto jpeg = path.empty() ? std::nullopt : image->encodeJpeg(0.7);
            if (jpeg) {
                fnd::Files::createDirectory(cachePath(), false, fnd::Files::kPrivateFolderMode);
                fnd::Files::writeAtomic(path, *jpeg, fnd::Files::kPrivateMode);
            }
        }
        completeOnMain(completion, image);
    });
}

}  // namespace tq
