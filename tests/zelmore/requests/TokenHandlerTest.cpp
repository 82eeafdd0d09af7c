// The token request against the loopback sync server: which credentials it
// sends, where a granted token goes, and how a refusal reaches the prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCTokenRESTHandler.h"

namespace fs = std::filesystem;

namespace {

// Plays both host roles for the token request: it supplies the addresses and device details, and
// records what comes back. One instance is installed under both interfaces, so a single set of
// counters shows how a request ended, and the tests wait on and compare those counters.
class Host : public tq::TZCStateHandlerHost, public tq::TZCLoginRequestHost {
  public:
    explicit Host(std::string base) : base_(std::move(base)) {}
    std::optional<std::string> url() const override { return base_ + "/tz/1/device/command"; }
    std::optional<std::string> urlBase() const override { return base_; }
    std::string connectionType() const override { return "Wifi"; }
    std::optional<std::string> loginToken() const override { return std::nullopt; }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override {}
    // Counts whatever the flag says. runToken takes a rise here as the end of a refused request.
    void serverNetworkError(bool) override { failures++; }
    void logoutWithMessage(const std::optional<std::string>&) override { logouts++; }
    void setPingInMS(std::int32_t) override {}
    // Counts first, then hands the token on to the base class. Without that call this override
    // would swallow the token and the base class's own handling of it would not run.
    void authenticationSuccessToken(const std::optional<std::string>& token) override {
        successes++;
        TZCLoginRequestHost::authenticationSuccessToken(token);
    }
    // Keeps each pair rather than a count, so a test can check both the code and the text and also
    // that the prompt was raised exactly once.
    void authenticationError(const std::string& error, const std::string& message) override {
        errors.emplace_back(error, message);
    }
    std::string stringFromAuthScope() const override { return "deviceId=dev-1 "; }

    int successes = 0;
    int failures = 0;
    int logouts = 0;
    std::vector<std::pair<std::string, std::string>> errors;

  private:
    std::string base_;
};

// Reads the whole file as text. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TokenHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder. The
        // removal that follows clears what an earlier process with the same id may have left.
        dir = fs::temp_directory_path() / ("zelmore-token-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        // The host copies the base address when it is built, so it is made only after the server
        // has started. If the start fails, the assertion leaves SetUp before this point and gtest
        // still runs TearDown.
        host = std::make_shared<Host>(server->baseUrl());
        tq::TZCStateHandler::setHost(host);
        tq::TZCLoginRequestHost::setShared(host);
    }
    void TearDown() override {
        // The hosts are withdrawn while the server is still there, and the folder goes last, after
        // the server has been destroyed.
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        server.reset();
        fs::remove_all(dir);
    }

    // Runs one token request to its end.
    void runToken(fnd::Dictionary params = {}) {
        tq::TZCStateHandler::execute<tq::TZCTokenRESTHandler>(params);
        // Either outcome ends the wait, so the caller must zero both counters first: a count left
        // from an earlier run would satisfy the condition at once. On a timeout the assertion
        // leaves only this helper, and the calling test goes on to its own checks.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return host->successes + host->failures > 0; }, 10));
        // Lets work queued behind the first callback run too, so that the counts and errors are
        // complete when the test reads them.
        fnd::testing::drainMainQueue();
    }

    fs::path dir;
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<Host> host;
};

TEST_F(TokenHandlerTest, GrantedTokenIsKeptInTheSecretStoreOnly) {
    struct Case {
        const char* name;
        const char* userName;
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
        // The controller is a shared instance that outlives a pass, so every value a case depends
        // on is set again, including the absent credentialed user of the first case.
        controller.setLoginToken(std::nullopt);
        controller.setZelmoreUserName(std::string(c.userName));
        controller.setCredentialedUserId(c.credentialedUser);
        // Both cases use the same password, and it goes with alice. In the second case the request
        // therefore has to pair it with the credentialed user, not with the current user name.
        controller.setPersistedString(std::string("alice-pw"), "zelmorePassword");
        host->successes = host->failures = 0;
        runToken();

        EXPECT_EQ(host->successes, 1);
        EXPECT_TRUE(host->errors.empty());
        const auto token = fnd::SecretStore::shared().get("zelmoreLoginToken");
        ASSERT_TRUE(token.has_value());
        // An empty string is found at position 0 of any text, so an empty token would make the
        // search below fail for the wrong reason.
        ASSERT_FALSE(token->empty());
        // Written out before the file is read, so the search covers values that were still held in
        // memory.
        fnd::UserDefaults::standard().synchronize();
        EXPECT_EQ(fileText(dir / "prefs.defaults").find(*token), std::string::npos);
    }
}

TEST_F(TokenHandlerTest, RefusalPromptsWithTheServersMessageAndStoresNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> grantType;
        std::optional<std::pair<int, std::string>> fault;  // status and body instead of the server's answer
        std::string error;
        std::string message;
        int logouts;
    };
    // The first two rows take the server's own answer, whose error and message reach the prompt,
    // with one logout. The last row replaces it with a 503 and the plain text "down": with no JSON
    // to read, the status code becomes the error, the status line becomes the message, and nobody
    // is logged out.
    const std::vector<Case> cases = {
        {"wrong password", std::nullopt, std::nullopt, "invalid_grant", "Bad user name or password", 1},
        {"authorization code", std::string("authorization_code"), std::nullopt, "invalid_grant",
         "Unknown or expired authorization code", 1},
        {"body not JSON", std::nullopt, std::make_pair(503, std::string("down")), "503",
         "HTTP/1.1 503 Service Unavailable", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rule left from an earlier pass could otherwise answer in place of the server.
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
        controller.setPersistedString(std::string("wrong"), "zelmorePassword");
        // The wrong password and the code are both set in every case, so only the grant type
        // decides which of them is refused, and the expected message tells which one it was.
        controller.setPersistedString(std::string("code-1"), "zelmoreAuthorizationCode");
        host->successes = host->failures = host->logouts = 0;
        host->errors.clear();
        fnd::Dictionary params;
        // Without a grant type the key is left out altogether, which leaves the choice to the
        // handler's default.
        if (c.grantType) params["grantType"] = fnd::Value(*c.grantType);
        runToken(params);

        EXPECT_EQ(host->successes, 0);
        EXPECT_EQ(host->failures, 1);
        EXPECT_EQ(host->logouts, c.logouts);
        // Fatal, because the next two lines read the first element.
        ASSERT_EQ(host->errors.size(), 1u);
        EXPECT_EQ(host->errors[0].first, c.error);
        EXPECT_EQ(host->errors[0].second, c.message);
        EXPECT_FALSE(fnd::SecretStore::shared().get("zelmoreLoginToken").has_value());
    }
}

}  // namespace
