// Two applications on one machine, each a process with its own root folder
// and no bundle identifier, each for its own server: a login token goes only
// to the server that gave it. The previous release kept one secrets file for
// both in the user's configuration folder; the application whose login it
// holds keeps using it after the update, the other is asked to log in.
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/Json.h"
#include "foundation/ProcessLock.h"
#include "zelmore/login/LoginFixture.h"

extern char** environ;

namespace logintest {
namespace {

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A port no one listens on now, for a server that starts again on it.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One application's process: its root, its own server (kept in a folder, on
// a fixed port, so that a later process finds the sessions it gave), and the
// secrets where the release under test keeps them, or where the previous
// release kept them ("previous").
class ApplicationProcess : public LoginFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        if (environmentText("TQ_APP_USER").empty()) return {};
        return {{"zelmoreUserName", environmentText("TQ_APP_USER")},
                {"zelmorePassword", environmentText("TQ_APP_USER") + "-pw"}};
    }
    void SetUp() override {
        root = environmentText("TQ_APP_ROOT");
        ASSERT_FALSE(root.empty());
        // Of this process alone: another may run on the root meanwhile.
        dir = fs::path(root) / ("process-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fnd::FileLocations::setRoot(root);
        fnd::UserDefaults::resetForTesting(root + "/app.defaults");
        if (environmentText("TQ_APP_MODE") == "previous")
            fnd::SecretStore::resetForTesting(environmentText("XDG_CONFIG_HOME") + "/tqkit/tqkit.secrets");
        else
            fnd::SecretStore::resetToDefaultForTesting();
        net::Reachability::resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logs, nullptr);
        tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
        tq::TZCHeartbeatHandler::reset();
        syncserver::SyncServerOptions options;
        options.datasetFolder = datasetFolder();
        options.dataFolder = root + "/server-" + environmentText("TQ_APP_PORT");
        options.keepData = true;
        options.port = static_cast<std::uint16_t>(std::stoi(environmentText("TQ_APP_PORT")));
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        writeSettingsBundle();
        // No bundle identifier, as a host written from the first example.
        fnd::Bundle::setMain(fnd::Bundle::make((dir / "Host.app").string(), fnd::Dictionary{}));
        ASSERT_TRUE(tq::TQMDataManager::sharedInstance()->openDatabaseWithName("Login"));
        restartController();
    }
    std::string root;
};

