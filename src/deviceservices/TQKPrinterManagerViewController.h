#pragma once
// The modal screen from which a user picks the label printer and prints the
// receipt of a cart. It lists the connected accessories, remembers the chosen
// printer's serial number in the user default "defaultPrinterSerialNumber",
// binds the printer of `printerProfile` to it, shows the printer's status
// messages and prints `cart` with the "PrintConfig" item whose id is the
// profile.
//
// The host supplies the layout: an interface (registered under a name, like
// an interface file) whose builder makes the table, the status label and the
// print button and hands them to the outlet setters. The screen is the
// table's data source and delegate and the printer's status delegate.
//
// While a print runs Done and Print are disabled: Done comes back with the
// print's completion (every print completes) or with the alert that the
// profile has no print configuration; Print comes back with the printer's
// "online" status. Call on the main thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/AccessoryManager.h"
#include "deviceservices/TQKPrinter.h"
#include "foundation/IndexPath.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class BarButtonItem;
class Button;
class Label;
}  // namespace ui

namespace tq {

class TQMItem;

class TQKPrinterManagerViewController : public ui::ViewController, public TQKPrinterStatusUpdateDelegate {
  public:
    static constexpr const char* kDefaultPrinterSerialNumberKey = "defaultPrinterSerialNumber";
    static constexpr const char* kCellIdentifier = "Cell";

    // Loads its view from the host's interface `interfaceName` (none: the
    // main bundle, then the framework bundle).
    explicit TQKPrinterManagerViewController(std::string interfaceName,
                                             std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQKPrinterManagerViewController() override;

    // --- layout outlets (set by the host's interface builder)
    const std::shared_ptr<ui::TableView>& devicesTable() const { return devicesTable_; }
    void setDevicesTable(std::shared_ptr<ui::TableView> table) { devicesTable_ = std::move(table); }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    void setStatusLabel(std::shared_ptr<ui::Label> label) { statusLabel_ = std::move(label); }
    const std::shared_ptr<ui::Button>& printButton() const { return printButton_; }
    void setPrintButton(std::shared_ptr<ui::Button> button) { printButton_ = std::move(button); }

    // --- set by the presenter
    const std::shared_ptr<TQMItem>& cart() const { return cart_; }
    void setCart(std::shared_ptr<TQMItem> cart) { cart_ = std::move(cart); }
    const std::string& printerProfile() const { return printerProfile_; }
    void setPrinterProfile(std::string profile) { printerProfile_ = std::move(profile); }

    // --- state
    const std::vector<dev::Accessory>& connectedDevices() const { return connectedDevices_; }
    const std::optional<std::string>& defaultPrinterSerialNumber() const { return defaultPrinterSerialNumber_; }
    const std::optional<fnd::IndexPath>& markedRow() const { return markedRow_; }
    const std::shared_ptr<TQKPrinter>& printer() const { return printer_; }
    const std::shared_ptr<ui::BarButtonItem>& doneButton() const { return doneButton_; }

    // --- life cycle
    void viewDidLoad() override;
    // Reads the accessories and the stored serial number on a background
    // queue, then binds the printer and reloads the table on the main queue.
    void viewWillAppear(bool animated) override;

    // Reads the accessories and the stored serial number, binds the printer
    // and reloads the table, on the calling (main) thread.
    void fetchConnectedDevices();
    // Stores the serial number in the user default (none removes it) and
    // synchronises; the manufacturer is not kept. False (logged) when the
    // settings file could not be written: the serial number before then
    // stays, in memory and on the screen.
    bool setDefaultPrinterSerialNumberAndManufacturer(const std::optional<std::string>& serialNumber,
                                                      const std::string& manufacturer);
    // With a chosen serial number: a printer for `printerProfile`, reporting
    // to this screen, bound to that serial number.
    void loadPrinter();
    void enablePrintButton();
    void disablePrintButton();
    void enableDoneButton();
    void disableDoneButton();

    // --- actions
    void printButtonPressed();
    void doneButtonPressed();

    // --- printer status
    void printerDidUpdateStatus(int status, const std::string& message) override;

    // --- table: one section, one row per accessory
    std::string titleForHeaderInSection(int section) const;
    int numberOfRowsInSection(int section) const;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path);
    void didSelectRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path);

  private:
    // The table's data source and delegate, answering through the screen
    // (one object cannot be both: their optional-method bits differ).
    class TableSource;
    class TableDelegate;

    std::shared_ptr<TQKPrinterManagerViewController> self();
    // Shows the screen's "Alert" with one "OK" button.
    void showAlert(const std::string& message);
    void applyDevices(std::vector<dev::Accessory> devices, std::optional<std::string> serialNumber);

    std::shared_ptr<ui::TableView> devicesTable_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::Button> printButton_;
    std::shared_ptr<ui::BarButtonItem> doneButton_;
    std::shared_ptr<TQMItem> cart_;
    std::string printerProfile_;
    std::vector<dev::Accessory> connectedDevices_;
    std::optional<std::string> defaultPrinterSerialNumber_;
    std::optional<fnd::IndexPath> markedRow_;
    std::shared_ptr<TQKPrinter> printer_;
    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableDelegate> tableDelegate_;
};

}  // namespace tq
