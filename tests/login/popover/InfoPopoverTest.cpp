// The information popover with its data source over the shared store in a
// temporary folder, opened from the navigation shell's menu bar.
#include <algorithm>

#include "core/Compression.h"
#include "device/MailService.h"
#include "foundation/Process.h"
#include "foundation/testing/Pin.h"
#include "foundation/UserDefaults.h"
#include "login/TQCInfoViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "tqkit/TQKit.h"
#include "navigation/NavigationShellFixture.h"
#include "support/Contrast.h"
#include "support/RecordedLog.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQCLoadingViewManager.h"
#include "ui/TextView.h"
#include "uikit/TQCAnchoredLabel.h"
#include "zelmore/TQCSyncLog.h"
#include "shell/TQCWebAppViewController.h"
#include "ui/controllers/NavigationController.h"
#include "login/TQCDeviceManifestViewController.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"
#include "net/Reachability.h"
#include "net/testing/ReachabilityTesting.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncController.h"

namespace logintests {
namespace {

// The store must know this type before an item of it can be saved. serviceId is the primary field,
// so the tests give each service its own id.
const char* kConnectedServiceSchema = R"({"type":"ConnectedService","category":"config","fields":[
  {"name":"serviceId","primary":true},{"name":"service"},{"name":"userId"},{"name":"status"},
  {"name":"serviceUserId"}]})";

// Shared base of the popover tests and of the screens behind its rows. The signed-in user is
// "alice", and the state kept in shared instances is put back after each test.
class InfoPopoverTest : public navtest::NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure()) return;
        ui::testing::resetControllersForTesting();
        ASSERT_TRUE(storetest::registerSchemas(*store, {kConnectedServiceSchema}));
        fnd::UserDefaults::standard().setObject("zelmoreUserName", fnd::Value("alice"));
        dev::MailService::shared().resetForTesting();
    }
    void TearDown() override {
        // Tests that show only one of the inner screens leave the popover null. Where there is
        // one, it gets its disappearance call before it is released, to match the appearance call
        // in open().
        if (popover) popover->viewWillDisappear(false);
        popover.reset();
        dev::MailService::shared().resetForTesting();
        // The handler set by the reset test refers to a local variable of that test, so it must
        // not stay installed.
        fnd::Process::setExitHandlerForTesting(nullptr);
        ui::Alert::resetForTesting();
        // The sync controller is shared by all tests. A credentialed user left behind would add a
        // third footer button, and a finished sync would make logging out ask first.
        tq::TZCSyncController::sharedInstance().setCredentialedUserId(std::nullopt);
        tq::TZCSyncController::sharedInstance().setZelmoreHasSynced(false);
        NavigationShellFixture::TearDown();
    }

    // A popover over a new data source, loaded and about to show, its
    // background query answered.
    tq::TQCInfoViewController& open(unsigned mask) {
        // The returned reference lives only as long as this member holds the popover, so a further
        // call of open() ends the use of an earlier reference.
        popover = tq::TQKInfoDelegateDatasource::makeInfoViewController(mask);
        // The cast gives the tests the concrete data source, so they can call its methods directly
        // instead of tapping rows.
        source = std::dynamic_pointer_cast<tq::TQKInfoDelegateDatasource>(popover->datasource());
        popover->view();
        popover->viewWillAppear(false);
        // Lets the query for connected services answer. Without it the Office365 row would still
        // show its loading text and be disabled.
        drain();
        return *popover;
    }
    // Turns the keys of each section into the texts shown, in menu order. at() throws for a key
    // without a text, so an incomplete row fails the test instead of being compared as empty.
    std::vector<std::vector<std::string>> menuTexts() const {
        std::vector<std::vector<std::string>> texts;
        for (const auto& keys : popover->sections()) {
            texts.emplace_back();
            for (const auto& key : keys) texts.back().push_back(popover->textsByKey().at(key));
        }
        return texts;
    }
    // The account name is "<id>@example.org", or none for an id that ends in "-noname".
    void service(const std::string& id, const std::string& user, const std::string& status) {
        const bool named = !id.ends_with("-noname");
        saveItem("ConnectedService", {{"serviceId", fnd::Value(id)},
                                      {"service", fnd::Value("Office365")},
                                      {"userId", fnd::Value(user)},
                                      {"status", fnd::Value(status)},
                                      {"serviceUserId", named ? fnd::Value(id + "@example.org") : fnd::Value::null()}});
    }
    // True while the row for this key cannot be chosen, as the Office365 row is until its query
    // has answered.
    bool disabled(const std::string& key) const {
        const auto& keys = popover->disabledKeys();
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    // The two pins keep formatted dates and numbers independent of the machine's settings. As
    // members they last for the whole test.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    std::shared_ptr<tq::TQCInfoViewController> popover;
    std::shared_ptr<tq::TQKInfoDelegateDatasource> source;
};

