// report-example: a full-screen grid report over a store, drawn to a PNG.
//
//   report-example [folder]
//
// Opens the store "Report" in the folder (default: a new folder under the
// system's temporary folder), registers the item types "Order" and
// "Function", saves five orders and the data function the report reads them
// through, wires the kit with its one call, builds the report screen on a
// 1024x768 window and writes it to <folder>/report.png. It then checks the
// picture: the header must show the kit's header colour (the host gives no
// style sheet), so its white labels are readable. Exit 0 when it is.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"
#include "graphics/Image.h"
#include "grid/TQKFullScreenDataGridViewController.h"
#include "store/TQMDataManager.h"
#include "tqkit/TQKit.h"
#include "tqkit/Version.h"
#include "ui/Button.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKStyleManager.h"

namespace {

const char* const kOrderSchema = R"({"type": "Order", "category": "sales", "community": "example", "fields": [
  {"name": "orderNo", "dataType": "string", "primary": true}, {"name": "customer", "dataType": "string"},
  {"name": "status", "dataType": "string"}, {"name": "qty", "dataType": "int"}]})";
// The data functions a grid reads its rows through.
const char* const kFunctionSchema = R"({"type": "Function", "category": "config", "community": "example", "fields": [
  {"name": "functionId", "dataType": "string", "primary": true}, {"name": "itemType", "dataType": "string"},
  {"name": "functionType", "dataType": "dimension"}, {"name": "function", "dataType": "string"}]})";
const char* const kReportInterface = "ExampleOrderReport";
const char* const kReportFunction = "Example-F-Orders";

int fail(const std::string& message) {
    std::fprintf(stderr, "report-example: %s\n", message.c_str());
    return 1;
}

// A local item: its id is the client's own (the report names its function by id).
std::shared_ptr<tq::TQMItem> item(const char* type, const char* id, fnd::Dictionary fields) {
    auto made = tq::TQMItem::initWithType(type, std::move(fields), std::nullopt);
    made->header()->setClientId(id);
    made->header()->setId(id);
    made->header()->setRevisionId("local");
    return made;
}

fnd::Value column(const char* field, const char* label, double width) {
    return fnd::Value(fnd::Dictionary{{"field", fnd::Value(field)}, {"label", fnd::Value(label)}, {"width", fnd::Value(width)}});
}

// The report screen's view: the host's interface, handing the screen its
// header, toolbar and Done button.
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
        if (auto* screen = dynamic_cast<tq::TQKFullScreenDataGridViewController*>(owner))
            screen->setOutlets(toolbar, header, done);
        return root;
    });
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path(ec) / "tqkit-report-example";
    fs::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    std::printf("tqkit %s\n", tq::kVersionString);

    // Every seam and registration of the screen libraries, in one call.
    tq::TQKit::install();

    fnd::FileLocations::setRoot(folder.string());
    auto store = tq::TQMDataManager::sharedInstance();
    if (!store->openDatabaseWithName("Report")) return fail("the store did not open");
    for (const char* schema : {kOrderSchema, kFunctionSchema})
        if (!store->processItemSchema(tq::TQMItemSchema::initWithJSONString(schema), schema))
            return fail(std::string("a schema was refused: ") + schema);
    fnd::Array items;
    const char* statuses[] = {"open", "shipped", "open", "billed", "open"};
    for (int n = 1; n <= 5; ++n) {
        const std::string no = "O-" + std::to_string(1000 + n);
        items.push_back(fnd::Value(item("Order", no.c_str(),
                                        {{"orderNo", fnd::Value(no)},
                                         {"customer", fnd::Value("C" + std::to_string(n))},
                                         {"status", fnd::Value(statuses[n - 1])},
                                         {"qty", fnd::Value(n * 3)}})));
    }
    // Every Order of the store, as the report's rows: a query over the type's
    // own table (named from its community, category and type).
    auto orders = store->itemSchemaByNameForItemType("Order");
    if (!orders) return fail("the store has no schema of Order");
    const std::string selectCore = "{\"selectCore\": \"from " + orders->tableName() + " t\", \"tableAlias\": \"t\"}";
    items.push_back(fnd::Value(item("Function", kReportFunction,
                                    {{"functionId", fnd::Value(kReportFunction)},
                                     {"itemType", fnd::Value("Order")},
                                     {"functionType", fnd::Value("/Function/functionType[SQLiteQuery]")},
                                     {"function", fnd::Value(selectCore)}})));
    if (!store->persistItemsFromArray(items)) return fail("the orders were not saved");

    registerReportInterface();
    fnd::Dictionary config{{"name", fnd::Value("Orders")},
                           {"entity", fnd::Value("Order")},
                           {"functionId", fnd::Value(kReportFunction)},
                           {"staticColCount", fnd::Value(1)},
                           {"firstPageColCount", fnd::Value(4)},
                           {"tableColumns", fnd::Value(fnd::Array{column("orderNo", "Order", 120),
                                                                  column("customer", "Customer", 120),
                                                                  column("status", "Status", 120),
                                                                  column("qty", "Qty", 80)})}};
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    auto screen = std::make_shared<tq::TQKFullScreenDataGridViewController>(kReportInterface, nullptr, config);
    window->addSubview(screen->view());
    if (!fnd::RunLoop::main()->runUntil([&] { return screen->currentData() != nullptr; }, 30))
        return fail("the report fetched no rows");
    const long rows = screen->numberOfRowsInDataGrid(*screen->dataGridViewController());
    window->layoutIfNeeded();

    const fs::path png = fs::absolute(folder / "report.png", ec);
    if (ec || !ui::Renderer::writePng(*window, png.string(), 1.0)) return fail("could not write " + png.string());
    auto picture = gfx::Image::fromFile(png.string());
    if (!picture) return fail("could not read " + png.string() + " back");
    // Below the toolbar, above the grid: the header's own colour.
    const gfx::Color seen = picture->pixelAt(8, 70);
    const auto expected = tq::TQKStyleManager::colorForKey("defaultModalHeaderColor");
    if (!expected) return fail("the kit's style sheet has no header colour");
    auto near = [](double a, double b) { return std::fabs(a - b) < 2.0 / 255; };
    const bool readable = seen.alpha() > 0.99 && near(seen.red(), expected->red()) &&
                          near(seen.green(), expected->green()) && near(seen.blue(), expected->blue());
    std::printf("report: %ld orders written to %s; header pixel (8, 70) = #%02X%02X%02X\n", rows, png.c_str(),
                static_cast<int>(std::lround(seen.red() * 255)), static_cast<int>(std::lround(seen.green() * 255)),
                static_cast<int>(std::lround(seen.blue() * 255)));
    store->closeDatabase();
    if (rows != 5) return fail("the report shows " + std::to_string(rows) + " rows, not 5");
    if (!readable) return fail("the header is not drawn in the header colour: its white labels are unreadable");
    std::printf("report: the header is readable\n");
    return 0;
}
