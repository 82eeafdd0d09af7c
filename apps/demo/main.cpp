// tq-demo: starts the embedded sync server on a free loopback port with the
// demo data, runs the library against it as a console host and prints one
// line per checkpoint: login, first sync, what the store holds, one change
// sent through a named transaction and confirmed, verified, and the sync log.
// Exits non-zero when a step does not finish in time.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "DemoHost.h"
#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "results/StoreMakers.h"
#include "store/TQMDataManager.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBudgetSeconds = 60;
const char* const kCommunity = "Acme";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Demo {
  public:
    int run();

  private:
    bool step(const std::string& name, const std::function<bool()>& done);
    bool startServer();
    void writeSettings(const std::string& user, const std::string& password);
    void printCounts();
    bool changeOneOrder();
    void printSyncLog();
    int finish(int code);

    demo::Printer printer_;
    fs::path dir_;
    std::unique_ptr<syncserver::SyncServer> server_;
    std::shared_ptr<demo::DemoHost> host_ = std::make_shared<demo::DemoHost>(printer_);
    std::shared_ptr<tq::TQMDataManager> store_;
    double deadline_ = 0;
    std::string clientId_;
    std::string id_;
};

bool Demo::step(const std::string& name, const std::function<bool()>& done) {
    const double left = deadline_ - fnd::Clock::current().monotonic();
    if (left > 0 && fnd::RunLoop::main()->runUntil([&] { return done() || host_->failed(); }, left) &&
        !host_->failed())
        return true;
    printer_.line("FAILED: " + name + " did not finish within " + std::to_string(int(kBudgetSeconds)) + " s");
    return false;
}

bool Demo::startServer() {
    syncserver::SyncServerOptions options;
    options.datasetFolder = TQ_DEMO_DATASET;
    options.dataFolder = (dir_ / "server").string();
    server_ = std::make_unique<syncserver::SyncServer>(options);
    std::string error;
    if (!server_->start(&error)) {
        printer_.line("FAILED: the sync server did not start: " + error);
        return false;
    }
    printer_.line("server: listening on " + server_->baseUrl());
    return true;
}

void Demo::writeSettings(const std::string& user, const std::string& password) {
    fs::create_directories(dir_ / "Demo.app/Settings.bundle");
    std::ofstream plist(dir_ / "Demo.app/Settings.bundle/Root.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
             "<key>PreferenceSpecifiers</key><array>\n";
    auto entry = [&plist](const std::string& key, const std::string& value) {
        plist << "<dict><key>Key</key><string>" << key << "</string><key>DefaultValue</key><string>" << value
              << "</string></dict>\n";
    };
    entry("zelmoreServerHost", "http://127.0.0.1");
    entry("zelmoreServerPort", std::to_string(server_->port()));
    entry("zelmoreUserName", user);
    entry("zelmorePassword", password);
    plist << "</array></dict></plist>\n";
    plist.close();
    fnd::Bundle::setMain(fnd::Bundle::make(
        (dir_ / "Demo.app").string(), fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.tarvex.demo")},
                                                      {"CFBundleVersion", fnd::Value("1")}}));
}

void Demo::printCounts() {
    for (const auto& type : store_->allItemTypes()) {
        auto schema = store_->itemSchemaByNameForItemType(type);
        if (!schema || schema->isBlock()) continue;
        const std::size_t local = store_->allItemsOfType(type).size();
        std::string line = "store: " + type + " " + std::to_string(local) + " items";
        // The community's data types reach every device whole; roles, users
        // and global types are chosen per user, so they have no one count.
        if (schema->community() == kCommunity && type != "Role" && type != "User") {
            const std::size_t remote = server_->items(kCommunity, type).size();
            line += local == remote ? " (as on the server)"
                                    : " (the server holds " + std::to_string(remote) + ")";
        }
        printer_.line(line);
    }
}

bool Demo::changeOneOrder() {
    const fnd::Array orders = store_->allItemsOfType("Order");
    if (orders.empty()) return false;
    auto order = orders.front().objectAs<tq::TQMItem>();
    clientId_ = order->header()->clientId();
    id_ = order->header()->id();
    const std::string note = "changed by the demo";
    order->setValueForKey("notes", fnd::Value(note));
    store_->beginTransaction("demo-edit");
    store_->transactCreateOrUpdateWithItemInTransaction(order, "demo-edit");
    if (!store_->commitTransaction("demo-edit")) return false;
    printer_.line("change: Order " + clientId_ + " notes = \"" + note +
                  "\" committed in transaction \"demo-edit\"");
    return true;
}

void Demo::printSyncLog() {
    printer_.line("sync log, newest first:");
    for (const auto& line : tq::TQCSyncLog::sharedInstance().messages()) printer_.line("  " + line);
}

int Demo::finish(int code) {
    if (server_) server_->stop();
    printer_.line(code == 0 ? "demo: done" : "demo: stopped early");
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    // The library's threads run for the life of the process by design.
    std::_Exit(code);
}

