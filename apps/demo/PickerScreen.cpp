/*
 * Shows a Customer picker in a window of its own, searches it for a city and draws the result to a
 * PNG. Rows load while the main run loop runs, so the screen is waited for twice: once for the
 * unfiltered list and once for the search. Both waits decide rowsArrived, and the picture is drawn
 * only when it is true.
 */
#include "PickerScreen.h"

#include "controls/TQKItemSelectViewController.h"
#include "foundation/RunLoop.h"
#include "results/TQMSearchResultsPaginated.h"
#include "uikit/TQCLoadingViewManager.h"
#include "ui/Animator.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

namespace {
// Handling one queued block may queue another, so the loop runs until nothing was handled; only
// then are the animations ended and the layout done.
void settleDemoPicker(ui::Window& window) {
    // Presentations and reloads are queued on the main run loop.
    while (fnd::RunLoop::main()->runPending() > 0) {
    }
    ui::Animator::finishAllAnimations();
    window.layoutIfNeeded();
}
}  // namespace

ItemPickerScreen ItemPickerScreen::make(const std::string& city) {
    ItemPickerScreen screen;
    screen.window = std::make_shared<ui::Window>(fnd::Rect(0, 0, kWidth, kHeight));
    screen.window->setBackgroundColor(gfx::Color::white(1));
    screen.window->makeKeyAndVisible();
    screen.picker = tq::TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    screen.picker->setTitle("Customers");
    auto navigation = std::make_shared<ui::NavigationController>(screen.picker);
    ui::setRootViewController(*screen.window, navigation);
    screen.rowsArrived = screen.waitForRows();
    if (auto bar = screen.picker->searchBar()) {
        bar->setText(city);
        screen.picker->searchWithText(city);
    }
    // The wait stands left of && so that it runs even when the first one failed; the other way
    // round, a false rowsArrived would skip it.
    screen.rowsArrived = screen.waitForRows() && screen.rowsArrived;
    return screen;
}

bool ItemPickerScreen::waitForRows(double timeoutSeconds) const {
    settleDemoPicker(*window);
    auto& overlays = tq::TQCLoadingViewManager::sharedInstance();
    // The overlay goes with the first report (the row count); the first
    // page's rows reach the table with a later one.
    auto firstRowShown = [&] {
        // A cell alone is not enough: one of its labels must hold text. Only direct subviews of
        // the content view are looked at.
        window->layoutIfNeeded();
        auto* cell = picker->tableView() ? picker->tableView()->cellForRow(fnd::IndexPath{0, 0}) : nullptr;
        if (!cell) return false;
        for (const auto& view : cell->contentView().subviews())
            if (auto* label = dynamic_cast<ui::Label*>(view.get()); label && !label->text().empty()) return true;
        return false;
    };
    // A paged search's first page may come before its count: an empty list
    // counts as arrived only once the count has.
    auto countKnown = [&] {
        // Results that are missing or not paged give a null pointer here and count as known, so
        // only a paged search holds the wait back.
        auto* paged = dynamic_cast<tq::results::TQMSearchResultsPaginated*>(picker->results().get());
        return !paged || paged->hasSections();
    };
    const bool arrived = fnd::RunLoop::main()->runUntil(
        [&] {
            // A paged search with rowCount() 0 and no sections yet keeps waiting; once it has
            // sections, 0 means an empty result and ends the wait. With 12 rows, the first row's
            // text must show as well.
            return overlays.loadingViewForView(picker->view()) == nullptr && countKnown() &&
                   (rowCount() == 0 || firstRowShown());
        },
        timeoutSeconds);
    settleDemoPicker(*window);
    return arrived;
}

std::int64_t ItemPickerScreen::rowCount() const {
    return picker && picker->results() ? picker->results()->count() : 0;
}

std::string renderItemPicker(const std::filesystem::path& outputFolder, const std::string& city,
                             std::string* error) {
    // Gives the empty string that callers take as failure; a null error pointer just drops the
    // reason.
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    auto screen = ItemPickerScreen::make(city);
    if (!screen.rowsArrived) return failed("the item picker's rows did not arrive from the store");
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "item-picker.png", ec);
    if (ec || !ui::Renderer::writePng(*screen.window, path.string(), 1.0))
        return failed("the item picker could not be written to " + (outputFolder / "item-picker.png").string());
    return "screen: the item picker over Customer searched for \"" + city + "\" shows " +
           std::to_string(screen.rowCount()) + " rows, written to " + path.string();
}

}  // namespace demo
