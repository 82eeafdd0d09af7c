// The login requests against the loopback sync server: which credentials
// the token request sends, where a granted token goes, how a refusal reaches
// the prompt, and the login-as user list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>
#include "foundation/ManualClock.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/HttpClient.h"
#include "net/testing/ScriptedTransport.h"
#include "FakeHosts.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCHeartbeatHandler.h"
#include "zelmore/TZCLoginAsUsersRESTHandler.h"
#include "zelmore/TZCManifestStatusRESTHandler.h"
#include "zelmore/TZCSetPropertiesRESTHandler.h"
#include "zelmore/TZCTokenRESTHandler.h"

namespace fs = std::filesystem;

namespace {

using Host = testhost::FakeHost;

// Reads the whole file at once. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own preferences, secret store, loopback server and recording host. The
// controller and the two host registrations are process-wide, so the tests set the user, password
// and token they depend on themselves, and TearDown() takes the host out again.
class LoginRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zelmore-token-" + std::to_string(::getpid()));
        // A directory left by an earlier process with the same id could hold old tokens or
        // preferences, so it is removed first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Both stores have to point into the test directory before a test touches the controller,
        // which keeps its user name, password and token in settings that outlive a test.
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        host = std::make_shared<Host>(server->baseUrl());
        // The same host is registered twice because handlers report through two interfaces: the
        // state handler's for failures and log-outs, the login request's for tokens, errors and
        // user lists.
        tq::TZCStateHandler::setHost(host);
        tq::TZCLoginRequestHost::setShared(host);
    }
    void TearDown() override {
        // The hosts are taken out before the server stops, so no handler is given the address of a
        // server that is gone.
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        server.reset();
        fs::remove_all(dir);
    }

    // Runs one token request to its end.
    void runToken(fnd::Dictionary params = {}) {
        tq::TZCStateHandler::execute<tq::TZCTokenRESTHandler>(params);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return host->successes + host->failures > 0; }, 10));
        // Reports queued behind the one that ended the wait are delivered here, before the caller
        // checks them.
        fnd::testing::drainMainQueue();
    }

    // Logs in with the fixture's credentials.
    void logIn(const std::string& user, const std::string& password) {
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.setZelmoreUserName(user);
        // A credentialed user would be authenticated in place of `user`, so one left by an earlier
        // test is removed.
        controller.setCredentialedUserId(std::nullopt);
        controller.setPersistedString(password, "zelmorePassword");
        host->successes = host->failures = 0;
        ASSERT_NO_FATAL_FAILURE(runToken());
        ASSERT_EQ(host->successes, 1);
    }

    fs::path dir;
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<Host> host;
};

