// Login and registration endpoints against the "minimal" dataset: alice is a
// sales rep of Acme; boss is a manager there, whose role grants login-as.
#include <gtest/gtest.h>

#include "foundation/Json.h"
#include "foundation/ManualClock.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDataset.h"
#include "syncserver/TestHttp.h"

namespace syncserver {
namespace {

using testing::fixtureDataset;
using testing::formPost;
using testing::request;
using testing::TestResponse;
using testing::tokenRequest;

fnd::Value json(const TestResponse& response) { return fnd::Json::parse(response.body); }

// Logs in over HTTP and then looks at the outcome from both sides: the JSON answer, and the
// session the server keeps. As SetUp starts a server on the "minimal" dataset, only tests with
// special options or settings call start() again.
class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override { start(SyncServerOptions{}); }
    // Members are destroyed in reverse order, which would take dataset_ before server_. Releasing
    // the server here ends it while its dataset still exists.
    void TearDown() override { server_.reset(); }

    void start(SyncServerOptions options) {
        if (options.datasetFolder.empty()) options.datasetFolder = fixtureDataset("minimal");
        options.seed = 11;
        server_ = std::make_unique<SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }

    // The minimal dataset with some of its settings replaced.
    std::string datasetWithSettings(const fnd::Value& settings) {
        // Kept in the fixture, because the returned path is of use only as long as the dataset
        // object lives. A second call replaces the first dataset.
        dataset_ = std::make_unique<testing::TestDataset>("minimal");
        dataset_->setSettings(settings);
        return dataset_->path();
    }

    std::uint16_t port() const { return server_->port(); }

    // Returns the access token. A refused login is only recorded as a failure, and the test goes
    // on with a token that does not work. The default scope names a device but no community.
    std::string logIn(const std::string& user, const std::string& password, const std::string& scope = "deviceId=D1 ") {
        const auto response = tokenRequest(port(), user, password, scope);
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response)["access_token"].stringValue();
    }

    TestResponse post(const std::string& path, const std::string& token, const std::string& form = {}) {
        return formPost(port(), path, form, token);
    }

    // Belongs to the request that was logged last, so call it right after the login in question.
    // That request must have a session, as the optional is read without a check.
    std::int64_t lastSession() const { return *server_->requests().back().session; }

    std::unique_ptr<SyncServer> server_;
    std::unique_ptr<testing::TestDataset> dataset_;
};

TEST_F(LoginTest, HeartbeatNeedsNoTokenAndNeverAnswers401) {
    // Once without the header and once with a token nobody issued. The second must not be looked
    // at here, let alone refused.
    for (const std::string& authorization : {std::string(), std::string("Bearer nonsense")}) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
        const auto response = request(port(), "GET", "/tz/api/monitoring/heartbeats", headers);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.headers.at("content-type"), "application/json; charset=utf-8");
        const fnd::Value body = json(response);
        ASSERT_TRUE(body.isArray());
        EXPECT_EQ(body[0]["status"].string(), "ok");
    }
}

