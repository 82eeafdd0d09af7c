// Attachment rows where the order of late thumbnails matters: a scripted
// thumbnail source holds each request until the test answers it.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "discussions/DiscussionStoreFixture.h"
#include "discussions/DiscussionMediaThumbnails.h"
#include "discussions/TQKDiscussionAttachmentView.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace {

class HeldThumbnails : public tq::DiscussionMediaThumbnails {
  public:
    bool isThumbnailCached(const std::string& mediaId) const override { return cached.count(mediaId) > 0; }
    // The failure callback is dropped, so a request can only stay open or succeed. A second
    // request for the same id replaces the completion held for the first.
    void thumbnailForMediaId(const std::string& mediaId, Completion completion, Failure) override {
        held[mediaId] = std::move(completion);
    }
    // Throws if no request for the id is held, which fails a test whose view never asked. The
    // entry is removed before the completion runs, so a new request made from inside it is kept.
    void answer(const std::string& mediaId, const gfx::Image& image) {
        auto completion = std::move(held.at(mediaId));
        held.erase(mediaId);
        completion(image);
    }
    // Only changes what isThumbnailCached() says; a request for such an id is still held and needs
    // an answer.
    std::set<std::string> cached;
    std::map<std::string, Completion> held;
};

// The width serves as a label: tests tell pictures apart by it after they have passed through the
// view.
gfx::Image pictureOfWidth(double width) {
    ui::View view(fnd::Rect{0, 0, width, 10});
    return tq::ViewTQKExtensions::renderToImageSize(view, fnd::Size{width, 10});
}

class AttachmentViewTest : public discussionstest::DiscussionStoreFixture {
  protected:
    void SetUp() override {
        DiscussionStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::DiscussionMediaThumbnails::setShared(thumbnails);
    }
    void TearDown() override {
        // The shared source is cleared before the store goes, so later tests do not meet this one.
        tq::DiscussionMediaThumbnails::setShared(nullptr);
        DiscussionStoreFixture::TearDown();
    }
    // Lets the effects of an answer reach the view: background work first, then the callbacks it
    // left on the main queue.
    void settle() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    std::shared_ptr<HeldThumbnails> thumbnails = std::make_shared<HeldThumbnails>();
};

TEST_F(AttachmentViewTest, StalledThumbnailNeverLandsOnTheRowThatReusedItsView) {
    auto row = tq::TQKDiscussionAttachmentView::fromInterface();
    ASSERT_TRUE(row);
    row->setMediaId(std::string("first-media"));
    row->setMediaId(std::string("second-media"));
    // Answered in reverse order: the current row gets its picture first, then the outdated request
    // completes. If the view did not check which id it shows, the width would end as 40.
    thumbnails->answer("second-media", pictureOfWidth(20));
    settle();
    thumbnails->answer("first-media", pictureOfWidth(40));
    settle();
    ASSERT_TRUE(row->imageView()->image());
    // The label takes the first eight characters of the id, so "second-media" becomes "second-m".
    EXPECT_EQ(row->imageView()->image()->size().width, 20);
    // The store has no MediaAbstract type: only the shown id is named.
    EXPECT_EQ(row->label()->text(), "Media Not Found: second-m");
}

TEST_F(AttachmentViewTest, OverlayShowsOnlyWhileAnUncachedThumbnailLoads) {
    thumbnails->cached.insert("cached-media");
    struct Case {
        const char* mediaId;
        bool overlay;
    } cases[] = {{"cached-media", false}, {"fresh-media", true}};
    for (const auto& c : cases) {
        auto row = tq::TQKDiscussionAttachmentView::fromInterface();
        ASSERT_TRUE(row);
        row->setMediaId(std::string(c.mediaId));
        // Looked up while the request is still held, the only moment at which the two cases
        // differ. The cached id must show no overlay even though its picture has not arrived yet.
        EXPECT_EQ(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(row) != nullptr, c.overlay)
            << c.mediaId;
        thumbnails->answer(c.mediaId, pictureOfWidth(20));
        settle();
        // Once answered, neither row may keep an overlay.
        EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(row)) << c.mediaId;
    }
}

}  // namespace
