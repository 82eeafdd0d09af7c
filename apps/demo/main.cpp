// tq-demo: starts the embedded sync server on a free loopback port with the
// demo data, launches the library against it as a host application of the
// shell and prints one line per checkpoint: the start-up facts, login, first
// sync, the gadgets and their "list" action, what the store holds, one change
// sent through a named transaction and confirmed, verified, and the sync log.
//
//   tq-demo [--out <folder>] [--verbose] [--simulate server-down|slow-sync|picture-fails]
//
// --out       the folder the demo keeps: the store's database (Demo.sqlite),
//             the pictures of its screens (login.png, initial-sync.png,
//             orders.png, customers.png, item-picker.png, signature.png,
//             device-manifest.png, order-form.png, customer-discussion.png,
//             grid.png, report.png, order-form-edit.png,
//             navigation-shell.png, navigation-shell-menu.png, filter.png,
//             printer-manager.png, month-calendar.png; each named in the
//             line that draws it), receipt.zpl and the library's full log
//             ("tqkit <yyyy-MM-dd>.log"); by default <build folder>/demo-output,
//             fixed when the demo is built. The folder and its files are the
//             user's alone (0700 and 0600). A run writes a fresh set into a
//             new folder beside it, which replaces it when the run succeeds;
//             a failed run keeps its set in "<folder>.failed" beside it (named
//             in its FAILED: line) and leaves the last good output as it was.
//             A second demo on the same folder while one runs stops at once.
//             As a run replaces the folder whole, the demo takes only a new
//             or empty folder or one a demo made (it holds the
//             ".tq-demo-output" stamp, or the lock file alone); any other,
//             and a "<folder>.failed" that is not a demo's, is refused
//             before the run, untouched. "out/" and "." name the folder
//             itself.
// --verbose   the library's log on standard error too (by default only its
//             warnings and errors, or the level TQKIT_LOG_LEVEL names)
// --simulate  a failure on purpose, for scripts/demo-checks:
//             server-down  the server stops listening before the login
//             slow-sync    the server sends the first sync slowly
//             picture-fails  the item picker's picture cannot be written
//
// A failure prints a "FAILED:" line naming its cause and exits non-zero (a
// picture that cannot be drawn fails the run too, once its other steps have
// run);
// Ctrl-C (or SIGTERM) stops the sync and the server and removes the
// temporary files and the output folder's lock file.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "CustomersScreen.h"
#include "DemoAppDelegate.h"
#include "DemoFolders.h"
#include "DemoGadgets.h"
#include "DemoHost.h"
#include "DeviceScreens.h"
#include "DiscussionScreen.h"
#include "FilterScreen.h"
#include "FormScreen.h"
#include "GridScreen.h"
#include "LogCapture.h"
#include "ManifestScreen.h"
#include "NavigationScreen.h"
#include "OrderPivot.h"
#include "PagedCustomers.h"
#include "PickerScreen.h"
#include "Printer.h"
#include "ReportScreen.h"
#include "ServerProbe.h"
#include "SignatureScreen.h"
#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLogging.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "device/FakePrinterLink.h"
#include "device/PrinterConnection.h"
#include "deviceservices/TQKPrinterFactory.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DeviceInfo.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/LogDispatcherFileLogger.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCGadgetController.h"
#include "store/TQMDataManager.h"
#include "support/CommandLine.h"
#include "syncserver/SyncServer.h"
#include "tqkit/TQKit.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "zelmore/SequenceEntry.h"
#include "zelmore/SequenceManager.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TQCUpgradeSupport.h"
#include "zelmore/TQMLoggingAPI.h"
#include "zelmore/TZCSyncController.h"

namespace fs = std::filesystem;

namespace {

// Each step (login and first sync, submit, poll, verify) has this long.
constexpr double kStepSeconds = 60;
const char* const kCommunity = "Acme";
const char* const kDatabaseName = demo::DemoAppDelegate::kDatabaseName;
// The lines the application shell logs first at launch.
const char* const kStartUpFacts[] = {"Application: ", "Build Version: ", "Device Name: ",
                                     "Device UUID: ", "Device Model: ", "OS Version: "};

enum class Simulate { None, ServerDown, SlowSync, PictureFails };

struct DemoOptions {
    fs::path output = TQ_DEMO_OUTPUT_DIR;
    Simulate simulate = Simulate::None;
    bool verbose = false;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An item's sync status in words: where its last change stands.
std::string describeSyncStatus(const std::string& status) {
    if (status == "0" || status == "1") return "changed here, not yet accepted by the server";
    if (status == "2") return "accepted by the server, its version not yet received";
    if (status == "3") return "in step with the server";
    return status.empty() ? "unknown" : "unknown (" + status + ")";
}

// An order as its form shows it: by its order number, the form's first field
// (the client id is the sync's key, which no screen shows).
std::string orderName(const std::shared_ptr<tq::TQMItem>& order) {
    if (!order) return "Order ?";
    const std::string number = order->valueForKey("orderNo").stringValue();
    return "Order " + (number.empty() ? order->header()->clientId() : number);
}

class Demo {
  public:
    explicit Demo(DemoOptions options) : options_(std::move(options)) {}
    int run();
    // Ctrl-C or a stop request: called on the signal thread; ends the process.
    [[noreturn]] void interrupt();

