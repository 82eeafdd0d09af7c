/*
 * Shows the screens in the main stack's history as a table and reopens the one whose row is
 * chosen. Loading the view creates a data source and a delegate that both refer back to the
 * controller: the source asks it for each row's screen and label, and the delegate hands it the
 * chosen row. No copy of the history is kept, so a row number holds only while the stack's history
 * stays unchanged. The view itself comes from a factory registered under the interface name.
 */
#include "navigation/TQKNavigationHistoryViewController.h"

#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"

namespace tq {

namespace {

// Null while the shell has no main stack, as before its first screen or after a reset, so callers
// test the result. Asking for the shared shell creates it if there is none yet.
std::shared_ptr<TQKNavigationController> historyMainStack() {
    auto shell = TQKNavigationViewController::sharedInstance();
    return shell ? shell->mainNavigationController() : nullptr;
}

}  // namespace

class TQKNavigationHistoryViewController::HistorySource : public ui::TableViewDataSource {
  public:
    explicit HistorySource(TQKNavigationHistoryViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return NumberOfSections | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRows(ui::TableView&, int) override {
        auto stack = historyMainStack();
        return stack ? static_cast<int>(stack->viewControllerHistory().size()) : 0;
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) return cell;
        if (auto screen = owner_.viewControllerForIndexPath(path))
            cell->textLabel().setText(owner_.labelForViewController(*screen));
        return cell;
    }
    bool canEditRow(ui::TableView&, const fnd::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const fnd::IndexPath&) override {}

  private:
    // A plain reference, so the source may be called only while the controller lives.
    TQKNavigationHistoryViewController& owner_;
};

class TQKNavigationHistoryViewController::HistoryActions : public ui::TableViewDelegate {
  public:
    explicit HistoryActions(TQKNavigationHistoryViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return DidSelectRow | EditingStyleForRow | ShouldIndentWhileEditing; }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override { owner_.didSelectRow(path); }
    // Style None and the refused indentation below go together: the rows keep a plain look
    // although the table is in editing mode.
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const fnd::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }

  private:
    TQKNavigationHistoryViewController& owner_;
};

TQKNavigationHistoryViewController::TQKNavigationHistoryViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()) {
    registerInterface();
}

TQKNavigationHistoryViewController::~TQKNavigationHistoryViewController() = default;

void TQKNavigationHistoryViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto table = tableView();
    if (!table) return;
    table->registerCell(kCellIdentifier, [] {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    });
    // Members hold both helpers, so they live as long as the controller whatever kind of reference
    // the table keeps.
    source_ = std::make_shared<HistorySource>(*this);
    actions_ = std::make_shared<HistoryActions>(*this);
    table->setDelegate(actions_);
    table->setDataSource(source_);
    table->setEditing(true, false);
    // The table never leaves editing mode here, so didSelectRow depends on selection being allowed
    // in that mode.
    table->setAllowsSelectionDuringEditing(true);
}

// Works without a main stack too, starting then from the title. A screen titled "Parts" with no
// breadcrumb label gives "Parts"; with an empty title as well it gives "N/A".
std::string TQKNavigationHistoryViewController::labelForViewController(const ui::ViewController& screen) const {
    if (auto stack = historyMainStack())
        if (auto label = stack->breadCrumbLabelForViewController(screen)) return *label;
    if (!screen.title().empty()) return screen.title();
    return "N/A";
}

std::shared_ptr<ui::ViewController> TQKNavigationHistoryViewController::viewControllerForIndexPath(
    const fnd::IndexPath& path) const {
    auto stack = historyMainStack();
    if (!stack) return nullptr;
    const auto& history = stack->viewControllerHistory();
    // The history may have shrunk since the table counted its rows. With 3 entries, rows 0 to 2
    // are found and row 3 gives null instead of a read past the end.
    if (path.row() >= history.size()) return nullptr;
    return history[path.row()];
}

// Compares addresses, so a different screen with the same title does not count as current.
bool TQKNavigationHistoryViewController::isCurrentViewController(const ui::ViewController& screen) const {
    auto stack = historyMainStack();
    return stack && stack->topViewController() == &screen;
}

// The push comes before the dismissal. If the stack or the screen is gone nothing is pushed, but a
// presented list still closes.
void TQKNavigationHistoryViewController::didSelectRow(const fnd::IndexPath& path) {
    if (auto stack = historyMainStack())
        if (auto screen = viewControllerForIndexPath(path)) stack->push(screen, true);
    if (auto* presenter = presentingViewController()) presenter->dismiss(true);
}

}  // namespace tq

#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

void TQKNavigationHistoryViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    // The constructor calls this for each new controller, so a name already registered is left as
    // it is.
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 1000));
        auto table = std::make_shared<ui::TableView>(root->bounds());
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        // The controller keeps only a weak pointer to the table; the root view it was added to has
        // to keep it alive. An owner of another class gets the view with no table connected.
        if (auto* history = dynamic_cast<TQKNavigationHistoryViewController*>(owner)) history->setTableView(table);
        return root;
    });
}

}  // namespace tq