TEST_F(InfoPopoverTest, TheMaskLeavesOutExactlyItsEntries) {
    open(0);
    // The version number depends on the build, so only its prefix is checked and the text read
    // here serves as the expected value below.
    const std::string version = popover->textsByKey().at(tq::TQCInfoViewController::keyForSection(0, 0));
    EXPECT_EQ(version.rfind("Version ", 0), 0u);
    const std::vector<std::string> all0 = {version, "Manage My Account", "Send Feedback", "Connection Info",
                                           "Connect to my Office365 account"};
    const std::vector<std::string> all1 = {"Sync", "Reconcile Manifest", "View Manifest", "Selected Calendar"};
    struct Case {
        unsigned mask;
        std::vector<std::vector<std::string>> menu;
    };
    // The mask is a set of bits, each leaving out one entry. 7 is 1 + 2 + 4 and removes three rows
    // of the first section; 80 is 64 + 16 and removes two of the second. 120 is 8 + 16 + 32 + 64
    // and empties the second section, which then disappears instead of staying as an empty list.
    // 128 matches no entry and changes nothing.
    const std::vector<Case> cases = {
        {0, {all0, all1}},
        {128, {all0, all1}},
        {80, {all0, {"Sync", "View Manifest"}}},
        {7, {{version, "Connect to my Office365 account"}, all1}},
        {120, {all0}},
    };
    for (const auto& c : cases) {
        open(c.mask);
        EXPECT_EQ(menuTexts(), c.menu) << "mask " << c.mask;
    }
}

TEST_F(InfoPopoverTest, TheOffice365RowFollowsTheConnectedServicesOfTheUser) {
    struct Case {
        std::vector<std::array<std::string, 3>> services;  // id, user, status
        std::string text;
    };
    // Exactly one service of alice with the status Connected or Refreshed counts as a connection.
    // Two of them give the offer to connect again, as does an expired one, and bob's service is
    // ignored. A connection without an account name leaves the name out of the text.
    const std::vector<Case> cases = {
        {{{"s1", "alice", "Refreshed"}}, "Connected to s1@example.org Office365"},
        {{{"s1", "alice", "Connected"}, {"s2", "alice", "Connected"}}, "Connect to my Office365 account"},
        {{{"s1", "bob", "Connected"}, {"s2", "alice", "Expired"}}, "Connect to my Office365 account"},
        {{{"s1-noname", "alice", "Connected"}}, "Connected to Office365"},
    };
    for (const auto& c : cases) {
        // Services of the previous case would otherwise stay in the store: s2 of the second case
        // would still be there in the fourth and make two connections.
        store->deleteItems(store->allItemsOfType("ConnectedService"));
        for (const auto& s : c.services) service(s[0], s[1], s[2]);
        // Does the work of open() without its drain, because the state before the query's answer
        // has to be seen first.
        popover = tq::TQKInfoDelegateDatasource::makeInfoViewController(0);
        popover->view();
        popover->viewWillAppear(false);
        // With mask 0 the Office365 row is the fifth of the first section. The key is kept to find
        // the same row again after its text has changed.
        const std::string key = tq::TQCInfoViewController::keyForSection(0, 4);
        EXPECT_EQ(popover->textsByKey().at(key), "Loading Office365 connection status");
        EXPECT_TRUE(disabled(key)) << "the row waits for the query";
        drain();
        EXPECT_EQ(popover->textsByKey().at(key), c.text);
        EXPECT_FALSE(disabled(key));
        EXPECT_EQ(popover->sections()[0].back(), key) << "re-configured in place";
    }
}

TEST_F(InfoPopoverTest, TheFooterHasAThirdButtonWhileWorkingAsAnotherUser) {
    for (const bool loginAs : {false, true}) {
        // Set before the popover is made, so that the footer is built for this user state.
        tq::TZCSyncController::sharedInstance().setCredentialedUserId(loginAs ? std::optional<std::string>("boss")
                                                                              : std::nullopt);
        auto& screen = open(0);
        auto footer = screen.tableView()->tableFooterView();
        ASSERT_TRUE(footer);
        // The buttons share the table's width less 30. For a table 330 wide, two buttons are 150
        // wide each and the reset button starts at 160; three are 100 wide and it starts at 110.
        const double w = (screen.tableView()->frame().size.width - 30) / (loginAs ? 3 : 2);
        EXPECT_EQ(footer->subviews().size(), loginAs ? 3u : 2u);
        EXPECT_DOUBLE_EQ(screen.deviceResetButton()->frame().origin.x, 10 + w);
        EXPECT_DOUBLE_EQ(screen.logoutButton()->frame().size.width, w);
        // The button object exists in both cases, so its superview tells whether it is part of the
        // footer.
        EXPECT_EQ(screen.switchUserButton()->superview() != nullptr, loginAs);
    }
}

TEST_F(InfoPopoverTest, TheConnectionLinesFollowTheNetworkTest) {
    auto& sync = tq::TZCSyncController::sharedInstance();
    sync.setPingInMS(42);
    auto& screen = open(0);
    EXPECT_EQ(screen.internetDelayLabel()->text(), "Internet Delay: 42 ms");
    // Changing the value alone does not touch the label. The notification announces the end of a
    // network test, and the label follows one turn of the main queue later.
    sync.setPingInMS(7);
    fnd::NotificationCenter::defaultCenter().post(tq::TQCInfoViewController::kNetworkTestEndNotification);
    EXPECT_EQ(screen.internetDelayLabel()->text(), "Internet Delay: 42 ms") << "updated on the main queue";
    drain();
    EXPECT_EQ(screen.internetDelayLabel()->text(), "Internet Delay: 7 ms");
    // Only the prefix is compared, since the test does not set what the quality is judged by.
    EXPECT_EQ(screen.connectionQualityLabel()->text().rfind("Connection Quality: ", 0), 0u);
}

TEST_F(InfoPopoverTest, TheMenuBarInfoButtonOpensThePopover) {
    tq::TQKit::install();
    loadShell();
    // The tap goes in through the window, so the button must really be reachable in the laid out
    // menu bar.
    ui::testing::Finger(*window).tap(*menuBar().infoButton());
    drain();
    auto current = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(current);
    // A plain pointer into the popover's content, valid while the controller in "current" is held.
    auto* info = dynamic_cast<tq::TQCInfoViewController*>(current->content().get());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->datasource()) << "the popover keeps its data source";
    EXPECT_FALSE(info->sections().empty());
}