// The password goes only where a token may go: a plain-http server on another
// machine gets no token request at all, held token or not; https and this
// device are asked as before.
TEST_F(LoginRequestsTest, ThePasswordIsNotSentInClearToAnotherMachine) {
    struct Case {
        const char* base;
        std::size_t sent;
    };
    const Case cases[] = {
        {"http://sync.example.com:8080", 0},
        {"https://sync.example.com:8443", 1},
        {"http://127.0.0.1:8080", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        // The scripted transport stands in for the network, so the example host names need not
        // exist and the requests can be counted.
        auto transport = net::testing::ScriptedTransport::install();
        transport->answer("", net::testing::ScriptedAnswer::ok(R"({"access_token":"t-1"})"));
        // Takes the fixture host's place in both registrations, so the handlers read this case's
        // address and report to this object.
        auto remote = std::make_shared<Host>(c.base);
        tq::TZCStateHandler::setHost(remote);
        tq::TZCLoginRequestHost::setShared(remote);
        auto& controller = tq::TZCSyncController::sharedInstance();
        // Without a held token, a success can come only from this request.
        controller.setLoginToken(std::nullopt);
        controller.setZelmoreUserName(std::string("alice"));
        controller.setPersistedString(std::string("alice-pw"), "zelmorePassword");
        tq::TZCStateHandler::execute<tq::TZCTokenRESTHandler>(fnd::Dictionary{});
        // A request that is held back must end too, so the wait accepts a failure as well as a
        // success. When nothing was sent, the check for zero successes below then means that the
        // failure was reported.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return remote->successes + remote->failures > 0; }, 10));
        fnd::testing::drainMainQueue();
        EXPECT_EQ(transport->requestCount(), c.sent);
        if (c.sent == 0) { EXPECT_EQ(remote->successes, 0); }
        // The client is shared by the whole process; resetting it keeps this case's transport out
        // of the next case and the next test.
        net::HttpClient::shared().resetForTesting();
    }
}

// Another thread may fail over to the next host at any moment, here to a
// routing entry written with "http://". Each request reads the address once:
// it goes to the host that was checked, and neither the password nor the
// token reaches the host switched to meanwhile.
TEST_F(LoginRequestsTest, AFailOverDuringARequestSendsNothingToTheHostSwitchedTo) {
    struct Case {
        const char* name;
        std::function<void()> start;
        // Each kind of request shows its end in another member of the host. The test looks at
        // whether the report came, not at its content, since all four get the same token body as
        // their answer.
        std::function<bool(const Host&)> ended;
        const char* path;
    };
    const std::vector<Case> cases = {
        {"token request with the password",
         [] { tq::TZCStateHandler::execute<tq::TZCTokenRESTHandler>(fnd::Dictionary{}); },
         [](const Host& h) { return h.successes + h.failures > 0; }, "/tz/api/oauth2/token"},
        {"heartbeat", [] { tq::TZCStateHandler::execute<tq::TZCHeartbeatHandler>(); },
         [](const Host& h) { return !h.pings.empty(); }, "/tz/api/monitoring/heartbeats"},
        {"device properties", [] { tq::TZCStateHandler::execute<tq::TZCSetPropertiesRESTHandler>(); },
         [](const Host& h) { return !h.scopeSent.empty(); }, "/tz/api/oauth2/setProperties"},
        {"login-as user list",
         [] {
             tq::TZCStateHandler::execute<tq::TZCLoginAsUsersRESTHandler>(
                 {{"community", fnd::Value("Acme")}});
         },
         [](const Host& h) { return !h.userLists.empty(); }, "/tz/api/oauth2/loginAsUsers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = net::testing::ScriptedTransport::install();
        transport->answer("", net::testing::ScriptedAnswer::ok(R"({"access_token":"t-1"})"));
        // The first read answers the https address, and the switch below takes effect for reads
        // after it.
        auto remote = std::make_shared<Host>("https://sync.example.com:8443");
        remote->failOverAfterNextRead("http://dr1.example.com:8443");
        tq::TZCStateHandler::setHost(remote);
        tq::TZCLoginRequestHost::setShared(remote);
        auto& controller = tq::TZCSyncController::sharedInstance();
        // Token and password are both set, so whichever of them a request carries is there to be
        // sent.
        controller.setLoginToken(std::string("tok-s3cret-9"));
        controller.setZelmoreUserName(std::string("alice"));
        controller.setPersistedString(std::string("alice-pw"), "zelmorePassword");
        c.start();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return c.ended(*remote); }, 10));
        fnd::testing::drainMainQueue();
        const auto sent = transport->requests();
        // Exactly one request: none would mean that the first address was refused, two that
        // something was also sent elsewhere.
        ASSERT_EQ(sent.size(), 1u);
        // rfind() with position 0 tests for a prefix. The end of the URL stays open because the
        // user list request adds its community as a query.
        EXPECT_EQ(sent[0].url.rfind(std::string("https://sync.example.com:8443") + c.path, 0), 0u)
            << sent[0].url;
        net::HttpClient::shared().resetForTesting();
    }
}

