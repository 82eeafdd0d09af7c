/*
 * Checks how a web screen and an email entry screen load, share and close, by presenting them on a
 * root controller in a window and then reading what the web view, the mail service and the alerts
 * recorded. A screen gets its settings first, is presented next, and is looked at only after
 * settle() has finished animations and drained the main queue. Mail, controller and application
 * state is shared by the whole process, so the fixture resets it around each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "controls/TQKSimpleEmailPickerViewController.h"
#include "controls/TQKSimpleWebViewController.h"
#include "device/MailService.h"
#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationItem.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

using tq::TQKSimpleEmailPickerViewController;
using tq::TQKSimpleWebViewController;

namespace {

// Counts the loading hooks.
class CountingWebScreen : public TQKSimpleWebViewController {
  public:
    // Neither hook calls the base class, so the counters move and no loading view is put up.
    void showLoadingScreen() override { ++shown; }
    void hideLoadingScreen() override { ++hidden; }
    int shown = 0;
    int hidden = 0;
};

class WebScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        dev::MailService::shared().resetForTesting();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    // The drain comes last so that blocks still queued by the test or by the resets run now and
    // not in the next test. The window and the root are still alive here, as members go only after
    // TearDown.
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        dev::MailService::shared().resetForTesting();
        ui::Application::shared().resetForTesting();
        fnd::testing::drainMainQueue();
    }
    void settle() {
        // Animations are finished before the drain, so what their completions put on the main
        // queue still runs in the same call.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
    }
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        root->present(screen, true);
        settle();
    }
    void hide() {
        root->dismiss(true);
        settle();
    }
    // A modal web screen on `address`, shown, with Share pressed.
    std::shared_ptr<CountingWebScreen> shareFrom(const std::string& address) {
        auto screen = std::make_shared<CountingWebScreen>();
        // The settings go in before show(), because the load starts with the appearance.
        screen->setIsPresentingModally(true);
        screen->setEmailSubject("Quote 17");
        screen->setUrl(fnd::Url::make(address));
        show(screen);
        screen->shareButtonPressed();
        settle();
        return screen;
    }
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

TEST_F(WebScreenTest, TheUrlWinsOverTheHtmlAndLoadsAgainAtEveryAppearance) {
    auto screen = std::make_shared<CountingWebScreen>();
    screen->setUrl(fnd::Url::make("https://example.org/quote"));
    screen->setHtmlString("<p>quote</p>");
    show(screen);
    ASSERT_NE(screen->webView(), nullptr);
    EXPECT_TRUE(screen->webView()->scalesPageToFit());
    hide();
    show(screen);
    // One list covers both appearances: hiding the screen did not discard the web view's record,
    // so the second show() makes it two entries.
    const auto& loads = screen->webView()->loads();
    ASSERT_EQ(loads.size(), 2u);
    for (const auto& load : loads) {
        EXPECT_EQ(load.request.url.absoluteString(), "https://example.org/quote");
        EXPECT_FALSE(load.html.has_value());
    }
    EXPECT_EQ(screen->shown, 2);

    // Without a URL the HTML is shown.
    auto htmlScreen = std::make_shared<CountingWebScreen>();
    htmlScreen->setHtmlString("<p>quote</p>");
    // The first screen is dismissed before the next is presented on the same root.
    hide();
    show(htmlScreen);
    ASSERT_EQ(htmlScreen->webView()->loads().size(), 1u);
    EXPECT_EQ(htmlScreen->webView()->loads()[0].html, std::optional<std::string>("<p>quote</p>"));
}

TEST_F(WebScreenTest, AFailedLoadRunsTheHideHookAndRefreshLoadsTheUrlAgain) {
    auto screen = std::make_shared<CountingWebScreen>();
    screen->setUrl(fnd::Url::make("https://example.org/quote"));
    show(screen);
    screen->webView()->failLoad(-1009);
    // A count of exactly 1 also shows that the hide hook had not run while the load was pending.
    EXPECT_EQ(screen->hidden, 1);
    screen->refresh();
    // One show for the appearance and one for refresh().
    EXPECT_EQ(screen->shown, 2);
    EXPECT_EQ(screen->webView()->loads().size(), 2u);
}

TEST_F(WebScreenTest, ModalScreenShowsDoneAndShareAndDoneDismisses) {
    auto screen = std::make_shared<CountingWebScreen>();
    screen->setIsPresentingModally(true);
    show(screen);
    ASSERT_EQ(screen->navigationItem().rightItems().size(), 1u);
    ASSERT_EQ(screen->navigationItem().leftItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem().rightItems()[0]->systemItem(), ui::SystemItem::Done);
    EXPECT_EQ(screen->navigationItem().leftItems()[0]->systemItem(), ui::SystemItem::Action);
    screen->donePressed();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Only a web page loads (its address may come with synced data), and Share
// never reads a file of this device, whatever the page's address names.
TEST_F(WebScreenTest, OnlyWebPagesLoadAndShareReadsNoFile) {
    dev::MailService::shared().setCanSend(true);
    tqtest::TempDir dir{"web-share"};
    // The bytes include a zero, so the file is written by pointer and size, not as a C string.
    const fnd::Data pdf{'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0, 1, 2};
    {
        // The enclosing block closes the stream, so the whole file is on disk before the first
        // case runs.
        std::ofstream out(dir / "quote.pdf", std::ios::binary);
        out.write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
    }
    struct Case {
        std::string address;
        bool loaded;
    };
    const std::vector<Case> cases = {
        {"file://" + dir / "quote.pdf", false},
        // The path of a remote address names an existing local file.
        {"https://example.org" + dir / "quote.pdf", true},
        {"HTTP://example.org/quote", true},
        {"javascript:alert(document.cookie)", false},
        {"data:text/html;base64,PGI+aGk8L2I+", false},
        {"inapp://close", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // An address that does not parse would also give zero loads, and the refused cases would
        // then pass without testing the refusal.
        ASSERT_TRUE(fnd::Url::make(c.address));
        // The reset empties the outbox, so the size of 1 below holds for each case by itself. It
        // also turns sending off, which is why setCanSend follows it.
        dev::MailService::shared().resetForTesting();
        dev::MailService::shared().setCanSend(true);
        auto screen = shareFrom(c.address);
        EXPECT_EQ(screen->webView()->loads().size(), c.loaded ? 1u : 0u);
        ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
        settle();
        const auto outbox = dev::MailService::shared().outbox();
        // A page that was refused can still be shared: the mail goes out with its subject but
        // without an attachment.
        ASSERT_EQ(outbox.size(), 1u);
        EXPECT_EQ(outbox[0].subject, "Quote 17");
        EXPECT_TRUE(outbox[0].attachments.empty());
        hide();
    }
}

TEST_F(WebScreenTest, ShareWithoutAMailAccountShowsTheAlert) {
    // Sending stays off here after the reset in SetUp, so Share must end in the alert and leave no
    // composer presented.
    auto screen = shareFrom("https://example.org/quote.pdf");
    EXPECT_EQ(screen->presentedViewController(), nullptr);
    const auto alert = ui::testing::lastAlert();
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, "No Mail Account");
}

TEST_F(WebScreenTest, EmailScreenHandsOverTheTypedTextUncheckedAndEmptiesItsList) {
    auto screen = std::make_shared<TQKSimpleEmailPickerViewController>();
    screen->setIsPresentingModally(true);
    screen->setDefaultEmail("not an address");
    screen->setEmails({"a@example.org"});
    std::vector<std::string> handed;
    screen->setDoneBlock([&handed](const std::string& email) { handed.push_back(email); });
    show(screen);
    ASSERT_NE(screen->emailField(), nullptr);
    EXPECT_EQ(screen->emailField()->text(), "not an address");
    // Showing the screen dropped the list set before it, so a caller that wants rows has to set
    // them after the appearance, as the next step does.
    EXPECT_TRUE(screen->emails().empty());
    ASSERT_EQ(screen->navigationItem().rightItems().size(), 1u);

    screen->setEmails({"a@example.org", "b@example.org"});
    screen->emailTable()->reloadData();
    EXPECT_EQ(screen->emailTable()->numberOfRows(0), 2);

    screen->emailField()->setText("");
    screen->donePressed();
    settle();
    // An empty field is handed over as one empty string; the block is neither skipped nor called
    // twice.
    EXPECT_EQ(handed, std::vector<std::string>{""});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