TEST_F(InfoPopoverTest, ResetActsOnlyOnAnExplicitYes) {
    std::vector<int> exits;
    // Collects the exit codes, so the test can see that the answer Yes asks for the process to
    // end.
    fnd::Process::setExitHandlerForTesting([&](int code) { exits.push_back(code); });
    // Must exist before the buttons are used, as it is asked for the usage lines of the whole test
    // at the end.
    tqtest::RecordedLog log(tq::kTQCLogFlagUsageMetric);
    auto& screen = open(0);
    auto& sync = tq::TZCSyncController::sharedInstance();
    // The community name shows whether a reset took place: it must survive the cancel and be gone
    // after Yes.
    sync.setCommunityName(std::string("north"));

    screen.deviceResetButton()->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->buttonTitles(), (std::vector<std::string>{"No", "Yes"}));
    tq::TQCInfoViewController::dismissAllAlertViews();
    drain();
    EXPECT_TRUE(exits.empty()) << "a cancel is No";
    EXPECT_EQ(sync.communityName(), std::optional<std::string>("north"));

    // The second press has to bring up a new alert, so the dismissed one must not block it.
    screen.deviceResetButton()->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(ui::testing::answerAlert("Yes"));
    drain();
    EXPECT_EQ(exits, std::vector<int>{-1});
    EXPECT_EQ(sync.communityName(), std::nullopt);
    // Exactly one line over both attempts, which also shows that the cancelled one logged no
    // reset.
    EXPECT_TRUE(log.countContaining("/Data/action[Reset]") == 1);
}

TEST_F(InfoPopoverTest, LogOutBeforeTheFirstSyncAsksNothing) {
    auto& screen = open(0);
    // No sync has finished yet, so no question appears on the screen. The data source still has a
    // logout alert, which is why the alert object and the visible alerts are checked separately.
    screen.logoutButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
    EXPECT_TRUE(source->logoutAlert());
    // The same button on the same screen now asks, so the state is read at the press and not when
    // the popover is made.
    tq::TZCSyncController::sharedInstance().setZelmoreHasSynced(true);
    screen.logoutButton()->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->title(), "Logout");
}

TEST_F(InfoPopoverTest, FeedbackMailCarriesTheFactsAndTheLogs) {
    // Subject and recipients come from members.feedBackEmail in the community's client
    // configuration. The macro stops the test if the helper fails, because an assertion inside the
    // helper only leaves the helper.
    ASSERT_NO_FATAL_FAILURE(definition(
        "community", "environment",
        {{"clientConfig",
          fnd::Value(fnd::Dictionary{
              {"members", fnd::Value(fnd::Dictionary{
                              {"feedBackEmail", fnd::Value(fnd::Dictionary{
                                                    {"subject", fnd::Value("Field feedback")},
                                                    {"toRecipients", fnd::Value(fnd::Array{fnd::Value(
                                                                         "ops@example.org")})}})}})}})}}));
    auto& defaults = fnd::UserDefaults::standard();
    // Host and port are separate settings that the mail joins with a colon. The host already
    // carries its scheme.
    defaults.setObject("zelmoreServerHost", fnd::Value("https://sync.example.org"));
    defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
    tq::TZCSyncController::sharedInstance().setCommunityName(std::string("north"));
    // The shell is needed because the mail composer is presented on it.
    loadShell();
    auto& screen = open(0);
    // The place of Send Feedback in the menu with mask 0: third row, first section.
    const auto feedbackRow = fnd::IndexPath::forRow(2, 0);

    // No account: the alert, and no composer.
    source->infoViewControllerDidSelectOptionText(screen, "Send Feedback", feedbackRow);
    drain();
    ASSERT_TRUE(ui::testing::lastAlert());
    EXPECT_EQ(ui::testing::lastAlert()->title, "No Mail Account");
    EXPECT_EQ(shell->presentedViewController(), nullptr);
    // The first alert is answered before the next attempt, so the second one starts with nothing
    // on the screen.
    ASSERT_TRUE(ui::testing::answerAlert(0));
    drain();

    // Stands for a device on which a mail account has been set up; the same call now leads to the
    // composer.
    dev::MailService::shared().setCanSend(true);
    source->infoViewControllerDidSelectOptionText(screen, "Send Feedback", feedbackRow);
    drain();
    // The presentation is animated, so it is brought to its end before the presented controller is
    // examined.
    ui::Animator::finishAllAnimations();
    auto* composer = dynamic_cast<ui::MailComposeController*>(shell->presentedViewController());
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(dev::MailService::shared().outbox().empty()) << "nothing leaves before the user sends";
    // Plays the user's tap on send. Only this moves the mail to the outbox and closes the
    // composer.
    ASSERT_TRUE(ui::testing::finishMail(ui::MailComposeResult::Sent));
    drain();
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(shell->presentedViewController(), nullptr);

    const auto outbox = dev::MailService::shared().outbox();
    ASSERT_EQ(outbox.size(), 1u);
    const auto& mail = outbox[0];
    EXPECT_EQ(mail.subject, "Field feedback");
    EXPECT_EQ(mail.toRecipients, std::vector<std::string>{"ops@example.org"});
    EXPECT_TRUE(mail.isHTML);
    // The facts are searched one by one, so the order and the rest of the body may change without
    // breaking the test.
    for (const char* fact : {"<b>User Id:</b> alice", "<b>Community:</b> north",
                             "<b>Server address:</b> https://sync.example.org:8443"})
        EXPECT_NE(mail.body.find(fact), std::string::npos) << fact;
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].fileName, "errorLog.gz");
    EXPECT_EQ(mail.attachments[0].mimeType, "application/gzip");
    // Proves that the attachment is a complete gzip stream; the log text in it is not compared.
    EXPECT_TRUE(tq::gzipInflate(mail.attachments[0].data, fnd::kNoInflateLimit));
}

