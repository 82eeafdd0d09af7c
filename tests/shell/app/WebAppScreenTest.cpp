// The web-application screen in its workflow mode against the loopback
// server's address: the form post, where the login token may go, the kept
// link fragment and the failure alerts.
#include "AppFixture.h"
#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "support/RecordedLog.h"
#include "foundation/PercentEncoding.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "shell/TQCWebAppViewController.h"
#include "store/TQMDataManager.h"

namespace shellapp {
namespace {

// Opens the web-application screen and inspects the loads its web view was given, with this
// function turning a form body back into fields, so q=a%26b%3Dc reads as q with the value a&b=c.
// SetUp puts a login token and a community on the controller, and open() shows a screen in
// workflow mode and settles, so the post is ready to read. The tests then vary address, port,
// navigation or failure and check the token, the fragment and the alerts. The last test sets no
// endpoint, so the address comes from a Definition item in the store.
std::map<std::string, std::string> formFields(const fnd::Data& body) {
    std::map<std::string, std::string> fields;
    const std::string text(body.begin(), body.end());
    std::size_t start = 0;
    // The <= gives an empty text, or one that ends in '&', a last empty pair, which has no '=' and
    // is dropped. As end is at most text.size(), start reaches size + 1 after the last pair and
    // the loop stops.
    while (start <= text.size()) {
        const auto end = std::min(text.find('&', start), text.size());
        const std::string pair = text.substr(start, end - start);
        const auto eq = pair.find('=');
        // Plus signs turn into spaces before percent decoding; in the other order a %2B would
        // decode to a plus and then be lost as a space. Text that cannot be decoded becomes <bad>,
        // so that a comparison fails visibly.
        auto decode = [](std::string part) {
            for (auto& c : part)
                if (c == '+') c = ' ';
            return fnd::percentDecode(part).value_or("<bad>");
        };
        // Only the first '=' splits, so a later one stays in the value. A repeated name keeps its
        // last value.
        if (eq != std::string::npos) fields[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

// The controller holds a token in these tests, so a post without a token field means it was
// withheld, not that there was none to send.
class WebAppScreenTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        controller().setLoginToken(std::string("login-token"));
        controller().setCommunityName(std::string("Acme"));
    }
    // The value a&b=c holds both separators of a form: sent without encoding, it would read back
    // as q=a and a separate field b=c.
    std::shared_ptr<tq::TQCWebAppViewController> open(const std::string& url) {
        auto screen = std::make_shared<tq::TQCWebAppViewController>();
        screen->setWorkflowURL(true);
        screen->setEndPoint(fnd::Value(fnd::Dictionary{
            {"url", fnd::Value(url)},
            {"postParams", fnd::Value(fnd::Dictionary{{"q", fnd::Value("a&b=c")}})}}));
        // Asking for the view starts the load, so the mode and the endpoint must be set before it.
        screen->view();
        settle();
        return screen;
    }
};

TEST_F(WebAppScreenTest, PostsAnEncodedFormAndTheTokenOnlyToTheSyncServer) {
    auto screen = open(server->baseUrl() + "/workflow");
    ASSERT_FALSE(screen->webView()->loads().empty());
    const auto& request = screen->webView()->loads().back().request;
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/x-www-form-urlencoded");
    const std::string body(request.body.begin(), request.body.end());
    // The raw body is checked as well as the decoded fields, to pin the encoding itself: & as %26
    // and = as %3D.
    EXPECT_NE(body.find("q=a%26b%3Dc"), std::string::npos) << body;
    const auto fields = formFields(request.body);
    EXPECT_EQ(fields.at("q"), "a&b=c");
    EXPECT_EQ(fields.at("community"), "Acme");
    EXPECT_EQ(fields.at("token"), "login-token");
    EXPECT_EQ(fields.at("mobile"), "1");
    EXPECT_TRUE(fields.count("userId"));
    EXPECT_TRUE(screen->loaded());

    auto elsewhere = open("http://workflow.example.test/app");
    ASSERT_FALSE(elsewhere->webView()->loads().empty());
    const auto other = formFields(elsewhere->webView()->loads().back().request.body);
    // The token is held back from the other server while the community still goes along.
    EXPECT_FALSE(other.count("token"));
    EXPECT_EQ(other.at("community"), "Acme");
}

// The host alone is not enough: another port of the sync server's host,
// or of an allowed host, is another server.
TEST_F(WebAppScreenTest, TheTokenGoesOnlyToTheAllowedPorts) {
    const int port = server->port();
    // Gives a valid port that differs from the server's: 65535 is the highest there is, so there
    // the neighbour is 65534.
    const int otherPort = port == 65535 ? port - 1 : port + 1;
    fnd::UserDefaults::standard().setObject(
        "workflowAllowedHosts", fnd::Value(fnd::Array{fnd::Value("localhost:" + std::to_string(otherPort))}));
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/workflow", true},
        {"http://127.0.0.1:" + std::to_string(otherPort) + "/workflow", false},
        {"http://localhost:" + std::to_string(otherPort) + "/workflow", true},
        {"http://localhost:" + std::to_string(port) + "/workflow", false},
    };
    for (const auto& [url, carriesToken] : cases) {
        auto screen = open(url);
        ASSERT_FALSE(screen->webView()->loads().empty()) << url;
        const auto fields = formFields(screen->webView()->loads().back().request.body);
        EXPECT_EQ(fields.count("token") == 1, carriesToken) << url;
    }
}

TEST_F(WebAppScreenTest, LinkFragmentIsKeptForTheRepeatedPost) {
    auto screen = open(server->baseUrl() + "/workflow");
    auto& web = *screen->webView();
    ASSERT_TRUE(web.navigate(*fnd::Url::make(server->baseUrl() + "/workflow/next#step3"),
                             ui::WebNavigationType::LinkClicked));
    EXPECT_EQ(screen->param(), "step3");
    // The repeated post (no SystemUser here, so it is asked for directly).
    screen->setReloadEndpoint(true);
    // The repeated post goes to the endpoint with the kept fragment added, so step3 comes back as
    // #WFDetailView:step3.
    screen->loadEndPoint();
    EXPECT_EQ(screen->param(), "step3");
    // All loads are searched, because the list also holds those made before the repeated post.
    bool posted = false;
    for (const auto& load : web.loads())
        posted = posted || load.request.url.absoluteString() == server->baseUrl() + "/workflow#WFDetailView:step3";
    EXPECT_TRUE(posted);

    // An "inapp" link is refused; "close" dismisses a modal screen.
    EXPECT_FALSE(web.navigate(*fnd::Url::make("inapp://other"), ui::WebNavigationType::LinkClicked));
}

TEST_F(WebAppScreenTest, FailuresShowTheirAlertsButACancelledLoadDoesNot) {
    auto screen = open(server->baseUrl() + "/workflow");
    auto& web = *screen->webView();
    // This is the cancelled load: it must stay silent, while the -1004 below raises an alert.
    web.failLoad(-999);
    settle();
    EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
    web.navigate(*fnd::Url::make(server->baseUrl() + "/workflow/2"), ui::WebNavigationType::LinkClicked);
    web.failLoad(-1004);
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->title(), "Connection Error");
    // Cleared so that the count below covers only the offline screen's alert.
    ui::Alert::resetForTesting();