  private:
    bool step(const std::string& name, const std::function<bool()>& done);
    void reportLoginFailure(const std::string& name);
    std::string serverUnreachable() const;
    bool startServer();
    void installSettings(const std::string& user);
    bool launch(const std::string& user);
    bool showGadgets();
    // The rows of an item type in the store (0 for a block type); `view`:
    // whether the type is a view the device builds from other types.
    std::size_t storedCount(const std::string& type, bool* view = nullptr) const;
    // The items the store holds, and the rows of its views.
    std::pair<std::size_t, std::size_t> storedTotals() const;
    void printCounts();
    bool changeOneOrder();
    void printSyncLog();
    bool storeDemoReceiptInfo(const std::string& cartId);
    bool printDemoReceipt();
    void fail(const std::string& text);
    [[noreturn]] void finish(int code);

    DemoOptions options_;
    const double started_ = fnd::Clock::current().monotonic();
    demo::Printer printer_;
    demo::DemoFolders folders_;
    std::mutex endMutex_;  // held by whoever ends the process
    std::mutex serverMutex_;
    std::unique_ptr<syncserver::SyncServer> server_;
    std::string serverUrl_;
    std::shared_ptr<demo::DemoHost> host_;
    std::shared_ptr<demo::DemoAppDelegate> app_;
    std::shared_ptr<demo::LogCapture> logs_;
    std::shared_ptr<tq::TQMDataManager> store_;
    std::string clientId_;
    std::string orderName_;  // as the form shows it
    std::string id_;
    int failedSteps_ = 0;  // that failed the run but let it go on
};

void Demo::fail(const std::string& text) {
    // A failed run does not replace the output folder: what it made is kept
    // beside it (see finish), and its paths are shown there from now on.
    std::string kept;
    const fs::path run = folders_.output();
    if (!run.empty() && run != folders_.finalOutput() && run != folders_.failedOutput()) {
        printer_.showPathAs(run.string(), folders_.failedOutput().string());
        kept = "; this run's files are kept in " + folders_.failedOutput().string() + ", " +
               folders_.finalOutput().string() + " keeps the last good run's";
    }
    printer_.line("FAILED: " + text + folders_.fullDiskNote() + kept);
}

std::string Demo::serverUnreachable() const {
    if (!server_) return "";
    const std::string reason = demo::loopbackConnectError(server_->port());
    return reason.empty() ? "" : "the sync server at " + serverUrl_ + " cannot be reached (" + reason + ")";
}

void Demo::reportLoginFailure(const std::string& name) {
    if (!host_->credentialsRefused()) {
        fail(name + ": the login needs a choice the demo cannot make");
        return;
    }
    // The sync client asks for credentials again both when the server
    // refused them and when it could not be reached at all.
    if (auto unreachable = serverUnreachable(); !unreachable.empty()) {
        fail(name + ": " + unreachable);
        return;
    }
    const std::string message = host_->refusalMessage();
    fail(name + ": the sync server at " + serverUrl_ + " did not accept the demo user's login" +
         (message.empty() ? std::string(" (no reason given)") : ": " + message));
}

bool Demo::step(const std::string& name, const std::function<bool()>& done) {
    const double deadline = fnd::Clock::current().monotonic() + kStepSeconds;
    const bool finished =
        fnd::RunLoop::main()->runUntil([&] { return done() || host_->failed(); }, kStepSeconds);
    if (finished && !host_->failed()) return true;
    if (host_->failed()) {
        reportLoginFailure(name);
    } else if (auto unreachable = serverUnreachable(); !unreachable.empty()) {
        fail(name + ": " + unreachable);
    } else if (fnd::Clock::current().monotonic() >= deadline) {
        fail(name + " did not finish within " + std::to_string(int(kStepSeconds)) + " s");
    } else {
        fail(name + " stopped before it finished");
    }
    return false;
}

bool Demo::startServer() {
    syncserver::SyncServerOptions options;
    options.datasetFolder = TQ_DEMO_DATASET;
    options.dataFolder = (folders_.work() / "server").string();
    {
        std::lock_guard lock(serverMutex_);
        server_ = std::make_unique<syncserver::SyncServer>(options);
    }
    std::string error;
    if (!server_->start(&error)) {
        fail("the sync server did not start: " + error);
        return false;
    }
    serverUrl_ = server_->baseUrl();
    printer_.line("server: listening on " + serverUrl_);
    if (options_.simulate == Simulate::ServerDown) {
        server_->setRefusing("127.0.0.1", true);
        printer_.line("server: stopped listening (simulated: server down)");
    } else if (options_.simulate == Simulate::SlowSync) {
        syncserver::FaultRule slow;
        slow.path = "/tz/api/sync/3.1/getItems";
        slow.times = -1;
        slow.action = syncserver::FaultAction::Stream;
        slow.encoding = syncserver::StreamEncoding::Identity;
        slow.chunkBytes = 16 * 1024;
        slow.chunkDelayMs = 250;
        server_->addFault(slow);
        printer_.line("server: sends the first sync slowly (simulated)");
    }
    return true;
}

void Demo::installSettings(const std::string& user) {
    // The host's settings, registered afresh at each start. The password is
    // not among them: the host gives it when the controller asks, and the
    // library keeps it in its secret store (mode 0600, in the work folder).
    const fs::path app = folders_.work() / "Demo.app";
    fnd::Bundle::setMain(fnd::Bundle::make(
        app.string(), fnd::Dictionary{{"CFBundleIdentifier", fnd::Value("com.tarvex.demo")},
                                      {"CFBundleName", fnd::Value("tq-demo")},
                                      {"CFBundleShortVersionString", fnd::Value("1.0")},
                                      {"CFBundleVersion", fnd::Value("1")}}));
    fnd::UserDefaults::standard().registerDefaults(
        fnd::Dictionary{{"zelmoreServerHost", fnd::Value("http://127.0.0.1")},
                        {"zelmoreServerPort", fnd::Value(std::to_string(server_->port()))},
                        {"zelmoreUserName", fnd::Value(user)}, {"staticFileHost", fnd::Value(server_->baseUrl())}});
}

// The demo as the shell's host: the launch logs the start-up facts, opens
// the store, runs the data upgrade and the sync controller, whose login and
// registration reach the demo's application delegate; the main screen comes
// once the device is registered.
bool Demo::launch(const std::string& user) {
    if (auto error = demo::prepareDemoBundle(folders_.work() / "Demo.app"); !error.empty()) {
        fail(error);
        return false;
    }
    if (auto error = demo::writeNavigationImages(folders_.work() / "Demo.app"); !error.empty()) {
        fail(error);
        return false;
    }
    // The platform version the demo stands in for (the oldest supported one),
    // on a landscape tablet: the host's window is 1024×768 and the shell has
    // its drawers.
    fnd::DeviceInfo::current().setSystemVersion("8.2");
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    demo::registerDemoGadgets();
    // Every screen library's seams and registrations: the hamburger menu's
    // real pickers, the grid, the filter and login screens, the discussions,
    // and the device calendar and calls behind forms.
    tq::TQKit::install();
    store_ = tq::TQMDataManager::sharedInstance();
    // After the first download the store optimizes its data; its status
    // texts reach the host's registration screen (printed here).
    tq::TZCSyncController::sharedInstance().setOptimizer(
        [store = store_](tq::TZCSyncController::StatusBlock status, std::function<void()> done) {
            store->optimizeDataWithCompletedBlock(std::move(done), status);
        });
    logs_ = demo::LogCapture::install([](const fnd::LogMessage& message) {
        return message.flag == fnd::LogMessage::kUsageMetric || message.message.rfind("CRITICAL!", 0) == 0 ||
               std::any_of(std::begin(kStartUpFacts), std::end(kStartUpFacts),
                           [&](const char* fact) { return message.message.rfind(fact, 0) == 0; });
    });
    app_ = std::make_shared<demo::DemoAppDelegate>(host_, folders_.output(), [this](const std::string& line) { printer_.line(line); });
    printer_.line("launch: the demo starts as a host application of the shell, database \"" +
                  std::string(kDatabaseName) + "\"");
    printer_.line("login: as \"" + user + "\" to community " + kCommunity + " at " + serverUrl_);
    ui::Application::shared().launch(app_);
    for (const char* fact : kStartUpFacts)
        printer_.line("start-up: " + logs_->firstStartingWith(fact));
    if (!logs_->firstStartingWith("CRITICAL! Database could not be opened!").empty()) {
        fail("the store did not open in " + fnd::FileLocations::documentsDir());
        return false;
    }
    // Data stored by an older release is brought up to date before the sync starts.
    if (!step("data upgrade", [&] { return app_->uprgaded(); })) return false;
    printer_.line("upgrade: stored data at version " + tq::TQCUpgradeSupport::existingVersion());
    if (!step("login and first sync", [&] { return host_->isRegistered(); })) return false;
    // The shell lists the gadgets and opens the first one.
    return step("main screen", [&] {
        auto shell = app_->mainScreen();
        return shell && shell->mainNavigationController() && shell->menuBarViewController()->appDefs();
    });
}

// The gadgets the first sync's AppDefs made, the "list" action for Orders
// with the usage-metric record it logged, and its screen as a picture.
bool Demo::showGadgets() {
    auto registry = tq::TQCGadgetController::sharedInstance();
    std::string gadgets;
    for (const auto& [name, gadget] : registry->gadgetsByName())
        gadgets += (gadgets.empty() ? "" : ", ") + name + " (" + (gadget ? gadget->className() : "?") + ")";
    printer_.line("gadgets: " + (gadgets.empty() ? std::string("none") : gadgets));
    const std::size_t metricsBefore = logs_->textsWithFlag(fnd::LogMessage::kUsageMetric).size();
    registry->executeActionForType("Order", fnd::Value(demo::DemoListGadget::kListAction));
    const auto metrics = logs_->textsWithFlag(fnd::LogMessage::kUsageMetric);
    for (std::size_t i = metricsBefore; i < metrics.size(); ++i) printer_.line("usage metric: " + metrics[i]);
    if (metrics.size() == metricsBefore) {
        fail("the \"list\" action for Order logged no usage-metric record");
        return false;
    }
    printer_.line("action: \"list\" for Order ran; the active gadget is " +
                  registry->activeGadgetName().value_or("none"));
    std::error_code ec;
    const fs::path path = fs::absolute(folders_.output() / "orders.png", ec);
    if (ec || !app_->window() || !ui::Renderer::writePng(*app_->window(), path.string(), 1.0)) {
        fail("the Orders list screen could not be written to " + (folders_.output() / "orders.png").string());
        return false;
    }
    printer_.line("screen: the Orders list in the navigation shell, under the gadget bar, written to " + path.string());
    return true;
}

std::size_t Demo::storedCount(const std::string& type, bool* view) const {
    auto schema = store_->itemSchemaByNameForItemType(type);
    if (!schema || schema->isBlock()) return 0;
    if (view) *view = schema->isClientComposite() || !schema->clientViewStatement().empty();
    // Counted in SQL: loading every item to count it takes long.
    auto rows = store_->executeSelect("select count(*) from \"" + schema->tableName() + "\"");
    return rows.next() ? static_cast<std::size_t>(rows.longLongForColumn(0)) : 0;
}

std::pair<std::size_t, std::size_t> Demo::storedTotals() const {
    std::size_t items = 0, viewRows = 0;
    for (const auto& type : store_->allItemTypes()) {
        bool view = false;
        const std::size_t count = storedCount(type, &view);
        (view ? viewRows : items) += count;
    }
    return {items, viewRows};
}

void Demo::printCounts() {
    for (const auto& type : store_->allItemTypes()) {
        auto schema = store_->itemSchemaByNameForItemType(type);
        if (!schema || schema->isBlock()) continue;
        const std::size_t local = storedCount(type);
        std::string line = "store: " + type + " " + std::to_string(local) + (local == 1 ? " item" : " items");
        // The community's data types reach every device whole; roles, users
        // and global types are chosen per user, so they have no one count. A
        // type read through a view the device builds over other types has no
        // items of its own on the server to compare with.
        if (schema->isClientComposite() || !schema->clientViewStatement().empty()) {
            line += " (a view this device builds from other types; not a type the server sends)";
        } else if (schema->community() == kCommunity && type != "Role" && type != "User") {
            const std::size_t remote = server_->items(kCommunity, type).size();
            line += local == remote ? " (as on the server)"
                                    : " (the server holds " + std::to_string(remote) + ")";
        }
        printer_.line(line);
    }
    const auto [items, viewRows] = storedTotals();
    printer_.line("store: " + std::to_string(items) +
                  " items in all, those the first sync brought; with the " + std::to_string(viewRows) +
                  " rows of views, " + std::to_string(items + viewRows) + ", the device manifest's count");
}

bool Demo::changeOneOrder() {
    const fnd::Array orders = store_->allItemsOfType("Order");
    if (orders.empty()) return false;
    auto order = orders.front().objectAs<tq::TQMItem>();
    clientId_ = order->header()->clientId();
    orderName_ = orderName(order);
    id_ = order->header()->id();
    const std::string note = "changed by the demo";
    order->setValueForKey("notes", fnd::Value(note));
    store_->beginTransaction("demo-edit");
    store_->transactCreateOrUpdateWithItemInTransaction(order, "demo-edit");
    if (!store_->commitTransaction("demo-edit")) return false;
    printer_.line("change: " + orderName_ + " (client id " + clientId_ + ") notes = \"" + note +
                  "\" committed in transaction \"demo-edit\"");
    return true;
}

// The receipt's prices come from the cart's receipt information, a
// "CartReceiptInfo" item in the store, one record per cart line. The demo's
// server has no such type: the demo adds it to its store, as a type of this
// device, with the prices of its cart.
bool Demo::storeDemoReceiptInfo(const std::string& cartId) {
    const std::string schema = std::string(R"({"type":"CartReceiptInfo","category":"sales","community":")") +
                               kCommunity +
                               R"(","fields":[{"name":"cartId","dataType":"string","primary":true},)"
                               R"({"name":"lineItems","dataType":"jsonElement"}]})";
    if (!store_->processItemSchema(tq::TQMItemSchema::initWithJSONString(schema), schema)) return false;
    auto record = [](const char* line, const char* price, const char* quantity) {
        return fnd::Value(fnd::Dictionary{{"cartLineItemClientId", fnd::Value(line)},
                                          {"price", fnd::Value(price)},
                                          {"quantity", fnd::Value(quantity)}});
    };
    auto info = tq::TQMItem::initWithType(
        "CartReceiptInfo",
        fnd::Dictionary{{"cartId", fnd::Value(cartId)},
                        {"lineItems", fnd::Value(fnd::Array{record("L1", "25.00", "1 x 25.00"),
                                                            record("L2", "15.00", "1 x 15.00")})}},
        fnd::Dictionary{{"clientId", fnd::Value("RI-" + cartId)},
                        {"id", fnd::Value("RI-" + cartId)},
                        {"type", fnd::Value("CartReceiptInfo")}});
    return info &&
           store_->saveItemsFromArray(fnd::Array{fnd::Value(std::static_pointer_cast<fnd::Object>(info))});
}

// A demo cart printed on a printer in memory (an accessory backed by a fake
// printer link); the ZPL it received is kept as receipt.zpl.
bool Demo::printDemoReceipt() {
    if (!storeDemoReceiptInfo("DEMO-CART-1")) {
        fail("the demo cart's receipt information could not be stored");
        return false;
    }
    auto link = std::make_shared<dev::FakePrinterLink>();
    dev::PrinterConnection::registerLink("DEMO-PRINTER-1", link);
    auto printer = tq::TQKPrinterFactory::printerForProfile("zebra");
    if (!printer) return false;
    printer->bindToPrinterWithSerialNumber("DEMO-PRINTER-1");
    if (!step("printer", [&] { return printer->status() == tq::TQKPrinter::kStatusOnline; })) return false;
    auto entry = [](const char* field, const char* statement) {
        return fnd::Value(fnd::Dictionary{{"field", fnd::Value(field)}, {"statement", fnd::Value(statement)}});
    };
    auto config = tq::TQMItem::initWithDict(fnd::Dictionary{
        {"title", fnd::Value("storeName")},
        {"customerInfoFields", fnd::Value(fnd::Array{entry("Customer", "customerName")})},
        {"salesInfoFields", fnd::Value(fnd::Array{entry("Rep", "repName")})},
        {"summaryLabel", fnd::Value("Total")},
        {"summaryStatement", fnd::Value("total")},
        {"summaryFields", fnd::Value(fnd::Array{entry("Items", "itemCount"), entry("Tax", "tax")})},
        {"lineItemField", fnd::Value("lines")},
        {"lineItemTitle", fnd::Value("title")},
        {"lineItemSubtitle", fnd::Value("sku")},
        {"lineItemValueOne", fnd::Value("price")},
        {"lineItemValueTwo", fnd::Value("quantity")},
        {"barcodeData", fnd::Value("cartId")},
        {"footerOne", fnd::Value("footer")}});
    auto line = [](const char* id, const char* title, const char* sku) {
        return fnd::Value(
            fnd::Dictionary{{"h_clientId", fnd::Value(id)}, {"title", fnd::Value(title)}, {"sku", fnd::Value(sku)}});
    };
    auto cart = tq::TQMItem::initWithDict(fnd::Dictionary{
        {"cartId", fnd::Value("DEMO-CART-1")}, {"storeName", fnd::Value("Demo Store")},
        {"customerName", fnd::Value("Ann Example")}, {"repName", fnd::Value("Demo User")},
        {"total", fnd::Value("42.50")}, {"itemCount", fnd::Value("2")}, {"tax", fnd::Value("2.50")},
        {"footer", fnd::Value("Thank you for your order")},
        {"lines", fnd::Value(fnd::Array{line("L1", "Widget", "W-1"), line("L2", "Gadget", "G-2")})}});
    // The completion comes on the main queue, possibly after the step gave
    // up waiting, so it writes into a slot it shares rather than this frame.
    auto printed = std::make_shared<std::optional<bool>>();
    printer->printReceiptForItem(cart, config, [printed](bool ok, const std::string&) { *printed = ok; });
    if (!step("receipt", [&] { return printed->has_value(); }) || !**printed) return false;
    printer->unbind();
    const fs::path path = folders_.output() / "receipt.zpl";
    std::ofstream out(path);
    for (const auto& command : link->commands()) out << command << "\n";
    out.close();
    if (!out) return false;
    printer_.line("receipt: " + std::to_string(link->commands().size()) + " label formats printed to a demo printer, written to " +
                  path.string());
    return true;
}

void Demo::printSyncLog() {
    printer_.line(
        "sync log, newest first (a getItems line counts the items of its page; its schemas and "
        "prepares are counted apart):");
    for (const auto& line : tq::TQCSyncLog::sharedInstance().messages()) printer_.line("  " + line);
}

void Demo::finish(int code) {
    std::lock_guard lock(endMutex_);
    if (server_) server_->stop();
    const fs::path output = folders_.output();
    if (store_ && !output.empty()) {
        if (auto error = folders_.keepDatabase(store_->databasePath(), std::string(kDatabaseName) + ".sqlite");
            !error.empty()) {
            fail("the store was not kept: " + error);
            if (code == 0) code = 8;
        }
    }
    folders_.removeWork();
    // The log's last lines reach the file before the folder takes its place.
    fnd::LogDispatcher::shared().flush();
    auto logFile = tq::TQCLogging::sharedInstance().fileLogger();
    const auto logs = logFile && !output.empty() ? logFile->listFilesNewestFirst() : std::vector<std::string>();
    if (code == 0) {
        if (auto error = folders_.publish(); !error.empty()) {
            fail(error);
            code = 8;
        }
    }
    if (code != 0) {
        if (!output.empty() && output != folders_.finalOutput())
            printer_.showPathAs(output.string(), folders_.failedOutput().string());
        if (auto error = folders_.keepFailed(); !error.empty()) printer_.line("FAILED: " + error);
    }
    folders_.removeLock();
    const fs::path kept = folders_.output();
    if (store_ && !kept.empty()) {
        printer_.line("output: " + kept.string() +
                      (code == 0 ? std::string()
                                 : " (this run's files; " + folders_.finalOutput().string() +
                                       " keeps the last good run's)"));
        printer_.line("open: " + (kept / kDatabaseName).string() +
                      ".sqlite with sqlite3 (\".tables\" lists the synced item types)");
    }
    if (!logs.empty()) printer_.line("log: " + logs.front() + " holds the library's full log");
    char took[32];
    std::snprintf(took, sizeof took, " in %.0f s", fnd::Clock::current().monotonic() - started_);
    const std::string ending = code == 0 ? "demo: done"
                               : failedSteps_ > 0
                                   ? "demo: failed (" + std::to_string(failedSteps_) +
                                         (failedSteps_ == 1 ? " step" : " steps") + " failed, the others ran)"
                                   : "demo: stopped early";
    printer_.line(ending + took);
    std::fflush(stdout);
    // The library's threads run for the life of the process by design.
    std::_Exit(code);
}

void Demo::interrupt() {
    std::lock_guard lock(endMutex_);
    printer_.keepOnlyThisThread();
    printer_.line("demo: interrupted; stopping the sync and the sync server");
    {
        // Without its server the sync's requests end at once; its threads
        // end with the process, and the store keeps only whole transactions.
        std::lock_guard serverLock(serverMutex_);
        if (server_) server_->stop();
    }
    printer_.line("demo: sync server stopped, sync stopped");
    folders_.removeWork();
    folders_.discard();
    folders_.removeLock();
    printer_.line("demo: temporary files removed" +
                  (folders_.finalOutput().empty()
                       ? std::string()
                       : "; the output folder " + folders_.finalOutput().string() + " is as the last run left it"));
    std::fflush(stdout);
    std::_Exit(130);
}

int Demo::run() {
    if (auto error = folders_.prepare(options_.output); !error.empty()) {
        printer_.line("FAILED: " + error);
        finish(1);
    }
    printer_.line("output: " + folders_.finalOutput().string() + " (this run writes a fresh set into " +
                  folders_.output().string() + ", which replaces it at the end; the paths below are the files' places "
                  "once it has)");
    printer_.showPathAs(folders_.output().string(), folders_.finalOutput().string());
    // The library's whole log goes to the output folder; the console shows
    // only its warnings and errors unless asked for more.
    auto logFile = std::make_shared<fnd::RollingFileLogger>(folders_.output().string(), "tqkit");
    tq::TQCLogging::sharedInstance().setFileLogger(logFile);
    tq::TQCLogging::sharedInstance().setupLogging(
        "tq-demo", nullptr, options_.verbose ? std::optional(fnd::LogLevel::Verbose) : std::nullopt);
    printer_.line("log: the library's full log goes to " + logFile->filePathForDate(fnd::Clock::current().now()) +
                  (options_.verbose ? "; shown here too (--verbose)" : "; --verbose shows it here too"));
    const fs::path dataset = TQ_DEMO_DATASET;
    if (!fs::is_regular_file(dataset / "server.json")) {
        fail("the demo data folder " + dataset.string() + " is missing (build the demo from its source tree)");
        finish(1);
    }
    fnd::FileLocations::setRoot((folders_.work() / "root").string());
    // The secret store lives in the configuration folder: a fresh one per run
    // inside the work folder, so no token of an earlier run is tried and
    // nothing is left behind.
    ::setenv("XDG_CONFIG_HOME", (folders_.work() / "config").c_str(), 1);
    if (!startServer()) finish(1);
    // Usage metrics go to the embedded server's metrics endpoint.
    tq::TQMLoggingAPI::setMetricsServerUrl(server_->baseUrl());

    // The demo user is the dataset's first user; its password is fixture data.
    const fnd::Value serverJson = fnd::Json::parse(readFile(dataset / "server.json"));
    const std::string user = serverJson["users"][0]["userId"].stringValue();
    const std::string password = serverJson["users"][0]["password"].stringValue();
    printer_.addSecret(password);
    installSettings(user);
    host_ = std::make_shared<demo::DemoHost>(printer_, user, password);
    if (!launch(user)) finish(2);
    if (auto token = tq::TZCSyncController::sharedInstance().loginToken()) printer_.addSecret(*token);
    auto& controller = tq::TZCSyncController::sharedInstance();
    // The server counts every element of the first download: the items and
    // the schemas and set-up elements sent before them.
    const std::size_t itemsReceived = storedTotals().first;
    const auto elements = static_cast<std::size_t>(std::max(0, controller.itemsTotalSize()));
    printer_.line("first sync: complete, " + std::to_string(controller.itemsSyncedSize()) + " of " +
                  std::to_string(elements) + " elements received: " + std::to_string(itemsReceived) +
                  " items, and " + std::to_string(elements > itemsReceived ? elements - itemsReceived : 0) +
                  " schemas and set-up elements the server counts with them; the device is registered" +
                  (controller.optimizeComplete() ? " and the local data optimised" : ""));
    if (!showGadgets()) finish(13);
    printCounts();
    std::string screenError;
    const std::string picture = demo::renderCustomersScreen(store_, folders_.work() / "Demo.app", folders_.output(),
                                                            &screenError);
    if (picture.empty()) {
        fail(screenError);
        finish(12);
    }
    printer_.line("screen: the customer list over the synced Customers, written to " + picture);
    if (options_.simulate == Simulate::PictureFails) {
        // A folder where the picture's file goes: its writing fails as on a
        // broken disk.
        std::error_code ignored;
        fs::create_directory(folders_.output() / "item-picker.png", ignored);
        printer_.line("screen: a folder stands where item-picker.png goes (simulated: a picture fails)");
    }
    // A picture that fails fails the run, which still draws the others and
    // goes on to its end: the FAILED lines show every picture that failed.
    auto drawn = [&](const std::string& line) {
        if (!line.empty()) {
            printer_.line(line);
            return;
        }
        fail("screen: " + screenError);
        ++failedSteps_;
    };
    drawn(demo::renderItemPicker(folders_.output(), "Lakeside", &screenError));
    drawn(demo::renderSignatureScreen(store_, folders_.output(), &screenError));
    drawn(demo::renderDeviceManifest(folders_.output(), &screenError));
    const std::string form = demo::renderOrderForm(store_, folders_.work() / "Demo.app", folders_.output(), &screenError);
    drawn(form.empty() ? "" : "screen: the form view over " + orderName(store_->itemOfType("Order", "O1")) + ", written to " + form);
    const std::string talk = demo::renderCustomerDiscussion(store_, folders_.output(), &screenError);
    drawn(talk.empty() ? "" : "screen: the discussion of Customer-1, written to " + talk);
    drawn(demo::renderOrdersGrid(store_, folders_.output(), &screenError));
    drawn(demo::renderOrderReport(store_, folders_.output(), &screenError));
    for (const auto& line : demo::orderPivotLines(store_)) printer_.line(line);
    const std::string edited = demo::renderOrderFormEditing(store_, folders_.work() / "Demo.app", folders_.output(), &screenError);
    drawn(edited.empty() ? "" : "screen: the form view over " + orderName(store_->itemOfType("Order", "O1")) + " in edit mode, written to " + edited);
    if (auto error = demo::writeNavigationShellPictures(*app_->window(), *app_->mainScreen(), folders_.output(),
                                                        printer_);
        !error.empty()) {
        fail(error);
        finish(12);
    }
    if (auto error = demo::runFilterScreen(store_, *server_, folders_.output(), printer_); !error.empty()) { fail("filter: " + error); finish(12); }
    printer_.line(demo::readCustomersPageByPage(store_, *server_));

    // Counted before the change: the verification of its new revision can
    // follow the stored answer at once, before the poll step notices it.
    const std::size_t seen = server_->requests().size();
    if (!changeOneOrder()) {
        fail("no Order could be changed");
        finish(3);
    }
    auto status = [&] {
        auto item = store_->itemOfType("Order", id_);
        return item ? item->header()->syncStatus() : std::string();
    };
    printer_.line("change: " + describeSyncStatus(status()));
    if (!step("submit", [&] { return status() == "2" || status() == "3"; })) finish(4);
    printer_.line("submit: the server accepted the change");
    tq::TQCLogging::sharedInstance().flushLogs();
    std::size_t records = 0;
    for (const auto& batch : server_->metricBatches()) records += batch.records.size();
    printer_.line("metrics: " + std::to_string(records) + " usage-metric records reached the server");
    if (!step("poll", [&] { return status() == "3"; })) finish(5);
    const auto serverCopy = server_->item(kCommunity, "Order", clientId_);
    if (!serverCopy) {
        fail("the server has no " + orderName_ + " (client id " + clientId_ + ")");
        finish(5);
    }
    auto local = store_->itemOfType("Order", id_);
    const std::string revision = local ? local->header()->valueForKey("revisionId").stringValue() : "";
    printer_.line("poll: the server's version is stored (" + describeSyncStatus(status()) + "), revision " +
                  revision +
                  (revision == (*serverCopy)["headers"]["revisionId"].stringValue()
                       ? " (equal to the server's)"
                       : " (DIFFERENT from the server's)"));
    printer_.line("server: " + orderName_ + " notes = \"" + (*serverCopy)["data"]["notes"].stringValue() +
                  "\"" +
                  ((*serverCopy)["data"]["notes"].stringValue() ==
                           (local ? local->valueForKey("notes").stringValue() : "")
                       ? " (equal to the local value)"
                       : " (DIFFERENT from the local value)"));
    // The verification that follows the change carries its new revision.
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
    if (!step("verify", verified)) finish(6);
    printer_.line("verify: the server will process the new revision");

    // A change made on the server's side arrives by the push socket, long
    // before the next 180-second sync.
    if (!step("push socket", [&] { return server_->openPushSocketCount() > 0; })) finish(8);
    auto getItemsCount = [&] {
        std::size_t n = 0;
        for (const auto& r : server_->requests()) n += r.path == "/tz/api/sync/3.1/getItems";
        return n;
    };
    const std::size_t getItemsBefore = getItemsCount();
    const std::string pushedNote = "Changed on the server";
    fnd::Value pushed = *server_->item(kCommunity, "Order", clientId_);
    fnd::Value pushedData = pushed["data"];
    pushedData.set("notes", pushedNote);
    pushed.set("data", pushedData);
    server_->putItem(kCommunity, pushed);
    auto localNote = [&] {
        auto item = store_->itemOfType("Order", id_);
        return item ? item->valueForKey("notes").stringValue() : std::string();
    };
    if (!step("push", [&] { return localNote() == pushedNote; })) finish(9);
    printer_.line("push: the server changed " + orderName_ + " notes to \"" + pushedNote +
                  "\"; the store holds it " +
                  (getItemsCount() == getItemsBefore ? "through the push socket, no getItems"
                                                     : "(after a getItems)"));

    // Numbers from the server-allocated "primaryKey" sequence.
    tq::SequenceManager::initSequence("primaryKey");
    if (!step("sequence block",
              [] { return tq::SequenceEntry::persistedEntryNamed("primaryKey").sequenceStart != 0; }))
        finish(10);
    std::string numbers;
    for (int i = 0; i < 3; ++i)
        numbers += (i ? ", " : "") + tq::SequenceManager::nextValueBase36String("primaryKey");
    printer_.line(
        "sequence: the next three numbers of the \"primaryKey\" sequence, from the block the server "
        "allotted this device, in base 36: " +
        numbers);
    if (!printDemoReceipt()) {
        fail("the demo receipt was not printed");
        finish(11);
    }
    if (auto error = demo::writeDeviceScreenPictures(folders_.output(), printer_); !error.empty()) {
        fail("the device screens were not drawn: " + error);
        finish(12);
    }
    fnd::RunLoop::main()->runUntil([] { return false; }, 0.2);  // the last sync-log lines
    printSyncLog();
    printer_.line(printer_.secretSeen() ? "secrets: a line held a secret and was withheld"
                                        : "secrets: none printed");
    if (failedSteps_ > 0) finish(12);
    finish(printer_.secretSeen() ? 7 : 0);
}

Demo* g_demo = nullptr;

}  // namespace

int main(int argc, char** argv) {
    DemoOptions options;
    tools::CommandLine cli(
        "tq-demo", "[--out <folder>] [--verbose] [--simulate server-down|slow-sync|picture-fails]",
        "Starts the embedded sync server, runs the library against it as a host application and\n"
        "prints each step: login, first sync, gadgets, screens, one change sent and confirmed.");
    cli.option("--out", "<folder>",
               "the folder to keep the store, the screens' pictures and the library's log in:\n"
               "a new or empty folder, or one a demo made, as a run replaces it whole\n"
               "(default: " TQ_DEMO_OUTPUT_DIR ")",
               [&](const std::string& value) {
                   if (value.empty()) return std::string("an empty folder name");
                   options.output = value;
                   return std::string();
               });
    cli.flag("--verbose", "show the library's whole log on standard error too", [&] { options.verbose = true; });
    cli.option("--simulate", "<what>",
               "a failure on purpose: server-down (the server stops listening before the\n"
               "login), slow-sync (the server sends the first sync slowly) or picture-fails\n"
               "(the item picker's picture cannot be written)",
               [&](const std::string& value) {
                   if (value == "server-down")
                       options.simulate = Simulate::ServerDown;
                   else if (value == "slow-sync")
                       options.simulate = Simulate::SlowSync;
                   else if (value == "picture-fails")
                       options.simulate = Simulate::PictureFails;
                   else
                       return std::string("not server-down, slow-sync or picture-fails");
                   return std::string();
               });
    if (auto code = cli.parse(argc, argv)) return *code;
    // Everything the demo writes (the store, the pictures, the receipt, the
    // log) holds customer data: its folders and files are the owner's alone.
    ::umask(077);

    // Ctrl-C and SIGTERM go to one thread that stops the demo cleanly.
    // They are blocked before any other thread starts, so every thread
    // inherits the mask and only sigwait receives them.
    // A shell starts background commands with SIGINT ignored, and an ignored
    // signal never reaches sigwait: take the default back first.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    try {
        static Demo demo(std::move(options));
        g_demo = &demo;
        std::thread([stops] {
            int received = 0;
            sigwait(&stops, &received);
            g_demo->interrupt();
        }).detach();
        return demo.run();
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        std::fflush(stdout);
        std::_Exit(1);
    }
}