TEST_F(InfoPopoverTest, TheCommandUrlEscapesTheCommunityAndNeedsHostAndPort) {
    struct Case {
        // The host setting includes the scheme, so the address is host, colon, port and then the
        // path.
        std::string host, port, community;
        // No value means that no address can be built; the alert text then says which setting is
        // missing.
        std::optional<std::string> url;
        std::string alert;
    };
    // A space in the community name becomes %20, and an empty name is replaced by "root" so the
    // path keeps its segment. A missing host or port gives no address, and each has its own
    // message.
    const std::vector<Case> cases = {
        {"https://h.example", "443", "Main St's", "https://h.example:443/tz/1/Main%20St%92s/device/command", ""},
        {"https://h.example", "443", "", "https://h.example:443/tz/1/root/device/command", ""},
        {"", "443", "x", std::nullopt, "Host Name is not set! Please check settings."},
        {"https://h.example", "", "x", std::nullopt, "Port is not set! Please check settings."},
    };
    // Opened once only to get the data source; the settings are read again at each call, so the
    // cases need no new popover.
    open(0);
    for (const auto& c : cases) {
        // Forgets the alert of the previous case. Otherwise the check that a case raised none
        // could see an old one.
        ui::testing::resetControllersForTesting();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value(c.host));
        defaults.setObject("zelmoreServerPort", fnd::Value(c.port));
        tq::TZCSyncController::sharedInstance().setCommunityName(c.community);
        EXPECT_EQ(source->urlForConnectionInfo(), c.url) << c.community;
        if (c.alert.empty()) {
            EXPECT_FALSE(ui::testing::lastAlert());
        } else {
            ASSERT_TRUE(ui::testing::lastAlert());
            EXPECT_EQ(ui::testing::lastAlert()->message, c.alert);
        }
        ui::Alert::resetForTesting();
    }
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

// Adds the sync log to the popover fixture. The log is shared and feeds one screen at a time, so
// its lines are cleared after each test.
class SyncLogScreenTest : public InfoPopoverTest {
  protected:
    void TearDown() override {
        tq::TQCSyncLog::sharedInstance().resetForTesting();
        InfoPopoverTest::TearDown();
    }
    // A line, and the turn of the main queue that shows it.
    static void logLine(const std::string& message) {
        // Hands the line straight to the log in the role of the logger's delegate, so these tests
        // do not depend on the logger being connected to it.
        tq::TQCSyncLog::sharedInstance().syncEventLoggerDidLogMessage(tq::TZCSyncEventLogger::sharedInstance(),
                                                                     message);
        fnd::testing::drainMainQueue();
    }
    // The data source owns the screen, so the caller must keep the owner for as long as it uses
    // the returned reference.
    tq::TQCSyncLogViewController& shown(const std::shared_ptr<tq::TQKInfoDelegateDatasource>& owner) {
        auto& screen = *owner->syncLogViewController();
        screen.view();
        screen.viewWillAppear(false);
        return screen;
    }
};

TEST_F(SyncLogScreenTest, TheScreenFollowsTheLogUntilAnotherTakesItOver) {
    // The screen shows what the log already holds, so the log must be empty for the first text to
    // be "".
    tq::TQCSyncLog::sharedInstance().resetForTesting();
    auto firstOwner = tq::TQKInfoDelegateDatasource::create();
    auto& first = shown(firstOwner);
    EXPECT_EQ(first.logTextView()->text(), "");
    EXPECT_EQ(first.lastSyncStaticLabel()->text(), "Last Sync - ");
    EXPECT_EQ(first.performSyncButton()->title(), std::optional<std::string>("Perform Sync"));
    EXPECT_EQ(first.lastSyncLabel()->text(), "Not Available");

    logLine("one");
    logLine("two");
    // A copy, not a reference: it is compared again after the second screen has taken over.
    const std::string text = first.logTextView()->text();
    ASSERT_NE(text.find("two"), std::string::npos);
    // The newer line has the smaller position in the text, since new lines are put on top.
    EXPECT_LT(text.find("two"), text.find("one")) << "newest first";

    // The first owner stays alive on purpose, so the test sees a living screen that no longer gets
    // lines and not one that has been released.
    auto secondOwner = tq::TQKInfoDelegateDatasource::create();
    auto& second = shown(secondOwner);
    logLine("three");
    EXPECT_EQ(first.logTextView()->text(), text) << "the first screen no longer changes";
    // The text starts with the bracket of a time stamp, so nothing stands before the newest line.
    EXPECT_EQ(second.logTextView()->text().rfind("[", 0), 0u);
    EXPECT_NE(second.logTextView()->text().find("three"), std::string::npos);
}

TEST_F(SyncLogScreenTest, AManualSyncOfflineOnlyExplains) {
    auto owner = tq::TQKInfoDelegateDatasource::create();
    auto& screen = shown(owner);
    // No network is set up in this test, and the screen treats that as being offline.
    screen.performSyncButton()->sendActions(ui::ControlEventTouchUpInside);
    ASSERT_TRUE(ui::testing::lastAlert());
    EXPECT_EQ(ui::testing::lastAlert()->title, "Oops!");
    EXPECT_EQ(ui::testing::lastAlert()->message, "You can't perform a manual sync while you're offline!");
    // The button would be covered by a loading view if a sync had been started, so its absence
    // shows that the alert was the only effect.
    EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(screen.performSyncButton()));
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

