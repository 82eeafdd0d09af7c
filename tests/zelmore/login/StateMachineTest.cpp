// Branches of the login state machine against the loopback server: the
// user's own prompt when automatic login is off, the community choice, a
// host that needs no manifest, a registered device starting again, the
// roles that grant login-as, the pace of a failing step's retries and of the
// manifest status polls.
#include <cctype>
#include <functional>

#include "LoginFixture.h"
#include "foundation/Clock.h"
#include "foundation/Json.h"
#include "zelmore/TZCTokenRESTHandler.h"

namespace {

using logintest::LoginFixture;
namespace fs = std::filesystem;

class StateMachineTest : public LoginFixture {};

TEST_F(StateMachineTest, NoAutoLoginPromptsFirstAndThenUsesTheTypedCredentials) {
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    EXPECT_FALSE(controller().willRequestAuthenticationOnStartup());  // "noAutoLogin" is not asked
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1; }));
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), 0u);
    const auto prompt = delegate->promptsSnapshot().front();
    EXPECT_EQ(prompt.message, "");
    EXPECT_TRUE(prompt.userEditable);

    // The login screen clears the flag before it answers.
    fnd::UserDefaults::standard().removeObjectForKey("noAutoLogin");
    prompt.callback("alice", "alice-pw");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    EXPECT_EQ(lastRequest("/tz/api/oauth2/token")->formField("username"),
              std::optional<std::string>("alice"));
}

TEST_F(StateMachineTest, AOneCharacterTokenIsNoToken) {
    controller().setLoginToken("x");
    EXPECT_FALSE(controller().tokenValid());
    controller().setLoginToken("xy");
    EXPECT_TRUE(controller().tokenValid());
    EXPECT_FALSE(controller().willRequestAuthenticationOnStartup());
    controller().setLoginToken(std::nullopt);
    controller().setPersistedString(std::nullopt, "zelmorePassword");
    EXPECT_TRUE(controller().willRequestAuthenticationOnStartup());
}

// A token request whose credentials went before it started (no password
// held under the name in force, no authorization code): nothing reaches the
// server, and the login asks for them.
TEST_F(StateMachineTest, ATokenRequestWithoutCredentialsIsNotSentAndTheLoginAsks) {
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1; }));
    controller().setPersistedString(std::nullopt, "zelmorePassword");
    fnd::UserDefaults::standard().removeObjectForKey("noAutoLogin");
    for (const char* grant : {"password", "authorization_code"}) {
        SCOPED_TRACE(grant);
        const std::size_t prompts = delegate->promptCount();
        tq::TZCStateHandler::executeOnThread<tq::TZCTokenRESTHandler>(controller().thread(),
                                                                      {{"grantType", fnd::Value(grant)}});
        ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > prompts && stateThreadIdle(); }));
        EXPECT_EQ(countRequests("/tz/api/oauth2/token"), 0u);
        EXPECT_FALSE(controller().tokenValid());
    }
}

TEST_F(StateMachineTest, LogOutMessageIsShownWithTheNextPrompt) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    controller().logoutWithMessage("Your session ended.");
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1; }));
    EXPECT_EQ(delegate->promptsSnapshot().back().message, "Your session ended.");
    EXPECT_EQ(controller().authenticationMessage(), "Your session ended.");
}

class TwoCommunitiesTest : public LoginFixture {
  protected:
    std::string datasetFolder() override {
        const fs::path source = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        const fs::path target = dir / "dataset";
        fs::copy(source, target, fs::copy_options::recursive);
        fs::copy(target / "communities/Acme", target / "communities/Beta", fs::copy_options::recursive);
        std::ofstream(target / "server.json") << R"({
  "communities": [{"name": "Acme", "description": "A"}, {"name": "Beta", "description": "B"}],
  "users": [{"userId": "alice", "password": "alice-pw", "firstName": "Alice", "lastName": "Able",
             "primaryEmail": "alice@example.test", "communities": {"Acme": ["SalesRep"], "Beta": ["SalesRep"]}}]
})";
        return target.string();
    }
};

TEST_F(TwoCommunitiesTest, TheDelegateChoosesAndTheLoginGoesOn) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->selectCommunityCalls == 1 && stateThreadIdle(); }));
    EXPECT_EQ(controller().availableCommunities().size(), 2u);
    EXPECT_FALSE(controller().communityName().has_value());
    EXPECT_EQ(countRequests("/tz/api/oauth2/setProperties"), 0u);

    controller().communitySelected("Beta");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    EXPECT_EQ(lastRequest("/tz/api/oauth2/setProperties")->formField("community"),
              std::optional<std::string>("Beta"));
}

class NoManifestDelegate : public logintest::RecordingDelegate {
  public:
    std::optional<bool> manifestRequired() override { return false; }
};

