/*
 * Routes the discussions' thumbnail checks and requests to the shared media cache through an
 * adapter that holds no state of its own. Installing puts the adapter in the shared slot, and
 * uninstalling empties it.
 */
#include "tqkit/DiscussionDeviceServices.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "deviceservices/TQLMediaCache.h"
#include "discussions/DiscussionMediaThumbnails.h"

namespace tq {

namespace {

class MediaCacheThumbnailsForDiscussions : public DiscussionMediaThumbnails {
  public:
    bool isThumbnailCached(const std::string& mediaId) const override {
        return TQLMediaCache::sharedInstance()->isMediaThumbnailCached(mediaId);
    }
    void thumbnailForMediaId(const std::string& mediaId, Completion completion, Failure failure) override {
        TQLMediaCache::sharedInstance()->retrieveMediaThumbnailForMediaAbstractId(
            mediaId,
            [completion = std::move(completion)](const gfx::Image& image) {
                // Either callback may be empty, so each is tested before its call.
                if (completion) completion(image);
            },
            [failure = std::move(failure)](const std::optional<fnd::Error>&) {
                // The cache's error stops here, because the failure callback takes no argument.
                if (failure) failure();
            });
    }
};

}  // namespace

void DiscussionDeviceServices::install() {
    // A repeated install keeps the adapter already in place; an empty slot or another
    // implementation is replaced.
    if (!std::dynamic_pointer_cast<MediaCacheThumbnailsForDiscussions>(DiscussionMediaThumbnails::shared()))
        DiscussionMediaThumbnails::setShared(std::make_shared<MediaCacheThumbnailsForDiscussions>());
}

void DiscussionDeviceServices::uninstall() { DiscussionMediaThumbnails::setShared(nullptr); }

}  // namespace tq