// Sets the server settings before the data source is created, so the connection screen finds a
// complete address when it loads.
class ConnectionInfoScreenTest : public InfoPopoverTest {
  protected:
    void SetUp() override {
        InfoPopoverTest::SetUp();
        if (HasFatalFailure()) return;
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("https://sync.example.org"));
        defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
        owner = tq::TQKInfoDelegateDatasource::create();
    }
    // The reachability given to a host is shared state and must not reach the next test. The data
    // source, and with it the screen, is released before the base fixture clears the rest.
    void TearDown() override {
        net::Reachability::resetForTesting();
        owner.reset();
        InfoPopoverTest::TearDown();
    }
    // Asks the owner each time. The tests change the screen through separate calls, so the owner
    // has to return the same instance.
    tq::TQCConnectionInfoViewController& screen() { return *owner->connectionInfoViewController(); }
    // Loads the view first, since the labels exist only afterwards. The result is a reference to
    // the screen's own outlets, so later changes of the texts are seen through it.
    const tq::TQCConnectionInfoViewController::Outlets& lines() {
        screen().view();
        return screen().outlets();
    }
    std::shared_ptr<tq::TQKInfoDelegateDatasource> owner;
};

TEST_F(ConnectionInfoScreenTest, SettingsChangesRefreshTheLinesLater) {
    // The reachability is set for the bare host name, without the scheme and port that the setting
    // and the address line carry. It is set before the screen loads and runs its first test.
    net::testing::setReachability("sync.example.org", net::Reachability::kReachableViaWiFi);
    const auto& o = lines();
    EXPECT_EQ(o.serverStaticLabel->text(), "Server Address:");
    EXPECT_EQ(o.serverAddressLabel->text(), "https://sync.example.org:8443");
    EXPECT_EQ(o.connectionStatusLabel->text(), "") << "the test runs off the main thread";
    drain();
    EXPECT_EQ(o.connectionStatusLabel->text(), "Reachable");

    // The network state changes first and the port after it, because the changed setting is what
    // makes the screen look again. Both lines are then right after one drain.
    net::testing::setReachability("sync.example.org", net::Reachability::kNotReachable);
    fnd::UserDefaults::standard().setObject("zelmoreServerPort", fnd::Value("9443"));
    EXPECT_EQ(o.serverAddressLabel->text(), "https://sync.example.org:8443") << "not inside the notification";
    drain();
    EXPECT_EQ(o.serverAddressLabel->text(), "https://sync.example.org:9443");
    EXPECT_EQ(o.connectionStatusLabel->text(), "Not Reachable");
}

TEST_F(ConnectionInfoScreenTest, TheUserLinesAndTheBoldDeviceIdPrefix) {
    struct Case {
        std::string user, credentialed, deviceId;
        bool loginAsShown;
        std::uint64_t boldLength;
    };
    // The first five characters of the device id are bold, or all of them if there are fewer: 5 of
    // "ABCDEFGH", 3 of "ABC". The line for the authenticated user appears only for a credentialed
    // user who is not empty and differs from the user name, so "ann" shows it while "" and "bea"
    // do not.
    const std::vector<Case> cases = {
        {"bea", "", "ABCDEFGH", false, 5},
        {"bea", "bea", "ABC", false, 3},
        {"bea", "ann", "", true, 0},
    };
    const auto& o = lines();
    for (const auto& c : cases) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreUserName", fnd::Value(c.user));
        defaults.setObject("zelmoreCustomDeviceId", fnd::Value(c.deviceId));
        tq::TZCSyncController::sharedInstance().setCredentialedUserId(c.credentialed);
        // One drain after all three values are set, so the checks see the final state and not a
        // mixture with the previous case.
        drain();
        EXPECT_EQ(o.userNameLabel->text(), c.user);
        EXPECT_EQ(!o.loginAsUserLabel->isHidden(), c.loginAsShown) << c.credentialed;
        if (c.loginAsShown) { EXPECT_EQ(o.loginAsUserLabel->text(), "(Authenticated as " + c.credentialed + ")"); }
        if (c.deviceId.empty()) {
            // An empty id has no first character whose attributes could be read, so the case ends
            // after this check.
            EXPECT_FALSE(o.deviceIdLabel->attributedText());
            continue;
        }
        ASSERT_TRUE(o.deviceIdLabel->attributedText());
        // Receives the range over which the attributes of character 0 stay the same, which makes
        // its length the length of the bold prefix.
        fnd::Range bold;
        const auto first = o.deviceIdLabel->attributedText()->attributesAt(0, &bold);
        EXPECT_EQ(bold.length, c.boldLength) << c.deviceId;
        ASSERT_TRUE(first.font);
        EXPECT_DOUBLE_EQ(first.font->pointSize(), 20);
    }
}

