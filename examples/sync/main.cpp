// sync-example: logs in to a sync server and runs the first sync into a store.
//
//   TQ_SYNC_PASSWORD=<password> sync-example <server URL> <user> [folder]
//
// e.g. against the loopback test server of the tqkit tree:
//   tq-syncserver --dataset tests/fixtures/syncserver/minimal   (prints its URL)
//   TQ_SYNC_PASSWORD=alice-pw sync-example http://127.0.0.1:<port> alice
//
// The password comes from the environment, never the command line, where
// every local user could read it. The store, settings and secrets live in the
// folder (default: a new folder under the system's temporary folder).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "core/TQCLogging.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "foundation/Value.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace {

// The application's side of the login: the sync controller asks it for
// credentials, reports progress and says when the device is registered.
// Its methods may be called on any thread.
class ExampleHost : public tq::TZCZelmoreApplicationDelegate {
  public:
    ExampleHost(std::string user, std::string password) : user_(std::move(user)), password_(std::move(password)) {}

    void authenticateWithMessage(const std::string& message, bool, bool, CredentialCallback callback) override {
        // The first request is for the credentials; one after them means the
        // server refused them (or could not be reached).
        if (credentialsGiven_.exchange(true)) {
            std::printf("login refused%s%s\n", message.empty() ? "" : ": ", message.c_str());
            failed_ = true;
            return;
        }
        callback(user_, password_);
    }
    void registeringWithMessage(const std::string&, bool syncingData, float) override {
        if (!syncingData) return;
        auto& controller = tq::TZCSyncController::sharedInstance();
        const int received = controller.itemsSyncedSize();
        if (received == lastReceived_.exchange(received)) return;
        std::printf("first sync: %d of %d items received\n", received, controller.itemsTotalSize());
    }
    void updateLoginStatusLabel(const std::string&, bool) override {}
    void selectCommunity() override {
        std::printf("the user belongs to several communities; this example handles one\n");
        failed_ = true;
    }
    void registered() override { registered_ = true; }

    std::atomic<bool> registered_{false};
    std::atomic<bool> failed_{false};

  private:
    std::string user_, password_;
    std::atomic<bool> credentialsGiven_{false};
    std::atomic<int> lastReceived_{-1};
};

// The program ends as any other: the sync client's threads run on until the
// process ends, and nothing they use is destroyed under them.
[[noreturn]] void finish(int code) {
    std::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const char* password = std::getenv("TQ_SYNC_PASSWORD");
    if (argc < 3 || !password) {
        std::fprintf(stderr, "usage: TQ_SYNC_PASSWORD=<password> sync-example <server URL> <user> [folder]\n");
        return 2;
    }
    const std::string url = argv[1];
    const auto colon = url.rfind(':');
    if (colon == std::string::npos || url.find("://") == std::string::npos || colon < url.find("://") + 3) {
        std::fprintf(stderr, "sync-example: give the server as http://<host>:<port>\n");
        return 2;
    }
    std::error_code ec;
    const fs::path folder = argc > 3 ? fs::path(argv[3])
                                     : fs::temp_directory_path(ec) / ("tqkit-sync-example-" + std::to_string(::getpid()));
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "sync-example: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }

    // Where the library keeps its files, settings and secrets, and who it is.
    fnd::FileLocations::setRoot(folder.string());
    // Without it nothing is logged: warnings and errors (a refused open, a
    // failed login) go to the console, every line to the log file.
    tq::TQCLogging::sharedInstance().setupLogging("sync-example", nullptr);
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    fnd::Bundle::setMain(fnd::Bundle::make(folder.string(),
                                           fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.example.sync")},
                                                           {"CFBundleVersion", fnd::Value("1")}}));
    // The server, as the settings keys in docs/REFERENCE.md describe it.
    fnd::UserDefaults::standard().registerDefaults(
        fnd::Dictionary{{"zelmoreServerHost", fnd::Value(url.substr(0, colon))},
                        {"zelmoreServerPort", fnd::Value(url.substr(colon + 1))}});

    auto store = tq::TQMDataManager::sharedInstance();
    if (!store->openDatabaseWithName("Example")) {
        std::fprintf(stderr, "sync-example: the store in %s did not open\n", folder.c_str());
        return 1;
    }
    auto host = std::make_shared<ExampleHost>(argv[2], password);
    auto& controller = tq::TZCSyncController::sharedInstance();
    tq::TZCSyncThreads::installInSyncController();
    std::printf("logging in to %s as %s\n", url.c_str(), argv[2]);
    controller.startWithDelegate(host);

    // The host runs the main run loop; the library's callbacks reach it there.
    const bool done = fnd::RunLoop::main()->runUntil([&] { return host->registered_ || host->failed_; }, 60);
    if (!done || host->failed_) {
        std::printf("the first sync did not finish\n");
        finish(1);
    }
    std::printf("first sync: %d of %d items received\n", controller.itemsSyncedSize(), controller.itemsTotalSize());
    std::printf("registered; the store holds:\n");
    for (const auto& type : store->allItemTypes())
        std::printf("  %s: %zu items\n", type.c_str(), store->allItemsOfType(type).size());
    finish(0);
}
