/*
 * Lists the connected accessories, lets the user choose one as the default printer and prints a
 * receipt on it. Each appearance reads the accessories and the stored serial number, then
 * applyDevices sets the state, binds a printer and reloads the table. Choosing a row saves its
 * serial number first and only then swaps the printer, so the check mark, the stored default and
 * the binding change together. The status reports of the bound printer drive the label and the
 * print button. Callbacks hold the screen weakly and do nothing once it is gone.
 */
#include "deviceservices/TQKPrinterManagerViewController.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "deviceservices/TQKPrinterFactory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"

namespace tq {
namespace {

constexpr const char* kPrintConfigType = "PrintConfig";
constexpr const char* kNotConnected = "Printer Status: Not connected.";
constexpr const char* kSetUpFailed = "An error occurred while setting up the printer";
constexpr double kCornerRadius = 10;
constexpr double kPrintButtonBorderWidth = 2;

gfx::Color printButtonBorderColor() { return gfx::Color::rgba(0, 122.0 / 255.0, 1, 1); }

// An empty stored string counts as no printer, so callers need to test only for nullopt before
// they bind or compare.
std::optional<std::string> storedSerialNumber() {
    auto serial = fnd::UserDefaults::standard().stringForKey(TQKPrinterManagerViewController::kDefaultPrinterSerialNumberKey);
    if (serial && serial->empty()) return std::nullopt;
    return serial;
}

}  // namespace

// Forwards the table's questions to the screen. It holds a plain reference and the screen holds it
// by shared pointer, so it must not be called after the screen is destroyed.
class TQKPrinterManagerViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKPrinterManagerViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return TitleForHeader; }
    int numberOfRows(ui::TableView&, int section) override { return owner_.numberOfRowsInSection(section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return owner_.cellForRowAtIndexPath(table, path);
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return owner_.titleForHeaderInSection(section);
    }

  private:
    TQKPrinterManagerViewController& owner_;
};

class TQKPrinterManagerViewController::TableDelegate : public ui::TableViewDelegate {
  public:
    explicit TableDelegate(TQKPrinterManagerViewController& owner) : owner_(owner) {}
    std::uint64_t implements() const override { return DidSelectRow; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        owner_.didSelectRowAtIndexPath(table, path);
    }

  private:
    TQKPrinterManagerViewController& owner_;
};

TQKPrinterManagerViewController::TQKPrinterManagerViewController(std::string interfaceName,
                                                                 std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(interfaceName), std::move(bundle)),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableDelegate_(std::make_shared<TableDelegate>(*this)) {}

// The printer can outlive the screen if someone else still holds it, so the delegate is cleared
// here. The binding itself is not released; doneButtonPressed does that.
TQKPrinterManagerViewController::~TQKPrinterManagerViewController() {
    if (printer_) printer_->setDelegate({});
}

// Works only while a shared pointer owns the screen, so it can't be called from the constructor or
// the destructor. viewDidLoad already needs it.
std::shared_ptr<TQKPrinterManagerViewController> TQKPrinterManagerViewController::self() {
    return std::static_pointer_cast<TQKPrinterManagerViewController>(shared_from_this());
}

// --- life cycle ----------------------------------------------------------------

void TQKPrinterManagerViewController::viewDidLoad() {
    if (devicesTable_) {
        devicesTable_->setDelegate(tableDelegate_);
        devicesTable_->setDataSource(tableSource_);
        devicesTable_->layer().setCornerRadius(kCornerRadius);
    }
    setTitle("Printer Manager");
    // The screen owns the button whose handler captures this pointer; a strong capture would form
    // a cycle and keep both alive.
    std::weak_ptr<TQKPrinterManagerViewController> weak = self();
    doneButton_ = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done, [weak](auto&&...) {
        if (auto screen = weak.lock()) screen->doneButtonPressed();
    });
    navigationItem().setLeftItem(doneButton_);
    if (printButton_) {
        printButton_->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
            if (auto screen = weak.lock()) screen->printButtonPressed();
        });
        // Stays disabled until the printer reports that it is online, which happens at the
        // earliest after loadPrinter has bound one.
        printButton_->setEnabled(false);
        printButton_->layer().setCornerRadius(kCornerRadius);
        printButton_->layer().setBorderWidth(kPrintButtonBorderWidth);
        printButton_->layer().setBorderColor(printButtonBorderColor());
    }
    if (statusLabel_) statusLabel_->setText(kNotConnected);
}

void TQKPrinterManagerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The accessory list and the defaults are read off the main thread; the
    // screen's own state changes only on the main queue.
    std::weak_ptr<TQKPrinterManagerViewController> weak = self();
    fnd::DispatchQueue::global()->async([weak] {
        auto devices = dev::AccessoryManager::shared().connectedAccessories();
        auto serialNumber = storedSerialNumber();
        // The lambda is mutable so that the device list can be moved on into applyDevices instead
        // of copied.
        fnd::DispatchQueue::main()->async([weak, devices = std::move(devices), serialNumber]() mutable {
            if (auto screen = weak.lock()) screen->applyDevices(std::move(devices), std::move(serialNumber));
        });
    });
}

// Does the same refresh as viewWillAppear, but reads and applies on the calling thread, so the
// list is up to date on return. Call it on the main queue, as it changes the screen's state.
void TQKPrinterManagerViewController::fetchConnectedDevices() {
    applyDevices(dev::AccessoryManager::shared().connectedAccessories(), storedSerialNumber());
}

void TQKPrinterManagerViewController::applyDevices(std::vector<dev::Accessory> devices,
                                                   std::optional<std::string> serialNumber) {
    connectedDevices_ = std::move(devices);
    defaultPrinterSerialNumber_ = std::move(serialNumber);
    // Row numbers belong to the old list, so the mark is dropped before the search. It stays empty
    // when the default printer is not connected. If two devices share the serial number, the last
    // one wins: with A, B, B and default B, row 2 is marked.
    markedRow_.reset();
    for (std::size_t row = 0; row < connectedDevices_.size(); ++row)
        if (defaultPrinterSerialNumber_ && connectedDevices_[row].serialNumber == *defaultPrinterSerialNumber_)
            markedRow_ = fnd::IndexPath::forRow(row, 0);
    loadPrinter();
    if (devicesTable_) devicesTable_->reloadData();
}

bool TQKPrinterManagerViewController::setDefaultPrinterSerialNumberAndManufacturer(
    const std::optional<std::string>& serialNumber, const std::string& manufacturer) {
    (void)manufacturer;
    auto& defaults = fnd::UserDefaults::standard();
    const auto previous = defaults.stringForKey(kDefaultPrinterSerialNumberKey);
    // Writes the serial number, or removes the key for nullopt, so the same helper can also
    // restore a state in which nothing was stored.
    const auto put = [&defaults](const std::optional<std::string>& serial) {
        if (serial)
            defaults.setObject(kDefaultPrinterSerialNumberKey, fnd::Value(*serial));
        else
            defaults.removeObjectForKey(kDefaultPrinterSerialNumberKey);
    };
    put(serialNumber);
    if (!defaults.synchronize()) {
        // The file still names the printer before: so do the screen and the
        // settings in memory, or the next start would bind another printer
        // than the one shown.
        TQLog("The default printer could not be saved; the one chosen before stays");
        put(previous);
        return false;
    }
    // Set only after the save succeeded, because the check marks and loadPrinter read this field.
    defaultPrinterSerialNumber_ = serialNumber;
    return true;
}

// Without a default serial number nothing changes. With an unknown profile printer_ becomes null,
// and the print button can't be enabled.
void TQKPrinterManagerViewController::loadPrinter() {
    if (!defaultPrinterSerialNumber_) return;
    printer_ = TQKPrinterFactory::printerForProfile(printerProfile_);
    if (!printer_) return;
    // The delegate is set before binding so that status changes made during the bind already reach
    // the screen.
    printer_->setDelegate(self());
    printer_->bindToPrinterWithSerialNumber(*defaultPrinterSerialNumber_);
}

// Asks the printer for its current status as well, since a report delivered through the main queue
// may be out of date by the time it arrives.
void TQKPrinterManagerViewController::enablePrintButton() {
    if (printButton_ && !printButton_->isEnabled() && printer_ && printer_->status() == TQKPrinter::kStatusOnline)
        printButton_->setEnabled(true);
}

void TQKPrinterManagerViewController::disablePrintButton() {
    if (printButton_ && printButton_->isEnabled()) printButton_->setEnabled(false);
}

void TQKPrinterManagerViewController::enableDoneButton() {
    if (doneButton_) doneButton_->setEnabled(true);
}

void TQKPrinterManagerViewController::disableDoneButton() {
    if (doneButton_) doneButton_->setEnabled(false);
}

// --- actions -------------------------------------------------------------------