TEST_F(ConnectionInfoScreenTest, TheMemoryTimerLivesWhileShown) {
    lines();
    screen().viewWillAppear(false);
    // Held beyond the disappearance so the test can see that the timer was stopped and not just
    // dropped by the screen.
    auto firstTimer = screen().updateTimer();
    ASSERT_TRUE(firstTimer);
    EXPECT_FALSE(screen().outlets().memoryUsageLabel->text().empty());
    screen().viewDidDisappear(false);
    EXPECT_FALSE(screen().updateTimer());
    EXPECT_FALSE(firstTimer->isValid());
    screen().viewWillAppear(false);
    auto secondTimer = screen().updateTimer();
    // A second appearance without a disappearance between them: the running timer must be stopped
    // before a new one takes its place, or two would update the same label.
    screen().viewWillAppear(false);
    ASSERT_TRUE(screen().updateTimer());
    EXPECT_FALSE(secondTimer->isValid()) << "one timer at a time";
    EXPECT_TRUE(screen().updateTimer()->isValid());
    // Stops the last timer, so none is left running when the screen is released.
    screen().viewDidDisappear(false);
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

class ReconcileScreenTest : public InfoPopoverTest {
  protected:
    // The logger is shared and keeps its delegate beyond the test, so the link to the screen is
    // cut before the fixture goes.
    void TearDown() override {
        tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate({});
        InfoPopoverTest::TearDown();
    }
    // The screen adds the entry on the main queue, so the text may be read only after the drain.
    static void report(const std::string& message) {
        tq::TZCReconcileManifestEventLogger::sharedInstance().logMessage(message);
        fnd::testing::drainMainQueue();
    }
    // Each entry has one opening bracket, that of its time stamp. The count is right only for
    // messages without a bracket of their own.
    static std::size_t entries(const std::string& text) { return std::count(text.begin(), text.end(), '['); }
};

TEST_F(ReconcileScreenTest, RepeatedMessagesMoveTheirTimeAndALaterScreenTakesTheLoggerOver) {
    auto firstOwner = tq::TQKInfoDelegateDatasource::create();
    auto& first = *firstOwner->reconcileViewController();
    first.view();
    // The text for a missing reconcileTime setting.
    EXPECT_EQ(first.labelLastReconciled()->text(), "Never");

    report("Please wait");
    const std::string once = first.logTextView()->text();
    // Each entry starts with a space and a line break, the first one included, so the text does
    // not begin with the bracket.
    EXPECT_EQ(once.rfind(" \n[", 0), 0u);
    EXPECT_EQ(once.substr(once.size() - std::string("] Please wait").size()), "] Please wait");
    report("Please wait");
    EXPECT_EQ(entries(first.logTextView()->text()), 1u) << "the same message keeps one entry";
    report("Uploading");
    report("Please wait");
    // A message is compared with the last entry only. "Please wait", "Uploading", "Please wait"
    // therefore makes three entries, although the first and third are equal.
    EXPECT_EQ(entries(first.logTextView()->text()), 3u) << "an earlier message that is not the last is new";

    // Stored before the message is sent, because the screen shows the stored time when "Done"
    // arrives. The text appears exactly as stored.
    fnd::UserDefaults::standard().setObject("reconcileTime", fnd::Value("Dec 13, 2026 10:00"));
    report("Done");
    EXPECT_EQ(first.reconcileButton()->titleLabel().text(), "Reconcile Now");
    EXPECT_EQ(first.labelLastReconciled()->text(), "Dec 13, 2026 10:00");

    auto secondOwner = tq::TQKInfoDelegateDatasource::create();
    auto& second = *secondOwner->reconcileViewController();
    second.view();
    // Taken after the second screen has loaded, so any difference later could only come from the
    // message that follows.
    const std::string before = first.logTextView()->text();
    report("Again");
    EXPECT_EQ(first.logTextView()->text(), before);
    // The new screen starts empty and does not take over the entries of the first one.
    EXPECT_EQ(entries(second.logTextView()->text()), 1u);
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

// Holds the answers back so a test can deliver them in its own order.
class HeldManifestSource : public tq::TQCDeviceManifestViewControllerDataSource {
  public:
    // Unsorted and in mixed case on purpose: the screen sorts without regard to case, so "alpha"
    // comes before "Beta", while a plain comparison of bytes would put "Beta" first.
    std::vector<std::string> itemTypesForDeviceManifestViewController(tq::TQCDeviceManifestViewController&) override {
        return {"Beta", "alpha"};
    }
    std::vector<std::string> blockTypesForDeviceManifestViewController(tq::TQCDeviceManifestViewController&) override {
        return {"Lines"};
    }
    void deviceManifestViewControllerInfoDictForItemType(tq::TQCDeviceManifestViewController&, const std::string& type,
                                                         InfoBlock block) override {
        // The block is kept with its type, in the order of asking, and the screen stays in its
        // pass until the test calls it.
        pending.emplace_back(type, std::move(block));
    }
    void answer(std::size_t index, int count) {
        // Copies the entry, so the block stays valid even if calling it leads to new questions
        // that make the vector grow. at() throws for an index that was not asked for.
        auto [type, block] = pending.at(index);
        block({{"count", fnd::Value(count)}, {"loaded", fnd::Value(true)}, {"updatedAt", fnd::Value("N/A")}});
    }
    // Answered entries stay in the list, so the questions of a second pass start at index 3.
    std::vector<std::pair<std::string, InfoBlock>> pending;
};

class DeviceManifestScreenTest : public InfoPopoverTest {
  protected:
    // For rows whose cell has a detail label, such as the totals; the label is used without a
    // check for null.
    static std::string detail(tq::TQCDeviceManifestViewController& screen, int section, int row) {
        auto cell = screen.cellForRow(*screen.tableView(), fnd::IndexPath::forRow(row, section));
        return cell->detailTextLabel()->text();
    }
    // The screen at the popover's size with every type answered (the count
    // and the date given), laid out and drawn.
    gfx::Image pictureWithAnswers(int count, const std::string& updatedAt) {
        // Source, screen and window are kept as members, so the tests can still ask the table for
        // rows and labels when they look at the picture.
        shownSource = std::make_shared<HeldManifestSource>();
        shownScreen = std::make_shared<tq::TQCDeviceManifestViewController>();
        shownScreen->setDatasource(shownSource);
        shownWindow = std::make_shared<ui::Window>(fnd::Rect{0, 0, 525, 480});
        ui::setRootViewController(*shownWindow, shownScreen);
        shownScreen->view()->setFrame(shownWindow->bounds());
        shownScreen->viewWillAppear(false);
        // Two item types and one block type, asked once each. A gtest ASSERT cannot be used here,
        // as it needs a function that returns void.
        EXPECT_EQ(shownSource->pending.size(), 3u);
        for (auto& [type, block] : shownSource->pending)
            block({{"count", fnd::Value(count)}, {"loaded", fnd::Value(true)}, {"updatedAt", fnd::Value(updatedAt)}});
        // The animations end and the layout runs before the drawing, so the picture shows the
        // final state of the cells.
        ui::Animator::finishAllAnimations();
        shownWindow->layoutIfNeeded();
        return ui::Renderer::imageOf(*shownWindow, 1.0);
    }
    // Releases the window first, then the screen it shows, and the source last, as it answers the
    // screen.
    void TearDown() override {
        shownWindow.reset();
        shownScreen.reset();
        shownSource.reset();
        InfoPopoverTest::TearDown();
    }
    std::shared_ptr<HeldManifestSource> shownSource;
    std::shared_ptr<tq::TQCDeviceManifestViewController> shownScreen;
    std::shared_ptr<ui::Window> shownWindow;
};

TEST_F(DeviceManifestScreenTest, TotalsAppearOnlyAfterTheLastAnswerAndAPassIsNotRestarted) {
    auto source = std::make_shared<HeldManifestSource>();
    auto screen = std::make_shared<tq::TQCDeviceManifestViewController>();
    screen->setDatasource(source);
    screen->view();
    EXPECT_EQ(screen->itemTypes(), (std::vector<std::string>{"alpha", "Beta"}));
    // Each section has one row more than it has types, for the total: 2 + 1 here and 1 + 1 in the
    // next section.
    EXPECT_EQ(screen->numberOfRows(*screen->tableView(), 0), 3);
    EXPECT_EQ(screen->numberOfRows(*screen->tableView(), 1), 2);

    screen->viewWillAppear(false);
    ASSERT_EQ(source->pending.size(), 3u);
    EXPECT_FALSE(screen->refreshButton()->isEnabled());
    // Pressed while three questions are open. A restarted pass would ask three more, and the late
    // answers of the first would be counted as well.
    screen->refreshButtonPressed();
    EXPECT_EQ(source->pending.size(), 3u) << "a refresh during a pass is ignored";

    source->answer(0, 4);
    source->answer(1, 5);
    // Both item types have answered, yet their own total still waits, because no total is shown
    // before the whole pass is over.
    EXPECT_EQ(detail(*screen, 0, 2), "Calculating...") << "the block type has not answered";
    EXPECT_EQ(detail(*screen, 2, 0), "Calculating...");
    source->answer(2, 7);
    // 4 + 5 for the items, 7 for the block type and 16 for both together.
    EXPECT_EQ(detail(*screen, 0, 2), "9");
    EXPECT_EQ(detail(*screen, 1, 1), "7");
    EXPECT_EQ(detail(*screen, 2, 0), "16");
    EXPECT_TRUE(screen->refreshButton()->isEnabled());

    // A second appearance starts over; nothing is counted twice.
    screen->viewWillAppear(false);
    ASSERT_EQ(source->pending.size(), 6u);
    EXPECT_EQ(detail(*screen, 2, 0), "Calculating...");
    // Only the questions of the second pass are answered. The total is 1 + 1 + 1 = 3; carried on
    // from the first pass it would be 19.
    for (std::size_t i = 3; i < 6; ++i) source->answer(i, 1);
    EXPECT_EQ(detail(*screen, 2, 0), "3");
}

// The picture at the popover's width: a short date with its time stays on
// one line of the date column.
TEST_F(DeviceManifestScreenTest, TheDateColumnHoldsADateAndTimeOnOneLine) {
    const gfx::Image image = pictureWithAnswers(2502, "12/14/26 06:02 AM");
    auto& table = *shownScreen->tableView();
    // Rows are measured in the table's coordinates and the picture in the window's. Drawn at scale
    // 1, one point is one pixel, so the converted numbers can be used as pixel positions.
    const fnd::Rect row = table.convertRectTo(table.rectForRow(fnd::IndexPath::forRow(0, 0)), shownWindow.get());
    // The date column: 45 % to 78 % of the row's width.
    const int left = int(row.minX() + row.width() * 0.45) + 2, right = int(row.minX() + row.width() * 0.78) - 2;
    // First and last pixel row with ink in the column. They stay at -1 if nothing dark is found,
    // which the check below reports as a date that was not drawn.
    int top = -1, bottom = -1;
    for (int y = int(row.minY()); y < int(row.maxY()); ++y)
        for (int x = left; x < right; ++x) {
            const gfx::Color c = image.pixelAt(x, y);
            // Takes a pixel as ink if its three colour parts add up to 1.2 or less. White adds up
            // to 3 and black to 0, so the pale row background is passed over.
            if (c.red() + c.green() + c.blue() > 1.2) continue;
            if (top < 0) top = y;
            bottom = y;
            break;
        }
    ASSERT_GE(top, 0) << "the date is drawn";
    // The distance between the first and last ink is the height of the text. A date broken over
    // two lines would spread further.
    EXPECT_LT(bottom - top, 20) << "one line of text";
}

// The picture of the finished counts: each total's caption and figure read
// against their row, the grey odd rows included.
TEST_F(DeviceManifestScreenTest, TheTotalsReadAgainstTheirRows) {
    const gfx::Image image = pictureWithAnswers(2502, "N/A");
    auto& table = *shownScreen->tableView();
    // Item Total (an even row), Block Total (an odd, grey row), Grand Total.
    const std::vector<fnd::IndexPath> totals = {fnd::IndexPath::forRow(2, 0), fnd::IndexPath::forRow(1, 1),
                                                fnd::IndexPath::forRow(0, 2)};
    for (const auto& path : totals) {
        // The table gives a cell only for a row on the screen, so the null check also shows that
        // all three totals are visible in the window.
        auto* cell = table.cellForRow(path);
        ASSERT_NE(cell, nullptr) << path.section();
        const fnd::Rect row = table.convertRectTo(table.rectForRow(path), shownWindow.get());
        // The row's own colour, at its left edge before the caption.
        const fnd::Point edge{row.minX() + 2, row.midY()};
        const gfx::Color background = image.pixelAt(int(edge.x), int(edge.y));
        for (ui::Label* label : {&cell->textLabel(), cell->detailTextLabel()}) {
            ASSERT_NE(label, nullptr);
            ASSERT_FALSE(label->text().empty());
            const fnd::Rect box = label->convertRectTo(label->bounds(), shownWindow.get());
            // The background colour was read at this point. If the label's box covered it, the
            // colour could be that of a letter and the contrast would mean nothing.
            EXPECT_FALSE(box.contains(edge)) << label->text();
            EXPECT_GE(tqtest::inkContrastIn(image, box, background), 4.5) << label->text() << " in section "
                                                                          << path.section();
        }
    }
}

TEST_F(DeviceManifestScreenTest, TheStoreFiguresCountOnlyServerConfirmedItems) {
    auto confirmed = store->itemInstanceForTypeName("ConnectedService");
    // An id in the header marks the item as confirmed by the server. The second item is saved
    // without one and counts as local.
    confirmed->header()->setId("SRV1");
    confirmed->setValueForKey("serviceId", fnd::Value("s1"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(confirmed)}));
    auto local = store->itemInstanceForTypeName("ConnectedService");
    local->setValueForKey("serviceId", fnd::Value("s2"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(local)}));
    // The store holds both items, so the figure of 1 below comes from leaving out the local one
    // and not from a failed save.
    ASSERT_EQ(store->executeCountForItemsOfType("ConnectedService"), 2);

    auto owner = tq::TQKInfoDelegateDatasource::create();
    auto& screen = *owner->manifestViewController();
    screen.view();
    screen.viewWillAppear(false);
    // The figures are ready only after the main queue has run; until then the screen is still in
    // its pass.
    drain();
    EXPECT_FALSE(screen.isLoading());
    const auto& info = screen.infoByType().at("ConnectedService");
    EXPECT_EQ(info.at("count").integerValue(), 1);
    // A type without confirmed items still gets an entry, with a count of 0 and "N/A" for the
    // date.
    EXPECT_EQ(screen.infoByType().at("AppDef").at("count").integerValue(), 0);
    EXPECT_EQ(screen.infoByType().at("AppDef").at("updatedAt").stringValue(), "N/A");
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

TEST_F(InfoPopoverTest, AccountAndOffice365RowsNeedTheirSettings) {
    loadShell();
    auto& screen = open(0);
    auto& defaults = fnd::UserDefaults::standard();

    // No account server configured: nothing opens.
    source->infoViewControllerDidSelectOptionText(screen, "Manage My Account", fnd::IndexPath::forRow(1, 0));
    drain();
    // Without authenticationServerUrl there is no account page to open, so the row does nothing.
    EXPECT_EQ(shell->presentedViewController(), nullptr);

    // The account page is this address with "/password" added. Host and port are needed too, since
    // together they form the callback address that is sent along.
    defaults.setObject("authenticationServerUrl", fnd::Value("https://auth.example.org"));
    defaults.setObject("zelmoreServerHost", fnd::Value("https://sync.example.org"));
    defaults.setObject("zelmoreServerPort", fnd::Value("8443"));
    source->infoViewControllerDidSelectOptionText(screen, "Manage My Account", fnd::IndexPath::forRow(1, 0));
    drain();
    ui::Animator::finishAllAnimations();
    // The web screen is not presented directly but as the top of a navigation controller, so the
    // cast has to go through that one first.
    auto* navigation = dynamic_cast<ui::NavigationController*>(shell->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(navigation->modalPresentationStyle(), ui::ModalPresentationStyle::PageSheet);
    auto* web = dynamic_cast<tq::TQCWebAppViewController*>(navigation->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_TRUE(web->workflowURL());
    EXPECT_EQ(web->endPoint()["url"].stringValue(), "https://auth.example.org/password");
    EXPECT_EQ(web->endPoint()["postParams"]["callbackUrl"].stringValue(), "https://sync.example.org:8443");
    // Closes the account page without animation, so the shell is free again before the next row is
    // chosen.
    shell->dismiss(false);
    drain();

    // A community without the cloud-connect endpoint.
    source->infoViewControllerDidSelectOptionText(screen, "Connect", fnd::IndexPath::forRow(4, 0));
    // The option text given above is only "Connect", shorter than the text in the menu, and the
    // request is still recognised as the Office365 row.
    drain();
    ASSERT_TRUE(ui::testing::lastAlert());
    EXPECT_EQ(ui::testing::lastAlert()->message, "This community is not set up to connect to Office 365.");
}

}  // namespace
}  // namespace logintests
