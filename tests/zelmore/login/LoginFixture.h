#pragma once
// A device logging in against the loopback sync server: a settings bundle
// that names the server and the credentials, a store in a temporary folder,
// a manual clock for the state thread's tick, and a delegate that records
// every step it hears.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/SyncServices.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/LogDispatcher.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "foundation/Thread.h"
#include "net/Reachability.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCDisasterServerDefinition.h"
#include "zelmore/TZCHeartbeatHandler.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace logintest {

namespace fs = std::filesystem;

struct Prompt {
    std::string message;
    bool userEditable = false;
    tq::TZCZelmoreApplicationDelegate::CredentialCallback callback;
};

struct Progress {
    std::string message;
    bool syncingData = false;
    float progress = 0;
};

// Records what the state machine asks of the host application.
class RecordingDelegate : public tq::TZCZelmoreApplicationDelegate {
  public:
    void authenticateWithMessage(const std::string& message, bool userEditable, bool,
                                 CredentialCallback callback) override {
        std::lock_guard<std::mutex> lock(mutex);
        prompts.push_back({message, userEditable, std::move(callback)});
    }
    void registeringWithMessage(const std::string& message, bool syncingData, float progress) override {
        std::lock_guard<std::mutex> lock(mutex);
        this->progress.push_back({message, syncingData, progress});
    }
    void updateLoginStatusLabel(const std::string& text, bool enable) override {
        std::lock_guard<std::mutex> lock(mutex);
        statusLabels.emplace_back(text, enable);
    }
    void selectCommunity() override { ++selectCommunityCalls; }
    void registered() override { ++registeredCalls; }

    bool implementsUserHasLoggedOut() const override { return true; }
    void userHasLoggedOut() override {
        ++loggedOutCalls;
        if (onLoggedOut) onLoggedOut();
    }
    std::optional<bool> shouldKeepUsernameAndPasswordAfterReset() override { return keepCredentials; }
    bool implementsDeviceWillBeReset() const override { return true; }
    void deviceWillBeReset() override {
        ++resetCalls;
        if (onDeviceWillBeReset) onDeviceWillBeReset();
    }
    bool implementsSelectLoginAsUser() const override { return true; }
    void selectLoginAsUser() override { ++selectLoginAsUserCalls; }
    std::optional<bool> requiresOldstyleWordlookup() override { return wordLookup; }

