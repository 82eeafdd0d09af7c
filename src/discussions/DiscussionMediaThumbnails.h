#pragma once
// The two media-cache operations an attachment row needs. The media cache
// lives in the device services, which this library does not link; the kit's
// one call fills this seam with it (tqkit/DiscussionDeviceServices.h, from
// TQKit::install()). Until
// then no thumbnail is cached and every request fails at once, so rows keep
// their placeholder.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Image.h"

namespace tq {

class DiscussionMediaThumbnails {
  public:
    using Completion = std::function<void(const std::optional<gfx::Image>& image)>;
    using Failure = std::function<void()>;

    virtual ~DiscussionMediaThumbnails() = default;
    virtual bool isThumbnailCached(const std::string& mediaId) const = 0;
    // Either block may run on any thread.
    virtual void thumbnailForMediaId(const std::string& mediaId, Completion completion, Failure failure) = 0;

    // The registered implementation, else the stand-in described above.
    static std::shared_ptr<DiscussionMediaThumbnails> shared();
    // None puts the stand-in back.
    static void setShared(std::shared_ptr<DiscussionMediaThumbnails> thumbnails);
};

}  // namespace tq
