/*
 * Builds a full-screen grid of the Orders from a configuration dictionary and draws it to a PNG.
 * The configuration names a Function item, which is put into the store first, and the controller
 * is given the name of an interface registered here, whose factory builds the views and hands them
 * over as outlets. The main run loop then runs until the grid has data. The shared device settings
 * are changed for the drawing and put back at the end.
 */
#include "ReportScreen.h"

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/RunLoop.h"
#include "grid/TQKDataGridView.h"
#include "grid/TQKFullScreenDataGridViewController.h"
#include "statements/TQMFunction.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"

namespace demo {

namespace {

constexpr const char* kReportInterface = "DemoOrderReport";
constexpr const char* kReportFunctionId = "Demo-F-OrderReport";

// Without a colour the entry has no "colorHex" key at all, rather than an empty one.
fnd::Value reportDemoColumn(const char* field, const char* label, double width, const char* colorHex = nullptr) {
    fnd::Dictionary entry{{"field", fnd::Value(field)}, {"label", fnd::Value(label)}, {"width", fnd::Value(width)}};
    if (colorHex) entry["colorHex"] = fnd::Value(colorHex);
    return fnd::Value(std::move(entry));
}

// The report's function: every Order of the local store. The demo keeps it
// locally, beside the synced rows it reads.
bool ensureReportFunction(tq::TQMDataManager& store) {
    // An item already stored under this id is kept as it is: editing the definition below has no
    // effect on a store that holds it.
    if (store.itemOfType(tq::TQMFunction::kType, kReportFunctionId)) return true;
    auto function = store.itemInstanceForTypeName(tq::TQMFunction::kType);
    if (!function) return false;
    function->header()->setClientId(kReportFunctionId);
    function->header()->setId(kReportFunctionId);
    function->header()->setRevisionId("local");
    function->setValueForKey("functionId", fnd::Value("order-report"));
    function->setValueForKey("itemType", fnd::Value("Order"));
    function->setValueForKey("functionType", fnd::Value("/Function/functionType[SQLiteQuery]"));
    // The value is JSON in a string, not a dictionary. The alias "t" stands both in the select
    // core and in "tableAlias", so the two must change together.
    function->setValueForKey("function", fnd::Value("{\"selectCore\": \"from _main_Order t\", \"tableAlias\": \"t\"}"));
    return store.saveItemsFromArray({fnd::Value(function)});
}

// The factory builds a new set of views each time it is called; the frames are fixed for a
// 1024×768 window.
void registerReportInterface() {
    ui::InterfaceRegistry::shared().add(nullptr, kReportInterface, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>();
        root->setFrame(fnd::Rect{0, 0, 1024, 768});
        root->setBackgroundColor(gfx::Color::white(1));
        auto header = std::make_shared<ui::View>();
        header->setFrame(fnd::Rect{0, 0, 1024, 141});
        auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 0, 1024, 60});
        auto done = std::make_shared<ui::Button>();
        done->setFrame(fnd::Rect{964, 10, 50, 40});
        root->addSubview(header);
        root->addSubview(toolbar);
        root->addSubview(done);
        // An owner of another class still gets the root view, but no outlets are set on it.
        if (auto* screen = dynamic_cast<tq::TQKFullScreenDataGridViewController*>(owner))
            screen->setOutlets(toolbar, header, done);
        return root;
    });
}

}  // namespace

std::string renderOrderReport(const std::shared_ptr<tq::TQMDataManager>& store,
                              const std::filesystem::path& outputFolder, std::string* error) {
    // Stores the reason when the caller gave a place for it and returns "", so `return
    // failed(...)` and `line = failed(...)` both report the failure.
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    if (!store) return failed("no store");
    if (!ensureReportFunction(*store)) return failed("the report's Function item could not be stored");
    registerReportInterface();

    fnd::Dictionary config;
    config["name"] = fnd::Value("Orders");
    config["entity"] = fnd::Value("Order");
    config["functionId"] = fnd::Value(kReportFunctionId);
    // The order of the columns below matters: the first one, orderNo, is the static one. Six is
    // the length of that list, so a column added there calls for a look at this count too.
    config["staticColCount"] = fnd::Value(1);
    config["firstPageColCount"] = fnd::Value(6);
    config["defaultCellColor"] = fnd::Value("#F4F6F8");
    config["tableColumns"] = fnd::Value(fnd::Array{
        reportDemoColumn("orderNo", "Order", 110, "#DDE6F0"), reportDemoColumn("customerNo", "Customer", 110),
        reportDemoColumn("status", "Status", 110, "#FFF4D6"), reportDemoColumn("qty", "Qty", 80),
        reportDemoColumn("total", "Total", 120, "#E3F4E3"), reportDemoColumn("dueAt", "Due", 130)});

    // The report is a landscape tablet screen.
    auto& device = ui::Device::current();
    // The device object is shared with the other screens, so its old values are kept here. From
    // this point no path returns early: failures go into `line`, and the function runs on to the
    // restoring calls at the end.
    const auto idiom = device.idiom();
    const auto orientation = device.orientation();
    device.setIdiom(ui::Idiom::Pad);
    device.setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    auto screen = std::make_shared<tq::TQKFullScreenDataGridViewController>(kReportInterface, nullptr, config);
    window->addSubview(screen->view());
    // The wait ends with the first data, even if that has no rows: an empty result is drawn and
    // reported as "0 rows", while no data after 30 s is a failure.
    const bool loaded = fnd::RunLoop::main()->runUntil([&] { return screen->currentData() != nullptr; }, 30);
    // The grid controller is dereferenced only after data has come.
    const long rows = loaded ? screen->numberOfRowsInDataGrid(*screen->dataGridViewController()) : 0;
    std::string line;
    if (!loaded) {
        line = failed("the Order report fetched no rows");
    } else {
        window->layoutIfNeeded();
        auto grid = screen->dataGridViewController();
        // The window is laid out first, then each table the grid has under the numbers 0 to 4;
        // numbers without a table are skipped.
        for (int number = 0; number <= 4; ++number)
            if (auto table = grid->tableForNumber(number)) table->layoutIfNeeded();
        std::error_code ec;
        std::filesystem::create_directories(outputFolder, ec);
        const auto path = std::filesystem::absolute(outputFolder / "report.png", ec);
        if (ec || !ui::Renderer::writePng(*window, path.string(), 1.0))
            line = failed("the report picture " + (outputFolder / "report.png").string() + " could not be written");
        else
            line = "report: " + std::to_string(rows) +
                   " rows of the synced Orders (at most 1000) in the full-screen report, by order number as "
                   "text, descending (B-999 before B-99), written to " +
                   path.string();
    }
    device.setIdiom(idiom);
    device.setOrientation(orientation);
    return line;
}

}  // namespace demo
