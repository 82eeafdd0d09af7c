/*
 * Runs the printer manager screen against two fake printer links, from listing the connected
 * accessories to binding, printing and dismissal. The fixture registers a small host layout that
 * hands its table, status label and print button to the screen, and connects two accessories whose
 * serial numbers match the links. The serial in the user defaults decides which row is checked and
 * which link is opened, so tests usually store one before showing the screen. Listing, binding and
 * printing finish asynchronously; tests therefore poll for a status text, an alert or a button
 * state before they check results. TearDown lets go of the printer before the shared state is
 * reset.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "device/AccessoryManager.h"
#include "device/FakePrinterLink.h"
#include "device/PrinterConnection.h"
#include "deviceservices/TQKPrinterManagerViewController.h"
#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/Image.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"

namespace {

// The schema for the record savePrintConfig() stores, with printerConfigId as its primary key.
const char* kPrintConfigSchema = R"({"type":"PrintConfig","category":"sales","community":"north","fields":[
  {"name":"printerConfigId","dataType":"string","primary":true},{"name":"title","dataType":"string"},
  {"name":"summaryLabel","dataType":"string"},{"name":"summaryStatement","dataType":"string"},
  {"name":"footerOne","dataType":"string"}]})";
// Used both to register the layout in SetUp and to construct the screen; the two must agree or the
// screen will not find its views.
const char* kHostInterface = "PrinterManagerHost";
// The host's layout: the table on top, the status line, the print button.
const fnd::Rect kTableFrame(10, 10, 300, 300);
const fnd::Rect kStatusFrame(10, 320, 300, 30);
// The picture test derives its sample points from this frame, so they follow if the button moves.
const fnd::Rect kPrintFrame(10, 360, 300, 44);

// The screen, recording the status line after every status message.
class RecordingPrinterManager : public tq::TQKPrinterManagerViewController {
  public:
    using TQKPrinterManagerViewController::TQKPrinterManagerViewController;
    // The base class runs first because it sets the label; the line recorded afterwards is the
    // text shown on screen, not the raw message.
    void printerDidUpdateStatus(int status, const std::string& message) override {
        TQKPrinterManagerViewController::printerDidUpdateStatus(status, message);
        statusLines.push_back(statusLabel()->text());
    }
    // Holds each line in order. Polling the label could miss a short-lived text such as
    // "Connecting...", whereas this list keeps it.
    std::vector<std::string> statusLines;
};

// Fixture with a temporary store, two printers and a window. The screen is built but not shown, so
// that a test can still change the accessories or the stored serial.
class PrinterManagerScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Printing"));
        ASSERT_TRUE(
            store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kPrintConfigSchema), kPrintConfigSchema));

        // Registrations from earlier tests are cleared before the two links are added, and the
        // links are in place before their accessories are announced.
        dev::PrinterConnection::resetForTesting();
        dev::PrinterConnection::registerLink("SN-1", firstLink);
        dev::PrinterConnection::registerLink("SN-2", secondLink);
        // The serial is what joins an accessory to its link: SN-1 is the first row and firstLink,
        // SN-2 the second row and secondLink.
        dev::AccessoryManager::shared().setConnectedAccessories(
            {{"Label printer", "Zebra", "ZQ520", "SN-1"}, {"Spare printer", "Zebra", "ZQ320", "SN-2"}});

        // The function runs when the layout is loaded, not here. It builds new views each time and
        // passes them to the owner.
        ui::InterfaceRegistry::shared().add(nullptr, kHostInterface, [](ui::Responder* owner) {
            auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 480));
            root->setBackgroundColor(gfx::Color::white(1));
            auto table = std::make_shared<ui::TableView>(kTableFrame);
            auto label = std::make_shared<ui::Label>(kStatusFrame);
            auto button = std::make_shared<ui::Button>(ui::ButtonType::System, kPrintFrame);
            button->setTitle(std::string("Print"));
            for (const std::shared_ptr<ui::View>& view : std::vector<std::shared_ptr<ui::View>>{table, label, button})
                root->addSubview(view);
            // The cast yields null for an owner of another class, which then gets the plain view
            // tree without outlets being set.
            if (auto* screen = dynamic_cast<tq::TQKPrinterManagerViewController*>(owner)) {
                screen->setDevicesTable(table);
                screen->setStatusLabel(label);
                screen->setPrintButton(button);
            }
            return root;
        });
        window->makeKeyAndVisible();
        // The same "zebra" is the id of the record from savePrintConfig(), which is how the screen
        // finds its print configuration.
        screen->setPrinterProfile("zebra");
        // The cart supplies the values to print. Its keys are the names the configuration refers
        // to, such as storeName.
        screen->setCart(tq::TQMItem::initWithDict(
            fnd::Dictionary{{"cartId", fnd::Value("CART-9")}, {"storeName", fnd::Value("Corner Shop")},
                            {"total", fnd::Value("9.99")}, {"thanks", fnd::Value("Thank you")}}));
    }
    // Unbinding comes first so the connection can wind down during the waits that follow. The
    // check is needed because a test without accessories has no printer.
    void TearDown() override {
        if (screen->printer()) screen->printer()->unbind();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        ui::Alert::resetForTesting();
        ui::testing::resetControllersForTesting();
        ui::InterfaceRegistry::shared().resetForTesting();
        dev::AccessoryManager::shared().resetForTesting();
        dev::PrinterConnection::resetForTesting();
        store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
    }

    // Needed by the tests that get as far as the printer. Fields can name a cart key instead of
    // holding text: title is "storeName", so the job prints "Corner Shop".
    void savePrintConfig() {
        auto config = tq::TQMItem::initWithType(
            "PrintConfig",
            fnd::Dictionary{{"printerConfigId", fnd::Value("zebra")}, {"title", fnd::Value("storeName")},
                            {"summaryLabel", fnd::Value("Total")}, {"summaryStatement", fnd::Value("total")},
                            {"footerOne", fnd::Value("thanks")}},
            fnd::Dictionary{{"clientId", fnd::Value("zebra")}, {"id", fnd::Value("zebra")},
                            {"type", fnd::Value("PrintConfig")}});
        ASSERT_TRUE(config);
        // The item is cast to the base object type because that is what the array's value is built
        // from here.
        ASSERT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(std::static_pointer_cast<fnd::Object>(config))}));
    }
    // Shows the screen and waits for the accessories to be listed.
    void show() {
        // Making the screen the window's root loads its view and starts the accessory listing.
        // With no accessories connected the wait below would fail, so that case is set up by hand
        // in its own test.
        ui::setRootViewController(*window, screen);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return !screen->connectedDevices().empty(); }));
        // Work queued on the main queue while listing is carried out before the caller looks at
        // the rows.
        fnd::testing::drainMainQueue();
    }
    // Compares the whole text with what the label says at the moment of polling, and returns false
    // on timeout. It suits a status that stays; for passing ones use statusLines.
    bool waitForStatus(const std::string& text) {
        return fnd::testing::runUntil([&] { return screen->statusLabel()->text() == text; });
    }
    // The result can be null when the table has no cell for the row, so check it before first use.
    ui::TableViewCell* row(int index) { return screen->devicesTable()->cellForRow(fnd::IndexPath::forRow(index, 0)); }
    // Waits for the alert, then checks that Done is enabled while the alert is still up, and
    // answers it last. The alert is copied so that its fields remain usable.
    void expectAlertThenDone(const std::string& message) {
        ASSERT_TRUE(fnd::testing::runUntil([&] { return ui::testing::lastAlert().has_value(); }, 10));
        const auto alert = *ui::testing::lastAlert();
        EXPECT_EQ(alert.title, "Alert");
        EXPECT_EQ(alert.message, message);
        EXPECT_EQ(alert.buttonTitles, std::vector<std::string>{"OK"});
        EXPECT_TRUE(screen->doneButton()->isEnabled());
        EXPECT_TRUE(ui::testing::answerAlert("OK"));
    }
    // Reads the current defaults on every call. After the defaults are reset onto a file, it shows
    // what that file holds.
    std::optional<std::string> storedSerial() const {
        return fnd::UserDefaults::standard().stringForKey("defaultPrinterSerialNumber");
    }

    // Declared first so that they are in force before the screen is constructed and until after it
    // is destroyed.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    storetest::TempDir dir;
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
    // Shared with the connection registry, so a test can script a link or read its open count and
    // commands while the screen is using it.
    std::shared_ptr<dev::FakePrinterLink> firstLink = std::make_shared<dev::FakePrinterLink>();
    std::shared_ptr<dev::FakePrinterLink> secondLink = std::make_shared<dev::FakePrinterLink>();
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    // Constructed before SetUp registers the layout of that name. This works because the views are
    // loaded later, when the screen is shown.
    std::shared_ptr<RecordingPrinterManager> screen = std::make_shared<RecordingPrinterManager>(kHostInterface);
    ui::testing::Finger finger{*window};
};

}  // namespace

TEST_F(PrinterManagerScreenTest, SetsItselfUpBeforeAnyPrinterIsChosen) {
    // Takes away the two accessories from SetUp before the screen loads, so the listing comes back
    // empty.
    dev::AccessoryManager::shared().setConnectedAccessories({});
    ui::setRootViewController(*window, screen);
    // There is no row to wait for here, so the test waits for background work to end and then runs
    // what it queued on the main queue.
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(screen->title(), "Printer Manager");
    ASSERT_TRUE(screen->doneButton());
    EXPECT_EQ(screen->navigationItem().leftItems().front(), screen->doneButton());
    EXPECT_EQ(screen->doneButton()->title(), "Done");
    EXPECT_EQ(screen->doneButton()->style(), ui::BarButtonItemStyle::Done);
    EXPECT_EQ(screen->statusLabel()->text(), "Printer Status: Not connected.");
    EXPECT_FALSE(screen->printButton()->isEnabled());
    EXPECT_EQ(screen->printButton()->layer().cornerRadius(), 10);
    EXPECT_EQ(screen->devicesTable()->layer().cornerRadius(), 10);
    // No accessory: the header says so, no rows, no printer, nothing to print.
    EXPECT_EQ(screen->devicesTable()->numberOfRows(0), 0);
    EXPECT_EQ(screen->titleForHeaderInSection(0), "No Connected Devices Found");
    EXPECT_FALSE(screen->printer());
}

TEST_F(PrinterManagerScreenTest, TheStoredPrinterIsCheckedAndBindsWithoutATap) {
    // SN-2 belongs to the second row. Choosing the one that is not first shows that the serial
    // decides, not the position in the list.
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-2"));
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(screen->titleForHeaderInSection(0), "Connected Devices");
    ASSERT_EQ(screen->devicesTable()->numberOfRows(0), 2);
    ASSERT_TRUE(row(0) && row(1));
    EXPECT_EQ(row(0)->textLabel().text(), "ZQ520");
    ASSERT_TRUE(row(0)->detailTextLabel());
    EXPECT_EQ(row(0)->detailTextLabel()->text(), "SN-1 - Zebra");
    EXPECT_EQ(row(0)->accessoryType(), ui::TableViewCellAccessory::None);
    EXPECT_EQ(row(1)->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(screen->markedRow(), fnd::IndexPath::forRow(1, 0));
    ASSERT_TRUE(waitForStatus("Printer online"));
    EXPECT_TRUE(screen->printButton()->isEnabled());
    // Binding opens the chosen printer's link once and leaves the other untouched.
    EXPECT_EQ(secondLink->openCount(), 1);
    EXPECT_EQ(firstLink->openCount(), 0);
}

TEST_F(PrinterManagerScreenTest, TappingAnotherRowMovesTheCheckAndTheStoredSerial) {
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));
    // Forgets the lines from binding SN-1, so the list below covers the switch to SN-2 alone.
    screen->statusLines.clear();

    // Rows are tapped through the table's own hook (the finger reaches controls).
    screen->devicesTable()->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(row(0)->accessoryType(), ui::TableViewCellAccessory::None);
    EXPECT_EQ(row(1)->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(screen->markedRow(), fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(storedSerial(), "SN-2");
    // The switch is expected to give three lines, so the wait ends with the third and the order is
    // compared after that.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return screen->statusLines.size() == 3; }));
    EXPECT_EQ(screen->statusLines,
              (std::vector<std::string>{"Connecting...", "Establishing connection...", "Printer online"}));
    EXPECT_TRUE(screen->printButton()->isEnabled());
    EXPECT_EQ(secondLink->openCount(), 1);
}

// On a settings file system that is full, a tap on another printer cannot be
// saved: the printer chosen before stays checked, stored and bound, and the
// file still names it at the next start.
TEST_F(PrinterManagerScreenTest, ATapThatCannotBeSavedLeavesTheChoiceBefore) {
    const std::string folder = dir.path() + "/settings";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    // A tmpfs limited to 64 KiB can be filled quickly without touching the real disk. Mounting
    // needs privileges, so the test is skipped where the call fails.
    if (::mount("tqtest", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small file system cannot be mounted here (not root)";
    // Unmounts on every way out, including the early return of a failed ASSERT, and before the
    // fixture's temporary folder is destroyed. MNT_DETACH allows this even if a file there is
    // still open. It is created after the mount succeeded, so there is something to undo.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{folder};
    const std::string settings = folder + "/prefs.defaults";
    // Must follow the mount, otherwise the settings file would lie in the folder beneath it and
    // never run out of space.
    fnd::UserDefaults::resetForTesting(settings);
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    // Writes SN-1 to the file while there is still room; this is the state the failed save has to
    // preserve.
    ASSERT_TRUE(fnd::UserDefaults::standard().synchronize());
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));
    {
        // Appends 4096-byte blocks until one fails. Flushing each block makes a full file system
        // show up in the loop condition instead of staying in the stream's buffer. 64 KiB holds 16
        // such blocks, so the loop is short. Leaving the scope closes the file but keeps it, and
        // the space stays taken.
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

    screen->devicesTable()->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(row(0)->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(row(1)->accessoryType(), ui::TableViewCellAccessory::None);
    EXPECT_EQ(screen->markedRow(), fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(storedSerial(), "SN-1");
    // The second link was not opened at all, so the screen did not try the new printer before
    // finding that the choice could not be saved.
    EXPECT_EQ(secondLink->openCount(), 0);
    fnd::UserDefaults::resetForTesting(settings);  // the next start
    EXPECT_EQ(storedSerial(), "SN-1");
}

TEST_F(PrinterManagerScreenTest, PrintingLocksDoneUntilTheJobCompletes) {
    // The configuration has to be in the store before Print is tapped; without it the job ends in
    // the setup alert tested below.
    ASSERT_NO_FATAL_FAILURE(savePrintConfig());
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));

    finger.tap(*screen->printButton());
    // Checked straight after the tap, with no waiting in between: both buttons are locked before
    // the job runs, so the screen cannot be closed or a second job started.
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    EXPECT_FALSE(screen->printButton()->isEnabled());
    // Done becoming enabled marks the end of the job; the status text and print button are checked
    // after it.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return screen->doneButton()->isEnabled(); }, 10));
    ASSERT_TRUE(waitForStatus("Print job completed"));
    EXPECT_TRUE(screen->printButton()->isEnabled());
    EXPECT_FALSE(ui::testing::lastAlert().has_value());
    const auto commands = firstLink->commands();
    ASSERT_FALSE(commands.empty());
    // In ZPL, ^FD opens a field's data and ^FS ends the field. The text between them is the cart's
    // storeName, reached through the configuration's title.
    EXPECT_NE(commands.front().find("^FDCorner Shop^FS"), std::string::npos) << commands.front();
}

TEST_F(PrinterManagerScreenTest, WithoutAPrintConfigurationTheAlertShowsAndDoneComesBack) {
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));
    // savePrintConfig() was not called, so the printer is online but there is nothing to format
    // the cart with. Done is locked at first, and the alert has to release it.
    finger.tap(*screen->printButton());
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(expectAlertThenDone("An error occurred while setting up the printer"));
    // The failure comes before anything is sent to the printer.
    EXPECT_TRUE(firstLink->commands().empty());
}

TEST_F(PrinterManagerScreenTest, AFailedPrintShowsItsMessageAndDoneComesBack) {
    ASSERT_NO_FATAL_FAILURE(savePrintConfig());
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));
    // The fault is scripted after the printer has come online, so that it strikes the print job
    // and not the binding.
    dev::PrinterStatus headOpen;
    headOpen.isHeadOpen = true;
    firstLink->scriptStatus(headOpen);
    finger.tap(*screen->printButton());
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(expectAlertThenDone("Printer head is open"));
    // Done comes back but Print does not, unlike after a completed job: the printer is still
    // reporting an open head.
    EXPECT_FALSE(screen->printButton()->isEnabled());
}

TEST_F(PrinterManagerScreenTest, APictureOfTheScreenShowsThePrintButtonsBorder) {
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitForStatus("Printer online"));
    const std::string path = dir.path() + "/printer-manager.png";
    // The whole window is drawn, so positions in the picture are window coordinates.
    ASSERT_TRUE(ui::Renderer::writePng(*window, path));
    const auto image = gfx::Image::fromFile(path);
    ASSERT_TRUE(image.has_value());
    // Half way down the button's left edge, inside its 2-point border.
    const gfx::Color border = image->pixelAt(static_cast<int>(kPrintFrame.origin.x) + 1,
                                             static_cast<int>(kPrintFrame.origin.y + kPrintFrame.size.height / 2));
    // The sample is at x = 10 + 1 and y = 360 + 22. The tolerance of 0.02 is about five steps of
    // an 8-bit channel, enough for blending and rounding at the edge.
    EXPECT_NEAR(border.red(), 0, 0.02);
    EXPECT_NEAR(border.green(), 122.0 / 255.0, 0.02);
    EXPECT_NEAR(border.blue(), 1, 0.02);
    // The chosen row (the first) carries the checkmark, the other none.
    auto tickPixels = [&](int row) {
        // Row frames are relative to the table, while the picture shows the window, so the
        // rectangle is converted first.
        const fnd::Rect cell = screen->devicesTable()->convertRectTo(
            screen->devicesTable()->rectForRow(fnd::IndexPath::forRow(row, 0)), window.get());
        int count = 0;
        // Searches the last 33 points of the row, the end where the checkmark is drawn, and stays
        // away from the titles.
        for (int x = static_cast<int>(cell.maxX()) - 33; x < static_cast<int>(cell.maxX()); ++x)
            for (int y = static_cast<int>(cell.minY()); y < static_cast<int>(cell.maxY()); ++y) {
                const gfx::Color pixel = image->pixelAt(x, y);
                // Adds 1 for each strongly blue pixel with little red. White also has full blue,
                // but its red of 1 rules it out.
                count += pixel.blue() > 0.8 && pixel.red() < 0.5;
            }
        return count;
    };
    EXPECT_GT(tickPixels(0), 5);
    EXPECT_EQ(tickPixels(1), 0);
    // Inside the button the white background shows.
    const gfx::Color inside = image->pixelAt(static_cast<int>(kPrintFrame.origin.x) + 20,
                                             static_cast<int>(kPrintFrame.origin.y) + 5);
    EXPECT_NEAR(inside.red(), 1, 0.02);
}

TEST_F(PrinterManagerScreenTest, DoneLetsThePrinterGoAndDismisses) {
    auto presenter = std::make_shared<ui::ViewController>();
    // A plain controller is the root here and presents the screen. show() would make the screen
    // itself the root, leaving nothing to dismiss it from.
    ui::setRootViewController(*window, presenter);
    fnd::UserDefaults::standard().setObject("defaultPrinterSerialNumber", fnd::Value("SN-1"));
    ASSERT_TRUE(presenter->present(screen, false));
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !screen->connectedDevices().empty(); }));
    ASSERT_TRUE(waitForStatus("Printer online"));
    ui::testing::press(*screen->doneButton());
    clock->advance(1);  // the animated dismissal runs on the clock
    ASSERT_TRUE(fnd::testing::runUntil([&] { return presenter->presentedViewController() == nullptr; }, 5));
    // The dismissal can be over before the connection has finished closing, so background work is
    // waited for before the link is checked.
    fnd::testing::waitUntilIdle();
    EXPECT_FALSE(firstLink->isOpen());
}