void TQKPrinterManagerViewController::printButtonPressed() {
    // Done is locked so that the user can't unbind the printer in the middle of a job. Every path
    // that ends the job while the screen lives must unlock it; the print button comes back with
    // the next online status.
    disableDoneButton();
    disablePrintButton();
    std::weak_ptr<TQKPrinterManagerViewController> weak = self();
    TQMDataManager::sharedInstance()->itemOfType(
        kPrintConfigType, printerProfile_, true, [weak](const std::shared_ptr<TQMItem>& config) {
            auto screen = weak.lock();
            if (!screen) return;
            if (!config || !screen->printer_) {
                // No print will complete, so the screen must not stay locked.
                screen->showAlert(kSetUpFailed);
                screen->enableDoneButton();
                return;
            }
            // The completion captures the weak pointer again, so a printer that keeps it for a
            // long job does not keep the screen alive.
            screen->printer_->printReceiptForItem(screen->cart_, config, [weak](bool success, const std::string& message) {
                auto screen = weak.lock();
                if (!screen) return;
                screen->enableDoneButton();
                if (!success) screen->showAlert(message);
            });
        });
}

// Unbinds before dismissing, as the destructor only detaches the delegate.
void TQKPrinterManagerViewController::doneButtonPressed() {
    if (printer_) printer_->unbind();
    dismiss(true);
}

void TQKPrinterManagerViewController::showAlert(const std::string& message) {
    ui::Alert::alertView("Alert", message, std::string("OK"), {})->show();
}

// --- printer status ------------------------------------------------------------

void TQKPrinterManagerViewController::printerDidUpdateStatus(int status, const std::string& message) {
    if (statusLabel_) statusLabel_->setText(message);
    // Any status but online disables printing. During a job the reports may run 2, 3, 2: the
    // button goes off at 3 and on again at the last 2.
    if (status == TQKPrinter::kStatusOnline)
        enablePrintButton();
    else
        disablePrintButton();
}

// --- table ---------------------------------------------------------------------

std::string TQKPrinterManagerViewController::titleForHeaderInSection(int) const {
    return connectedDevices_.empty() ? "No Connected Devices Found" : "Connected Devices";
}

int TQKPrinterManagerViewController::numberOfRowsInSection(int) const {
    return static_cast<int>(connectedDevices_.size());
}

std::shared_ptr<ui::TableViewCell> TQKPrinterManagerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                          const fnd::IndexPath& path) {
    auto cell = table.dequeue(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kCellIdentifier);
    // A negative row becomes a huge unsigned number, so the one bounds check below catches it too.
    const auto row = static_cast<std::size_t>(path.row());
    if (row >= connectedDevices_.size()) return cell;
    const dev::Accessory& accessory = connectedDevices_[row];
    cell->textLabel().setText(accessory.modelNumber);
    if (auto* subtitle = cell->detailTextLabel()) subtitle->setText(accessory.serialNumber + " - " + accessory.manufacturer);
    const bool chosen = defaultPrinterSerialNumber_ && accessory.serialNumber == *defaultPrinterSerialNumber_;
    // Set in both cases, because a reused cell may still carry the check mark of another row.
    cell->setAccessoryType(chosen ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None);
    if (chosen) markedRow_ = path;
    return cell;
}

void TQKPrinterManagerViewController::didSelectRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path) {
    const auto row = static_cast<std::size_t>(path.row());
    if (row >= connectedDevices_.size()) return;
    const dev::Accessory& accessory = connectedDevices_[row];
    // One write puts the new printer in the old one's place: a kill between
    // a removal and a new write would leave no printer stored. Not saved,
    // the choice before stays, checked and bound.
    if (!setDefaultPrinterSerialNumberAndManufacturer(accessory.serialNumber, accessory.manufacturer)) return;
    // The new serial number is already stored here, so a row drawn from now on gets the right
    // mark. Tapping the marked row again clears its check, sets it again below and binds a fresh
    // printer.
    if (markedRow_) {
        if (auto* marked = table.cellForRow(*markedRow_)) marked->setAccessoryType(ui::TableViewCellAccessory::None);
        // The old printer is let go without unbinding it.
        if (printer_) printer_->setDelegate({});
        printer_.reset();
    }
    // A row without a cell is skipped; cellForRowAtIndexPath marks it when it is next drawn.
    if (auto* chosen = table.cellForRow(path)) chosen->setAccessoryType(ui::TableViewCellAccessory::Checkmark);
    markedRow_ = path;
    // Comes last because it binds to the serial number saved above and replaces the printer
    // released above.
    loadPrinter();
}

}  // namespace tq
