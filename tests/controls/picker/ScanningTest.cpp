/*
 * Follows a scanned code from the simulated camera through the reader screen to the picker's list.
 * Opened by the search bar's button, the reader asks after each code whether to go on, and on
 * leaving, the picker turns known codes into a filter; opened by startScanning, it closes on a
 * data record instead. Codes are reported on a queue of the reader's own, so the tests wait for an
 * alert or a filter before checking. The scan reason screen and the camera button are tried
 * separately.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "PickerTestSupport.h"
#include "controls/TQKCameraButton.h"
#include "controls/TQKCaptureViewController.h"
#include "controls/TQKScanOptionViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/Image.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Device.h"
#include "ui/testing/Finger.h"

using tq::TQKCaptureViewController;
using tq::TQKItemSelectViewController;

namespace {

std::string currentQueueLabel() {
    auto queue = std::dynamic_pointer_cast<fnd::DispatchQueue>(fnd::DispatchQueue::current());
    return queue ? queue->label() : std::string("<not a queue>");
}

// Hears the reader, in order, with the queue each call ran on.
class RecordingReaderDelegate : public tq::TQKCaptureViewControllerDelegate {
  public:
    void captureViewControllerDidCancel(TQKCaptureViewController&) override { add("delegate:cancel"); }
    void captureViewController(TQKCaptureViewController&, const std::string& value, const std::string& type) override {
        // The delegate gets the value before the type, while the handler block gets the type
        // first; hence "delegate:after:QR" but "block:QR:after" for one and the same code.
        add("delegate:" + value + ":" + type + "@" + currentQueueLabel());
    }
    // Reports arrive on the reader's queue while the test thread reads the list, so both sides go
    // through the mutex.
    void add(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    // Returns a copy and removes nothing; a test that wants a fresh start clears calls itself,
    // between codes.
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
};

class ScanningTest : public pickertest::PickerFixture {
  protected:
    void SetUp() override {
        PickerFixture::SetUp();
        if (HasFatalFailure()) return;
        // Takes the place of the base fixture's Customer settings, so it has to come after that
        // setup. It adds scannable for the tests that press the scan button, and the camera is
        // switched on before a picker is made.
        cellDef("Customer", R"({"row1":"name","row2":"city","orderBy":"name","scannable":true,
                                "filterGroups":[{"name":"Where"}]})");
        dev::testing::setCameraAvailable(true);
    }
    // Returns the picker after opening its reader through the scan button. ASSERT cannot be used
    // in a function that returns a value, so the button is checked with EXPECT and tested again
    // before it is dereferenced.
    std::shared_ptr<TQKItemSelectViewController> scanningPicker() {
        auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
        show(picker);
        auto scan = picker->searchBar()->buttons().find("scanButton");
        EXPECT_NE(scan, picker->searchBar()->buttons().end());
        if (scan != picker->searchBar()->buttons().end()) picker->searchBar()->buttonPressed(*scan->second);
        settle();
        return picker;
    }
    static gfx::Image ean13() {
        auto image = gfx::Image::fromFile(std::string(TQ_FIXTURES_DIR) + "/device/ean13.png");
        EXPECT_TRUE(image.has_value());
        return image ? *image : gfx::Image();
    }
    // Looks at the latest alert only and returns false when the wait runs out, so callers wrap it
    // in ASSERT_TRUE before they answer the alert.
    bool waitForAlert(const std::string& title) {
        return fnd::testing::runUntil([&] {
            auto alert = ui::testing::lastAlert();
            return alert && alert->title == title;
        });
    }
};

// The picture holds 4006381333931, which sc-1 ties to cust-3; choosing Done turns that into a
// filter on h_clientId, and only Customer 3 is left of six.
TEST_F(ScanningTest, ScanningACodeNarrowsTheListToItsItem) {
    auto picker = scanningPicker();
    auto reader = picker->captureViewController();
    ASSERT_TRUE(reader);
    EXPECT_EQ(picker->currentScanMode(), 1);
    EXPECT_EQ(reader->presentingViewController(), navigation.get());
    ASSERT_TRUE(reader->captureSession());
    EXPECT_TRUE(reader->captureSession()->isRunning());

    EXPECT_EQ(dev::testing::injectPicture(ean13()), 1u);
    ASSERT_TRUE(waitForAlert("Success"));
    EXPECT_EQ(ui::testing::lastAlert()->message, "You have successfully scanned the value: 4006381333931");
    EXPECT_EQ(ui::testing::lastAlert()->buttonTitles, (std::vector<std::string>{"Scan", "Done"}));
    EXPECT_EQ(dev::SystemSound::playedForTesting(), std::vector<int>{dev::SystemSound::kCodeReadSound});
    EXPECT_FALSE(reader->captureSession()) << "the reader stopped at the code";

    ASSERT_TRUE(ui::testing::answerAlert("Done"));
    // The filter may be set some time after the alert is answered, so it is waited for first;
    // settle then lets the narrowed fetch bring its rows.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return picker->queryFilter() != nullptr; }));
    settle();
    EXPECT_FALSE(picker->captureViewController());
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(rowTexts(*picker), std::vector<std::string>{"Customer 3"});
    EXPECT_FALSE(picker->filterView()->isHidden());
    EXPECT_EQ(picker->filterView()->label()->text(), "h_clientId: cust-3");
}

// Neither scan code row has this number; the Success alert only says that a code was read. The
// picker then sets no filter at all, instead of one that matches nothing, so all six customers
// stay.
TEST_F(ScanningTest, ACodeNoScanCodeHoldsChangesNothing) {
    auto picker = scanningPicker();
    dev::testing::injectCode(dev::MachineReadableCode::kTypeEAN13, "1234567890128");
    ASSERT_TRUE(waitForAlert("Success"));
    ASSERT_TRUE(ui::testing::answerAlert("Done"));
    settle();
    EXPECT_FALSE(picker->queryFilter());
    EXPECT_EQ(rowTexts(*picker).size(), 6u);
    EXPECT_TRUE(picker->filterView()->isHidden());
}

// The code read first is kept while the reader goes on, and the toolbar's one button, which closes
// the reader, still applies it: 9999999999994 belongs to sc-2, and so to cust-5.
TEST_F(ScanningTest, CancellingAfterAScanAppliesTheCodesAsDoneDoes) {
    auto picker = scanningPicker();
    auto reader = picker->captureViewController();
    ASSERT_TRUE(reader);
    dev::testing::injectCode(dev::MachineReadableCode::kTypeEAN13, "9999999999994");
    ASSERT_TRUE(waitForAlert("Success"));
    ASSERT_TRUE(ui::testing::answerAlert("Scan"));
    settle();
    ASSERT_TRUE(reader->captureSession()) << "Scan reads on";
    EXPECT_TRUE(reader->captureSession()->isRunning());

    ASSERT_EQ(reader->toolbar()->items().size(), 1u);
    ui::testing::press(*reader->toolbar()->items()[0]);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return picker->queryFilter() != nullptr; }));
    settle();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(rowTexts(*picker), std::vector<std::string>{"Customer 5"});
}

// startScanning leaves the scan mode at 0, where the scan button sets 1. Here the code's text must
// itself be a JSON record with data; no codes are collected and no filter is set, even when the
// record is accepted.
TEST_F(ScanningTest, OutsideScanModeOnlyADataRecordClosesTheReader) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType("Customer", nullptr, false);
    show(picker);
    picker->startScanning();
    settle();
    ASSERT_TRUE(picker->captureViewController());
    EXPECT_EQ(picker->currentScanMode(), 0);

    dev::testing::injectCode(dev::MachineReadableCode::kTypeQR, "not a record");
    ASSERT_TRUE(waitForAlert("Error"));
    EXPECT_EQ(ui::testing::lastAlert()->message, "Unable to scan item");
    EXPECT_EQ(ui::testing::lastAlert()->buttonTitles, std::vector<std::string>{"Try Again"});
    ASSERT_TRUE(ui::testing::answerAlert("Try Again"));
    settle();
    ASSERT_TRUE(picker->captureViewController()->captureSession()) << "Try Again reads on";

    // The earlier Error alert is already on record, so the count is what shows that the data
    // record raised no new one.
    const std::size_t alertsBefore = ui::testing::alerts().size();
    dev::testing::injectCode(dev::MachineReadableCode::kTypeQR, R"({"data":{"id":"x"}})");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !picker->captureViewController(); }));
    settle();
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(ui::testing::alerts().size(), alertsBefore);
    EXPECT_TRUE(picker->scanCodes().empty());
    EXPECT_FALSE(picker->queryFilter());
}

TEST_F(ScanningTest, TheReaderReportsOnItsQueueAndHonoursPauses) {
    fnd::testing::ScopedManualClock clock;
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    auto reader = std::make_shared<TQKCaptureViewController>(std::string(), nullptr);
    auto delegate = std::make_shared<RecordingReaderDelegate>();
    reader->setDelegate(delegate);
    reader->setDidCaptureValueHandler([&](const std::string& type, const std::string& value) {
        delegate->add("block:" + type + ":" + value + "@" + currentQueueLabel());
    });
    reader->setDidCancelHandler([&] { delegate->add("block:cancel"); });
    root->present(reader, false);
    settle();
    ASSERT_TRUE(reader->captureSession());
    EXPECT_EQ(reader->captureSession()->sessionPreset(), dev::CaptureSession::kPresetPhoto);
    ASSERT_TRUE(reader->videoPreviewLayer());
    EXPECT_EQ(reader->videoPreviewLayer()->superlayer(), &reader->previewView()->layer());

    // The preview follows the status bar's orientation.
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(reader->videoPreviewLayer()->videoOrientation(), 3);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(reader->videoPreviewLayer()->videoOrientation(), 1);

    reader->pauseReading(2);
    settle();
    dev::testing::injectCode(dev::MachineReadableCode::kTypeQR, "paused");
    settle();
    EXPECT_TRUE(delegate->taken().empty()) << "codes under a pause are dropped";
    // Moving the manual clock by exactly the length of the pause is enough to end it. The code
    // sent meanwhile is not held back for later: only "after" shows up below.
    clock->advance(2);
    settle();
    EXPECT_FALSE(reader->paused());
    dev::testing::injectCode(dev::MachineReadableCode::kTypeQR, "after");
    settle();
    EXPECT_EQ(delegate->taken(),
              (std::vector<std::string>{"delegate:after:QR@myQueue", "block:QR:after@myQueue"}));

    // Starting again while a session runs replaces it: one report per code.
    auto first = reader->captureSession();
    ASSERT_TRUE(reader->startReading());
    EXPECT_FALSE(first->isRunning());
    delegate->calls.clear();
    dev::testing::injectCode(dev::MachineReadableCode::kTypeQR, "once");
    settle();
    // One entry comes from the delegate and one from the block; if the first session were still
    // reading too, there would be more.
    EXPECT_EQ(delegate->taken().size(), 2u);

    delegate->calls.clear();
    // Kept here because the reader lets go of its session on cancel, and the test still has to see
    // that it was stopped.
    auto session = reader->captureSession();
    ASSERT_EQ(reader->toolbar()->items().size(), 1u);
    ui::testing::press(*reader->toolbar()->items()[0]);
    EXPECT_FALSE(session->isRunning());
    EXPECT_FALSE(reader->captureSession());
    EXPECT_EQ(delegate->taken(), (std::vector<std::string>{"delegate:cancel", "block:cancel"}));

    dev::testing::setCameraAvailable(false);
    EXPECT_FALSE(reader->startReading());
    EXPECT_FALSE(reader->captureSession());
    // Asking the device directly yields the same error text that the reader logs, so the test need
    // not spell out the message.
    fnd::Error why;
    ASSERT_FALSE(dev::CaptureDevice::defaultVideo(&why));
    const auto lines = log->lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), why.localizedDescription()), lines.end())
        << "the missing camera's description is logged: " << ::testing::PrintToString(lines);
}

TEST_F(ScanningTest, CodesTurnIntoTypesAndFilters) {
    struct Case {
        const char* type;
        const char* cellDef;  // none: leave the type without one
        std::string capturable;
    };
    // The type named by scannableItemType wins, so Customer gives Product. A type without the
    // setting gives itself, and so does a name that has no schema.
    const Case cases[] = {{"Customer", R"({"row1":"name","scannableItemType":"Product"})", "Product"},
                          {"Visit", nullptr, "Visit"},
                          {"NoSuchType", nullptr, "NoSuchType"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.cellDef) cellDef(c.type, c.cellDef);
        EXPECT_EQ(TQKCaptureViewController::capturableItemType(c.type), c.capturable);
    }
    auto scanCode = store->itemOfType("ScanCode", "sc-1");
    ASSERT_TRUE(scanCode);
    const auto filters = TQKCaptureViewController::filtersForScanCode(scanCode, "Customer");
    ASSERT_EQ(filters.size(), 1u) << "a type that extends none is matched by client id only";
    EXPECT_EQ(filters[0]->field(), "h_clientId");
    EXPECT_EQ(filters[0]->value().stringValue(), "cust-3");
    EXPECT_EQ(filters[0]->comparison(), 8u);
}

TEST_F(ScanningTest, TheScanOptionScreenAsksForAReason) {
    struct Recorder : tq::TQKTableOptionDelegate {
        void optionSelected(const std::shared_ptr<fnd::Object>& option, const std::shared_ptr<tq::TQMItem>& item) override {
            auto reason = std::dynamic_pointer_cast<tq::TQMEnumeration>(option);
            // Written as the reason's element and the item's client id, "Damaged/sc-1"; a question
            // mark shows an option of another type or a missing item.
            calls.push_back((reason ? reason->element() : std::string("?")) + "/" +
                            (item ? item->header()->clientId() : std::string("?")));
        }
        std::vector<std::string> calls;
    };
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    auto scanned = store->itemOfType("ScanCode", "sc-1");
    // Item and delegate are set before the screen is presented, because a single reason is
    // reported without a tap, by the time open returns.
    const auto open = [&](const std::shared_ptr<Recorder>& recorder) {
        auto screen = std::make_shared<tq::TQKScanOptionViewController>();
        screen->setItem(scanned);
        screen->setDelegate(recorder);
        root->present(screen, false);
        settle();
        return screen;
    };
    {
        SCOPED_TRACE("no reason at all: an empty list that reports nothing");
        auto recorder = std::make_shared<Recorder>();
        auto screen = open(recorder);
        EXPECT_TRUE(recorder->calls.empty());
        EXPECT_EQ(screen->optionsTable()->numberOfRows(0), 0);
        EXPECT_EQ(root->presentedViewController(), screen.get());
        EXPECT_EQ(screen->subtitleLabel()->text(), "Has been scanned. Please select a reason");
        EXPECT_EQ(screen->titleLabel()->text(), "cust-3") << "the scanned item's itemId names it";
        // With nothing to choose the screen stays up, so the test closes it itself to free root
        // for the next one.
        root->dismiss(false);
        settle();
    }
    // The blocks build on one another: the store holds no scanReason before this line, one after
    // it and two after the next insert, so their order matters.
    ASSERT_NO_FATAL_FAILURE(enumeration("r1", "scanReason", "Damaged", "Label damaged", 1, "", ""));
    {
        SCOPED_TRACE("one reason is chosen at once");
        auto recorder = std::make_shared<Recorder>();
        open(recorder);
        EXPECT_EQ(recorder->calls, std::vector<std::string>{"Damaged/sc-1"});
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(enumeration("r2", "scanReason", "Missing", "Label missing", 2, "", ""));
    {
        SCOPED_TRACE("several reasons wait for the user");
        auto recorder = std::make_shared<Recorder>();
        auto screen = open(recorder);
        EXPECT_TRUE(recorder->calls.empty());
        EXPECT_EQ(screen->optionsTable()->numberOfRows(0), 2);
        // Section 0, row 1 is the second row; with sort orders 1 and 2 that is Missing.
        screen->optionsTable()->tapRow(fnd::IndexPath{0, 1});
        settle();
        EXPECT_EQ(recorder->calls, std::vector<std::string>{"Missing/sc-1"});
    }
}

TEST_F(ScanningTest, TheCameraButtonShowsTheSymbolAndKeepsItsTaps) {
    auto button = std::make_shared<tq::TQKCameraButton>(fnd::Rect(0, 0, 60, 44));
    window->addSubview(button);
    int taps = 0;
    button->addHandler(ui::ControlEventTouchUpInside, [&](ui::Control&) { ++taps; });
    window->layoutIfNeeded();
    const auto& items = button->toolbar()->items();
    // Two flexible spaces share the free width, which keeps the camera symbol in the middle.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->systemItem(), ui::SystemItem::FlexibleSpace);
    EXPECT_EQ(items[1]->systemItem(), ui::SystemItem::Camera);
    EXPECT_EQ(items[2]->systemItem(), ui::SystemItem::FlexibleSpace);
    ASSERT_TRUE(items[1]->tintColor());
    EXPECT_NEAR(items[1]->tintColor()->blue(), 1.0, 0.01);
    EXPECT_NEAR(items[1]->tintColor()->green(), 0x7A / 255.0, 0.01);
    // With interaction on, the toolbar that covers the button would take the touches, and the
    // button's handler would not count them.
    EXPECT_FALSE(button->toolbar()->isUserInteractionEnabled());
    EXPECT_EQ(button->toolbar()->frame().size.width, 60) << "pinned over the whole button";
    ui::testing::Finger(*window).tap(*button);
    EXPECT_EQ(taps, 1) << "taps reach the button, not its toolbar";
}

}  // namespace
