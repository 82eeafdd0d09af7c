/*
 * Shows a header and a table of options, reports the chosen one to a delegate and dismisses
 * itself. The registered builder makes the views and hands them to the owning screen, whose
 * connectTable attaches two small adapters. These forward the table's questions and taps to the
 * screen, where rows are read from options_. A tap runs through didSelectRow to
 * handleOptionSelect, which also checks the index.
 */
#include "uikit/TQKTableOptionViewController.h"

#include "datamodel/TQMEnumeration.h"
#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/Screen.h"
#include "uikit/TQKTableOptionCell.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr double kOptionIconOrigin = 16;
constexpr double kOptionIconSide = 48;
// The text starts one margin right of the icon: 16 + 48 + 16 = 80.
constexpr double kOptionTextX = 80;
constexpr double kOptionTextHeight = 24;
constexpr double kOptionTextRightMargin = 16;

}  // namespace

// Forwards the table's data questions to the screen. The screen owns this object and is held by
// plain reference, so the adapter must not be called once the screen is gone.
class TQKTableOptionViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKTableOptionViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return NumberOfSections; }
    int numberOfSections(ui::TableView& table) override { return screen_.numberOfSections(table); }
    int numberOfRows(ui::TableView& table, int section) override {
        return screen_.numberOfRows(table, section);
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return screen_.cellForRow(table, path);
    }

  private:
    TQKTableOptionViewController& screen_;
};

// The counterpart for taps, bound to the screen's lifetime in the same way.
class TQKTableOptionViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKTableOptionViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return DidSelectRow; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        screen_.didSelectRow(table, path);
    }

  private:
    TQKTableOptionViewController& screen_;
};

TQKTableOptionViewController::TQKTableOptionViewController()
    : TQKTableOptionViewController(kInterfaceName, fnd::Bundle::framework()) {}

// Both adapters are made with the members, before this screen's view can be built, because the
// builder passes them to the table through connectTable.
TQKTableOptionViewController::TQKTableOptionViewController(std::string interfaceName,
                                                           std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(interfaceName), std::move(bundle)),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    registerInterface();
}

void TQKTableOptionViewController::registerInterface() {
    TQKTableOptionCell::registerInterface();
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        root->setBackgroundColor(gfx::Color::white(1));
        const double width = root->bounds().size.width;
        // On a screen 320 wide this is 320 - 80 - 16 = 224.
        const double textWidth = width - kOptionTextX - kOptionTextRightMargin;

        auto header = std::make_shared<ui::View>(fnd::Rect(0, 0, width, kHeaderHeight));
        header->setAutoresizingMask(ui::FlexibleWidth);
        auto icon = std::make_shared<ui::ImageView>(
            fnd::Rect(kOptionIconOrigin, kOptionIconOrigin, kOptionIconSide, kOptionIconSide));
        auto title = std::make_shared<ui::Label>(
            fnd::Rect(kOptionTextX, kOptionIconOrigin, textWidth, kOptionTextHeight));
        // The subtitle sits 4 points below the title: 16 + 24 + 4 = 44.
        auto subtitle = std::make_shared<ui::Label>(
            fnd::Rect(kOptionTextX, kOptionIconOrigin + kOptionTextHeight + 4, textWidth, kOptionTextHeight));
        title->setAutoresizingMask(ui::FlexibleWidth);
        subtitle->setAutoresizingMask(ui::FlexibleWidth);
        header->addSubview(icon);
        header->addSubview(title);
        header->addSubview(subtitle);
        root->addSubview(header);

        auto table = std::make_shared<ui::TableView>(
            fnd::Rect(0, kHeaderHeight, width, root->bounds().size.height - kHeaderHeight));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);

        // With another kind of owner, or none, the views are still built and returned, but the
        // table gets no data source or delegate from here.
        if (auto* screen = dynamic_cast<TQKTableOptionViewController*>(owner)) {
            screen->setIcon(icon);
            screen->setTitleLabel(title);
            screen->setSubtitleLabel(subtitle);
            screen->setOptionsTable(table);
            // Connected last, so the screen already holds its labels and table if the table asks
            // for rows at once.
            screen->connectTable(*table);
        }
        return root;
    });
}

void TQKTableOptionViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Replaces whatever was set before the view loaded with an empty list, so options have to be
    // assigned after loading, followed by a table reload to show them.
    options_ = Options{};
    // A screen made with another interface name may have no table.
    if (!optionsTable_) return;
    // Repeats the registration in connectTable, which covers a table that was set without passing
    // through it.
    optionsTable_->registerCell(
        TQKTableOptionCell::kReuseIdentifier,
        []() -> std::shared_ptr<ui::TableViewCell> { return TQKTableOptionCell::fromInterface(); });
    optionsTable_->reloadData();  // it read the options when it was connected
}

void TQKTableOptionViewController::connectTable(ui::TableView& table) {
    // Connecting loads the table, which may already ask for rows.
    table.registerCell(TQKTableOptionCell::kReuseIdentifier, []() -> std::shared_ptr<ui::TableViewCell> {
        return TQKTableOptionCell::fromInterface();
    });
    table.setDelegate(tableActions_);
    // The data source goes in last, when the cell maker and the delegate are already in place.
    table.setDataSource(tableSource_);
}

int TQKTableOptionViewController::numberOfSections(ui::TableView&) {
    return 1;
}

int TQKTableOptionViewController::numberOfRows(ui::TableView&, int) {
    // Unset options count as no rows, which matters while the table is connected before
    // viewDidLoad has run.
    return options_ ? int(options_->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> TQKTableOptionViewController::cellForRow(ui::TableView& table,
                                                                            const fnd::IndexPath& path) {
    auto cell = table.dequeue(TQKTableOptionCell::kReuseIdentifier, path);
    auto optionCell = std::dynamic_pointer_cast<TQKTableOptionCell>(cell);
    // The table still gets the dequeued cell when the options are unset, the row is past their end
    // or the cell is of another type.
    if (!options_ || !optionCell || path.row() >= options_->size()) return cell;
    // Options are held under a more general type; only a TQMEnumeration supplies a display text
    // for the title.
    auto enumeration = std::dynamic_pointer_cast<TQMEnumeration>((*options_)[path.row()]);
    if (enumeration && optionCell->titleLabel()) optionCell->titleLabel()->setText(enumeration->display());
    return cell;
}

void TQKTableOptionViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    // Clears the highlight without animation before the screen starts to go away.
    table.deselectRow(path, false);
    handleOptionSelect(std::int64_t(path.row()));
}

void TQKTableOptionViewController::handleOptionSelect(std::int64_t index) {
    auto delegate = delegate_.lock();
    // With three options, 0 to 2 are reported, while -1 or 3 is not. The same holds without a
    // delegate, options or item; the screen is dismissed in every case, after the delegate has
    // been told.
    if (delegate && options_ && item_ && index >= 0 && std::uint64_t(index) < options_->size())
        delegate->optionSelected((*options_)[std::size_t(index)], item_);
    dismiss(true);
}

}  // namespace tq
