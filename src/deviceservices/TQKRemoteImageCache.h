#pragma once
// Images named by a web address, a media item ("mediaAbstract://<id>") or an
// image resource of the application. Web images are fetched once in the
// background and kept as JPEG (quality 0.7) in "<caches>/cachedImages",
// named by the MD5 digest of the whole address ("<hex>.jpg"), so each
// address has a file of its own. A cached file is read back only when it
// is a regular file of at most kMaxImageBytes (fnd::Files::readBack). A
// picture is kept, and handed over, only for the login it was asked for
// under (TZCLoginFence): one that arrives after that login has ended is
// thrown away and completes with nil.
//
// Completions: web images always on the main queue; media images where the
// media cache completes (nil when the image cannot be had); resource images
// at once, on the caller's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Image.h"

namespace tq {

class TQKRemoteImageCache {
  public:
    using Completion = std::function<void(const std::optional<gfx::Image>& image)>;
    static constexpr double kFetchTimeoutSeconds = 30;
    // The largest cached picture read back: the limit of a body in memory.
    static constexpr std::uint64_t kMaxImageBytes = 64u << 20;

    static TQKRemoteImageCache& sharedInstance();

    static std::string cachePath();
    // Makes every drop or removal of the shared store's files remove the
    // cached images too, whether the cache was made or not (a reset at
    // launch). Once per process; making the cache calls it.
    static void installStoreDroppedHook();
    // The cached file of an address; "" for an empty address.
    static std::string localPathForUrl(const std::string& url);

    void imageForNameOrUrlString(const std::string& text, Completion completion);
    void imageForUrlString(const std::string& url, Completion completion);

  private:
    TQKRemoteImageCache();
};

}  // namespace tq
