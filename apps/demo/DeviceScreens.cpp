/*
 * Draws two screens in windows of their own and saves each as a PNG. The printer manager needs its
 * surroundings first: the fake link, the accessory list, the default serial number and the layout
 * are in place before the screen is made, and the main run loop then turns until the printer is
 * online. The calendar needs none of this and is drawn at once. Errors travel back as text, with
 * an empty string for success.
 */
#include "DeviceScreens.h"

#include <memory>
#include <vector>

#include "device/AccessoryManager.h"
#include "device/FakePrinterLink.h"
#include "device/PrinterConnection.h"
#include "deviceservices/TQKCalendarViewController.h"
#include "deviceservices/TQKPrinter.h"
#include "deviceservices/TQKPrinterManagerViewController.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {
namespace {

constexpr const char* kPrinterSerial = "DEMO-SCREEN-PRINTER";
constexpr const char* kPrinterManagerLayout = "DemoPrinterManager";
constexpr double kWaitSeconds = 30;
constexpr double kPictureScale = 2;

// The host's layout of the printer manager: the list of printers, the
// status line under it and the print button at the bottom.
void registerPrinterManagerLayout() {
    // Stored under the name the screen is later created with. For an owner of another class the
    // cast below gives null, and the views are built without being connected.
    ui::InterfaceRegistry::shared().add(nullptr, kPrinterManagerLayout, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 300));
        root->setBackgroundColor(gfx::Color::white(0.94));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(10, 10, 300, 160));
        table->setBackgroundColor(gfx::Color::white(1));
        auto status = std::make_shared<ui::Label>(fnd::Rect(10, 185, 300, 30));
        auto print = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect(10, 230, 300, 44));
        print->setTitle(std::string("Print Receipt"));
        print->setBackgroundColor(gfx::Color::white(1));
        for (const std::shared_ptr<ui::View>& view : std::vector<std::shared_ptr<ui::View>>{table, status, print})
            root->addSubview(view);
        if (auto* screen = dynamic_cast<tq::TQKPrinterManagerViewController*>(owner)) {
            screen->setDevicesTable(table);
            screen->setStatusLabel(status);
            screen->setPrintButton(print);
        }
        return root;
    });
}

// `what`: what the picture shows, for its line.
std::string writePicture(ui::View& view, const std::filesystem::path& path, const std::string& what,
                         Printer& printer) {
    // The scale applies to both sides, so the 320 by 300 window gives a picture of 640 by 600
    // pixels.
    if (!ui::Renderer::writePng(view, path.string(), kPictureScale)) return "could not write " + path.string();
    printer.line("picture: " + what + ", written to " + path.string());
    return "";
}

std::string printerManagerPicture(const std::filesystem::path& output, Printer& printer) {
    // Only this serial gets a link here; the second accessory, DEMO-OFFLINE, is listed without
    // one.
    dev::PrinterConnection::registerLink(kPrinterSerial, std::make_shared<dev::FakePrinterLink>());
    dev::AccessoryManager::shared().setConnectedAccessories(
        {{"Demo label printer", "Zebra", "ZQ520", kPrinterSerial}, {"Counter printer", "Zebra", "ZQ320", "DEMO-OFFLINE"}});
    fnd::UserDefaults::standard().setObject(tq::TQKPrinterManagerViewController::kDefaultPrinterSerialNumberKey,
                                            fnd::Value(std::string(kPrinterSerial)));
    registerPrinterManagerLayout();
    auto window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 300));
    window->makeKeyAndVisible();
    auto screen = std::make_shared<tq::TQKPrinterManagerViewController>(kPrinterManagerLayout);
    screen->setPrinterProfile("zebra");
    ui::setRootViewController(*window, screen);
    // Runs the main loop until both hold, for at most 30 seconds. printer() is tested first, so
    // the status text is not read before there is a printer.
    const bool online = fnd::RunLoop::main()->runUntil(
        [&] { return screen->printer() && screen->statusLabel()->text() == "Printer online"; }, kWaitSeconds);
    if (!online) return "the printer manager's printer did not come online";
    std::string error =
        writePicture(*window, output / "printer-manager.png",
                     "the printer manager with the demo's two label printers, one online", printer);
    // Comes after the picture, which has to show the online status, and runs whether or not the
    // file could be written.
    screen->printer()->unbind();
    return error;
}

std::string monthCalendarPicture(const std::filesystem::path& output, Printer& printer) {
    // The window is given only the view, so this local pointer keeps the controller alive until
    // the picture is drawn.
    auto calendar = std::make_shared<tq::TQKCalendarViewController>();
    auto window = std::make_shared<ui::Window>(
        fnd::Rect(0, 0, tq::TQKCalendarViewController::kViewWidth, tq::TQKCalendarViewController::kViewHeight));
    window->addSubview(calendar->view());
    return writePicture(*window, output / "month-calendar.png", "the calendar screen's month view", printer);
}

}  // namespace

std::string writeDeviceScreenPictures(const std::filesystem::path& output, Printer& printer) {
    // The first failure ends the work: without the printer manager's picture the calendar is not
    // attempted.
    if (auto error = printerManagerPicture(output, printer); !error.empty()) return "printer manager: " + error;
    if (auto error = monthCalendarPicture(output, printer); !error.empty()) return "month calendar: " + error;
    return "";
}

}  // namespace demo