// One table for the accepted and the refused logins. User ids match in any letter case, but
// passwords must match exactly.
TEST_F(LoginTest, TokenRequestChecksClientUserAndPassword) {
    struct Case {
        const char* name;
        std::string form;
        int status;
        const char* error;  // nullptr: success
    };
    // The part a valid login starts with. Cases that go wrong in the client or the grant type
    // write out their own form.
    const std::string good = "client_id=TarvexQuorvelin&client_secret=&grant_type=password";
    const std::vector<Case> cases = {
        {"right password", good + "&username=alice&password=alice-pw", 200, nullptr},
        {"user id in other letter case", good + "&username=ALICE&password=alice-pw", 200, nullptr},
        {"wrong password", good + "&username=alice&password=boss-pw", 401, "invalid_grant"},
        {"password in other letter case", good + "&username=alice&password=ALICE-PW", 401, "invalid_grant"},
        {"unknown user", good + "&username=mallory&password=alice-pw", 401, "invalid_grant"},
        {"no password", good + "&username=alice", 401, "invalid_grant"},
        {"wrong client", "client_id=Other&grant_type=password&username=alice&password=alice-pw", 401,
         "invalid_client"},
        {"unknown grant", "client_id=TarvexQuorvelin&grant_type=magic", 400, "unsupported_grant_type"},
        {"code never issued", "client_id=TarvexQuorvelin&grant_type=authorization_code&code=abc", 401,
         "invalid_grant"},
    };
    // An unknown user and a wrong password give the same status and error, so the answer does not
    // tell whether the user exists.
    for (const auto& c : cases) {
        const auto response = formPost(port(), "/tz/api/oauth2/token", c.form);
        EXPECT_EQ(response.status, c.status) << c.name;
        const fnd::Value body = json(response);
        // A refusal must explain itself and must not contain a token beside the error. A success
        // must have a token of 32 lower-case hex digits. The length is checked as well, since an
        // empty string would pass the search for foreign characters.
        if (c.error) {
            EXPECT_EQ(body["error"].stringValue(), c.error) << c.name;
            EXPECT_TRUE(body["error_description"].isString()) << c.name;
            EXPECT_FALSE(body.contains("access_token")) << c.name;
        } else {
            EXPECT_EQ(body["access_token"].string().find_first_not_of("0123456789abcdef"), std::string::npos);
            EXPECT_EQ(body["access_token"].string().size(), 32u);
            EXPECT_EQ(body["token_type"].string(), "bearer");
        }
    }
    const auto wrong = json(tokenRequest(port(), "alice", "nope"));
    EXPECT_EQ(wrong["error_description"].string(), "Bad user name or password");
}

// Only the status follows the setting. The error name in the body stays "invalid_grant", as with
// 401.
TEST_F(LoginTest, WrongPasswordStatusCanBeSwitchedTo400) {
    SyncServerOptions options;
    fnd::Value settings = fnd::Dictionary{};
    settings.set("badPasswordStatus", 400);
    options.datasetFolder = datasetWithSettings(settings);
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    const auto response = tokenRequest(port(), "alice", "nope");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json(response)["error"].string(), "invalid_grant");
}

// The same two options have two effects. For alice, who is in the dataset, the password is
// replaced and the old one stops working. For carol, who is not, a user is added who can log in
// and belongs to Acme.
TEST_F(LoginTest, StartUpUserIsAddedOrHasHisPasswordReplaced) {
    SyncServerOptions options;
    options.user = "alice";
    options.password = "started-with";
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    EXPECT_EQ(tokenRequest(port(), "alice", "alice-pw").status, 401);
    EXPECT_EQ(tokenRequest(port(), "alice", "started-with").status, 200);

    SyncServerOptions added;
    added.user = "carol";
    added.password = "carol-start";
    ASSERT_NO_FATAL_FAILURE(start(std::move(added)));
    const std::string token = logIn("carol", "carol-start");
    const fnd::Value info = json(post("/tz/api/oauth2/tokenInfo", token));
    EXPECT_EQ(info["communities"][0]["data"]["name"].string(), "Acme");
    EXPECT_EQ(info["systemUser"]["data"]["userId"].string(), "carol");
}

