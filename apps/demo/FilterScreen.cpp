/*
 * Drives the search drawer as a user would, with taps, a picked date and a submit, and checks what
 * comes out. The submitted filter is run against the local store, the saved search is awaited on
 * the server, and the drawer is then drawn to a PNG. settleDemoFilter() runs between the stages so
 * that the next one sees a finished screen. Failures return a reason, except a search that does
 * not reach the server, which is only printed.
 */
#include "FilterScreen.h"

#include "Printer.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKSearchFilterViewController.h"
#include "foundation/RunLoop.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "syncserver/SyncServer.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

namespace {

void settleDemoFilter(ui::Window& window) {
    // Work may queue more work, so this repeats until a pass runs nothing. Animations are finished
    // after that and layout comes last, so it works on the final state. Work still running on
    // another thread is not waited for.
    while (fnd::RunLoop::main()->runPending() > 0) {
    }
    ui::Animator::finishAllAnimations();
    window.layoutIfNeeded();
}

// Keeps the submission for the caller: the shared pointers hold the search and the filter beyond
// the callback, and submitted is the flag the wait polls.
class DemoFilterSubmission : public tq::TQKSearchFilterDelegate {
  public:
    void filterViewControllerDidSubmitSearchText(tq::TQKSearchFilterScreen&, const std::optional<std::string>&,
                                                 const std::shared_ptr<tq::TQMItem>& search,
                                                 const std::shared_ptr<tq::TQMQueryFilter>& queryFilter) override {
        submitted = true;
        this->search = search;
        this->queryFilter = queryFilter;
    }
    bool submitted = false;
    std::shared_ptr<tq::TQMItem> search;
    std::shared_ptr<tq::TQMQueryFilter> queryFilter;
};

}  // namespace

std::string runFilterScreen(const std::shared_ptr<tq::TQMDataManager>& store, const syncserver::SyncServer& server,
                            const std::filesystem::path& outputFolder, Printer& printer) {
    auto cellDef = store ? store->definitionOfType("cellDef", "Order") : nullptr;
    if (!cellDef) return "the Order cellDef is missing";
    auto window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 400, 1000));
    window->setBackgroundColor(gfx::Color::white(1));
    window->makeKeyAndVisible();
    auto drawer = std::make_shared<tq::TQKSearchFilterViewController>(cellDef->dict(), "Order");
    auto delegate = std::make_shared<DemoFilterSubmission>();
    drawer->setDelegate(delegate);
    auto navigation = std::make_shared<ui::NavigationController>(drawer);
    ui::setRootViewController(*window, navigation);
    settleDemoFilter(*window);
    auto table = drawer->tableView();
    // Rows 0 and 1 of section 3 are tapped below, hence at least 4 sections and 2 rows.
    if (!table || table->numberOfSections() < 4 || table->numberOfRows(3) < 2)
        return "the drawer shows no filter entries for Order";

    // The "Open" status, then due before 2 March 2024 on the date screen.
    table->tapRow(fnd::IndexPath::forRow(0, 3));
    table->tapRow(fnd::IndexPath::forRow(1, 3));
    settleDemoFilter(*window);
    // The second tap should have put the date screen on top; the cast and the checks cover the
    // picker and the button used next.
    auto* dates = dynamic_cast<tq::TQKDateFilterSelectViewController*>(navigation->topViewController());
    if (!dates || !dates->datePicker() || dates->navigationItem().rightItems().empty())
        return "the date screen did not open";
    // 1709337600 is 19784 days of 86400 seconds, midnight UTC at the start of 2 March.
    dates->datePicker()->pick(fnd::Date::fromTimeIntervalSince1970(1709337600));
    dates->navigationItem().rightItems().front()->press();
    settleDemoFilter(*window);

    drawer->nameField()->setText("Open, due early March");
    drawer->submit();
    // The result of the wait is not needed: the flag is tested below, together with both pointers,
    // which a submission could leave null.
    fnd::RunLoop::main()->runUntil([&] { return delegate->submitted; }, 10);
    settleDemoFilter(*window);
    if (!delegate->submitted || !delegate->queryFilter || !delegate->search) return "the drawer submitted nothing";
    printer.line("filter: the drawer built \"" + delegate->queryFilter->toSql(nullptr) + "\", selecting " +
                 std::to_string(store->allItemsOfType("Order", delegate->queryFilter).size()) + " Orders");
    const std::string clientId = delegate->search->header()->clientId();
    // Polls the server for the search by its client id while the main loop keeps running. A
    // timeout changes the printed line, not the returned result.
    const bool accepted = fnd::RunLoop::main()->runUntil(
        [&] { return server.item("Acme", "Search", clientId).has_value(); }, 30);
    printer.line("filter: the saved Search \"" + delegate->search->valueForKey("name").stringValue() + "\" " +
                 (accepted ? "was accepted by the server" : "did not reach the server within 30 s"));

    // As the shell shows the drawer on a tablet: without a navigation bar
    // over the filter screen (the date screen above had one).
    navigation->setNavigationBarHidden(true, false);
    settleDemoFilter(*window);

    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "filter.png", ec);
    if (ec || !ui::Renderer::writePng(*window, path.string(), 1.0))
        return "the drawer could not be written to " + (outputFolder / "filter.png").string();
    printer.line("screen: the search drawer for Orders, written to " + path.string());
    return "";
}

}  // namespace demo