TEST_F(StateMachineTest, WithoutAManifestTheDownloadStartsAfterTheDeviceProperties) {
    delegate = std::make_shared<NoManifestDelegate>();
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return dataThreadsStarted.load() == 1 && stateThreadIdle(); }));
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/setupManifest"), 0u);
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/manifestStatus"), 0u);
    EXPECT_FALSE(controller().manifestRequired());
    const auto progress = delegate->progressSnapshot();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().message, "Syncing...");
    EXPECT_TRUE(progress.back().syncingData);
    EXPECT_EQ(progress.back().progress, 0.5f);
}

TEST_F(StateMachineTest, RegisteredDeviceStartingAgainOptimisesAndReportsRegisteredEachStep) {
    registerWithCount(4);
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
    controller().setZelmoreHasSynced(true);  // the first download completed

    dataThreadsStarted = 0;
    restartController();  // the next start of the process
    std::atomic<int> optimizations{0};
    controller().setOptimizer([&](tq::TZCSyncController::StatusBlock status, std::function<void()> done) {
        ++optimizations;
        status("Optimizing...", 0.5f);
        done();
    });
    const std::size_t requestsBefore = requestPaths().size();
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls == 1 && stateThreadIdle(); }));
    EXPECT_EQ(optimizations.load(), 1);
    EXPECT_TRUE(controller().optimizeComplete());
    EXPECT_EQ(requestPaths().size(), requestsBefore);  // nothing to ask the server
    bool optimizingReported = false, statusForwarded = false;
    for (const auto& p : delegate->progressSnapshot()) {
        optimizingReported |= p.message == "Success! We are now optimizing your data.";
        statusForwarded |= p.message == "Optimizing..." && p.progress == 0.5f && !p.syncingData;
    }
    EXPECT_TRUE(optimizingReported);
    EXPECT_TRUE(statusForwarded);

    controller().actOnState();
    ASSERT_TRUE(waitFor([&] { return delegate->registeredCalls == 2; }));
    EXPECT_EQ(dataThreadsStarted.load(), 1);
}

TEST_F(StateMachineTest, FailedDevicePropertiesAreSentAgainAtTheNextTick) {
    syncserver::FaultRule broken;
    broken.path = "/tz/api/oauth2/setProperties";
    broken.status = 500;
    broken.times = 2;
    server->addFault(broken);
    const std::string path = "/tz/api/oauth2/setProperties";
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return answeredRequest(path) && stateThreadIdle(); }));
    EXPECT_EQ(countRequests(path), 1u);  // nothing more until the clock moves
    for (int i = 0; i < 6 && !controller().tokenScopeIsSent(); ++i) {
        const std::size_t before = countRequests(path);
        ASSERT_NO_FATAL_FAILURE(tick());
        EXPECT_LE(countRequests(path), before + 1);
    }
    EXPECT_EQ(countRequests(path), 3u);
    EXPECT_TRUE(controller().tokenScopeIsSent());
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    EXPECT_EQ(controller().networkFailureCount(), 0);  // the later answers were good
    EXPECT_EQ(controller().activeServer(), 0);
}

// A step that fails at once, before anything is sent (an address the token
// may not go to) or as soon as it is sent (nothing listening), is taken again
// once a tick: never a loop as fast as it fails, never a step re-entering
// itself until the stack runs out.
TEST_F(StateMachineTest, DevicePropertiesThatFailAtOnceAreTriedOncePerTick) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    struct Case {
        const char* name;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"plain http to another host", "http://sync.invalid", "8080"},
        {"nothing listening on this device", "http://127.0.0.1", "9"},
    };
    const std::string registering = "Registering your device with the server...";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value(std::string(c.host)));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::string(c.port)));
        // The login held is that server's: a token goes to the server it was
        // given for only, and a start under another one ends its login.
        const auto names = controller().currentIdentity();
        ASSERT_TRUE(tq::TQMDataManager::sharedInstance()->setStoreOwner(tq::TZCSyncController::identityText(
            {std::string(c.host) + ":" + c.port, names.credentialedUser, names.user, names.community})));
        controller().setTokenScopeIsSent(false);
        restartController();
        delegate = std::make_shared<logintest::RecordingDelegate>();
        auto attempts = [&] {
            std::size_t n = 0;
            for (const auto& p : delegate->progressSnapshot()) n += p.message == registering;
            return n;
        };
        controller().startWithDelegate(delegate);
        ASSERT_TRUE(waitFor([&] { return attempts() == 1 && stateThreadIdle(); }));
        constexpr int kTicks = 5;
        for (int i = 0; i < kTicks; ++i) ASSERT_NO_FATAL_FAILURE(tick());
        // The first tick sends the heartbeat; each later one tries again.
        EXPECT_GE(attempts(), 3u);
        EXPECT_LE(attempts(), 1u + kTicks);
        EXPECT_FALSE(controller().tokenScopeIsSent());
        controller().stopThreadsForTesting();
    }
}

