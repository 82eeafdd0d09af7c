// The Office 365 connection against the loopback server: the authorization
// code for the current login, the cloud-connect page it opens, and the
// failure the screen shows.
#include <functional>
#include <string>
#include <vector>

#include "LoginScreenFixture.h"
#include "core/TQCLog.h"
#include "support/RecordedLog.h"
#include "tqkit/ControlsWebScreens.h"
#include "controls/TQKSimpleWebViewController.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Json.h"
#include "foundation/PercentEncoding.h"
#include "login/TQCOffice365ConnectViewController.h"
#include "datamodel/TQMItemSchema.h"
#include "syncserver/TestHttp.h"
#include "ui/ActivityIndicator.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "login/TQCInfoViewController.h"
#include "login/TQCLoginCommunitySelectionViewController.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQCSelectLoginAsUserViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"

namespace logintests {
namespace {

// These are the three fields that setCloudConnectHost() fills. The text is handed to the store
// both parsed and raw.
const char* kOffice365DefinitionSchema = R"({"type":"Definition","category":"config","community":"acme","fields":[
  {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
  {"name":"definition","dataType":"string"}]})";

// Prepares a store that knows the cloud-connect endpoint and a controller that holds a real token
// of the loopback server, so the screen can run its whole exchange without a login screen.
class Office365Test : public LoginScreenFixture {
  protected:
    void SetUp() override {
        LoginScreenFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the rest has to be
        // skipped explicitly.
        if (HasFatalFailure()) return;
        auto store = tq::TQMDataManager::sharedInstance();
        // The schema comes first, since setCloudConnectHost() creates an item of this type.
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kOffice365DefinitionSchema),
                                             kOffice365DefinitionSchema));
        ASSERT_NO_FATAL_FAILURE(setCloudConnectHost(server->baseUrl() + "/ext/cloudConnect"));
        // The token comes from a real token request, so the server can tie the code it later
        // issues to alice. The first test relies on this when it looks for her name in the page.
        const auto login = syncserver::testing::tokenRequest(server->port(), "alice", "alice-pw");
        ASSERT_EQ(login.status, 200);
        controller().setLoginToken(fnd::Json::parse(login.body)["access_token"].stringValue());
        ui::testing::resetControllersForTesting();
        // Supplies the web screen that the connection embeds; TearDown takes it away again because
        // the setting is shared by the whole process.
        tq::ControlsWebScreens::install();
    }
    void TearDown() override {
        tq::TQKWebScreens::setShared(nullptr);
        LoginScreenFixture::TearDown();
    }
    // The environment's "cloudConnect" endpoint, as the server sends it.
    void setCloudConnectHost(const std::string& host) {
        auto store = tq::TQMDataManager::sharedInstance();
        fnd::Dictionary cloudConnect{{"cloudConnectHost", fnd::Value(host)},
                                     {"redirectUri", fnd::Value(std::string(kRedirect))}};
        // The endpoint is found by nesting: definition, clientConfig, members, endpoints,
        // cloudConnect, and there the host and the redirect address.
        fnd::Dictionary members{{"endpoints", fnd::Value(fnd::Dictionary{{"cloudConnect", fnd::Value(cloudConnect)}})}};
        auto environment = store->itemInstanceForTypeName("Definition");
        ASSERT_TRUE(environment);
        // Every call uses the same client id, so setting another host changes the one environment
        // definition instead of adding a second beside it.
        environment->header()->setClientId("ENV-O365");
        environment->setValueForKey("defType", fnd::Value("community"));
        environment->setValueForKey("type", fnd::Value("environment"));
        environment->setValueForKey(
            "definition", fnd::Value(fnd::Dictionary{{"clientConfig", fnd::Value(fnd::Dictionary{
                                                                           {"members", fnd::Value(members)}})}}));
        store->updateDefinitionItem(environment);
    }
    // Plays the two steps a window would: loading the view and announcing its appearance. The
    // answer arrives later, so callers go on to wait for the web screen or the alert.
    std::shared_ptr<tq::TQCOffice365ConnectViewController> appear() {
        auto screen = std::make_shared<tq::TQCOffice365ConnectViewController>();
        screen->view();
        screen->viewWillAppear(false);
        return screen;
    }
    // Holds a query with two parameters and a fragment, so it survives as a parameter of another
    // URL only if it is escaped.
    static constexpr const char* kRedirect = "https://r.example/back?a=1&b=2#top";
};