// Tries each protected endpoint with four kinds of bad authorization, then ends good tokens in two
// ways: one session by itself, and all tokens together.
TEST_F(LoginTest, ProtectedEndpointsNeedAValidToken) {
    const std::string token = logIn("alice", "alice-pw", "community=Acme deviceId=D1 ");
    // Read straight after the login. The refused requests that follow have no session to offer.
    const std::int64_t session = lastSession();
    const std::vector<std::pair<const char*, const char*>> endpoints = {
        {"POST", "/tz/api/oauth2/tokenInfo"},        {"GET", "/tz/api/oauth2/loginAsUsers?community=Acme"},
        {"POST", "/tz/api/oauth2/setProperties"},    {"POST", "/tz/api/sync/3.1/setupManifest"},
        {"POST", "/tz/api/sync/3.1/manifestStatus"}, {"POST", "/tz/api/sync/3.1/switchUser"},
    };
    for (const auto& [method, target] : endpoints) {
        // In turn: no header, the scheme with no token, a real token with one character too many,
        // and a real token under another scheme. The last two make sure that the whole token and
        // the scheme both count.
        for (const std::string& header : {std::string(), std::string("Bearer"), "Bearer " + token + "x", "Basic " + token}) {
            std::vector<std::pair<std::string, std::string>> headers;
            if (!header.empty()) headers.emplace_back("Authorization", header);
            const auto response = request(port(), method, target, headers);
            EXPECT_EQ(response.status, 401) << target << " with \"" << header << "\"";
            EXPECT_EQ(json(response)["error"].string(), "invalid_token");
        }
    }
    // After 24 refusals (6 endpoints with 4 headers each) the real token must still work, so
    // failed attempts do not harm the session.
    EXPECT_EQ(post("/tz/api/oauth2/tokenInfo", token).status, 200);
    EXPECT_TRUE(server_->expireSession(session));
    EXPECT_EQ(post("/tz/api/oauth2/tokenInfo", token).status, 401);

    // A new login, because the first token is already dead and could not show what revoking does.
    const std::string second = logIn("alice", "alice-pw");
    server_->revokeAllTokens();
    EXPECT_EQ(post("/tz/api/oauth2/tokenInfo", second).status, 401);
}

// The lifetime is counted on the clock passed in the options, so the test needs no waiting.
TEST_F(LoginTest, TokensExpireByTheServerClock) {
    auto clock = std::make_shared<fnd::ManualClock>();
    SyncServerOptions options;
    options.clock = clock;
    fnd::Value settings = fnd::Dictionary{};
    settings.set("tokenLifetimeSeconds", 60);
    options.datasetFolder = datasetWithSettings(settings);
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));

    const auto response = tokenRequest(port(), "alice", "alice-pw");
    EXPECT_EQ(json(response)["expires_in"].integerValue(), 60);
    const std::string token = json(response)["access_token"].string();
    clock->advance(59);
    EXPECT_EQ(post("/tz/api/oauth2/tokenInfo", token).status, 200);
    // Brings the age to exactly 60 seconds. The token is refused at that moment and not one second
    // later, and its use at 59 seconds has not prolonged it.
    clock->advance(1);
    EXPECT_EQ(post("/tz/api/oauth2/tokenInfo", token).status, 401);
}

TEST_F(LoginTest, ScopeBindsDeviceCommunityAndProperties) {
    // The scope is a list of name=value pairs split by spaces, so a space inside a value has to be
    // encoded: "Alice%27s+Tablet" is read as "Alice's Tablet". A name such as hardwareName ends up
    // among the session's properties.
    logIn("alice", "alice-pw", "community=Acme deviceId=D1 hardwareName=Alice%27s+Tablet ");
    auto session = server_->session(lastSession());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->credentialedUser, "alice");
    EXPECT_EQ(session->effectiveUser, "alice");
    EXPECT_EQ(session->community, "Acme");
    EXPECT_EQ(session->deviceId, "D1");
    EXPECT_EQ(session->properties["hardwareName"].string(), "Alice's Tablet");

    // A community the user is not in is ignored; so is login-as without the right.
    logIn("ALICE", "alice-pw", "community=Other deviceId=D2 loginAsUserId=boss ");
    // The login itself succeeded, although two parts of its scope were not granted. Such parts are
    // left out of the session and do not refuse the login.
    session = server_->session(lastSession());
    EXPECT_EQ(session->credentialedUser, "alice");  // the seeded spelling
    EXPECT_EQ(session->community, "");
    EXPECT_EQ(session->effectiveUser, "alice");

    logIn("boss", "boss-pw", "community=Acme deviceId=D3 loginAsUserId=alice ");
    // The same request for login-as counts here, because boss has the right in Acme. Only the
    // effective user changes by it.
    EXPECT_EQ(server_->session(lastSession())->effectiveUser, "alice");
}

