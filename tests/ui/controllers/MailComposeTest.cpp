/*
 * Drives the mail compose controller against the shared dev::MailService and checks what reaches
 * its outbox and its delegate. The fixture presents a filled-in composer from a root controller in
 * a key window, finishMail then plays the user's choice, and a recorder keeps what the delegate
 * was told. The mail service is shared state, so sending must be switched on before a composer is
 * created, and the fixture resets the service before and after each test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "device/MailService.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/MailComposeController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

// Entry i of both lists comes from the same call. Clearing only one of them, as the loop over the
// results does, breaks that pairing, so the errors are read only in a test that clears neither.
class MailComposeRecorder : public ui::MailComposeControllerDelegate {
  public:
    unsigned implements() const override { return DidFinish; }
    void didFinish(ui::MailComposeController&, ui::MailComposeResult result,
                   const std::optional<fnd::Error>& error) override {
        results.push_back(result);
        errors.push_back(error);
    }
    std::vector<ui::MailComposeResult> results;
    std::vector<std::optional<fnd::Error>> errors;
};

class MailComposeTest : public ::testing::Test {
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
        // Drained last, so that work still queued runs here and not in the next test.
        fnd::testing::drainMainQueue();
    }
    // Needs setCanSend(true) first. Returns null when no composer can be made or when root refuses
    // to present it; the ASSERT macros work only in void functions, so the callers check the
    // pointer instead.
    std::shared_ptr<ui::MailComposeController> presentComposer() {
        auto composer = ui::MailComposeController::create();
        if (!composer) return nullptr;
        composer->setDelegate(recorder);
        composer->setSubject("Quote");
        composer->setToRecipients({"buyer@example.org"});
        composer->setMessageBody("<b>Hello</b>", true);
        composer->addAttachment(fnd::Data{'%', 'P', 'D', 'F'}, "application/pdf", "quotePreview.pdf");
        if (!root->present(composer, false)) return nullptr;
        fnd::testing::drainMainQueue();
        return composer;
    }
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    std::shared_ptr<MailComposeRecorder> recorder = std::make_shared<MailComposeRecorder>();
};

TEST_F(MailComposeTest, WithoutAnAccountNoComposerIsMadeAndNothingCanBeFinished) {
    EXPECT_FALSE(ui::MailComposeController::canSendMail());
    EXPECT_EQ(ui::MailComposeController::create(), nullptr);
    EXPECT_FALSE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    EXPECT_TRUE(dev::MailService::shared().outbox().empty());
}

TEST_F(MailComposeTest, OnlyASentMailReachesTheOutboxAndTheDelegateHearsEachResult) {
    struct Case {
        ui::MailComposeResult result;
        size_t outbox;
    };
    const Case cases[] = {{ui::MailComposeResult::Cancelled, 0},
                          {ui::MailComposeResult::Saved, 0},
                          {ui::MailComposeResult::Failed, 0},
                          {ui::MailComposeResult::Sent, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.result));
        // A service just reset cannot send, as the first test shows, so sending is switched on
        // again before presentComposer. Clearing the results makes the count of 1 below stand for
        // this round alone.
        dev::MailService::shared().resetForTesting();
        dev::MailService::shared().setCanSend(true);
        recorder->results.clear();
        auto composer = presentComposer();
        ASSERT_NE(composer, nullptr);
        ASSERT_TRUE(ui::testing::finishMail(c.result));
        ASSERT_EQ(recorder->results.size(), 1u);
        EXPECT_EQ(recorder->results[0], c.result);
        const auto outbox = dev::MailService::shared().outbox();
        ASSERT_EQ(outbox.size(), c.outbox);
        if (c.outbox) {
            EXPECT_EQ(outbox[0].subject, "Quote");
            EXPECT_EQ(outbox[0].toRecipients, std::vector<std::string>{"buyer@example.org"});
            EXPECT_TRUE(outbox[0].isHTML);
            ASSERT_EQ(outbox[0].attachments.size(), 1u);
            EXPECT_EQ(outbox[0].attachments[0].mimeType, "application/pdf");
            EXPECT_EQ(outbox[0].attachments[0].fileName, "quotePreview.pdf");
            EXPECT_EQ(outbox[0].attachments[0].data.size(), 4u);
        }
        // Root must be free before the next round, because a controller that is already presenting
        // refuses another presentation and presentComposer would return null.
        composer->dismiss(false);
        fnd::testing::drainMainQueue();
    }
}

TEST_F(MailComposeTest, ASendAfterTheAccountWentAwayReportsFailedWithAnError) {
    dev::MailService::shared().setCanSend(true);
    auto composer = presentComposer();
    ASSERT_NE(composer, nullptr);
    // The composer was made while sending was possible, so the account is lost between presenting
    // and sending. The Sent passed in comes back as Failed with an error, and nothing enters the
    // outbox.
    dev::MailService::shared().setCanSend(false);
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    ASSERT_EQ(recorder->results.size(), 1u);
    EXPECT_EQ(recorder->results[0], ui::MailComposeResult::Failed);
    ASSERT_TRUE(recorder->errors[0].has_value());
    EXPECT_TRUE(dev::MailService::shared().outbox().empty());
}

}  // namespace
