/*
 * Keeps one process-wide thumbnail provider in a mutex-guarded slot, filled on first use with a
 * provider that has no thumbnails.
 */
#include "discussions/DiscussionMediaThumbnails.h"

#include <mutex>
#include <utility>

namespace tq {

namespace {

class NoMediaThumbnails : public DiscussionMediaThumbnails {
  public:
    bool isThumbnailCached(const std::string&) const override { return false; }
    void thumbnailForMediaId(const std::string&, Completion, Failure failure) override {
        // Runs on the caller's thread before the request returns; the completion is never called.
        if (failure) failure();
    }
};

std::mutex& mediaThumbnailsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DiscussionMediaThumbnails>& registeredMediaThumbnails() {
    static std::shared_ptr<DiscussionMediaThumbnails> thumbnails;
    return thumbnails;
}

}  // namespace

std::shared_ptr<DiscussionMediaThumbnails> DiscussionMediaThumbnails::shared() {
    std::lock_guard<std::mutex> lock(mediaThumbnailsMutex());
    auto& registered = registeredMediaThumbnails();
    // Also refills the slot after setShared() was given null.
    if (!registered) registered = std::make_shared<NoMediaThumbnails>();
    // The returned copy keeps its provider alive for the caller even if setShared() replaces it
    // meanwhile.
    return registered;
}

void DiscussionMediaThumbnails::setShared(std::shared_ptr<DiscussionMediaThumbnails> thumbnails) {
    std::lock_guard<std::mutex> lock(mediaThumbnailsMutex());
    registeredMediaThumbnails() = std::move(thumbnails);
}

}  // namespace tq
