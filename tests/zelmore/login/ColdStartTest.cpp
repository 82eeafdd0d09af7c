// A device with credentials in its settings bundle logs in, registers and
// reaches the start of its download; wrong credentials and a refused token
// bring back the prompt with the server's message.
#include <cstdint>
#include <utility>

#include "LoginFixture.h"
#include "core/TQCLog.h"
#include "zelmore/TZCStateHandlerHost.h"

namespace {

using logintest::LoginFixture;

class ColdStartTest : public LoginFixture {};

TEST_F(ColdStartTest, WalksFromTokenToDownloadStart) {
    registerWithCount(42);
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/manifestStatus"), 0u);

    // The status is asked for once the clock has passed 5 seconds.
    for (int second = 1; second <= 4; ++second) ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(countRequests("/tz/api/sync/3.1/manifestStatus"), 0u);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(waitFor([&] { return dataThreadsStarted.load() == 1; }));

    EXPECT_EQ(requestPaths(),
              (std::vector<std::string>{"/tz/api/oauth2/token", "/tz/api/oauth2/tokenInfo",
                                        "/tz/api/oauth2/setProperties", "/tz/api/sync/3.1/setupManifest",
                                        "/tz/api/sync/3.1/manifestStatus"}));
    EXPECT_EQ(delegate->selectCommunityCalls, 0);
    EXPECT_EQ(delegate->promptCount(), 0u);

    // The device properties, as form fields and as the token's scope text.
    const auto deviceId = fnd::UserDefaults::standard().stringForKey("zelmoreCustomDeviceId");
    ASSERT_TRUE(deviceId.has_value());
    const auto properties = lastRequest("/tz/api/oauth2/setProperties");
    EXPECT_EQ(properties->formField("community"), std::optional<std::string>("Acme"));
    EXPECT_EQ(properties->formField("deviceId"), deviceId);
    EXPECT_EQ(properties->formField("applicationName"), std::optional<std::string>("com.example.login"));
    EXPECT_FALSE(properties->formField("hardwareId").value_or("").empty());
    EXPECT_FALSE(properties->formField("hardwareName").value_or("").empty());
    EXPECT_FALSE(properties->formField("loginAsUserId").has_value());
    const std::string scope = lastRequest("/tz/api/oauth2/token")->formField("scope").value_or("");
    EXPECT_EQ(scope.find("community="), std::string::npos);  // none chosen yet at the first token
    EXPECT_NE(scope.find("deviceId=" + *deviceId + " "), std::string::npos) << scope;
    EXPECT_EQ(scope.back(), ' ');
    EXPECT_EQ(lastRequest("/tz/api/oauth2/token")->header("User-Agent"), "com.example.login/7");
    const auto progress = delegate->progressSnapshot();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[0].message, "Registering your device with the server...");
    EXPECT_EQ(progress[1].message, "The server is preparing your data...");
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(progress[i].syncingData);
        EXPECT_EQ(progress[i].progress, 0.0f);
    }

    auto& c = controller();
    EXPECT_EQ(c.itemsTotalSize(), 42);
    EXPECT_TRUE(c.zelmoreRegistered());
    EXPECT_TRUE(c.manifestSetupComplete());
    EXPECT_TRUE(c.requestToStartGetItemsThread());
    EXPECT_EQ(c.communityName(), std::optional<std::string>("Acme"));
    EXPECT_FALSE(c.timeToGetLoginStatus().has_value());
    // Waiting for the first download: the next steps do nothing more.
    c.actOnState();
    ASSERT_TRUE(waitFor([&] { return stateThreadIdle(); }));
    EXPECT_EQ(dataThreadsStarted.load(), 1);
}

class WrongPasswordTest : public LoginFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "alice"}, {"zelmorePassword", "not-alice-pw"}};
    }
};

