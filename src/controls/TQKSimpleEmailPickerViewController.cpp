/*
 * Builds an e-mail entry screen in code and feeds its table from a list of addresses. The
 * constructor makes the two table helpers and registers a builder; when that builder runs for a
 * screen, it creates the views, stores them in the screen and attaches the helpers. Loading the
 * view then fills the field, and Done passes the field's text on. The row helper reads the
 * screen's list directly and keeps no copy.
 */
#include "controls/TQKSimpleEmailPickerViewController.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationItem.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

// Refers back to the screen that owns it, so it must not be called once that screen is destroyed.
class TQKSimpleEmailPickerViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKSimpleEmailPickerViewController& screen) : screen_(screen) {}
    int numberOfRows(ui::TableView&, int) override { return int(screen_.emails_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        // Guards against a row asked for after the list shrank: with 2 addresses, rows 0 and 1 get
        // text, while row 2 gets a cell whose text is not set here.
        if (path.row() < screen_.emails_.size()) cell->textLabel().setText(screen_.emails_[path.row()]);
        return cell;
    }

  private:
    TQKSimpleEmailPickerViewController& screen_;
};

class TQKSimpleEmailPickerViewController::TableActions : public ui::TableViewDelegate {
  public:
    std::uint64_t implements() const override { return HeightForRow; }
    double heightForRow(ui::TableView&, const fnd::IndexPath&) override { return 44; }
};

TQKSimpleEmailPickerViewController::TQKSimpleEmailPickerViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>()) {
    registerInterface();
}

TQKSimpleEmailPickerViewController::~TQKSimpleEmailPickerViewController() = default;

void TQKSimpleEmailPickerViewController::registerInterface() {
    // The builder captures nothing and receives the screen as its owner argument, so one
    // registration serves many screens. An owner of another type gets the views without any
    // wiring.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        auto field = std::make_shared<ui::TextField>(fnd::Rect{10, 10, 300, 31});
        field->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(field);
        // The top edge is 10 + 31 for the field plus a gap of 10, giving 51; the height is the
        // rest of the root, 480 - 51 = 429.
        auto table = std::make_shared<ui::TableView>(fnd::Rect{0, 51, 320, 429});
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        if (auto* screen = dynamic_cast<TQKSimpleEmailPickerViewController*>(owner)) {
            screen->setEmailField(field);
            screen->setEmailTable(table);
            table->setDataSource(screen->tableSource_);
            table->setDelegate(screen->tableActions_);
        }
        return root;
    });
}

void TQKSimpleEmailPickerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (isPresentingModally_) {
        // Held weakly because the screen keeps the button through its navigation item; a strong
        // capture would make the two keep each other alive.
        std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
        navigationItem().setRightItem(
            std::make_shared<ui::BarButtonItem>(ui::SystemItem::Done, [weakSelf](ui::BarButtonItem&) {
                if (auto screen = std::static_pointer_cast<TQKSimpleEmailPickerViewController>(weakSelf.lock()))
                    screen->donePressed();
            }));
    }
    emails_.clear();
    if (emailField_) emailField_->setText(defaultEmail_);
}

void TQKSimpleEmailPickerViewController::donePressed() {
    // The block runs before the dismissal starts. Without a field it receives an empty string, and
    // without a block the screen just closes.
    if (doneBlock_) doneBlock_(emailField_ ? emailField_->text() : std::string());
    dismiss(true);
}

}  // namespace tq
