// The sync client's hooks put the login stand-ins up as the window's root,
// on the main thread, whatever thread calls them.
#include <thread>

#include "AppFixture.h"
#include "foundation/UserDefaults.h"
#include "shell/TQCGridDefinitionChooser.h"
#include "shell/TQKBreadcrumbLabel.h"
#include "store/TQMDataManager.h"
#include "ui/ActivityIndicator.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/TextField.h"

namespace shellapp {
namespace {

// Calls the host delegate's login hooks directly and checks which screen becomes the root of its
// window, without launching the host. Some calls come from a store queue or a separate thread, and
// their screen changes arrive through the main queue, so those tests call settle before they look
// at the root. Other tests cover the roles kept in the user defaults, the replaceable breadcrumb
// and login screen hooks, and what a memory warning sets off.
class LoginHooksTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The base SetUp returns before it creates the host when the login fixture fails, so host
        // would be null below.
        if (HasFatalFailure()) return;
        host->useWindow();
    }
};

TEST_F(LoginHooksTest, AuthenticationFromAStoreQueueShowsTheLoginOnTheMainThread) {
    std::vector<std::string> typed;
    // The hook runs on the store's queue, so the login screen is there to read only after settle
    // has waited for that queue and drained the main one.
    tq::TQMDataManager::sharedInstance()->executeAsynch([this, &typed] {
        host->authenticateWithMessage("Sign in please", false, true,
                                      [&typed](const std::string& user, const std::string& password) {
                                          typed = {user, password};
                                      });
    });
    settle();
    auto* login = loginScreen();
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(host->loginViewController().get(), login);
    EXPECT_EQ(login->statusLabel()->text(), "Sign in please");
    EXPECT_FALSE(login->userNameField()->isEnabled());
    login->userNameField()->setText("alice");
    login->passwordField()->setText("secret");
    // The sign-in callback runs inside sendActions, so typed can be read straight after it. The
    // disabled user name field still took the text set from code, and that text is what the
    // callback gets.
    login->signInButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(typed, (std::vector<std::string>{"alice", "secret"}));

    host->updateLoginStatusLabel("busy", false);
    EXPECT_EQ(login->statusLabel()->text(), "busy");
    EXPECT_FALSE(login->signInButton()->isEnabled());
}

TEST_F(LoginHooksTest, ProgressShowsSpinnerOrBarAndRegisteredMakesANewMainScreenEachTime) {
    struct Case {
        float progress;
        bool spinner;
    };
    // In these cases the bar needs a fraction between 0 and 1. The ends themselves and values
    // outside, such as 1.5 and -1, show the spinner and hide the bar; 0.25 shows the bar at that
    // value with the spinner stopped.
    for (const Case& c : std::vector<Case>{{0, true}, {1, true}, {1.5f, true}, {-1, true}, {0.25f, false}}) {
        host->registeringWithMessage("Syncing...", true, c.progress);
        auto* progress = progressScreen();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->statusLabel()->text(), "Syncing...");
        EXPECT_EQ(progress->spinner()->isAnimating(), c.spinner) << c.progress;
        EXPECT_EQ(progress->progressBar()->isHidden(), c.spinner) << c.progress;
        if (!c.spinner) { EXPECT_FLOAT_EQ(progress->progressBar()->progress(), 0.25f); }
    }
    host->registered();
    EXPECT_EQ(host->mainScreens, 0);  // always through the main queue
    settle();
    // A second call does not reuse the first main screen: the host makes another, and the counter
    // goes from 1 to 2.
    host->registered();
    settle();
    EXPECT_EQ(host->mainScreens, 2);
    EXPECT_EQ(root(), host->lastMainScreen.lock().get());
    EXPECT_FALSE(host->syncViewController());  // released with its root
}