// Checks the answer that tells a client who it is logged in as: roles by community, schemas, the
// user and the communities. Each list holds just what concerns alice.
TEST_F(LoginTest, TokenInformationDescribesTheUser) {
    const fnd::Value info = json(post("/tz/api/oauth2/tokenInfo", logIn("alice", "alice-pw")));

    const fnd::Value& roles = info["rolesByCommunity"]["Acme"];
    ASSERT_EQ(roles.count(), 1u);  // his role only, not the manager's
    EXPECT_EQ(roles[0]["headers"]["type"].string(), "Role");
    EXPECT_EQ(roles[0]["headers"]["clientId"].string(), "Role-Acme-SalesRep");
    EXPECT_EQ(roles[0]["data"]["name"].string(), "SalesRep");
    EXPECT_EQ(roles[0]["data"]["writeableItemTypes"][0].string(), "Order");

    const fnd::Value& schemas = info["schemas"];
    ASSERT_EQ(schemas.count(), 3u);
    EXPECT_EQ(schemas[0]["type"].string(), "SchemaHeader");  // first, whatever the file order
    // These schemas belong to the community "system" and not to Acme, although alice is a member
    // of Acme alone.
    for (const auto& schema : schemas.array()) EXPECT_EQ(schema["community"].string(), "system");

    EXPECT_EQ(info["systemUser"]["headers"]["type"].string(), "SystemUser");
    EXPECT_EQ(info["systemUser"]["data"]["userId"].string(), "alice");
    EXPECT_EQ(info["systemUser"]["data"]["validated"], fnd::Value(true));

    ASSERT_EQ(info["communities"].count(), 1u);
    EXPECT_EQ(info["communities"][0]["headers"]["type"].string(), "Community");
    EXPECT_EQ(info["communities"][0]["headers"]["id"].string(), "Acme");
    EXPECT_EQ(info["communities"][0]["data"]["description"].string(), "Acme test community");
}

// The right is tied to a community and has to be held in the one that is asked for.
TEST_F(LoginTest, LoginAsUsersNeedTheRightInThatCommunity) {
    const std::string alice = logIn("alice", "alice-pw");
    const std::string boss = logIn("boss", "boss-pw");
    struct Case {
        const std::string* token;
        const char* query;
        int status;
    };
    // Alice fails in her own community for lack of the right, and boss fails where he does not
    // hold it or names no community. In the last case "%41" is "A", so the name must be decoded
    // before it is compared.
    for (const Case& c : {Case{&alice, "community=Acme", 403}, Case{&boss, "community=Other", 403},
                          Case{&boss, "", 403}, Case{&boss, "community=%41cme", 200}}) {
        const auto response =
            request(port(), "GET", std::string("/tz/api/oauth2/loginAsUsers?") + c.query,
                    {{"Authorization", "Bearer " + *c.token}});
        EXPECT_EQ(response.status, c.status) << c.query;
    }
    const auto response =
        request(port(), "GET", "/tz/api/oauth2/loginAsUsers?community=Acme", {{"Authorization", "Bearer " + boss}});
    const fnd::Value users = json(response);
    ASSERT_EQ(users.count(), 1u);  // everyone but the caller
    EXPECT_EQ(users[0]["headers"]["type"].string(), "User");
    EXPECT_EQ(users[0]["data"]["userId"].string(), "alice");
    EXPECT_EQ(users[0]["data"]["name"].string(), "Alice Able");
}

