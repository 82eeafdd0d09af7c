#pragma once
// Images named by a web address, a media item ("mediaAbstract://<id>") or an
// image resource of the application. Web images are fetched once in the
// background and kept as JPEG (quality 0.7) in "<caches>/cachedImages",
// under the address's last path part up to its first "."; that file then
// answers every address of the same name.
//
// Completions: web images always on the main queue; media images where the
// media cache completes (nil when the image cannot be had); resource images
// at once, on the caller's thread.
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

    static TQKRemoteImageCache& sharedInstance();

    static std::string cachePath();
    // The cached file of an address; "" when the address gives no usable
    // name (it is then fetched each time and not kept).
    static std::string localPathForUrl(const std::string& url);

    void imageForNameOrUrlString(const std::string& text, Completion completion);
    void imageForUrlString(const std::string& url, Completion completion);

  private:
    TQKRemoteImageCache();
};

}  // namespace tq
