/*
 * Feeds a table from a results object and asks the caller, through blocks or a delegate, how each
 * row looks, how tall it is and whether it may be removed. Two small adapters take the table's
 * questions and forward them to the controller, which turns the index path into an item and then
 * consults the caller. Setting results only stores them: the table is reloaded once, in
 * viewDidLoad, so results set later need a reload from outside.
 */
#include "controls/TQKMultiLineSelectViewController.h"

#include "foundation/Bundle.h"
#include "results/TQMSearchResultsStatic.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "uikit/TQKMultiLineTableViewCell.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

// The controller owns this adapter through tableSource_, while the adapter points back by plain
// reference. A shared pointer back would form a cycle and keep both alive.
class TQKMultiLineSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKMultiLineSelectViewController& list) : list_(list) {}
    std::uint64_t implements() const override { return NumberOfSections | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override {
        // Without results the table is empty rather than an error, so a list can be shown before
        // its results are set.
        return list_.results_ ? int(list_.results_->numberOfSections()) : 0;
    }
    int numberOfRows(ui::TableView&, int section) override {
        return list_.results_ ? int(list_.results_->numberOfRowsInSection(section)) : 0;
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return list_.cellForRow(table, path);
    }
    // This and editingStyleForRow both go through canRemove, so the two answers about one row
    // agree.
    bool canEditRow(ui::TableView&, const fnd::IndexPath& path) override { return list_.canRemove(path); }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const fnd::IndexPath& path) override {
        // Other editing styles are ignored; nothing is ever inserted through the table.
        if (style == ui::TableViewCellEditingStyle::Delete) list_.commitRemoval(table, path);
    }

  private:
    TQKMultiLineSelectViewController& list_;
};

class TQKMultiLineSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKMultiLineSelectViewController& list) : list_(list) {}
    std::uint64_t implements() const override {
        return HeightForRow | DidSelectRow | EditingStyleForRow | TitleForDeleteConfirmationButton;
    }
    double heightForRow(ui::TableView&, const fnd::IndexPath& path) override {
        // The height depends on the item alone, so an item keeps its height when rows above it are
        // removed.
        return list_.heightFor(list_.itemAt(path));
    }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override { list_.didSelectRow(table, path); }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const fnd::IndexPath& path) override {
        return list_.canRemove(path) ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
    }
    std::string titleForDeleteConfirmationButton(ui::TableView&, const fnd::IndexPath&) override { return "Remove"; }

  private:
    TQKMultiLineSelectViewController& list_;
};

// The adapters exist before the constructor body runs, so setTableView can hand them over whenever
// the interface is built. The body registers the builder under the same name that the base class
// was given.
TQKMultiLineSelectViewController::TQKMultiLineSelectViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    registerInterface();
}

TQKMultiLineSelectViewController::~TQKMultiLineSelectViewController() = default;

void TQKMultiLineSelectViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 480));
        auto table = std::make_shared<ui::TableView>(root->bounds());
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        // The controller keeps only a weak reference to the table, and the root's subviews keep it
        // alive. An owner of another class still gets the views, but with no cells, delegate or
        // data source connected.
        if (auto* list = dynamic_cast<TQKMultiLineSelectViewController*>(owner)) list->setTableView(table);
        return root;
    });
}

std::shared_ptr<TQKMultiLineSelectViewController> TQKMultiLineSelectViewController::multiLineViewController() {
    return std::make_shared<TQKMultiLineSelectViewController>();
}

std::shared_ptr<TQKMultiLineSelectViewController> TQKMultiLineSelectViewController::multiLineViewControllerWithItems(
    const results::Items& items) {
    auto list = multiLineViewController();
    list->setResults(
        std::make_shared<results::TQMSearchResultsStatic>(items, nullptr, TQMDataManager::sharedInstance()));
    return list;
}

// Connects a table to this list; a null table just clears the reference. The cell maker is
// registered before the data source is set, so the identifier is known by the time cellForRow
// dequeues with it.
void TQKMultiLineSelectViewController::setTableView(const std::shared_ptr<ui::TableView>& table) {
    tableView_ = table;
    if (!table) return;
    table->registerCell(kCellIdentifier, [] {
        return std::make_shared<TQKMultiLineTableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    });
    table->setDelegate(tableActions_);
    table->setDataSource(tableSource_);
}

void TQKMultiLineSelectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto table = tableView()) {
        // Rows can then still be chosen while the table is in editing mode.
        table->setAllowsSelectionDuringEditing(true);
        table->reloadData();
    }
}

// Gives null when there are no results. Only commitRemoval stops on a null item; the look and
// height questions pass it on to the caller.
TQKMultiLineSelectViewController::ItemPtr TQKMultiLineSelectViewController::itemAt(const fnd::IndexPath& path) const {
    return results_ ? results_->objectForRowAtIndexPath(path) : nullptr;
}

// A set block decides alone: if it returns null, the delegate is not asked as a second choice.
// Null means no lines, no image and removal allowed.
std::shared_ptr<TQKMultiLineSelectConfig> TQKMultiLineSelectViewController::configFor(const ItemPtr& item) {
    if (configForItem_) return configForItem_(item);
    if (auto delegate = delegate_.lock()) return delegate->multiLineViewControllerConfigForItem(*this, item);
    return nullptr;
}

// Here the delegate comes before the block, the reverse of configFor. The count is asked
// separately from the configured lines, so the caller must keep the two in step: a count of 3
// gives 3 * 32 = 96 points, whether or not the config holds three lines.
double TQKMultiLineSelectViewController::heightFor(const ItemPtr& item) {
    if (auto delegate = delegate_.lock())
        return double(delegate->multiLineViewControllerNumberOfLinesForItem(*this, item)) * kLineHeight;
    if (numberOfLinesForItem_) return double(numberOfLinesForItem_(item)) * kLineHeight;
    return 0;
}

std::shared_ptr<ui::TableViewCell> TQKMultiLineSelectViewController::cellForRow(ui::TableView& table,
                                                                               const fnd::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier, path);
    auto statementCell = std::dynamic_pointer_cast<TQKMultiLineTableViewCell>(cell);
    // A cell of another type is returned as it came, without content.
    if (!statementCell) return cell;
    const auto config = configFor(itemAt(path));
    std::vector<TQKMultiLineTableViewCell::Line> lines;
    if (config)
        for (const auto& line : config->lines()) lines.emplace_back(line);
    // Lines and image are set even when there is no config, because a reused cell still carries
    // the content of the row it showed before.
    statementCell->setLines(std::move(lines));
    statementCell->imageView().setImage(config && config->image() ? config->image() : std::nullopt);
    statementCell->setNeedsLayout();
    return cell;
}

// Asks for the row's config again on each call, so the caller's config block or delegate runs for
// editing questions as well as for drawing and should be cheap and without side effects.
bool TQKMultiLineSelectViewController::canRemove(const fnd::IndexPath& path) {
    const auto config = configFor(itemAt(path));
    return !config || !config->disableDelete();
}

void TQKMultiLineSelectViewController::commitRemoval(ui::TableView& table, const fnd::IndexPath& path) {
    const auto item = itemAt(path);
    if (!item) return;
    bool remove = false;
    // A set block has the last word: when it says no, the delegate is not asked.
    if (shouldDeleteItem_)
        remove = shouldDeleteItem_(item);
    else if (auto delegate = delegate_.lock())
        remove = delegate->multiLineViewControllerShouldDeleteItem(*this, item);
    if (!remove) return;
    // The results shrink before the table is told. The table compares its row count with the data
    // source when rows are deleted, so with 5 rows numberOfRows must already answer 4.
    results_->removeObjectAtIndexPath(path);
    table.deleteRows({path}, ui::TableViewRowAnimation::None);
}

// The delegate is told only about a real item, whereas the block also runs with a null one and
// must cope with it. The row is deselected last, so the highlight lasts until both have been told.
void TQKMultiLineSelectViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    const auto item = itemAt(path);
    if (item)
        if (auto delegate = delegate_.lock()) delegate->multiLineViewControllerDidSelectItem(*this, item);
    if (didSelectItem_) didSelectItem_(item);
    table.deselectRow(path, true);
}

}  // namespace tq
