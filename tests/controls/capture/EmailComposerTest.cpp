/*
 * Drives the email composer through a full compose, finish and dismiss cycle against the
 * in-process mail service, then checks the outbox or the alert. The fixture's helper fills a
 * composer and presents it from the root controller; finishMail plays the user's choice, and the
 * finish handler notes in a shared list whether the composer was still up. Order matters: the mail
 * account must be switched on before presenting, and animations and the main queue must be run
 * before the dismissal can be seen. The last test needs no screen and checks how a media item maps
 * to a MIME type and a description.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKEmailComposer.h"
#include "datamodel/TQMItem.h"
#include "device/MailService.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

using tq::TQKEmailComposer;
using tq::TQMItem;

namespace {

// A media item without a schema, its fields set by key.
std::shared_ptr<TQMItem> emailComposerMedia(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto item = std::make_shared<TQMItem>(nullptr);
    for (const auto& [key, value] : fields) item->setValueForKey(key, fnd::Value(value));
    return item;
}

// The mail service, the controllers and the application are process-wide, so they are reset both
// before and after a test; otherwise an outbox or alert left by one test would show up in the
// next.
class EmailComposerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        dev::MailService::shared().resetForTesting();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        dev::MailService::shared().resetForTesting();
        ui::Application::shared().resetForTesting();
        // The finish handler captures the fixture, so blocks still queued are run here while the
        // events list is alive.
        fnd::testing::drainMainQueue();
    }
    // A filled composer presented from the root; the test keeps no reference.
    void presentQuoteMail() {
        // Whether this really shows a composer depends on the caller: after the reset there is no
        // mail account, so a test that wants the mail screen calls setCanSend(true) first.
        auto composer = TQKEmailComposer::composer();
        composer->setSubject("Quote 17");
        composer->setBody("<p>See attached</p>");
        composer->setEnableHTML(true);
        composer->setToRecipients(std::vector<std::string>{"buyer@example.org"});
        auto media = emailComposerMedia({{"fileName", "quote17"}, {"mediaType", "/Data/mediaType[PDF]"}});
        composer->setAttachmentData(fnd::Data{'%', 'P', 'D', 'F', '-'});
        composer->setAttachmentFileName(media->valueForKey("fileName").string());
        // The name "quote17" has no suffix to go by, so the type comes from the media type:
        // "/Data/mediaType[PDF]" gives "application/pdf". An item with no known type gives an
        // empty string.
        composer->setAttachmentMimeType(TQKEmailComposer::mimeTypeFromMediaAbstract(*media).value_or(""));
        composer->setEmailFinishHandler([this] {
            // Still up when the handler runs: the dismissal comes after it.
            events.push_back(root->presentedViewController() ? "finish while shown" : "finish after dismissal");
        });
        composer->presentFromViewController(root);
        // The presentation animation is finished first, then the blocks queued on the main queue
        // run, so a caller finds the composer fully up.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
    }
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::vector<std::string> events;
};

TEST_F(EmailComposerTest, ASentMailRunsTheHandlerThenDismissesAndReachesTheOutbox) {
    dev::MailService::shared().setCanSend(true);
    presentQuoteMail();
    ASSERT_NE(dynamic_cast<ui::MailComposeController*>(root->presentedViewController()), nullptr);

    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    // Checked before the animations are run, since after them the presented controller is gone and
    // the order could no longer be told.
    EXPECT_EQ(events, std::vector<std::string>{"finish while shown"});
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].subject, "Quote 17");
    EXPECT_EQ(outbox[0].body, "<p>See attached</p>");
    EXPECT_TRUE(outbox[0].isHTML);
    EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"buyer@example.org"});
    ASSERT_EQ(outbox[0].attachments.size(), 1u);
    EXPECT_EQ(outbox[0].attachments[0].mimeType, "application/pdf");
    EXPECT_EQ(outbox[0].attachments[0].fileName, "quote17");
    // The bytes must arrive unchanged; the attachment is neither re-encoded nor checked against
    // its type.
    EXPECT_EQ(outbox[0].attachments[0].data, (fnd::Data{'%', 'P', 'D', 'F', '-'}));
}

TEST_F(EmailComposerTest, ACancelledMailRunsTheHandlerAndLeavesTheOutboxEmpty) {
    dev::MailService::shared().setCanSend(true);
    presentQuoteMail();
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Cancelled));
    EXPECT_EQ(events, std::vector<std::string>{"finish while shown"});
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(dev::MailService::shared().outbox().empty());
}

TEST_F(EmailComposerTest, WithoutAMailAccountNothingIsPresentedAndTheAlertShows) {
    presentQuoteMail();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // With no composer on screen there is nothing to finish, so the helper returns false and the
    // handler stays silent.
    EXPECT_FALSE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    EXPECT_TRUE(events.empty());
    const auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, "No Mail Account");
}

TEST_F(EmailComposerTest, AnIncompleteAttachmentIsLeftOutAndTheMailIsStillComposed) {
    dev::MailService::shared().setCanSend(true);
    auto composer = TQKEmailComposer::composer();
    composer->setAttachmentData(fnd::Data{1, 2, 3});
    // An attachment needs its data, file name and MIME type together; with one of them unset it is
    // dropped while the mail itself still goes out.
    composer->setAttachmentFileName("notes.txt");  // no MIME type
    composer->presentFromViewController(root);
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_TRUE(outbox[0].attachments.empty());
    EXPECT_FALSE(outbox[0].isHTML);
}

TEST_F(EmailComposerTest, MimeTypeAndDescriptionOfMediaItems) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::optional<std::string> mimeType;
        std::string description;
    };
    // The rows pin the order of precedence. A "contentType" wins over the suffix (text/csv for
    // a.png), a known suffix wins over the media type (clip.mov is video/quicktime although the
    // item says Image), and the media type is the last resort. For the description "name" comes
    // before "fileName".
    const Case cases[] = {
        {{{"contentType", "text/csv"}, {"fileName", "a.png"}}, "text/csv", "a.png"},
        {{{"fileName", "song.mp3"}, {"name", "Song"}}, "audio/mpeg", "Song"},
        {{{"fileName", "photo.jpeg"}}, "image/jpeg", "photo.jpeg"},
        {{{"fileName", "clip.mov"}, {"mediaType", "/Data/mediaType[Image]"}}, "video/quicktime", "clip.mov"},
        // Suffix tests are exact: ".jpg" and ".PNG" fall through to the media type.
        {{{"fileName", "photo.jpg"}, {"mediaType", "/Data/mediaType[Image]"}}, "image/jpeg", "photo.jpg"},
        {{{"fileName", "scan.PNG"}, {"mediaType", "/Data/mediaType[Quote]"}}, "application/pdf", "scan.PNG"},
        {{{"fileName", "movie"}, {"mediaType", "/Data/mediaType[Video]"}}, "video/mp4", "movie"},
        {{{"fileName", "photo.jpg"}}, std::nullopt, "photo.jpg"},
        // Without a "description" field in a schema the item has no description.
        {{{"description", "hidden"}}, std::nullopt, ""},
        {{}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto media = emailComposerMedia(c.fields);
        SCOPED_TRACE(media->valueForKey("fileName").description());
        EXPECT_EQ(TQKEmailComposer::mimeTypeFromMediaAbstract(*media), c.mimeType);
        EXPECT_EQ(TQKEmailComposer::descriptionFromMediaAbstract(*media), c.description);
    }
}

}  // namespace
