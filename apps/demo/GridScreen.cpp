/*
 * Opens one fixed Customer in the form editor, waits until its first cell is a grid section with
 * rows, and draws the window to "grid.png". The line it answers sets the rows shown in the section
 * beside the count of the whole Order table, which a direct SQL query supplies. The editor is
 * cancelled once the picture has been tried, so the run leaves no edit behind.
 */
#include "GridScreen.h"

#include "forms/editdetail/TQKEditDetailViewController.h"
#include "foundation/RunLoop.h"
#include "grid/TQKDataGridCollectionViewCell.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

namespace {

constexpr const char* kGridCustomer = "Customer-1";
constexpr const char* kGridForm = "CustomerOrders";

// Reads the first column of the first row, so the SQL has to be a single count; no row at all
// counts as 0.
std::size_t gridDemoCount(tq::TQMDataManager& store, const std::string& sql) {
    auto rows = store.executeSelect(sql);
    return rows.next() ? static_cast<std::size_t>(rows.longLongForColumn(0)) : 0;
}

}  // namespace

std::string renderOrdersGrid(const std::shared_ptr<tq::TQMDataManager>& store,
                             const std::filesystem::path& outputFolder, std::string* error) {
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    if (!store) return failed("no store");
    auto customer = store->itemOfType("Customer", kGridCustomer);
    auto form = store->itemOfType("EditDetailForm", kGridForm);
    if (!customer || !form)
        return failed(std::string("the synced data holds no Customer \"") + kGridCustomer +
                      "\" or no EditDetailForm \"" + kGridForm + "\"");
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    auto editor = tq::TQKEditDetailViewController::editDetailViewController();
    editor->setConfig(form);
    editor->setItem(customer);
    editor->setPerformLocalQueries(true);
    ui::setRootViewController(*window, editor);
    window->layoutIfNeeded();
    // The definition and the rows are read on the store's queues; wait until
    // the section shows them.
    std::shared_ptr<tq::TQKDataGridCollectionViewCell> section;
    // Each check lays the window out again before asking for cell 0, since the section exists and
    // fills only as results arrive. The section found is kept for the count below; after 30
    // seconds the wait gives up.
    const bool listed = fnd::RunLoop::main()->runUntil(
        [&] {
            window->setNeedsLayout();
            window->layoutIfNeeded();
            section = std::dynamic_pointer_cast<tq::TQKDataGridCollectionViewCell>(editor->cellForRow(0));
            return section && section->results() && section->results()->numberOfRowsInSection(0) > 0;
        },
        30);
    if (!listed) return failed(std::string("the Orders section of ") + kGridCustomer + " listed no rows");
    // One more layout after the rows arrived, so that the picture includes them.
    window->setNeedsLayout();
    window->layoutIfNeeded();
    const std::size_t shown = static_cast<std::size_t>(section->results()->numberOfRowsInSection(0));
    const std::string customerNo = customer->valueForKey("customerNo").stringValue();
    // This name serves when the store has no schema for Order; otherwise the schema's own table
    // name replaces it.
    std::string table = "Acme_main_Order";
    if (auto schema = store->itemSchemaByNameForItemType("Order")) table = schema->tableName();
    // Counts the Orders of all customers: with 3 rows in the section and 40 in the table the line
    // begins "grid: 3 rows (the store holds 40)".
    const std::size_t all = gridDemoCount(*store, "select count(*) from \"" + table + "\"");
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "grid.png", ec);
    // A failed write is reported only after the cancel below, so the editor is closed either way.
    const bool written = !ec && ui::Renderer::writePng(*window, path.string(), 1.0);
    // Nothing of the editor's transaction is kept.
    editor->cancelButtonPressed();
    if (!written) return failed("the grid picture " + (outputFolder / "grid.png").string() + " could not be written");
    return "grid: " + std::to_string(shown) + " rows (the store holds " + std::to_string(all) + "), customer " +
           customerNo + "'s Orders in the form editor, written to " + path.string();
}

}  // namespace demo