// The gadget list of a role may be a JSON array or a text that itself contains one. Both forms
// must lead to the same decision about login-as.
TEST_F(LoginTest, LoginAsRightReadsGadgetListsGivenAsText) {
    struct Case {
        const char* gadgets;  // the manager role's "includeGadgets"
        int status;
    };
    // "MyLoginAsUser" also grants the right, so the name need not match in full. The bare text
    // "LoginAsUser" does not, as it cannot be read as a list.
    for (const Case& c : {Case{R"("[\"Orders\", \"LoginAsUser\"]")", 200}, Case{R"("[\"Orders\"]")", 403},
                          Case{R"("LoginAsUser")", 403},  // text that is no list of names
                          Case{R"(["MyLoginAsUser"])", 200}, Case{R"([])", 403}}) {
        SCOPED_TRACE(c.gadgets);
        auto dataset = std::make_unique<testing::TestDataset>("minimal");
        // Replaces the whole role file, so the manager has no other setting that could grant the
        // right.
        dataset->write("communities/Acme/roles/Manager.json", std::string(R"({"includeGadgets": )") + c.gadgets + "}");
        SyncServerOptions options;
        options.datasetFolder = dataset->path();
        ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
        const std::string boss = logIn("boss", "boss-pw");
        const auto response = request(port(), "GET", "/tz/api/oauth2/loginAsUsers?community=Acme",
                                      {{"Authorization", "Bearer " + boss}});
        EXPECT_EQ(response.status, c.status);
        // The dataset is local to the round and goes away at its end, so the server using it has
        // to go first.
        server_.reset();
    }
}

// The endpoint changes a session that already exists. The refused requests come first, so the
// session can be shown to be untouched before the accepted one fills it in.
TEST_F(LoginTest, SetPropertiesRecordsAndChecks) {
    const std::string alice = logIn("alice", "alice-pw");
    const std::int64_t session = lastSession();
    EXPECT_EQ(post("/tz/api/oauth2/setProperties", alice, "community=Other&deviceId=D9").status, 403);
    EXPECT_EQ(post("/tz/api/oauth2/setProperties", alice, "community=Acme&loginAsUserId=boss").status, 403);
    // The second request named Acme, which alice may use, together with a login-as she may not.
    // The community is still empty, so all checks come before the first change.
    EXPECT_EQ(server_->session(session)->community, "");  // refused requests change nothing

    const auto response =
        post("/tz/api/oauth2/setProperties", alice, "community=Acme&deviceId=D9&applicationName=com.example.demo");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    const auto record = server_->session(session);
    EXPECT_EQ(record->community, "Acme");
    EXPECT_EQ(record->deviceId, "D9");
    EXPECT_EQ(record->properties["applicationName"].string(), "com.example.demo");

    const std::string boss = logIn("boss", "boss-pw", "community=Acme deviceId=B1 ");
    EXPECT_EQ(post("/tz/api/oauth2/setProperties", boss, "community=Acme&loginAsUserId=alice").status, 200);
    EXPECT_EQ(server_->session(lastSession())->effectiveUser, "alice");
    // Acting as another user makes the device start over: the delivery for this device, community
    // and effective user is marked to clear everything first.
    EXPECT_TRUE(server_->delivery("B1", "Acme", "alice").truncateAll);
}

// A client first asks for a manifest and then polls until it is registered. The session needs a
// community before that, and polling without a setup is a conflict, 409.
TEST_F(LoginTest, ManifestIsInProgressThenRegisteredWithTheCount) {
    const std::string none = logIn("alice", "alice-pw", "deviceId=D1 ");
    EXPECT_EQ(json(post("/tz/api/sync/3.1/setupManifest", none)), fnd::Json::parse(R"({"error":"no_community",
        "error_description":"The session has no community"})"));
    EXPECT_EQ(post("/tz/api/sync/3.1/setupManifest", none).status, 403);

    const std::string token = logIn("alice", "alice-pw", "community=Acme deviceId=D1 ");
    EXPECT_EQ(post("/tz/api/sync/3.1/manifestStatus", token).status, 409);
    EXPECT_EQ(json(post("/tz/api/sync/3.1/setupManifest", token))["state"].string(), "ManifestSetupInProgress");
    const fnd::Value registered = json(post("/tz/api/sync/3.1/manifestStatus", token));
    // The first poll already registers, as the dataset asks for no waiting.
    EXPECT_EQ(registered["state"].string(), "Registered");
    // 9 schemas, 13 items (alice's role only) and 7 preparations, one per type.
    EXPECT_EQ(registered["itemCount"].integerValue(), 29);
    // Polling again after the end repeats the state and does not start over.
    EXPECT_EQ(json(post("/tz/api/sync/3.1/manifestStatus", token))["state"].string(), "Registered");
    EXPECT_TRUE(server_->delivery("D1", "Acme", "alice").manifestSetUp);
}

// The dataset can prolong the wait and leave out the preparations. Both settings are read at the
// start, so they are written before the server is built.
TEST_F(LoginTest, ManifestPollsBeforeRegisteredComeFromTheDataset) {
    SyncServerOptions options;
    fnd::Value settings = fnd::Dictionary{};
    settings.set("manifestPollsBeforeRegistered", 3);
    settings.set("sendPrepare", false);
    options.datasetFolder = datasetWithSettings(settings);
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    const std::string token = logIn("alice", "alice-pw", "community=Acme deviceId=D1 ");
    // Begins with the state from the setup itself, so three polls make four entries. With a
    // setting of 3 the first two polls still report progress and the third registers.
    std::vector<std::string> states{json(post("/tz/api/sync/3.1/setupManifest", token))["state"].string()};
    fnd::Value last;
    for (int i = 0; i < 3; ++i) {
        last = json(post("/tz/api/sync/3.1/manifestStatus", token));
        states.push_back(last["state"].string());
    }
    EXPECT_EQ(states, (std::vector<std::string>{"ManifestSetupInProgress", "ManifestSetupInProgress",
                                                "ManifestSetupInProgress", "Registered"}));
    // That is 29 less the 7 preparations: 9 schemas and 13 items.
    EXPECT_EQ(last["itemCount"].integerValue(), 22);  // no preparations
}

// Switching changes the user a running session acts for, without a new login. It needs the
// login-as right and a user who exists, and the next manifest then has to clear the device first.
TEST_F(LoginTest, SwitchUserNeedsTheRightAndRestartsTheDelivery) {
    const std::string alice = logIn("alice", "alice-pw", "community=Acme deviceId=D1 ");
    EXPECT_EQ(post("/tz/api/sync/3.1/switchUser", alice, "userId=boss").status, 403);

    const std::string boss = logIn("boss", "boss-pw", "community=Acme deviceId=B1 ");
    // Kept by number, so the same session can be looked at after each switch.
    const std::int64_t session = lastSession();
    EXPECT_EQ(post("/tz/api/sync/3.1/switchUser", boss, "userId=mallory").status, 403);
    EXPECT_EQ(post("/tz/api/sync/3.1/switchUser", boss, "").status, 403);
    // Sent as "Alice" but stored as "alice": the match ignores letter case, and the session takes
    // the spelling of the dataset.
    EXPECT_EQ(post("/tz/api/sync/3.1/switchUser", boss, "userId=Alice").status, 200);
    EXPECT_EQ(server_->session(session)->effectiveUser, "alice");
    EXPECT_EQ(server_->session(session)->credentialedUser, "boss");

    // The setup reports a different state after a switch, so the client can tell it from a first
    // registration.
    EXPECT_EQ(json(post("/tz/api/sync/3.1/setupManifest", boss))["state"].string(), "ManifestSwitchInProgress");
    const fnd::Value registered = json(post("/tz/api/sync/3.1/manifestStatus", boss));
    EXPECT_EQ(registered["state"].string(), "Registered");
    // The 7 truncations come on top of the 29 entries alice gets on a device of her own, which
    // makes 36.
    EXPECT_EQ(registered["itemCount"].integerValue(), 36);  // 7 truncations, then alice's share
    EXPECT_TRUE(server_->delivery("B1", "Acme", "alice").truncateAll);

    // The way back goes through the same call. It works because the right is that of boss, who
    // logged in, and not that of alice, who has none.
    EXPECT_EQ(post("/tz/api/sync/3.1/switchUser", boss, "userId=boss").status, 200);  // back to himself
    EXPECT_EQ(server_->session(session)->effectiveUser, "boss");
}

}  // namespace
}  // namespace syncserver