// Follows the code all the way: from the request, through the address the web screen loads, to the
// page the server returns for it.
TEST_F(Office365Test, TheCodeOfTheCurrentLoginOpensTheCloudConnectPage) {
    auto screen = appear();
    // Read before the main queue is drained, while the answer cannot have been handled there yet.
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    // The test runs on the main thread, so the condition itself has to drain the main queue;
    // otherwise the screen would never get to handle the answer.
    ASSERT_TRUE(waitFor([&] {
        fnd::testing::drainMainQueue();
        return screen->webScreen() != nullptr;
    }));
    const auto request = lastRequest("/tz/api/oauth2/authorizationCodeForToken");
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->session.has_value()) << "sent with the bearer token, to the server's port";
    // On success the indicator is removed from its parent view; after a refusal, as the next test
    // shows, it is checked only for having stopped.
    EXPECT_EQ(screen->activityIndicator()->superview(), nullptr);

    auto* web = dynamic_cast<tq::TQKSimpleWebViewController*>(screen->webScreen().get());
    ASSERT_NE(web, nullptr) << "the controls' web screen, embedded as a child";
    EXPECT_EQ(web->parent(), screen.get());
    ASSERT_TRUE(web->url());
    ASSERT_EQ(web->webView()->loads().size(), 1u) << "loaded when it appeared";
    const std::string url = web->url()->absoluteString();
    EXPECT_EQ(web->webView()->loads()[0].request.url.absoluteString(), url);
    // In the escaped form & becomes %26 and # becomes %23. Left as they are, b=2 would be read as
    // a parameter of the cloud-connect page and #top as the fragment of the whole address.
    const std::string escapedRedirect = "redirect_uri=https%3A%2F%2Fr.example%2Fback%3Fa%3D1%26b%3D2%23top";
    ASSERT_NE(url.find(escapedRedirect), std::string::npos) << url;
    // The 6 is the length of "?code=". The code runs from there to the next &, and is decoded
    // because the server knows it in its plain form.
    const auto query = url.substr(url.find("?code=") + 6);
    const std::string code = *fnd::percentDecode(query.substr(0, query.find('&')));
    // Asked before the page is fetched below, so the answer concerns the code as the screen
    // received it.
    EXPECT_TRUE(server->authorizationCodeLive(code));

    // The request helper takes the port and the path separately, so scheme and host are cut off by
    // starting at "/ext/".
    const auto page = syncserver::testing::request(server->port(), "GET", url.substr(url.find("/ext/")));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("for alice"), std::string::npos);
    // The page writes & as &amp; in its HTML. Finding b=2 and #top here shows that the redirect
    // address arrived in one piece.
    EXPECT_NE(page.body.find("https://r.example/back?a=1&amp;b=2#top"), std::string::npos) << page.body;
}

TEST_F(Office365Test, ARefusedRequestStopsTheIndicatorAndExplains) {
    syncserver::FaultRule refuse;
    // Only the code request is refused; the token was already obtained in SetUp.
    refuse.path = "/tz/api/oauth2/authorizationCodeForToken";
    refuse.status = 401;
    server->addFault(refuse);
    auto screen = appear();
    ASSERT_TRUE(waitFor([&] {
        fnd::testing::drainMainQueue();
        return ui::testing::lastAlert().has_value();
    }));
    EXPECT_EQ(ui::testing::lastAlert()->message, "Could not connect to Office 365.");
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(screen->webScreen(), nullptr);
}

