// The login form as the application delegate shows it: its interface, what it
// fills in, the Return order, the request flags, the logo style and the
// password manager.
#include <optional>

#include "LoginScreenFixture.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "graphics/Color.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/Layer.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace logintests {
namespace {

// The blurred backing a panel got, or none.
std::optional<ui::BarStyle> loginPanelBacking(ui::View& panel) {
    // The cast gives null both when no view has the tag and when the tagged view is not a toolbar.
    // Either way the caller gets no value, which equals no bar style, so the comparisons fail
    // instead of crashing.
    auto* bar = dynamic_cast<ui::Toolbar*>(panel.viewWithTag(tq::ViewTQKExtensions::kBlurredBackgroundTag));
    if (!bar) return std::nullopt;
    return bar->barStyle();
}

// rfind with start position 0 can match only at the front of the line, which makes this a
// starts-with test. It counts the whole log so far, so callers compare the counts from before and
// after a step.
std::size_t loginScreenLines(storetest::LogRecorder& logs, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& line : logs.lines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

using LoginScreenTest = LoginScreenFixture;

// Goes through prompt, so the screen is reached by the host's own request for credentials, and the
// message passed there must turn up in the status label.
TEST_F(LoginScreenTest, TheInterfaceIsBuiltInCodeAndSetUpOnLoad) {
    auto* screen = prompt("Welcome", true, true);
    ASSERT_NE(screen, nullptr) << "the installed login screen is the window's root";
    EXPECT_EQ(host->loginViewController().get(), screen);
    EXPECT_TRUE(ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKSimpleLoginViewController"));

    EXPECT_EQ(screen->title(), "Login");
    EXPECT_EQ(screen->statusLabel()->text(), "Welcome");
    EXPECT_EQ(screen->loginButton()->title(), std::optional<std::string>("Sign In"));
    EXPECT_EQ(screen->loginButton()->layer().borderColor(),
              tq::TQKStyleManager::standardColorForKey(8, gfx::Color::systemBlue()));
    // The size is asserted first because the next two checks index the list. The order, user name
    // and then password, is part of what is checked.
    ASSERT_EQ(screen->signInTextFields().size(), 2u);
    EXPECT_EQ(screen->signInTextFields()[0], screen->emailField());
    EXPECT_EQ(screen->signInTextFields()[1], screen->passwordField());
    EXPECT_TRUE(screen->passwordField()->isSecureTextEntry());
    EXPECT_FALSE(screen->emailField()->isSecureTextEntry());
    EXPECT_TRUE(screen->passwordManagerButton()->isHidden()) << "no password manager on this device";
    ASSERT_TRUE(screen->infoBarButtonItem());
    EXPECT_EQ(screen->infoBarButtonItem()->customView(), screen->infoButton());

    EXPECT_EQ(loginPanelBacking(*screen->signInAreaView()), ui::BarStyle::Black);
    EXPECT_EQ(loginPanelBacking(*screen->toolbarBackgroundView()), ui::BarStyle::Black);
    EXPECT_EQ(loginPanelBacking(*screen->logoBackgroundView()), ui::BarStyle::Black);
    EXPECT_EQ(screen->logoBackgroundView()->layer().cornerRadius(), 10);
    EXPECT_EQ(screen->signInAreaView()->layer().cornerRadius(), 10);
    EXPECT_EQ(screen->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_EQ(screen->supportedInterfaceOrientations(), unsigned(ui::OrientationMaskAll));
    // Only the all-zero rectangle is reported as needing an update here; a height of 1 with
    // everything else zero is already enough to turn the answer to false.
    EXPECT_TRUE(screen->frameNeedsUpdating(fnd::Rect{0, 0, 0, 0}));
    EXPECT_FALSE(screen->frameNeedsUpdating(fnd::Rect{0, 0, 0, 1}));
}

// The picture on a landscape tablet: the card (logo over the sign-in panel)
// in the middle of the screen, the panels dark, Sign In light on them.
TEST_F(LoginScreenTest, OnALargeScreenTheCardIsCentredAndItsPanelsAreDark) {
    // Sized before the prompt, so the screen is first shown at 1024 by 768. The expected centre of
    // 512 and 384 is half of each side.
    host->window()->setFrame(fnd::Rect{0, 0, 1024, 768});
    auto* screen = prompt("Welcome", true, true);
    ASSERT_NE(screen, nullptr);
    auto& window = *host->window();
    // Forces pending layout now; the rectangles read below would otherwise be free to hold
    // positions from before the resize.
    window.layoutIfNeeded();
    // Converts each view's bounds into window coordinates, so views with different parents can be
    // compared and later used to pick pixels.
    auto inWindow = [&](ui::View& view) { return view.convertRectTo(view.bounds(), &window); };
    const fnd::Rect logo = inWindow(*screen->logoBackgroundView());
    const fnd::Rect panel = inWindow(*screen->signInAreaView());
    EXPECT_NEAR(logo.midX(), 512, 1);
    EXPECT_NEAR(panel.midX(), 512, 1);
    // The card is centred as a whole, so the middle is taken between the logo's top and the
    // panel's bottom; neither panel has to sit at 384 by itself.
    EXPECT_NEAR((logo.minY() + panel.maxY()) / 2, 384, 1);
    EXPECT_LT(logo.maxY(), panel.minY());

    // At scale 1.0 one point is one pixel, so window coordinates index the image directly; the
    // width check confirms it.
    const gfx::Image image = ui::Renderer::imageOf(window, 1.0);
    ASSERT_EQ(image.pixelWidth(), 1024);
    auto brightness = [&](double x, double y) {
        const gfx::Color c = image.pixelAt(int(x), int(y));
        return (c.red() + c.green() + c.blue()) / 3;
    };
    // Samples 4 points in from the left edge at mid-height, away from the rounded corners of
    // radius 10.
    EXPECT_LT(brightness(panel.minX() + 4, panel.midY()), 0.4) << "the sign-in panel";
    EXPECT_LT(brightness(logo.minX() + 4, logo.midY()), 0.4) << "the logo panel";
    const fnd::Rect button = inWindow(*screen->loginButton());
    EXPECT_LT(brightness(button.minX() + 4, button.midY()), 0.4) << "behind Sign In";
    const fnd::Rect title = inWindow(screen->loginButton()->titleLabel());
    double lightest = 0;
    // A single point could fall between two letters, so the whole middle line of the title is
    // scanned and the lightest pixel kept.
    for (double x = title.minX(); x < title.maxX(); ++x) lightest = std::max(lightest, brightness(x, title.midY()));
    EXPECT_GT(lightest, 0.8) << "the Sign In title";
}

TEST_F(LoginScreenTest, FieldsShowTheCredentialedUserElseTheLastUserAndTheStoredPasswordHidden) {
    struct Case {
        std::optional<std::string> credentialedUser;
        std::string shown;
    };
    // No credentialed user and an empty one both fall back to alice; only a non-empty name such as
    // boss replaces her. The password field is filled the same way in all three cases.
    for (const Case& c : std::vector<Case>{{std::nullopt, "alice"}, {"", "alice"}, {"boss", "boss"}}) {
        controller().setCredentialedUserId(c.credentialedUser);
        // A new screen is made for each case, after the controller's value is set, so that what it
        // fills in reflects that case.
        auto screen = std::make_shared<tq::TQKSimpleLoginViewController>();
        EXPECT_EQ(screen->emailField()->text(), c.shown) << c.credentialedUser.value_or("(none)");
        EXPECT_EQ(screen->passwordField()->text(), "alice-pw");
        // One bullet for each of the eight characters of "alice-pw"; text() still returns the real
        // password.
        EXPECT_EQ(screen->passwordField()->displayedText(), "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
    }
}

TEST_F(LoginScreenTest, RequestFlagsLockTheUserNameAndEmptyThePassword) {
    struct Case {
        bool userEditable, providePasscode;
        const char* passwordAfter;
    };
    // All four combinations are run, showing that the flags act independently: the first decides
    // only whether the name can be edited, the second only whether the typed password survives.
    for (const Case& c : std::vector<Case>{{true, true, "typed"}, {false, true, "typed"}, {true, false, ""},
                                           {false, false, ""}}) {
        // Prompting with both flags true first undoes the lock left by the previous case, so each
        // case starts from an editable form.
        auto* screen = prompt("", true, true);
        ASSERT_NE(screen, nullptr);
        screen->passwordField()->setText("typed");
        screen = prompt("Again", c.userEditable, c.providePasscode);
        EXPECT_EQ(screen->emailField()->isUserInteractionEnabled(), c.userEditable);
        EXPECT_EQ(screen->emailField()->text(), "alice") << "locked or not, the name stays";
        EXPECT_EQ(screen->passwordField()->text(), c.passwordAfter);
        EXPECT_TRUE(screen->passwordField()->isUserInteractionEnabled());
        EXPECT_TRUE(screen->loginButton()->isEnabled());
    }
}

TEST_F(LoginScreenTest, ReturnMovesToThePasswordAndSubmitsFromIt) {
    // Set beforehand so that its removal on submit can be observed; it is expected to be gone
    // afterwards, not merely false.
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    auto* screen = prompt("", true, false);
    ASSERT_NE(screen, nullptr);
    ui::testing::Finger finger(*host->window());
    // The field comes filled with the last user's name, so it is emptied to make the typed "bob"
    // the entire value. The password is already empty because the prompt passed false for
    // providePasscode.
    screen->emailField()->setText("");
    ASSERT_TRUE(screen->emailField()->becomeFirstResponder());
    ASSERT_EQ(screen->currentTextField(), screen->emailField());
    finger.typeText(*screen->emailField(), "bob");
    finger.pressReturn(*screen->emailField());
    EXPECT_TRUE(submitted.empty()) << "Return in the user name does not submit";
    EXPECT_EQ(screen->currentTextField(), screen->passwordField());
    EXPECT_TRUE(screen->passwordField()->isFirstResponder());

    finger.typeText(*screen->passwordField(), "p w&");
    finger.pressReturn(*screen->passwordField());
    // Comparing the whole list shows that there was exactly one submission, with the space and the
    // ampersand of the password unchanged.
    EXPECT_EQ(submitted, (std::vector<std::vector<std::string>>{{"bob", "p w&"}}));
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("noAutoLogin").isNilOrNull());
    // Submitting locks both fields and the button and leaves no current field. The form stays that
    // way until the host reports back through updateLoginStatusLabel.
    EXPECT_EQ(screen->statusLabel()->text(), "Authenticating...");
    EXPECT_FALSE(screen->emailField()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->passwordField()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    EXPECT_EQ(screen->currentTextField(), nullptr);

    // The sync client's answer enables the form again.
    host->updateLoginStatusLabel("", true);
    EXPECT_TRUE(screen->loginButton()->isEnabled());
    EXPECT_TRUE(screen->emailField()->isUserInteractionEnabled());
}

TEST_F(LoginScreenTest, SignInWithEmptyFieldsPassesEmptyStringsOncePerPress) {
    auto* screen = prompt("", true, false);
    ASSERT_NE(screen, nullptr);
    screen->emailField()->setText("");
    screen->loginButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(submitted, (std::vector<std::vector<std::string>>{{"", ""}}));
    EXPECT_EQ(screen->statusLabel()->text(), "Authenticating...");
    // Calls the handler directly, so it runs although the first press has put the form into its
    // authenticating state, and each call adds one submission.
    screen->loginButtonPressed();
    EXPECT_EQ(submitted.size(), 2u);
}

TEST_F(LoginScreenTest, LogoStyleOneIsLightAnyOtherDarkBeforeOrAfterLoading) {
    // 0 and 2 stand on either side of the single light value, so a range check in place of an
    // exact match on 1 would fail.
    for (unsigned style : {0u, 1u, 2u}) {
        const ui::BarStyle expected = style == 1 ? ui::BarStyle::Default : ui::BarStyle::Black;
        auto before = std::make_shared<tq::TQKSimpleLoginViewController>();
        before->setApplicationLogoStyle(style);
        EXPECT_EQ(loginPanelBacking(*before->logoBackgroundView()), expected) << style;
        auto after = std::make_shared<tq::TQKSimpleLoginViewController>();
        // Loads the view before the style is set, so the setter has to change a panel that already
        // has its backing. The other screen gets its style first and must apply it on loading.
        after->view();
        after->setApplicationLogoStyle(style);
        EXPECT_EQ(loginPanelBacking(*after->logoBackgroundView()), expected) << style;
        EXPECT_EQ(after->logoBackgroundView()->subviews().size(), 2u) << "the backing is replaced, not stacked";
    }
}

TEST_F(LoginScreenTest, PasswordManagerFillsTheFieldsWithoutSubmitting) {
    auto& manager = dev::PasswordManager::shared();
    manager.setAvailable(true);
    auto* screen = prompt("", true, true);
    ASSERT_NE(screen, nullptr);
    // Made after the manager became available, so its button shows, in contrast to the hidden one
    // on a device without a manager.
    auto fresh = std::make_shared<tq::TQKSimpleLoginViewController>();
    EXPECT_FALSE(fresh->passwordManagerButton()->isHidden());

    // The answer is scripted before the press and arrives only once settle has run. The lookup is
    // made with the controller's base URL, and the user still has to press Sign In.
    manager.scriptLogin({"carol", "carol-pw"});
    screen->passwordManagerButton()->sendActions(ui::ControlEventTouchUpInside);
    settle();
    EXPECT_EQ(manager.requestsForTesting(), (std::vector<std::string>{*controller().urlBase()}));
    EXPECT_EQ(screen->emailField()->text(), "carol");
    EXPECT_EQ(screen->passwordField()->text(), "carol-pw");
    EXPECT_TRUE(submitted.empty());

    // A failed lookup leaves both fields and writes one line unless its code is 0.
    struct Case {
        long long code;
        std::size_t lines;
    };
    // Code 3 must add one log line and code 0 none. The fields still hold carol's values from the
    // successful lookup, so a failure that cleared them would be noticed.
    for (const Case& c : std::vector<Case>{{3, 1}, {0, 0}}) {
        const std::size_t before = loginScreenLines(*logs, "Password manager lookup failed");
        manager.scriptError(c.code);
        screen->passwordManagerButtonPressed();
        settle();
        EXPECT_EQ(screen->emailField()->text(), "carol");
        EXPECT_EQ(screen->passwordField()->text(), "carol-pw");
        EXPECT_EQ(loginScreenLines(*logs, "Password manager lookup failed") - before, c.lines) << c.code;
    }
}

}  // namespace
}  // namespace logintests