    // Must be set before the screen opens: an unreachable host is noticed ahead of the post, so no
    // load is made and the alert differs from that of a failed load.
    net::Reachability::configureHost("offline.example.test", net::Reachability::kNotReachable);
    auto offline = open("https://offline.example.test/app");
    EXPECT_TRUE(offline->webView()->loads().empty());
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->title(), "No Connection");
    EXPECT_EQ(offline->identifierForNavigationEntry(nullptr), "Approvals");
}

// Without an endpoint of its own the screen takes the environment's
// "workflow" address, which comes with synced data: in either mode only an
// http or https address is opened; any other is refused with a log line.
TEST_F(WebAppScreenTest, TheEnvironmentsAddressOpensOnlyAsAWebPage) {
    const char* definitionSchema = R"({"type":"Definition","category":"config","fields":[
      {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
      {"name":"definition","dataType":"string"}]})";
    auto store = tq::TQMDataManager::sharedInstance();
    // A store that already has a Definition type keeps its own schema.
    if (!store->itemSchemaByNameForItemType("Definition"))
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(definitionSchema), definitionSchema));
    // Puts the address at clientConfig, members, endpoints, workflow in the environment
    // definition. Each call uses the same client id, so the cases write to one definition.
    const auto environmentWith = [&](const std::string& workflow) {
        fnd::Dictionary members{{"endpoints", fnd::Value(fnd::Dictionary{{"workflow", fnd::Value(workflow)}})}};
        auto environment = store->itemInstanceForTypeName("Definition");
        ASSERT_TRUE(environment);
        environment->header()->setClientId("ENV-WEBAPP");
        environment->setValueForKey("defType", fnd::Value("community"));
        environment->setValueForKey("type", fnd::Value("environment"));
        environment->setValueForKey("definition", fnd::Value(fnd::Dictionary{
                                                      {"clientConfig", fnd::Value(fnd::Dictionary{
                                                                           {"members", fnd::Value(members)}})}}));
        store->updateDefinitionItem(environment);
    };
    struct Case {
        std::string address;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"javascript:alert(document.cookie)", false},
        {"file:///etc/passwd", false},
        {"data:text/html;base64,PGI+aGk8L2I+", false},
        {"inapp://close", false},
        {server->baseUrl() + "/workflow", true},
    };
    for (const auto& c : cases) {
        for (const bool workflow : {false, true}) {
            SCOPED_TRACE(c.address + (workflow ? " (workflow)" : " (plain)"));
            // A failed ASSERT inside the lambda returns only from the lambda, so the failure has
            // to be caught here to stop the test.
            ASSERT_NO_FATAL_FAILURE(environmentWith(c.address));
            // Made anew for each pass and before the view loads, so the counts belong to this
            // screen alone.
            tqtest::RecordedLog log(tq::kTQCLogFlagWarning);
            // No endpoint is set on this screen, which makes it fall back on the address just
            // written.
            auto screen = std::make_shared<tq::TQCWebAppViewController>();
            screen->setWorkflowURL(workflow);
            screen->view();
            settle();
            EXPECT_EQ(screen->webView()->loads().size(), c.opens ? 1u : 0u);
            const std::string scheme = c.address.substr(0, c.address.find(':') + 1);
            EXPECT_EQ(log.count("Refusing to open a non-web address in the web application screen: " + scheme),
                      c.opens ? 0u : 1u);
            // The refusal names the scheme only; the rest of the address, such as the path in the
            // file case, must not reach the log.
            for (const auto& line : log.lines()) EXPECT_EQ(line.find("passwd"), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace shellapp
