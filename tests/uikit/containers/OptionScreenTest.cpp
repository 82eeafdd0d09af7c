/*
 * Presents a screen that offers a table of options and checks which option and item its delegate
 * receives and that the screen closes afterwards. SetUp fills a store with three reasons and puts
 * a root controller in a window for the screen to be presented from. The order inside present()
 * matters: loading the screen's view empties its options, so they are handed over only once it is
 * up. A tap starts the closing, and settle() must run before a test can expect the presented
 * controller to be gone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/StoreFixture.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/TQKTableOptionCell.h"
#include "uikit/TQKTableOptionViewController.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKTableOptionCell;
using tq::TQKTableOptionViewController;
using tq::TQMEnumeration;

namespace {

// Describes the table that SetUp fills; its community, category and type together make up the
// table name used in the insert. The h_clientId column is not listed here, yet the insert can use
// it.
const char* kOptionEnumerationSchema =
    R"({"type":"Enumeration","community":"north","category":"enumeration","fields":[
        {"name":"name","dataType":"string"},{"name":"element","dataType":"string"},
        {"name":"parent","dataType":"string"},{"name":"parentElement","dataType":"string"},
        {"name":"display","dataType":"string"},{"name":"sortOrder","dataType":"int"}]})";

class RecordingOptionDelegate : public tq::TQKTableOptionDelegate {
  public:
    void optionSelected(const std::shared_ptr<fnd::Object>& option,
                        const std::shared_ptr<tq::TQMItem>& item) override {
        calls.push_back({option, item});
    }
    // Owns both objects, so they can be examined after the screen has closed.
    struct Call {
        std::shared_ptr<fnd::Object> option;
        std::shared_ptr<tq::TQMItem> item;
    };
    std::vector<Call> calls;
};

class OptionScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Done here and again in TearDown, so that enumerations read by one test are not found by
        // the next.
        TQMEnumeration::evictAllForTesting();
        s.store->add(kOptionEnumerationSchema);
        // A failure here ends SetUp and keeps the test body from running, with the store's last
        // error in the message.
        ASSERT_TRUE(
            s.store->exec("insert into north_enumeration_Enumeration (h_clientId, name, element, display, "
                          "sortOrder) values "
                          "('r1', 'ScanReason', 'Damaged', 'Label damaged', 1),"
                          "('r2', 'ScanReason', 'Missing', 'Label missing', 2),"
                          "('r3', 'ScanReason', 'Other', 'Something else', 3)"))
            << s.store->lastError;
        s.sync->synced = true;
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
        root->view();
    }
    void TearDown() override { TQMEnumeration::evictAllForTesting(); }

    // Presents the screen with the store's three reasons as options.
    void present() {
        screen->setItem(item);
        root->present(screen, false);
        fnd::testing::drainMainQueue();
        ASSERT_EQ(root->presentedViewController(), screen.get());
        const auto reasons = TQMEnumeration::enumerationsNamed("ScanReason");
        ASSERT_EQ(reasons.size(), 3u);
        // Built from iterators because each enumeration pointer is converted to the general option
        // type, which takes plain TQMItem objects as well.
        screen->setOptions(TQKTableOptionViewController::Options(reasons.begin(), reasons.end()));
        screen->optionsTable()->reloadData();
    }
    void settle() {
        // Time moves first, so that work waiting on the clock is due when the queue is drained;
        // animations still running are then brought to their end.
        clock->advance(1);
        fnd::testing::drainMainQueue();
        ui::Animator::finishAllAnimations();
    }

    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    tqtest::InstalledStore s;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
    // Not fixed for the whole test: a test may put a new screen here, and present() then works on
    // that one.
    std::shared_ptr<TQKTableOptionViewController> screen = std::make_shared<TQKTableOptionViewController>();
    std::shared_ptr<tq::TQMItem> item = tq::TQMItem::initWithDict({});
};

}  // namespace

TEST_F(OptionScreenTest, ATapOnTheSecondRowReportsItsOptionForTheItemAndCloses) {
    auto delegate = std::make_shared<RecordingOptionDelegate>();
    screen->setDelegate(delegate);
    screen->setOptions(
        TQKTableOptionViewController::Options{tq::TQMItem::initWithDict({})});  // dropped on load
    // A failed assertion inside present() only returns from present(), so this wrapper is needed
    // to stop the test as well.
    ASSERT_NO_FATAL_FAILURE(present());
    auto& table = *screen->optionsTable();
    ASSERT_EQ(table.numberOfRows(0), 3);
    auto* second = dynamic_cast<TQKTableOptionCell*>(table.cellForRow(fnd::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->reuseIdentifier(), "TableCell");
    // The row shows the display column; the element, "Missing", is what the chosen option is
    // recognised by below.
    EXPECT_EQ(second->titleLabel()->text(), "Label missing");

    table.tapRow(fnd::IndexPath::forRow(1, 0));
    ASSERT_EQ(delegate->calls.size(), 1u);
    auto chosen = std::dynamic_pointer_cast<TQMEnumeration>(delegate->calls[0].option);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->valueForKey("element").stringValue(), "Missing");
    EXPECT_EQ(delegate->calls[0].item, item);
    // The row does not stay selected after the tap.
    EXPECT_FALSE(table.indexPathForSelectedRow());
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(OptionScreenTest, OptionsSetBeforeLoadingAreDropped) {
    screen->setOptions(TQKTableOptionViewController::Options{tq::TQMItem::initWithDict({})});
    screen->view();
    // The options are present but empty after loading, so both conditions are checked.
    ASSERT_TRUE(screen->options());
    EXPECT_TRUE(screen->options()->empty());
    EXPECT_EQ(screen->optionsTable()->numberOfRows(0), 0);
}

TEST_F(OptionScreenTest, WithoutDelegateOrWithABadIndexATapOnlyCloses) {
    ASSERT_NO_FATAL_FAILURE(present());
    screen->optionsTable()->tapRow(fnd::IndexPath::forRow(0, 0));
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A delegate but an index outside the options, or no item: no call.
    auto delegate = std::make_shared<RecordingOptionDelegate>();
    auto again = std::make_shared<TQKTableOptionViewController>();
    again->setDelegate(delegate);
    screen = again;
    ASSERT_NO_FATAL_FAILURE(present());
    // Three options have the indexes 0 to 2, so 3 is the first one outside. The delegate is not
    // called, but the screen still closes.
    screen->handleOptionSelect(3);
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    screen->setItem(nullptr);
    // The index is good this time, but there is no item to report it for.
    screen->handleOptionSelect(0);
    screen->handleOptionSelect(-1);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(OptionScreenTest, TheInterfaceConnectsHeaderAndTableAndAPlainItemLeavesTheLabel) {
    screen->view();
    EXPECT_TRUE(
        ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKTableOptionViewController"));
    EXPECT_TRUE(ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKTableOptionCell"));
    ASSERT_TRUE(screen->icon() && screen->titleLabel() && screen->subtitleLabel() && screen->optionsTable());
    EXPECT_EQ(screen->icon()->frame(), fnd::Rect(16, 16, 48, 48));
    // The table begins below the icon: 16 above it, 48 of icon and 16 below make 80.
    EXPECT_EQ(screen->optionsTable()->frame().origin.y, 80);

    // The view is loaded by now, so this option stays, unlike one set earlier.
    screen->setOptions(TQKTableOptionViewController::Options{tq::TQMItem::initWithDict({})});
    screen->optionsTable()->reloadData();
    auto* cell =
        dynamic_cast<TQKTableOptionCell*>(screen->optionsTable()->cellForRow(fnd::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // The option is a plain item and not an enumeration, so no text is put in the label.
    EXPECT_EQ(cell->titleLabel()->text(), "");
    EXPECT_EQ(cell->titleLabel()->frame().origin.x, 15);
}