// Logs in with a password and then looks in both stores: the token has to be in the secret store
// and must not appear in the preferences file.
TEST_F(LoginRequestsTest, GrantedTokenIsKeptInTheSecretStoreOnly) {
    struct Case {
        const char* name;
        const char* userName;
        // When set, this user's name goes with the password instead of userName. In the second
        // case the password is alice's, so a request that sent boss would be refused.
        std::optional<std::string> credentialedUser;
    };
    // A user logged in as someone else authenticates as himself.
    const std::vector<Case> cases = {
        {"own user", "alice", std::nullopt},
        {"logged in as another user", "boss", std::string("alice")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& controller = tq::TZCSyncController::sharedInstance();
        // The token of the case before is removed first, or the checks below could pass on it
        // without a new login.
        controller.setLoginToken(std::nullopt);
        controller.setZelmoreUserName(std::string(c.userName));
        controller.setCredentialedUserId(c.credentialedUser);
        controller.setPersistedString(std::string("alice-pw"), "zelmorePassword");
        host->successes = host->failures = 0;
        ASSERT_NO_FATAL_FAILURE(runToken());

        EXPECT_EQ(host->successes, 1);
        EXPECT_TRUE(host->errors.empty());
        const auto token = fnd::SecretStore::shared().get("zelmoreLoginToken");
        ASSERT_TRUE(token.has_value());
        // An empty token would be found at position 0 of any text, and the search below would then
        // fail for a misleading reason.
        ASSERT_FALSE(token->empty());
        // The preferences are written out first, so the search sees the current values and not an
        // older file.
        fnd::UserDefaults::standard().synchronize();
        EXPECT_EQ(fileText(dir / "prefs.defaults").find(*token), std::string::npos);
    }
}

// Covers two refusals by the server itself and two answers that are not JSON. All four count one
// failure, report one error and leave no token behind.
TEST_F(LoginRequestsTest, RefusalPromptsWithTheServersMessageAndStoresNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> grantType;
        std::optional<std::pair<int, std::string>> fault;  // status and body instead of the server's answer
        // A JSON refusal passes on the server's own error and message. Without JSON the status
        // code and the status line take their place, so an HTML page sent with 200 gives "200" and
        // "HTTP/1.1 200 OK".
        std::string error;
        std::string message;
        // Just a real refusal logs the user out; an answer that could not be read says nothing
        // about the credentials.
        int logouts;
    };
    const std::vector<Case> cases = {
        {"wrong password", std::nullopt, std::nullopt, "invalid_grant", "Bad user name or password", 1},
        {"authorization code", std::string("authorization_code"), std::nullopt, "invalid_grant",
         "Unknown or expired authorization code", 1},
        {"body not JSON", std::nullopt, std::make_pair(503, std::string("down")), "503",
         "HTTP/1.1 503 Service Unavailable", 0},
        {"HTML page", std::nullopt, std::make_pair(200, std::string("<html>sign in</html>")), "200", "HTTP/1.1 200 OK",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the rule of an earlier case would go on answering for the server.
        server->clearFaults();
        if (c.fault) {
            syncserver::FaultRule rule;
            rule.path = "/tz/api/oauth2/token";
            rule.status = c.fault->first;
            rule.body = c.fault->second;
            rule.contentType = "text/plain";
            server->addFault(rule);
        }
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.setLoginToken(std::nullopt);
        controller.setZelmoreUserName(std::string("alice"));
        // Both stored credentials are unusable: the server knows neither this password nor the
        // code below. Which of the two messages comes back shows which one was sent.
        controller.setPersistedString(std::string("wrong"), "zelmorePassword");
        controller.setPersistedString(std::string("code-1"), "zelmoreAuthorizationCode");
        // runToken() needs the two counters at zero; log-outs and errors are cleared because they
        // are compared exactly.
        host->successes = host->failures = host->logouts = 0;
        host->errors.clear();
        fnd::Dictionary params;
        // Left out when the case has none, and the request then falls back to the password.
        if (c.grantType) params["grantType"] = fnd::Value(*c.grantType);
        ASSERT_NO_FATAL_FAILURE(runToken(params));

        EXPECT_EQ(host->successes, 0);
        // A 200 status is no success by itself: the HTML page has to count as a failure too.
        EXPECT_EQ(host->failures, 1);
        EXPECT_EQ(host->logouts, c.logouts);
        ASSERT_EQ(host->errors.size(), 1u);
        EXPECT_EQ(host->errors[0].first, c.error);
        EXPECT_EQ(host->errors[0].second, c.message);
        EXPECT_FALSE(fnd::SecretStore::shared().get("zelmoreLoginToken").has_value());
    }
}

// Logs in, asks for the users of a community and compares the query as the server received it,
// before decoding.
TEST_F(LoginRequestsTest, LoginAsUsersSendsTheCommunityAsOneQueryValue) {
    struct Case {
        const char* name;
        const char* user;
        const char* community;
        // Unescaped, "A&B=1" would reach the server as two fields, community=A and B=1. Escaped as
        // A%26B%3D1 it stays one value.
        const char* rawQuery;
        // Whether a list comes back. Otherwise the host gets a single call with no list, and one
        // failure is counted.
        bool listed;
    };
    const std::vector<Case> cases = {
        {"manager", "boss", "Acme", "community=Acme", true},
        {"blank in the name", "boss", "Acme Corp", "community=Acme%20Corp", false},
        {"ampersand in the name", "boss", "A&B=1", "community=A%26B%3D1", false},
        {"role without login-as", "alice", "Acme", "community=Acme", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's passwords are the user name followed by "-pw", so boss logs in with
        // boss-pw.
        ASSERT_NO_FATAL_FAILURE(logIn(c.user, std::string(c.user) + "-pw"));
        // The login has just sent a request of its own; clearing here leaves the user list request
        // as the only one recorded.
        server->clearRequests();
        host->userLists.clear();
        host->failures = 0;
        tq::TZCStateHandler::execute<tq::TZCLoginAsUsersRESTHandler>({{"community", fnd::Value(c.community)}});
        // A refusal also calls loginAsUserListReceived(), with no list, so this wait ends for both
        // outcomes.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return !host->userLists.empty(); }, 10));
        fnd::testing::drainMainQueue();

        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/tz/api/oauth2/loginAsUsers");
        EXPECT_EQ(requests[0].query, c.rawQuery);
        ASSERT_EQ(host->userLists.size(), 1u);
        // An absent list means refused, which is not the same as a list without users.
        EXPECT_EQ(host->userLists[0].has_value(), c.listed);
        EXPECT_EQ(host->failures, c.listed ? 0 : 1);
        if (c.listed) { EXPECT_EQ(host->userLists[0]->size(), 1u); }  // alice; the caller is not listed
    }
}

// Sends the host's scope as a form and follows both outcomes. Success marks the scope as sent and
// takes the next state step at once; a refusal marks it as not sent, counts a failure and leaves
// the step to the next tick.
TEST_F(LoginRequestsTest, DevicePropertiesGoAsFormFieldsAndEitherOutcomeMovesTheLoginOn) {
    struct Case {
        const char* name;
        const char* user;
        // The handler takes no parameters here; it asks the host for this dictionary through
        // authScope().
        fnd::Dictionary scope;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"manager logging in as a member", "boss",
         {{"community", fnd::Value("Acme")}, {"deviceId", fnd::Value("dev-1")}, {"loginAsUserId", fnd::Value("alice")}},
         true},
        {"login-as not allowed", "alice",
         {{"community", fnd::Value("Acme")}, {"deviceId", fnd::Value("dev-1")}, {"loginAsUserId", fnd::Value("boss")}},
         false},
        {"foreign community", "alice", {{"community", fnd::Value("Other Co")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(logIn(c.user, std::string(c.user) + "-pw"));
        server->clearRequests();
        // Set before execute(), because the request takes its fields from the host.
        host->scope = c.scope;
        host->scopeSent.clear();
        host->stateSteps = 0;
        host->deferredSteps = 0;
        host->failures = 0;
        tq::TZCStateHandler::execute<tq::TZCSetPropertiesRESTHandler>();
        // setTokenScopeIsSent() is called with true or false, so a refusal ends the wait as well.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return !host->scopeSent.empty(); }, 10));
        fnd::testing::drainMainQueue();

        const auto requests = server->requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/tz/api/oauth2/setProperties");
        // Together with the loop below this makes the form exactly the scope: the same number of
        // fields, and each expected one with its value.
        EXPECT_EQ(requests[0].form.size(), c.scope.size());
        for (const auto& [key, value] : c.scope) EXPECT_EQ(requests[0].formField(key), value.string()) << key;
        // Compares the whole list, so a second report for the same request would fail here.
        EXPECT_EQ(host->scopeSent, std::vector<bool>{c.sent});
        // A refusal is sent again on the next tick, not from its failure path.
        EXPECT_EQ(host->stateSteps, c.sent ? 1 : 0);
        EXPECT_EQ(host->deferredSteps, c.sent ? 0 : 1);
        EXPECT_EQ(host->failures, c.sent ? 0 : 1);
    }
}

// Walks one device from a login to a registered manifest. The steps share one server and build on
// each other, so their order matters: the status has nothing to report until a set-up request has
// got through. Fault rules put in the states the server does not reach by itself.
TEST_F(LoginRequestsTest, ManifestSetUpAndStatusWalkToRegistered) {
    auto clock = std::make_shared<fnd::ManualClock>();
    fnd::Clock::setCurrent(clock);
    auto recorder = std::make_shared<testhost::LogRecorder>();
    tq::TZCSyncEventLogger::sharedInstance().setDelegate(recorder);
    // The set-up needs a login and accepted device properties, so both are done first, and the
    // test stops here if either fails.
    ASSERT_NO_FATAL_FAILURE(logIn("alice", "alice-pw"));
    host->scope = {{"community", fnd::Value("Acme")}, {"deviceId", fnd::Value("dev-1")}};
    tq::TZCStateHandler::execute<tq::TZCSetPropertiesRESTHandler>();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !host->scopeSent.empty(); }, 10));
    ASSERT_TRUE(host->scopeSent[0]);

    struct Step {
        const char* name;
        bool setup;  // else status
        std::optional<std::pair<int, std::string>> fault;  // status and body instead of the server's answer
        // The count that manifestReadyWithCount() should get, or none if it should not be called.
        // A "Registered" answer that carries no count is reported as 1.
        std::optional<std::int32_t> ready;
        // Whether another status request is due. That holds for failures and for both "in
        // progress" states, but not for "Registered" or for a state the handler does not know.
        bool statusLater;
        // A failed set-up takes the request back with false, while a failed status leaves the flag
        // alone. An empty list means no call at all.
        std::vector<bool> setupRequested;
        std::string line;  // the sync log line after "<name> {"; "%n" is the call number
    };
    // In order: the server's own answers need the set-up before the status.
    const std::vector<Step> steps = {
        {"status before set-up", false, std::nullopt, std::nullopt, true, {}, "failed"},
        {"set-up failure", true, std::make_pair(500, std::string("{}")), std::nullopt, true, {false}, "failed"},
        {"set-up in progress", true, std::nullopt, std::nullopt, true, {}, "success %n} state:ManifestSetupInProgress"},
        {"switch in progress", false, std::make_pair(200, std::string(R"({"state":"ManifestSwitchInProgress"})")),
         std::nullopt, true, {}, "success %n} state:ManifestSwitchInProgress"},
        {"unknown state", false, std::make_pair(200, std::string(R"({"state":"Paused"})")), std::nullopt, false, {},
         "success %n} state:Paused"},
        {"registered without a count", false, std::make_pair(200, std::string(R"({"state":"Registered"})")), 1, false,
         {}, "success %n} state:Registered"},
        {"registered", false, std::nullopt, 1, false, {}, "success %n} state:Registered"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        server->clearFaults();
        // Leaves this step's request as the only one the server has recorded.
        server->clearRequests();
        const std::string path = step.setup ? "/tz/api/sync/3.1/setupManifest" : "/tz/api/sync/3.1/manifestStatus";
        if (step.fault) {
            syncserver::FaultRule rule;
            rule.path = path;
            rule.status = step.fault->first;
            rule.body = step.fault->second;
            server->addFault(rule);
        }
        host->statusTimes.clear();
        host->readyCounts.clear();
        host->setupRequested.clear();
        host->failures = 0;
        // Gives each step its own time, so a status date worked out from an earlier step's clock
        // would not match.
        clock->advance(60);
        // The status handler is held by the same pointer type, which works because it derives from
        // the set-up handler.
        std::shared_ptr<tq::TZCSetupManifestRESTHandler> handler;
        if (step.setup) {
            handler = tq::TZCStateHandler::execute<tq::TZCSetupManifestRESTHandler>();
        } else {
            handler = tq::TZCStateHandler::execute<tq::TZCManifestStatusRESTHandler>();
        }
        // A line with %n gets the call number in its place, as in "<name> {success 7}
        // state:Registered". The bare "failed" has no place for it, so the number and the closing
        // brace are added: "<name> {failed 7}".
        std::string expected = handler->name() + " {" + step.line;
        if (expected.find("%n") != std::string::npos) {
            expected.replace(expected.find("%n"), 2, std::to_string(handler->callNumber()));
        } else {
            expected += " " + std::to_string(handler->callNumber()) + "}";
        }
        // Waits for the log line and not for a host report, since an unknown state makes no host
        // report at all. The call number in the line keeps an earlier step's line from ending the
        // wait.
        ASSERT_TRUE(fnd::testing::runUntil(
            [&] {
                // The recorder gets its lines on the main queue, so the queue has to run inside
                // the wait or the line would not arrive.
                fnd::testing::drainMainQueue();
                const auto lines = recorder->lines();
                return !lines.empty() && lines.back() == expected;
            },
            10));

        const auto requests = server->requests();
        // One request per step: a later status is only scheduled through the host, not sent by the
        // handler itself.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, path);
        EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
        // The server's own answer has a count that depends on its data, so it only has to be above
        // zero. With a fault body the count is fixed and compared exactly.
        if (step.ready && !step.fault) {
            ASSERT_EQ(host->readyCounts.size(), 1u);
            EXPECT_GT(host->readyCounts[0], 0);
        } else {
            EXPECT_EQ(host->readyCounts, step.ready ? std::vector<std::int32_t>{*step.ready} : std::vector<std::int32_t>{});
        }
        // The next status is due five seconds after the stopped clock: with the clock at T, the
        // host gets T + 5.
        EXPECT_EQ(host->statusTimes, step.statusLater ? std::vector<fnd::Date>{fnd::Date(clock->now().timeIntervalSince1970() + 5)}
                                                      : std::vector<fnd::Date>{});
        EXPECT_EQ(host->setupRequested, step.setupRequested);
        // The two failed steps count one failure each; an unknown state ends without one.
        EXPECT_EQ(host->failures, step.line == "failed" ? 1 : 0);
    }
    // TearDown() does not know about the delegate and the clock, so the test removes them itself.
    tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
    fnd::Clock::setCurrent(nullptr);
}

}  // namespace
