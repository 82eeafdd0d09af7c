// The login form against the real sync client and the loopback server: the
// settings hold the user name but no password, so the client asks, and the
// user answers on the screen.
#include "LoginScreenFixture.h"
#include "foundation/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/testing/Finger.h"

namespace logintests {
namespace {

class LoginFlowTest : public LoginScreenFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override { return {{"zelmoreUserName", "alice"}}; }

    // Runs the main queue until the condition holds with the state thread idle.
    bool settleUntil(const std::function<bool()>& condition) {
        return waitFor([&] {
            fnd::testing::drainMainQueue();
            return stateThreadIdle() && condition();
        });
    }
    void typeAndReturn(ui::testing::Finger& finger, ui::TextField& field, const std::string& text) {
        ASSERT_TRUE(field.becomeFirstResponder());
        finger.typeText(field, text);
        finger.pressReturn(field);
    }
};

TEST_F(LoginFlowTest, TypedCredentialsLogInAndAWrongPasswordBringsThePromptBack) {
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    controller().startWithDelegate(host);
    ASSERT_TRUE(settleUntil([&] { return login() != nullptr && login()->loginButton()->isEnabled(); }));
    auto* screen = login();
    EXPECT_EQ(screen->emailField()->text(), "alice");
    EXPECT_EQ(screen->passwordField()->text(), "") << "no password is stored";
    ui::testing::Finger finger(*host->window());

    // A wrong password: the form locks until the client asks again.
    ASSERT_TRUE(screen->emailField()->becomeFirstResponder());
    finger.pressReturn(*screen->emailField());
    ASSERT_TRUE(screen->passwordField()->isFirstResponder());
    finger.typeText(*screen->passwordField(), "wrong");
    finger.pressReturn(*screen->passwordField());
    EXPECT_TRUE(fnd::UserDefaults::standard().objectForKey("noAutoLogin").isNilOrNull());
    EXPECT_FALSE(screen->loginButton()->isEnabled());
    EXPECT_FALSE(screen->passwordField()->isUserInteractionEnabled());
    ASSERT_TRUE(settleUntil([&] {
        const auto token = lastRequest("/tz/api/oauth2/token");
        return token && token->status != 0 && login() == screen && screen->loginButton()->isEnabled();
    }));
    const auto refused = lastRequest("/tz/api/oauth2/token");
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(refused->formField("username"), std::optional<std::string>("alice"));
    EXPECT_EQ(refused->formField("password"), std::optional<std::string>("wrong"));
    EXPECT_TRUE(screen->passwordField()->isUserInteractionEnabled());
    EXPECT_EQ(screen->passwordField()->text(), "wrong") << "the typed password stays";
    EXPECT_NE(screen->statusLabel()->text(), "Authenticating...");

    // The right password moves the window on.
    screen->passwordField()->setText("");
    ASSERT_NO_FATAL_FAILURE(typeAndReturn(finger, *screen->passwordField(), "alice-pw"));
    ASSERT_TRUE(settleUntil([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1; }))
        << ::testing::PrintToString(requestPaths());
    EXPECT_EQ(lastRequest("/tz/api/oauth2/token")->formField("password"), std::optional<std::string>("alice-pw"));
    EXPECT_TRUE(controller().tokenValid());
    registerWithCount(3);
    for (int i = 0; i < 8 && login() != nullptr; ++i) {
        ASSERT_NO_FATAL_FAILURE(tick());
        fnd::testing::drainMainQueue();
    }
    EXPECT_EQ(login(), nullptr) << "the login screen is no longer the root";
    EXPECT_NE(root(), nullptr);
}

}  // namespace
}  // namespace logintests