TEST_F(ApplicationProcess, DISABLED_Run) {
    controller().startWithDelegate(delegate);
    if (environmentText("TQ_APP_EXPECT") == "registered") {
        ASSERT_TRUE(waitFor([&] {
            return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle();
        })) << ::testing::PrintToString(requestPaths());
        registerWithCount(0);
        ASSERT_NO_FATAL_FAILURE(tickUntilRegistered());
        EXPECT_EQ(delegate->promptCount(), 0u);
        return;
    }
    if (environmentText("TQ_APP_EXPECT") == "hold") {
        // Logged in, the login stays this process's until the parent lets
        // it end.
        ASSERT_TRUE(waitFor([&] {
            return countRequests("/tz/api/sync/3.1/setupManifest") == 1 && stateThreadIdle();
        })) << ::testing::PrintToString(requestPaths());
        std::ofstream(root + "/held").close();
        while (!fs::exists(root + "/release")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    if (environmentText("TQ_APP_EXPECT") == "refused") {
        // Another process holds the login of the folder: this one is told
        // why, asks nobody, sends nothing, and neither a
        // logout nor another login here changes the holder's secrets.
        const std::string secretsPath = fnd::SecretStore::defaultFilePath();
        const auto tokenBefore = fnd::SecretStore(secretsPath).get("zelmoreLoginToken");
        ASSERT_TRUE(tokenBefore);
        const auto fileBytes = [](const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        const std::string storePath = fnd::FileLocations::documentsDir() + "/Login.sqlite";
        const std::string settingsBefore = fileBytes(root + "/app.defaults");
        ASSERT_TRUE(fs::exists(storePath));
        controller().startWithDelegate(delegate);
        controller().logoutWithMessage(std::nullopt);
        controller().authenitcateUsername("boss", "boss-pw");
        controller().actOnState();
        // Nor does a reset here remove the holder's store or settings: it
        // fails, and says so.
        EXPECT_FALSE(controller().reset());
        EXPECT_TRUE(fs::exists(storePath));
        EXPECT_TRUE(fileBytes(root + "/app.defaults") == settingsBefore) << "the holder's settings were written";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(delegate->promptCount(), 0u);
        {
            std::lock_guard<std::mutex> lock(delegate->mutex);
            ASSERT_FALSE(delegate->statusLabels.empty());
            EXPECT_NE(delegate->statusLabels.front().first.find("another window"), std::string::npos);
        }
        EXPECT_TRUE(server->requests().empty()) << ::testing::PrintToString(requestPaths());
        EXPECT_EQ(fnd::SecretStore(secretsPath).get("zelmoreLoginToken"), tokenBefore);
        return;
    }
    if (environmentText("TQ_APP_EXPECT") == "refusedAfterTheHolderEnds") {
        // Refused at its start, the window stays open while the holder
        // ends: its later logout and login still change nothing, and the
        // folder's login waits for a new start.
        const std::string secretsPath = fnd::SecretStore::defaultFilePath();
        const auto tokenBefore = fnd::SecretStore(secretsPath).get("zelmoreLoginToken");
        ASSERT_TRUE(tokenBefore);
        std::ofstream(root + "/refused").close();
        while (!fs::exists(root + "/ended")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        controller().logoutWithMessage(std::nullopt);
        controller().authenitcateUsername("boss", "boss-pw");
        controller().actOnState();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(delegate->promptCount(), 0u);
        EXPECT_TRUE(server->requests().empty()) << ::testing::PrintToString(requestPaths());
        EXPECT_EQ(fnd::SecretStore(secretsPath).get("zelmoreLoginToken"), tokenBefore);
        EXPECT_FALSE(fnd::ProcessLock::holds(tq::TZCSyncController::loginLockPath()));
        return;
    }
    if (environmentText("TQ_APP_EXPECT") == "kept") {
        // The login goes on with the token held: no prompt, no new token,
        // and the server knows the session it is sent with.
        ASSERT_TRUE(waitForRunLoop(controller().thread()));
        ASSERT_NO_FATAL_FAILURE(tick());
        EXPECT_EQ(delegate->promptCount(), 0u);
        EXPECT_EQ(countRequests("/tz/api/oauth2/token"), 0u);
        EXPECT_TRUE(controller().tokenValid());
        bool sentWithToken = false;
        for (const auto& record : server->requests())
            for (const auto& [name, value] : record.headers)
                if (name == "Authorization") {
                    sentWithToken = true;
                    EXPECT_NE(record.status, 401) << record.path;
                }
        EXPECT_TRUE(sentWithToken) << ::testing::PrintToString(requestPaths());
        return;
    }
    // Asked to log in, before anything reached the server with a token or
    // a password.
    ASSERT_TRUE(waitFor([&] { return delegate->promptCount() > 0; })) << ::testing::PrintToString(requestPaths());
    for (const auto& record : server->requests()) {
        for (const auto& [name, value] : record.headers) EXPECT_NE(name, "Authorization") << record.path;
        EXPECT_NE(record.path, "/tz/api/oauth2/token");
    }
    EXPECT_FALSE(controller().tokenValid());
}

class TwoApplicationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("zelmore-two-apps-" + std::to_string(::getpid()));
        fs::remove_all(base);
        fs::create_directories(base / "config");
    }
    void TearDown() override { fs::remove_all(base); }

    // Runs the application of `root` in a process of its own; true when it
    // did what `expect` says.
    bool run(const std::string& root, std::uint16_t port, const std::string& mode, const std::string& user,
             const std::string& expect) {
        return finished(start(root, port, mode, user, expect));
    }
    pid_t start(const std::string& root, std::uint16_t port, const std::string& mode, const std::string& user,
                const std::string& expect) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args{self, "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=ApplicationProcess.DISABLED_Run"};
        std::vector<std::string> env{"TQ_APP_ROOT=" + (base / root).string(),
                                     "TQ_APP_PORT=" + std::to_string(port),
                                     "TQ_APP_MODE=" + mode,
                                     "TQ_APP_USER=" + user,
                                     "TQ_APP_EXPECT=" + expect,
                                     "XDG_CONFIG_HOME=" + (base / "config").string()};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve(self.c_str(), argv.data(), envp.data());
            std::_Exit(127);
        }
        return child;
    }
    static bool finished(pid_t child) {
        if (child < 0) return false;
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    fs::path base;
};

TEST_F(TwoApplicationsTest, ATokenGoesOnlyToTheServerThatGaveIt) {
    const std::uint16_t portA = freeLoopbackPort(), portB = freeLoopbackPort();
    // A logs in as alice under the previous release, whose secrets file was
    // the configuration folder's, shared by every application without an
    // identifier.
    ASSERT_TRUE(run("a", portA, "previous", "alice", "registered"));
    ASSERT_TRUE(fs::exists(base / "config/tqkit/tqkit.secrets"));
    // B, a new store for its own server: nothing of alice's goes there, and
    // B asks who logs in.
    EXPECT_TRUE(run("b", portB, "", "", "prompt"));
    // A, updated, goes on with alice's login without asking, and the
    // shared file, judged its own, goes.
    EXPECT_TRUE(run("a", portA, "", "", "kept"));
    EXPECT_FALSE(fs::exists(base / "config/tqkit/tqkit.secrets"));
}

TEST_F(TwoApplicationsTest, ATakenOverTokenGoesOnlyWhereTheFileRecordsItWasGiven) {
    // The previous release's file without the record of whom its token was
    // given by, or with one naming another login: the application updated
    // on the same folder and server asks who logs in, sending nothing.
    const std::vector<std::function<void(fnd::SecretStore&)>> records{
        [](fnd::SecretStore& file) { file.remove(tq::TZCSyncController::kCredentialsIssuedByKey); },
        [](fnd::SecretStore& file) {
            const auto issuer = fnd::Json::parse(file.get(tq::TZCSyncController::kCredentialsIssuedByKey).value_or(""));
            ASSERT_TRUE(issuer.isArray() && issuer.array().size() == 2);
            file.set(tq::TZCSyncController::kCredentialsIssuedByKey,
                     tq::TZCSyncController::issuerText(issuer.array()[0].string(), "boss"));
        }};
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string root = "r" + std::to_string(i);
        const std::uint16_t port = freeLoopbackPort();
        ASSERT_TRUE(run(root, port, "previous", "alice", "registered"));
        {
            fnd::SecretStore file((base / "config/tqkit/tqkit.secrets").string());
            ASSERT_TRUE(file.get(tq::TZCSyncController::kCredentialsIssuedByKey));
            records[i](file);
        }
        EXPECT_TRUE(run(root, port, "", "", "prompt"));
        // Judged, the file goes unless it records another's login: that
        // waits for the application it was given to.
        EXPECT_EQ(fs::exists(base / "config/tqkit/tqkit.secrets"), i == 1);
        fs::remove(base / "config/tqkit/tqkit.secrets");
    }
}