TEST_F(WrongPasswordTest, PromptsWithTheServersMessageAndAcceptsTheRightCredentials) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 2 && stateThreadIdle(); }));

    const auto prompts = delegate->promptsSnapshot();
    ASSERT_TRUE(waitFor([&] { return server->requests().front().status != 0; }));  // logged after it is sent
    const auto token = server->requests().front();
    EXPECT_EQ(token.status, 401);
    // The 401 first logs out (clearing the refused password), which asks
    // again without a message; then the prompt with the server's message
    // comes last, so it is the one shown, and nothing typed into it is
    // cleared afterwards.
    EXPECT_EQ(prompts[0].message, "");
    EXPECT_EQ(prompts[1].message, "Bad user name or password");
    EXPECT_TRUE(prompts[1].userEditable);
    EXPECT_EQ(delegate->loggedOutCalls, 1);
    EXPECT_FALSE(controller().loginToken().has_value());
    EXPECT_FALSE(controller().persistedStringForKey("zelmorePassword").has_value());
    EXPECT_EQ(controller().networkFailureCount(), 1);
    bool failedLine = false;
    for (const auto& line : logs->lines()) failedLine |= line.rfind("SYNC LOG: Token {failed ", 0) == 0;
    EXPECT_TRUE(failedLine);

    prompts[1].callback("alice", "alice-pw");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    EXPECT_TRUE(controller().tokenValid());
    EXPECT_EQ(controller().networkFailureCount(), 0);
    EXPECT_EQ(lastRequest("/tz/api/oauth2/token")->formField("password"),
              std::optional<std::string>("alice-pw"));
}

// The refusal asks twice (the logout's prompt, then the server's message).
// The user answers the second and the login goes on; the first, answered
// after that under another name, is a login of its own: the token held ends
// with the login before, and the names typed get their own token, never
// acting with the one before.
TEST_F(WrongPasswordTest, TheOtherPromptAnsweredLaterIsALoginOfItsOwn) {
    constexpr const char* kToken = "/tz/api/oauth2/token";
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 2 && stateThreadIdle(); }));
    const auto prompts = delegate->promptsSnapshot();
    prompts[1].callback("alice", "alice-pw");
    ASSERT_TRUE(
        waitFor([&] { return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle(); }));
    const auto alicesToken = controller().loginToken();
    ASSERT_TRUE(alicesToken.has_value());
    const int loggedOut = delegate->loggedOutCalls;

    prompts[0].callback("boss", "boss-pw");
    ASSERT_TRUE(waitFor([&] { return countRequests(kToken) == 3 && controller().tokenValid() && stateThreadIdle(); }))
        << ::testing::PrintToString(requestPaths());
    EXPECT_NE(controller().loginToken(), alicesToken);
    EXPECT_EQ(lastRequest(kToken)->formField("username"), std::optional<std::string>("boss"));
    EXPECT_EQ(controller().zelmoreUserName(), std::optional<std::string>("boss"));
    // Her login ended: the host hears it as a logout, so nothing it keeps
    // of her login (roles she acted with) decides boss's.
    EXPECT_EQ(delegate->loggedOutCalls, loggedOut + 1);
}

// The controller's request host, with credentials typed on another thread
// just as a 401's logout begins (before it has ended anything).
class TypingBeforeTheLogout : public tq::TZCStateHandlerHost {
  public:
    TypingBeforeTheLogout(std::shared_ptr<tq::TZCStateHandlerHost> inner, std::function<void()> type)
        : inner_(std::move(inner)), type_(std::move(type)) {}
    std::optional<std::string> urlBase() const override { return inner_->urlBase(); }
    std::vector<std::string> serverAddresses() const override { return inner_->serverAddresses(); }
    std::string connectionType() const override { return inner_->connectionType(); }
    std::optional<std::string> loginToken() const override { return inner_->loginToken(); }
    std::optional<std::string> commandGroupId() const override { return inner_->commandGroupId(); }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>& h) override {
        inner_->stateHandlerInitialized(h);
    }
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>& h) override { inner_->stateHandlerDone(h); }
    void clearServerError() override { inner_->clearServerError(); }
    void serverNetworkError(bool switchNow) override { inner_->serverNetworkError(switchNow); }
    void logoutWithMessage(const std::optional<std::string>& message) override {
        typeOnce();
        inner_->logoutWithMessage(message);
    }
    std::uint64_t logoutOfLogin(const std::optional<std::string>& message, std::uint64_t generation) override {
        typeOnce();
        return inner_->logoutOfLogin(message, generation);
    }

  private:
    void typeOnce() {
        if (auto type = std::exchange(type_, nullptr)) type();
    }
    std::shared_ptr<tq::TZCStateHandlerHost> inner_;
    std::function<void()> type_;
};

