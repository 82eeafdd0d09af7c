// Attachment rows of discussion messages over the real media cache and the
// loopback media peer.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "MediaFixture.h"
#include "tqkit/DiscussionDeviceServices.h"
#include "discussions/TQKDiscussionAttachmentView.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/Image.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace {

using mediatest::MediaFixture;
using mediatest::MediaRow;

// Notes, for each press, whether the row held an item at that moment, so one vector shows the
// order of the presses as well as the state behind each.
class AttachmentRowPresses : public tq::TQKDiscussionAttachmentViewDelegate {
  public:
    void attachmentViewPressed(tq::TQKDiscussionAttachmentView& view, ui::Button&) override {
        pressedWithItem.push_back(view.mediaAbstract() != nullptr);
    }
    std::vector<bool> pressedWithItem;
};

class AttachmentRowTest : public MediaFixture {
  protected:
    void SetUp() override {
        MediaFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // services would be installed over a fixture that was not fully built.
        if (HasFatalFailure()) return;
        tq::DiscussionDeviceServices::install();
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the services go while the fixture they were
        // installed over still stands.
        tq::DiscussionDeviceServices::uninstall();
        MediaFixture::TearDown();
    }
    // A row given the id, once its label has its text.
    std::shared_ptr<tq::TQKDiscussionAttachmentView> loadedRow(const std::string& mediaId) {
        auto row = tq::TQKDiscussionAttachmentView::fromInterface();
        EXPECT_TRUE(row);
        if (!row) return nullptr;
        row->setMediaId(mediaId);
        // The label's text alone does not mean the row has settled. The idle wait and the queue
        // drain after it let the remaining work run, so a test that expects no image checks the
        // outcome and not merely an early moment. EXPECT is used because ASSERT cannot return from
        // a function with a result; callers assert on the pointer.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return !row->label()->text().empty(); }, 10));
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        return row;
    }
};

TEST_F(AttachmentRowTest, FoundItemShowsItsThumbnailFromThePeerAndItsFileName) {
    saveItem({"img1", "image/jpeg", "harbour.jpg"});
    auto row = loadedRow("img1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label()->text(), "harbour.jpg");
    ASSERT_TRUE(row->mediaAbstract());
    EXPECT_EQ(row->mediaAbstract()->valueForKey("mediaId").stringValue(), "img1");
    EXPECT_TRUE(fnd::testing::runUntil([&] { return row->imageView()->image().has_value(); }, 10));
    const auto expected = gfx::Image::fromFile(std::string(TQ_FIXTURES_DIR) +
                                               "/syncserver/media/communities/North Region/media/img1_thumbnail.jpg");
    ASSERT_TRUE(expected);
    EXPECT_EQ(row->imageView()->image()->size(), expected->size());
    // A single request, and that one for the thumbnail: showing a row does not fetch the whole
    // picture.
    ASSERT_EQ(mediaRequests().size(), 1u);
    EXPECT_NE(mediaRequests()[0].query.find("thumbnail=true"), std::string::npos);
    EXPECT_TRUE(cache->isMediaThumbnailCached("img1"));
}

// The cut counts characters, not bytes. In the third id "ab" and six two-byte letters make eight
// characters in 14 bytes, and "xyz" falls away; a cut at eight bytes would leave just three of the
// letters.
TEST_F(AttachmentRowTest, MissingItemsNameTheFirstEightCharactersOfTheId) {
    struct Case {
        const char* mediaId;
        const char* label;
    } cases[] = {{"abcdefghij", "Media Not Found: abcdefgh"},
                 {"abcdefgh", "Media Not Found: abcdefgh"},
                 {"ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz", "Media Not Found: ab\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}};
    for (const auto& c : cases) {
        auto row = loadedRow(c.mediaId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->label()->text(), c.label) << c.mediaId;
        EXPECT_FALSE(row->mediaAbstract()) << c.mediaId;
    }
}

TEST_F(AttachmentRowTest, FailedThumbnailKeepsThePlaceholderWhileTheFileNameShows) {
    // The peer has no thumbnail of the document.
    saveItem({"doc1", "application/pdf", "terms.pdf"});
    auto row = loadedRow("doc1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label()->text(), "terms.pdf");
    EXPECT_TRUE(row->mediaAbstract());
    EXPECT_FALSE(row->imageView()->image().has_value());
    EXPECT_FALSE(cache->isMediaThumbnailCached("doc1"));
}

TEST_F(AttachmentRowTest, EmptyIdRequestsNothingAndPressesReachTheDelegate) {
    saveItem({"img1", "image/jpeg", "harbour.jpg"});
    auto row = tq::TQKDiscussionAttachmentView::fromInterface();
    ASSERT_TRUE(row);
    auto presses = std::make_shared<AttachmentRowPresses>();
    row->setDelegate(presses);
    // No id means no lookup at all: the label stays empty instead of showing the not-found text.
    row->setMediaId(std::nullopt);
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(mediaRequests().empty());
    EXPECT_EQ(row->label()->text(), "");
    row->actionButton()->sendActions(ui::ControlEventTouchUpInside);

    row = loadedRow("img1");
    ASSERT_TRUE(row);
    row->setDelegate(presses);
    row->actionButton()->sendActions(ui::ControlEventTouchUpInside);
    // The first press came from the row without an id, the second from the row showing img1.
    EXPECT_EQ(presses->pressedWithItem, (std::vector<bool>{false, true}));
}

}  // namespace