// The page's host comes with synced data: an address that is no web page
// opens nothing, fails as any other failure does and logs only its scheme.
TEST_F(Office365Test, APageAddressThatIsNoWebPageOpensNothing) {
    // Three schemes that are not http or https. The // at the end of the first would turn whatever
    // is appended to it into a script comment.
    const std::vector<std::string> hosts{"javascript:alert(1)//", "file:///etc/passwd", "data:text/html;base64,PGI+"};
    for (const auto& host : hosts) {
        SCOPED_TRACE(host);
        ASSERT_NO_FATAL_FAILURE(setCloudConnectHost(host));
        // Forgets the alert of the previous round, which would otherwise end the wait below at
        // once.
        ui::testing::resetControllersForTesting();
        // A new recorder for each host, so the count of one warning applies to this round alone.
        tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
        auto screen = appear();
        // Either outcome ends the wait, so a page opened by mistake is reported by the next check
        // and not by a timeout.
        ASSERT_TRUE(waitFor([&] {
            fnd::testing::drainMainQueue();
            return ui::testing::lastAlert().has_value() || screen->webScreen();
        }));
        EXPECT_EQ(screen->webScreen(), nullptr);
        ASSERT_TRUE(ui::testing::lastAlert());
        EXPECT_EQ(ui::testing::lastAlert()->message, "Could not connect to Office 365.");
        EXPECT_EQ(log.count("Refusing to open a non-web address in the Office 365 connection: " +
                            host.substr(0, host.find(':') + 1)),
                  1u);
        // The authorization code is a credential and belongs to the address being refused, so no
        // recorded line may carry it.
        for (const auto& line : log.lines()) EXPECT_EQ(line.find("code="), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace logintests

namespace logintests {
namespace {

// The popover manager and the device idiom are shared by the whole process, so TearDown closes
// what a test left open and sets the phone idiom again.
class LoginInfoButtonTest : public LoginScreenFixture {
  protected:
    void TearDown() override {
        tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        LoginScreenFixture::TearDown();
    }
};

TEST_F(LoginInfoButtonTest, TheInfoButtonTogglesOneKeptPopover) {
    // Set before the screen is made, so that it is built and pressed as on a tablet.
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    auto* screen = prompt("", true, true);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->infoViewController(), nullptr) << "made on the first press";
    auto manager = tq::LRPopoverManager::sharedManager();

    screen->infoButton()->sendActions(ui::ControlEventTouchUpInside);
    const auto first = screen->infoViewController();
    ASSERT_TRUE(first);
    ASSERT_TRUE(manager->currentPopoverController());
    EXPECT_EQ(manager->currentPopoverController()->content(), first);
    EXPECT_TRUE(manager->currentPopoverController()->isVisible());
    EXPECT_EQ(manager->currentPopoverController()->barButtonItem(), screen->infoBarButtonItem());

    screen->infoButton()->sendActions(ui::ControlEventTouchUpInside);
    // After closing, the manager may hold no controller or a hidden one; both count as closed.
    EXPECT_FALSE(manager->currentPopoverController() && manager->currentPopoverController()->isVisible());
    screen->infoButton()->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(screen->infoViewController(), first) << "kept for the screen's life";
    EXPECT_TRUE(manager->currentPopoverController()->isVisible());
}

// The other login-flow screens open the same kept popover from their info
// buttons, always as a popover (also on a phone); the community screen
// offers every entry, the others leave out the host's options.
TEST_F(LoginInfoButtonTest, TheFlowScreensOpenThePopoverFromTheirInfoButtons) {
    // The screen is given as a function so that each one is built in its own round, after the
    // idiom is set. The mask holds the options its popover should leave out.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<ui::ViewController>()> make;
        unsigned mask;
    };
    const unsigned hostMask = tq::TQKInfoPopoverPresenter::hostDisabledOptions();
    // With a mask of zero all three cases would expect the same, and the test could not tell the
    // community screen from the others.
    ASSERT_NE(hostMask, 0u);
    const std::vector<Case> cases = {
        {"community", [] { return std::make_shared<tq::TQCLoginCommunitySelectionViewController>(); }, 0},
        {"login-as", [] { return std::make_shared<tq::TQCSelectLoginAsUserViewController>(); }, hostMask},
        {"first sync", [] { return std::make_shared<tq::TQCLoginSyncViewController>(); }, hostMask},
    };
    ui::Device::current().setIdiom(ui::Idiom::Phone);
    auto manager = tq::LRPopoverManager::sharedManager();
    for (const auto& c : cases) {
        auto screen = c.make();
        ui::setRootViewController(*host->window(), screen);
        screen->view();
        std::shared_ptr<ui::Button> button;
        std::shared_ptr<ui::BarButtonItem> anchor;
        // A function rather than a pointer, because the popover's controller is made by the first
        // press and has to be asked for afterwards.
        std::function<std::shared_ptr<tq::TQCInfoViewController>()> popover;
        // The cast finds the accessors of each type. A type that matches no branch leaves button
        // and anchor null, which the ASSERT after the chain reports. The raw pointers in the
        // lambdas stay valid because screen lives for the whole round.
        if (auto* s = dynamic_cast<tq::TQCLoginCommunitySelectionViewController*>(screen.get())) {
            button = s->infoButton(), anchor = s->infoBarButtonItem(), popover = [s] { return s->infoViewController(); };
        } else if (auto* l = dynamic_cast<tq::TQCSelectLoginAsUserViewController*>(screen.get())) {
            button = l->infoButton(), anchor = l->infoBarButtonItem(), popover = [l] { return l->infoViewController(); };
        } else if (auto* y = dynamic_cast<tq::TQCLoginSyncViewController*>(screen.get())) {
            button = y->infoButton(), anchor = y->infoBarButtonItem(), popover = [y] { return y->infoViewController(); };
        }
        ASSERT_TRUE(button && anchor) << c.name;

        button->sendActions(ui::ControlEventTouchUpInside);
        const auto first = popover();
        ASSERT_TRUE(first) << c.name;
        ASSERT_TRUE(manager->currentPopoverController()) << c.name;
        EXPECT_EQ(manager->currentPopoverController()->content(), first) << c.name;
        EXPECT_EQ(manager->currentPopoverController()->barButtonItem(), anchor) << c.name;
        auto source = std::dynamic_pointer_cast<tq::TQKInfoDelegateDatasource>(first->datasource());
        ASSERT_TRUE(source) << c.name;
        EXPECT_EQ(source->disabledPopoverItemOptions(), c.mask) << c.name;

        button->sendActions(ui::ControlEventTouchUpInside);
        EXPECT_FALSE(manager->currentPopoverController()->isVisible()) << c.name << ": a second press closes it";
        button->sendActions(ui::ControlEventTouchUpInside);
        EXPECT_EQ(popover(), first) << c.name;
        // The third press left the popover open in the shared manager. It is closed here so that
        // the next screen's first press opens its own.
        manager->dismissCurrentPopoverController(false);
    }
}

}  // namespace
}  // namespace logintests