// Wrong credentials typed again are refused; alice types hers just before
// that refusal's logout begins. The logout is of the login her typing ended:
// it ends nothing and nobody is prompted; her credentials go out and stand.
TEST_F(WrongPasswordTest, CredentialsTypedAsARefusalLogsOutStand) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 2 && stateThreadIdle(); }));
    const auto prompts = delegate->promptsSnapshot();
    tq::TZCStateHandler::setHost(std::make_shared<TypingBeforeTheLogout>(
        tq::TZCStateHandler::host(), [] { controller().authenitcateUsername("alice", "alice-pw"); }));
    prompts[1].callback("alice", "still-not-alice-pw");
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/oauth2/token") == 3 && stateThreadIdle(); }));
    ASSERT_TRUE(waitFor([&] { return controller().tokenValid() && stateThreadIdle(); }))
        << ::testing::PrintToString(requestPaths());
    EXPECT_EQ(controller().persistedStringForKey("zelmorePassword"), std::optional<std::string>("alice-pw"));
    EXPECT_EQ(delegate->promptCount(), 2u);
    EXPECT_EQ(lastRequest("/tz/api/oauth2/token")->formField("password"), std::optional<std::string>("alice-pw"));
}

TEST_F(WrongPasswordTest, CredentialsTypedWhileUnreachableAreNotStored) {
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 2 && stateThreadIdle(); }));
    const std::size_t tokenRequests = countRequests("/tz/api/oauth2/token");

    net::Reachability::configure(net::Reachability::kNotReachable);
    delegate->promptsSnapshot()[0].callback("alice", "alice-pw");

    std::lock_guard<std::mutex> lock(alertMutex);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Server Not Reachable!");
    EXPECT_EQ(alerts[0].message,
              "Server is not reachable. Please check your internet connection and try again.");
    EXPECT_EQ(alerts[0].button, "OK");
    // Also a warning, for a host that reads its console.
    std::size_t warned = 0;
    for (const auto& m : logs->messages())
        warned += m.flag == tq::kTQCLogFlagWarning &&
                  m.message ==
                      "Server Not Reachable!: Server is not reachable. Please check your internet "
                      "connection and try again.";
    EXPECT_EQ(warned, 1u);
    EXPECT_EQ(delegate->statusLabels, (std::vector<std::pair<std::string, bool>>{{"", true}}));
    EXPECT_FALSE(controller().persistedStringForKey("zelmorePassword").has_value());
    EXPECT_FALSE(controller().loginToken().has_value());
    EXPECT_EQ(countRequests("/tz/api/oauth2/token"), tokenRequests);
}

// A server address where no server answers (a wrong URL): the prompt that
// comes back and the log, at warning level, say why the login failed.
class NoServerTest : public LoginFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "alice"}, {"zelmorePassword", "alice-pw"}};
    }
};

TEST_F(NoServerTest, TheLoginFailsWithTheTransportsReason) {
    server->stop();
    controller().startWithDelegate(delegate);
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() >= 1 && stateThreadIdle(); }));

    const auto prompts = delegate->promptsSnapshot();
    const std::string reason = prompts.back().message;
    EXPECT_FALSE(reason.empty());
    std::vector<std::string> warnings;
    for (const auto& m : logs->messages())
        if (m.flag == tq::kTQCLogFlagWarning) warnings.push_back(m.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"The login failed: " + reason}));
}

TEST_F(ColdStartTest, UnauthorizedHeartbeatLogsOutButKeepsTheDevicesPlace) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    controller().setZelmoreHasSynced(true);
    syncserver::FaultRule refused;
    refused.path = "/tz/api/monitoring/heartbeats";
    refused.status = 401;
    refused.body = R"({"error":"invalid_token"})";
    server->addFault(refused);
    const std::size_t promptsBefore = delegate->promptCount();

    ASSERT_NO_FATAL_FAILURE(tick());  // the first tick sends a heartbeat
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > promptsBefore; }));

    auto& c = controller();
    EXPECT_FALSE(c.loginToken().has_value());
    EXPECT_FALSE(c.persistedStringForKey("zelmorePassword").has_value());
    EXPECT_FALSE(c.tokenScopeIsSent());
    EXPECT_EQ(delegate->loggedOutCalls, 1);
    const auto prompt = delegate->promptsSnapshot().back();
    EXPECT_EQ(prompt.message, "");
    // The manifest was requested, so the user name is no longer editable.
    EXPECT_FALSE(prompt.userEditable);
    EXPECT_EQ(c.zelmoreUserName(), std::optional<std::string>("alice"));
    EXPECT_EQ(c.communityName(), std::optional<std::string>("Acme"));
    EXPECT_TRUE(c.zelmoreHasSynced());
}

}  // namespace