TEST_F(LoginHooksTest, LoginAsStoresOrRemovesTheCredentialedRoles) {
    auto& defaults = fnd::UserDefaults::standard();
    controller().setCommunityName(std::string("Acme"));
    // Builds a role with the nesting the hook reads: data, then properties, then the flag.
    auto role = [](bool credentialed) {
        fnd::Dictionary properties{{"useCredentialedRoles", fnd::Value(credentialed)}};
        return fnd::Value(fnd::Dictionary{{"data", fnd::Value(fnd::Dictionary{{"properties", fnd::Value(properties)}})}});
    };
    // One role of the two carries the flag. That is enough for the whole list to be stored, so
    // credentialedRoles has 2 entries, not 1. The key must equal the community name set on the
    // controller above.
    defaults.setObject("rolesByCommunity",
                       fnd::Value(fnd::Dictionary{{"Acme", fnd::Value(fnd::Array{role(false), role(true)})}}));
    host->registeringWithMessage("Requesting LoginAs user list...", false, 0);
    auto firstProgress = host->syncViewController();
    // The thread is joined and the defaults are checked before settle, so they must be written
    // without waiting for the main queue. The change of root is checked only after settle.
    std::thread([this] { host->selectLoginAsUser(); }).join();
    ASSERT_TRUE(defaults.arrayForKey("credentialedRoles").has_value());
    EXPECT_EQ(defaults.arrayForKey("credentialedRoles")->size(), 2u);
    // Marked with the server, the community and the signed-in user they are kept for.
    const auto mark = defaults.dictionaryForKey("credentialedRolesFor");
    ASSERT_TRUE(mark.has_value());
    // Checked first because at throws for a missing key.
    ASSERT_EQ(mark->count("server"), 1u);
    EXPECT_EQ(mark->at("server"), fnd::Value(controller().currentIdentity().server));
    EXPECT_EQ(mark->at("community"), fnd::Value("Acme"));
    EXPECT_EQ(mark->at("user"), fnd::Value(controller().zelmoreUserName().value_or("")));
    settle();
    EXPECT_EQ(root(), host->loginAsViewController().get());
    // The test drops its own reference to the first progress screen; the next message must still
    // bring a progress screen up in place of the login-as one.
    firstProgress.reset();
    host->registeringWithMessage("again", false, 0);
    EXPECT_NE(progressScreen(), nullptr);

    // With no credentialed role left, the list and the mark that says whom it is kept for are
    // removed together.
    defaults.setObject("rolesByCommunity", fnd::Value(fnd::Dictionary{{"Acme", fnd::Value(fnd::Array{role(false)})}}));
    host->selectLoginAsUser();
    EXPECT_FALSE(defaults.arrayForKey("credentialedRoles").has_value());
    EXPECT_FALSE(defaults.dictionaryForKey("credentialedRolesFor").has_value());
}

TEST_F(LoginHooksTest, SeamsAnswerTheirDefaultsUntilInstalled) {
    EXPECT_TRUE(std::dynamic_pointer_cast<tq::StandInLoginScreens>(tq::LoginScreens::shared()));
    EXPECT_FALSE(tq::TQKBreadcrumbLabel::isInstalled());
    std::string label;
    auto screen = std::make_shared<ui::ViewController>();
    tq::TQKBreadcrumbLabel::setBreadCrumbLabel("ignored", *screen);
    tq::TQKBreadcrumbLabel::install([&label](const std::string& text, ui::ViewController&) { label = text; });
    tq::TQKBreadcrumbLabel::setBreadCrumbLabel("Orders", *screen);
    // The installed function refers to the local label, so it must be taken out before the test
    // ends. The check below reads what was set while it was in place.
    tq::TQKBreadcrumbLabel::install(nullptr);
    EXPECT_EQ(label, "Orders");
}

TEST_F(LoginHooksTest, MemoryWarningAndTerminationReachTheDelegate) {
    struct Recorder : ui::ApplicationDelegate {
        int warnings = 0, terminations = 0;
        void didReceiveMemoryWarning() override { ++warnings; }
        void willTerminate() override { ++terminations; }
    };
    // The first half gives the application a delegate that only counts, to show that each event is
    // passed on once. The host is called directly further down, for what it does itself on a
    // memory warning.
    auto recorder = std::make_shared<Recorder>();
    ui::Application::shared().launch(recorder);
    ui::Application::shared().simulateMemoryWarning();
    ui::Application::shared().terminate();
    EXPECT_EQ(recorder->warnings, 1);
    EXPECT_EQ(recorder->terminations, 1);

    tqtest::RecordedLog metrics(32);
    // The count is compared with its value before the call because earlier clears may already have
    // raised it.
    const std::size_t before = net::ResponseCache::removeAllCount();
    host->didReceiveMemoryWarning();
    EXPECT_EQ(net::ResponseCache::removeAllCount(), before + 1);
    const auto lines = metrics.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The prefix stops at the value of DateStamp, which changes from run to run.
    EXPECT_EQ(lines[0].rfind(R"({"LogType":"/uxMetric/type[WARNING]","Identifier":"/Data/Warning[IOSLowMemory]",)"
                             R"("ArgumentType":"","ArgumentId":"","ArgumentRevision":"","Relationship":"","DateStamp":")",
                             0),
              0u)
        << lines[0];
}

}  // namespace
}  // namespace shellapp