TEST_F(TwoApplicationsTest, OneProcessAtATimeHoldsTheLoginOfAFolder) {
    const std::uint16_t port = freeLoopbackPort(), otherPort = freeLoopbackPort();
    // A second window of the application on the folder while the first is
    // logged in as alice: refused, it changes nothing of hers.
    const pid_t first = start("a", port, "", "alice", "hold");
    ASSERT_GT(first, 0);
    while (!fs::exists(base / "a/held")) {
        int status = 0;
        ASSERT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first window ended before it logged in";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(run("a", otherPort, "", "", "refused"));
    std::ofstream(base / "a/release").close();
    EXPECT_TRUE(finished(first));
    // The first window closed: the next start goes on with alice's login.
    EXPECT_TRUE(run("a", port, "", "", "kept"));
}

TEST_F(TwoApplicationsTest, AWindowRefusedAtItsStartStaysRefusedAfterTheHolderEnds) {
    const std::uint16_t port = freeLoopbackPort(), otherPort = freeLoopbackPort();
    const auto waitForFile = [&](const fs::path& file, pid_t child) {
        while (!fs::exists(file)) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    const pid_t first = start("a", port, "", "alice", "hold");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitForFile(base / "a/held", first)) << "the first window ended before it logged in";
    const pid_t second = start("a", otherPort, "", "", "refusedAfterTheHolderEnds");
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitForFile(base / "a/refused", second)) << "the second window ended before its start";
    // The first window closes; the second, refused, is still open.
    std::ofstream(base / "a/release").close();
    EXPECT_TRUE(finished(first));
    std::ofstream(base / "a/ended").close();
    EXPECT_TRUE(finished(second));
    // A new start takes the login over, alice's as the first left it.
    EXPECT_TRUE(run("a", port, "", "", "kept"));
}

}  // namespace
}  // namespace logintest