    std::vector<Prompt> promptsSnapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return prompts;
    }
    std::vector<Progress> progressSnapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return progress;
    }
    std::size_t promptCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return prompts.size();
    }

    std::mutex mutex;
    std::vector<Prompt> prompts;
    std::vector<Progress> progress;
    std::vector<std::pair<std::string, bool>> statusLabels;
    std::atomic<int> selectCommunityCalls{0}, registeredCalls{0}, loggedOutCalls{0}, resetCalls{0},
        selectLoginAsUserCalls{0};
    bool keepCredentials = false;
    std::optional<bool> wordLookup;  // set before the controller starts
    std::function<void()> onDeviceWillBeReset;
    std::function<void()> onLoggedOut;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class LoginFixture : public ::testing::Test {
  protected:
    // What the settings bundle supplies, beside host and port.
    virtual std::map<std::string, std::string> bundleDefaults() const {
        return {{"zelmoreUserName", "alice"}, {"zelmorePassword", "alice-pw"}};
    }
    virtual std::string datasetFolder() { return std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal"; }
    // A copy of the minimal dataset whose community folders `adapt` moves
    // or copies, with the server file `serverJson`.
    std::string minimalDatasetWith(const std::function<void(const fs::path&)>& adapt, const char* serverJson) {
        const fs::path source = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        const fs::path target = dir / "dataset";
        fs::copy(source, target, fs::copy_options::recursive);
        adapt(target / "communities");
        std::ofstream(target / "server.json") << serverJson;
        return target.string();
    }
    virtual std::vector<std::string> extraAddresses() const { return {}; }

    // The minimal dataset with a second community, Beta, a copy of Acme:
    // boss manages both, alice works in Acme and desk in Beta.
    std::string acmeAndBetaDataset() {
        return minimalDatasetWith(
            [](const fs::path& communities) {
                fs::copy(communities / "Acme", communities / "Beta", fs::copy_options::recursive);
            },
            R"({
  "clientId": "TarvexQuorvelin", "globalCommunity": "system",
  "communities": [{"name": "Acme", "description": "A"}, {"name": "Beta", "description": "B"}],
  "users": [
    {"userId": "boss", "password": "boss-pw", "firstName": "Bo", "lastName": "Boss",
     "primaryEmail": "boss@example.test", "communities": {"Acme": ["Manager"], "Beta": ["Manager"]}},
    {"userId": "alice", "password": "alice-pw", "firstName": "A", "lastName": "Able",
     "primaryEmail": "alice@example.test", "communities": {"Acme": ["SalesRep"]}},
    {"userId": "desk", "password": "desk-pw", "firstName": "D", "lastName": "Desk",
     "primaryEmail": "desk@example.test", "communities": {"Beta": ["SalesRep"]}}],
  "settings": {"manifestPollsBeforeRegistered": 1}
})");
    }

    void SetUp() override {
        static std::atomic<int> counter{0};
        dir = fs::temp_directory_path() /
              ("zelmore-login-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        fnd::FileLocations::setRoot((dir / "root").string());
        fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "secrets/app.secrets").string());
        net::Reachability::resetForTesting();
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(logs, nullptr);
        tq::TZCDisasterServerDefinition::setRoutingServerBaseUrl(std::nullopt);
        tq::TZCHeartbeatHandler::reset();

        syncserver::SyncServerOptions options;
        options.datasetFolder = datasetFolder();
        options.extraAddresses = extraAddresses();
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;

        writeSettingsBundle();
        ASSERT_TRUE(tq::TQMDataManager::sharedInstance()->openDatabaseWithName("Login"));
        restartController();
        tq::TZCSyncController::setAlertPresenter(
            [this](const std::string& title, const std::string& message, const std::string& button) {
                std::lock_guard<std::mutex> lock(alertMutex);
                alerts.push_back({title, message, button});
            });
    }

    void TearDown() override {
        controller().stopThreadsForTesting();
        fnd::testing::drainMainQueue();
        tq::TZCStateHandler::setHost(nullptr);
        tq::TZCLoginRequestHost::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        tq::TZCSyncController::setAlertPresenter(nullptr);
        server.reset();
        tq::TQMDataManager::sharedInstance()->closeDatabase();
        fnd::LogDispatcher::shared().resetForTesting();
        net::Reachability::resetForTesting();
        fnd::Bundle::resetForTesting();
        fnd::FileLocations::resetForTesting();
        // The settings write what they hold when their instance goes: made
        // to go here, before the folder is removed, not at the next SetUp,
        // which would leave a folder with that file behind. Nothing writes to
        // the fresh instances unless a later test changes them.
        fnd::UserDefaults::resetForTesting((dir / "after/prefs.defaults").string());
        fnd::SecretStore::resetForTesting((dir / "after/app.secrets").string());
        fs::remove_all(dir);
    }

    static tq::TZCSyncController& controller() { return tq::TZCSyncController::sharedInstance(); }

    // A new process start of the controller over the same defaults and files.
    void restartController() {
        auto& c = controller();
        c.resetForTesting();
        c.setDataThreadHooks({[this] { return dataThreadsStarted > 0; }, [this] { ++dataThreadsStarted; }});
    }

    void writeSettingsBundle() {
        fs::create_directories(dir / "Host.app/Settings.bundle");
        std::ofstream plist(dir / "Host.app/Settings.bundle/Root.plist");
        plist << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>PreferenceSpecifiers</key><array>
<dict><key>Type</key><string>PSGroupSpecifier</string></dict>
)";
        auto entry = [&plist](const std::string& key, const std::string& value) {
            plist << "<dict><key>Key</key><string>" << key << "</string><key>DefaultValue</key><string>"
                  << value << "</string></dict>\n";
        };
        entry("zelmoreServerHost", "http://127.0.0.1");
        entry("zelmoreServerPort", std::to_string(server->port()));
        for (const auto& [key, value] : bundleDefaults()) entry(key, value);
        plist << "<dict><key>Key</key><string>noAutoLogin</string></dict>\n</array></dict></plist>\n";
        plist.close();
        fnd::Bundle::setMain(
            fnd::Bundle::make((dir / "Host.app").string(),
                              fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.login")},
                                              {"CFBundleVersion", fnd::Value("7")}}));
    }

    // The deadline only bounds a failure: under a sanitizer on a loaded
    // machine a step that takes a second alone can take a minute.
    static constexpr double kWaitSeconds = 120;
    bool waitFor(const std::function<bool()>& predicate, double seconds = kWaitSeconds) {
        return fnd::testing::runUntil(predicate, seconds);
    }

    // Waits until every block queued so far on the thread's run loop has
    // run, including a timer's tick the clock handed it: a block queued
    // behind them runs only after they have. A thread started but not yet
    // running has no run loop: it is waited for, since it arms its first
    // timer only once it runs, on the clock as it is then (a busy machine
    // can hold it back for every tick a test gives).
    bool waitForRunLoop(const fnd::ThreadPtr& thread) {
        if (!thread || !thread->isExecuting()) return true;
        std::shared_ptr<fnd::RunLoop> loop;
        if (!waitFor([&] {
                loop = thread->runLoop();
                return loop || !thread->isExecuting();
            }))
            return false;
        if (!loop) return true;
        auto reached = std::make_shared<std::atomic<bool>>(false);
        loop->perform([reached] { *reached = true; });
        return waitFor([&] { return reached->load() || !thread->isExecuting(); });
    }

    // The paths the server received, heartbeats left aside.
    std::vector<std::string> requestPaths() const {
        std::vector<std::string> paths;
        for (const auto& record : server->requests())
            if (record.path != "/tz/api/monitoring/heartbeats") paths.push_back(record.path);
        return paths;
    }
    std::size_t countRequests(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == path;
        return n;
    }
    std::optional<syncserver::RequestRecord> lastRequest(const std::string& path) const {
        std::optional<syncserver::RequestRecord> last;
        for (const auto& record : server->requests())
            if (record.path == path) last = record;
        return last;
    }

    // The last request on that path once the server has logged its answer:
    // the server logs the status after sending it, so the client can act on
    // a reply before the log has it.
    std::optional<syncserver::RequestRecord> answeredRequest(const std::string& path) {
        waitFor([&] {
            const auto record = lastRequest(path);
            return record && record->status != 0;
        });
        return lastRequest(path);
    }

    bool stateThreadIdle() { return controller().workingStateHandlerCount(controller().thread()) == 0; }

    // One second of the state thread's clock, waited out until its tick and
    // the requests it started have finished. Once the test has failed
    // fatally it does nothing: a loop of ticks would otherwise wait out the
    // full bound at every turn.
    void tick() {
        if (HasFatalFailure()) return;
        const std::size_t before = ticks.count();
        clock->advance(1);
        ASSERT_TRUE(waitFor([&] { return ticks.count() > before && stateThreadIdle(); }));
    }

    // Starts the controller and waits until the manifest set-up was answered.
    void loginUntilManifestSetUp() {
        controller().startWithDelegate(delegate);
        ASSERT_TRUE(waitFor([&] {
            return countRequests("/tz/api/sync/3.1/setupManifest") == 1 &&
                   controller().timeToGetLoginStatus().has_value() && stateThreadIdle();
        })) << ::testing::PrintToString(requestPaths());
    }

    // The manifest status answers "Registered" with the given count.
    void registerWithCount(int count) {
        syncserver::FaultRule rule;
        rule.path = "/tz/api/sync/3.1/manifestStatus";
        rule.status = 200;
        rule.body = R"({"state":"Registered","itemCount":)" + std::to_string(count) + "}";
        server->addFault(rule);
    }

    // Ticks until the manifest status has been asked for and answered.
    void tickUntilRegistered() {
        for (int i = 0; i < 8 && !controller().manifestSetupComplete(); ++i) ASSERT_NO_FATAL_FAILURE(tick());
        ASSERT_TRUE(controller().manifestSetupComplete());
    }

    fnd::testing::ScopedManualClock clock;
    fnd::testing::NotificationRecorder ticks{"SyncDidCompleteNotification"};
    fs::path dir;
    std::unique_ptr<syncserver::SyncServer> server;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Every log line, to look for secrets.
    std::shared_ptr<storetest::LogRecorder> logs = std::make_shared<storetest::LogRecorder>();
    std::atomic<int> dataThreadsStarted{0};
    struct Alert {
        std::string title, message, button;
    };
    std::mutex alertMutex;
    std::vector<Alert> alerts;
};

}  // namespace logintest
