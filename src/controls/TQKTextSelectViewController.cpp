/*
 * Presents rows in a table and reports taps and the needed height. Constructing the controller
 * registers a builder for its interface; when the view is built, that builder passes the table to
 * setTableView(), which connects two adapters, TableSource for cells and TableActions for taps,
 * and both forward to the controller. viewDidLoad() then registers the cell and loads the rows.
 * The setters for strings, prefix and maximum change only members, so reloadData() must follow
 * them once the list is shown.
 */
#include "controls/TQKTextSelectViewController.h"

#include "core/StringHelpers.h"
#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "uikit/TableViewTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

std::string textListPlainText(const TQKTextSelectViewController::Row& row) {
    if (const auto* text = std::get_if<std::string>(&row)) return *text;
    return std::get<gfx::AttributedString>(row).string();
}

}  // namespace

class TQKTextSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKTextSelectViewController& list) : list_(list) {}
    int numberOfRows(ui::TableView&, int) override { return int(list_.strings_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return list_.cellForRow(table, path);
    }

  private:
    // The controller owns both adapters, so they refer back by plain reference; shared ownership
    // would form a cycle.
    TQKTextSelectViewController& list_;
};

class TQKTextSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKTextSelectViewController& list) : list_(list) {}
    std::uint64_t implements() const override { return DidSelectRow; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override { list_.didSelectRow(table, path); }

  private:
    TQKTextSelectViewController& list_;
};

TQKTextSelectViewController::TQKTextSelectViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    registerInterface();
}

TQKTextSelectViewController::~TQKTextSelectViewController() = default;

void TQKTextSelectViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 480));
        auto table = std::make_shared<ui::TableView>(root->bounds());
        // The view tree has to hold the table: the controller keeps only a weak pointer, which
        // would expire once this builder returned.
        root->addSubview(table);
        // An owner of another type still gets the view, but its table stays unconnected.
        if (auto* list = dynamic_cast<TQKTextSelectViewController*>(owner)) list->setTableView(table);
        return root;
    });
}

std::shared_ptr<TQKTextSelectViewController> TQKTextSelectViewController::selectViewControllerWithStrings(
    std::vector<Row> strings, SelectedBlock selected) {
    auto list = std::make_shared<TQKTextSelectViewController>();
    list->setStrings(std::move(strings));
    list->setSelected(std::move(selected));
    return list;
}

void TQKTextSelectViewController::setTableView(const std::shared_ptr<ui::TableView>& table) {
    tableView_ = table;
    if (!table) return;
    table->setDelegate(tableActions_);
    table->setDataSource(tableSource_);
}

std::vector<std::string> TQKTextSelectViewController::allStrings() const {
    std::vector<std::string> texts;
    texts.reserve(strings_.size());
    for (const auto& row : strings_) texts.push_back(textListPlainText(row));
    return texts;
}

void TQKTextSelectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto table = tableView()) {
        // Registered before the reload, because cellForRow() dequeues by this identifier.
        table->registerCell(kCellIdentifier, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        });
        table->reloadData();
    }
    layoutViews();
}

void TQKTextSelectViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    reportHeight();
}

void TQKTextSelectViewController::layoutViews() {
    auto table = tableView();
    if (!table || !isViewLoaded()) return;
    table->setFrame(view()->bounds());
    table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

void TQKTextSelectViewController::reloadData() {
    if (auto table = tableView()) table->reloadData();
    reportHeight();
}

float TQKTextSelectViewController::heightNeeded() {
    auto table = tableView();
    if (!table) return 0;
    return TableViewTQKExtensions::calculateHeightWithDataSource(*table, *tableSource_, maxHeight_);
}

void TQKTextSelectViewController::reportHeight() {
    // Without a table nothing is reported, rather than a height of 0.
    if (!tableView()) return;
    if (auto delegate = delegate_.lock();
        delegate && (delegate->implements() & TQKTextSelectViewControllerDelegate::DidCalculateHeightNeeded))
        delegate->textSelectViewControllerDidCalculateHeightNeeded(*this, heightNeeded());
    // Measured afresh for the block, so a change the delegate makes to the rows or the maximum is
    // counted.
    if (didCalculateHeightNeeded_) didCalculateHeightNeeded_(heightNeeded());
}

std::shared_ptr<ui::TableViewCell> TQKTextSelectViewController::cellForRow(ui::TableView& table,
                                                                          const fnd::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier, path);
    // The table can still ask for a row it counted before setStrings() shortened the list; such a
    // cell goes back unfilled.
    if (!cell || path.row() >= strings_.size()) return cell;
    cell->setAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
    const Row& row = strings_[path.row()];
    if (const auto* attributed = std::get_if<gfx::AttributedString>(&row)) {
        // The prefix joins a copy, so strings_ stays as given and a tap reports the row without
        // it. Plain rows show no prefix.
        gfx::AttributedString shown;
        if (prefix_) shown = *prefix_;
        shown.append(*attributed);
        cell->textLabel().setAttributedText(shown);
    } else {
        // A reused cell may still carry an earlier row's attributed text, so that is cleared
        // before the plain text is set.
        cell->textLabel().setAttributedText(std::nullopt);
        cell->textLabel().setText(wordsFromCamelCase(std::get<std::string>(row)));
    }
    return cell;
}

void TQKTextSelectViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    table.deselectRow(path, true);
    if (path.row() >= strings_.size()) return;
    // A copy, because the delegate may replace strings_ during its call and the block still needs
    // the value.
    const std::string value = textListPlainText(strings_[path.row()]);
    if (auto delegate = delegate_.lock();
        delegate && (delegate->implements() & TQKTextSelectViewControllerDelegate::DidSelectValue))
        delegate->textSelectViewControllerDidSelectValue(*this, value);
    if (selected_) selected_(value);
}

}  // namespace tq
