/*
 * Presents a list of strings and reports the one tapped. The constructor creates a row helper and
 * a tap helper, and the interface builder hands the table to setTableView, which attaches both. A
 * tap travels from the table through the tap helper to the screen's didSelectRow, which calls the
 * block and closes the list. Both helpers refer back to the screen and use its current options.
 */
#include "controls/TQKStringSelectViewController.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

class TQKStringSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKStringSelectViewController& list) : list_(list) {}
    int numberOfRows(ui::TableView&, int) override { return int(list_.options_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        // The options can be replaced after the table counted its rows, so the index is checked
        // again before it is used.
        if (path.row() < list_.options_.size()) cell->textLabel().setText(list_.options_[path.row()]);
        return cell;
    }

  private:
    TQKStringSelectViewController& list_;
};

class TQKStringSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKStringSelectViewController& list) : list_(list) {}
    // Announces the optional method this delegate handles; another override needs its flag added
    // here too.
    std::uint64_t implements() const override { return DidSelectRow; }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override { list_.didSelectRow(path); }

  private:
    TQKStringSelectViewController& list_;
};

// The helpers are created before options_ exists, because members are initialised in declaration
// order. That works since their constructors only store the reference; they must not read the
// options there.
TQKStringSelectViewController::TQKStringSelectViewController(std::vector<std::string> options)
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)),
      options_(std::move(options)) {
    registerInterface();
}

TQKStringSelectViewController::~TQKStringSelectViewController() = default;

void TQKStringSelectViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 480));
        auto table = std::make_shared<ui::TableView>(root->bounds());
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        if (auto* list = dynamic_cast<TQKStringSelectViewController*>(owner)) list->setTableView(table);
        return root;
    });
}

// Keeps only a weak reference, as the view tree owns the table. Wiring happens here rather than in
// the builder, so a table supplied by other code is connected as well; null just clears the
// reference.
void TQKStringSelectViewController::setTableView(const std::shared_ptr<ui::TableView>& table) {
    tableView_ = table;
    if (!table) return;
    table->setDelegate(tableActions_);
    table->setDataSource(tableSource_);
}

void TQKStringSelectViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto table = tableView(); table && !options_.empty()) table->reloadData();
}

void TQKStringSelectViewController::didSelectRow(const fnd::IndexPath& path) {
    if (path.row() >= options_.size()) return;
    // Copied because the block may call setOptions, which would destroy the string a reference
    // pointed to while the block is still using it.
    const std::string option = options_[path.row()];
    if (optionPressedBlock_) optionPressedBlock_(option);
    dismiss(true);
}

}  // namespace tq