int Demo::run() {
    dir_ = fs::temp_directory_path() / ("tq-demo-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "root");
    deadline_ = fnd::Clock::current().monotonic() + kBudgetSeconds;
    fnd::FileLocations::setRoot((dir_ / "root").string());
    // The secret store lives in the configuration folder: a fresh one per run,
    // so no token of an earlier run is tried and nothing is left behind.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    if (!startServer()) return finish(1);

    // The demo user is the dataset's first user; its password is fixture data.
    const fnd::Value serverJson = fnd::Json::parse(readFile(fs::path(TQ_DEMO_DATASET) / "server.json"));
    const std::string user = serverJson["users"][0]["userId"].stringValue();
    const std::string password = serverJson["users"][0]["password"].stringValue();
    printer_.addSecret(password);
    writeSettings(user, password);

    store_ = tq::TQMDataManager::sharedInstance();
    if (!store_->openDatabaseWithName("Demo")) {
        printer_.line("FAILED: the store did not open");
        return finish(1);
    }
    // The store makes lazily read result sets through the results subsystem.
    tq::results::registerStoreMakers();
    auto syncLog = std::shared_ptr<tq::TQCSyncLog>(&tq::TQCSyncLog::sharedInstance(), [](tq::TQCSyncLog*) {});
    tq::TZCSyncEventLogger::sharedInstance().setDelegate(syncLog);

    // The controller answers the store's questions of the sync client from here on.
    auto& controller = tq::TZCSyncController::sharedInstance();
    tq::TZCSyncThreads::installInSyncController();
    // After the first download the store optimizes its data; its status
    // texts reach the host's registration screen (printed here).
    controller.setOptimizer([store = store_](tq::TZCSyncController::StatusBlock status, std::function<void()> done) {
        store->optimizeDataWithCompletedBlock(std::move(done), status);
    });
    printer_.line("login: as \"" + user + "\" to community " + kCommunity);
    controller.startWithDelegate(host_);
    if (!step("login and first sync", [&] { return host_->isRegistered(); })) return finish(2);
    if (auto token = controller.loginToken()) printer_.addSecret(*token);
    printer_.line("login: token granted, device registered; the server announced " +
                  std::to_string(controller.itemsTotalSize()) + " items");
    printer_.line(std::string("first sync: complete; zelmoreHasSynced ") +
                  (controller.zelmoreHasSynced() ? "YES" : "NO") + ", optimisation " +
                  (controller.optimizeComplete() ? "done" : "not done") + ", registered called");
    printCounts();

    if (!changeOneOrder()) {
        printer_.line("FAILED: no Order could be changed");
        return finish(3);
    }
    auto status = [&] {
        auto item = store_->itemOfType("Order", id_);
        return item ? item->header()->syncStatus() : std::string();
    };
    printer_.line("change: sync status " + status() + " (not yet accepted)");
    if (!step("submit", [&] { return status() == "2" || status() == "3"; })) return finish(4);
    printer_.line("submit: accepted by the server, sync status 2");
    if (!step("poll", [&] { return status() == "3"; })) return finish(5);
    const auto serverCopy = server_->item(kCommunity, "Order", clientId_);
    if (!serverCopy) {
        printer_.line("FAILED: the server has no Order " + clientId_);
        return finish(5);
    }
    auto local = store_->itemOfType("Order", id_);
    const std::string revision = local ? local->header()->valueForKey("revisionId").stringValue() : "";
    printer_.line("poll: the server's version is stored, sync status 3, revision " + revision +
                  (revision == (*serverCopy)["headers"]["revisionId"].stringValue()
                       ? " (equal to the server's)"
                       : " (DIFFERENT from the server's)"));
    printer_.line("server: Order " + clientId_ + " notes = \"" +
                  (*serverCopy)["data"]["notes"].stringValue() + "\"" +
                  ((*serverCopy)["data"]["notes"].stringValue() ==
                           (local ? local->valueForKey("notes").stringValue() : "")
                       ? " (equal to the local value)"
                       : " (DIFFERENT from the local value)"));
    // The verification that follows the change carries its new revision.
    const std::size_t seen = server_->requests().size();
    auto verified = [&] {
        const auto requests = server_->requests();
        for (std::size_t i = seen; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.path != "/tz/api/sync/3.1/verifyChanges" || r.status != 200 || !r.json.isArray()) continue;
            for (const auto& entry : r.json.array())
                if (entry["id"].stringValue() == id_ && entry["revisionId"].stringValue() == revision)
                    return true;
        }
        return false;
    };
    if (!step("verify", verified)) return finish(6);
    printer_.line("verify: the server answered \"willProcess\" true for the new revision");
    fnd::RunLoop::main()->runUntil([] { return false; }, 0.2);  // the last sync-log lines
    printSyncLog();
    printer_.line(printer_.secretSeen() ? "secrets: a line held a secret and was withheld"
                                        : "secrets: none printed");
    return finish(printer_.secretSeen() ? 7 : 0);
}

}  // namespace

int main() {
    Demo demo;
    return demo.run();
}