TEST_F(StateMachineTest, FailedManifestSetUpIsAskedForAgain) {
    syncserver::FaultRule broken;
    broken.path = "/tz/api/sync/3.1/setupManifest";
    broken.status = 500;
    server->addFault(broken);
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    // The failure path marks the set-up as not requested after it reported done.
    ASSERT_TRUE(waitFor([&] { return !controller().manifestSetupRequested(); }));
    const auto due = controller().timeToGetLoginStatus();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(due->timeIntervalSince(fnd::Clock::current().now()), 5.0);

    controller().actOnState();
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 2 && stateThreadIdle(); }));
    EXPECT_TRUE(controller().manifestSetupRequested());
}

TEST_F(StateMachineTest, FailedTokenInformationPromptsWithTheStatusLine) {
    syncserver::FaultRule broken;
    broken.path = "/tz/api/oauth2/tokenInfo";
    broken.status = 500;
    server->addFault(broken);
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() == 1 && stateThreadIdle(); }));
    const auto prompt = delegate->promptsSnapshot().front();
    EXPECT_NE(prompt.message.find("500"), std::string::npos) << prompt.message;
    EXPECT_TRUE(prompt.userEditable);
    EXPECT_FALSE(controller().loginToken().has_value());
    EXPECT_EQ(delegate->loggedOutCalls, 0);  // not a 401
    // The password is still there: the typed credentials log in again.
    EXPECT_TRUE(controller().persistedStringForKey("zelmorePassword").has_value());
    prompt.callback("alice", "alice-pw");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
}

TEST(RoleLoginAs, GadgetListsGrantLoginAs) {
    struct Case {
        const char* json;
        bool allowed;
    };
    const Case cases[] = {
        {R"({"data":{"includeGadgets":"[\"Orders\",\"LoginAsUser\"]"}})", true},
        {R"({"data":{"includeGadgets":"Orders, LoginAsUser"}})", false},
        {R"({"data":{"includeGadgets":["Orders","MyLoginAsUser"]}})", true},
        {R"({"data":{"includeGadgets":["Orders","Visits"]}})", false},
        {R"({"data":{"includeGadgets":[1,{"LoginAs":true}]}})", false},
        {R"({"data":{}})", false},
        {R"({"includeGadgets":["LoginAsUser"]})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tq::TZCSyncController::roleAllowsLoginAs(fnd::Json::parse(c.json)), c.allowed) << c.json;
}

// The manifest status is asked for every 5 seconds while the server prepares
// the data, and never without a token: a logout, a 401 or a reset ends the
// polling, and an answer the client does not know waits like any other.
struct StatusPollCase {
    const char* name;
    int faultStatus;  // 0: the server's own answer
    const char* faultBody;
    std::function<void(tq::TZCSyncController&)> action;
    bool dueCleared;
    std::size_t minPolls, maxPolls;  // over the ticks after the set-up
};

class StatusPollTest : public LoginFixture, public ::testing::WithParamInterface<StatusPollCase> {};

TEST_P(StatusPollTest, PollsStayAtTheirPace) {
    const auto& c = GetParam();
    const std::string path = "/tz/api/sync/3.1/manifestStatus";
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    fnd::UserDefaults::standard().setBool("noAutoLogin", true);  // a logout prompts, no new login
    if (c.faultStatus) {
        syncserver::FaultRule rule;
        rule.path = path;
        rule.status = c.faultStatus;
        rule.body = c.faultBody;
        rule.times = -1;  // every answer
        server->addFault(rule);
    }
    if (c.action) c.action(controller());
    const std::size_t before = countRequests(path);
    constexpr int kTicks = 12;
    for (int i = 0; i < kTicks; ++i) ASSERT_NO_FATAL_FAILURE(tick());
    const std::size_t polls = countRequests(path) - before;
    EXPECT_GE(polls, c.minPolls);
    EXPECT_LE(polls, c.maxPolls);
    if (c.dueCleared) {
        EXPECT_FALSE(controller().timeToGetLoginStatus().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusPollTest,
    ::testing::Values(
        StatusPollCase{"logout", 0, "", [](tq::TZCSyncController& c) { c.logoutWithMessage(std::nullopt); }, true,
                       0, 0},
        StatusPollCase{"reset", 0, "", [](tq::TZCSyncController& c) { c.reset(); }, true, 0, 0},
        StatusPollCase{"unauthorised", 401, R"({"error":"invalid_token"})", nullptr, true, 1, 1},
        StatusPollCase{"unknown state", 200, R"({"state":"Paused"})", nullptr, false, 2, 3},
        StatusPollCase{"not JSON", 200, "ok", nullptr, false, 2, 3}),
    [](const ::testing::TestParamInfo<StatusPollCase>& info) {
        std::string name = info.param.name;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

}  // namespace
