/*
 * Exercises helpers for bar button items, navigation bars, toolbars, alerts, action sheets and the
 * camera picker against a visible window with a root controller. Alerts are driven by showing
 * them, draining the main queue, answering a button and draining again, so that the completion has
 * run before results are compared. Bar and toolbar helpers act directly on the objects passed in
 * and are checked straight away. The store, the camera and the device idiom are reached through
 * shared state, which tests set before calling the helper that depends on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UikitTestSupport.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "device/testing/CameraTesting.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/AlertTQKExtensions.h"
#include "uikit/BarButtonItemTQKExtensions.h"
#include "uikit/ColorTQKExtensions.h"
#include "uikit/ImagePickerControllerTQKExtensions.h"
#include "uikit/NavigationBarTQKExtensions.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/ToolbarTQKExtensions.h"

using tq::AlertTQKExtensions;
using tq::BarButtonItemTQKExtensions;
using tq::NavigationBarTQKExtensions;
using tq::NavigationControllerTQKExtensions;
using tq::ToolbarTQKExtensions;

namespace {

class BarsAndAlertsTest : public ::testing::Test {
protected:
    // The picker test names no presenting controller and expects this root to be used, so the
    // window must be key and have its root before a test body runs.
    void SetUp() override {
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
    }
    // Camera availability is set outside the fixture's own objects, so it is put back after each
    // test.
    void TearDown() override { dev::testing::resetCamera(); }
    std::shared_ptr<ui::BarButtonItem> titled(const std::string& title) {
        return std::make_shared<ui::BarButtonItem>(title, ui::BarButtonItemStyle::Plain);
    }

    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::ViewController> root = std::make_shared<ui::ViewController>();
};

class BarsPickerDelegate : public ui::ImagePickerControllerDelegate {
public:
    // Tells the picker which optional callbacks exist; didCancel is the one reported here.
    unsigned implements() const override { return DidCancel; }
    void didCancel(ui::ImagePickerController&) override { ++cancelled; }
    int cancelled = 0;
};

}  // namespace

TEST_F(BarsAndAlertsTest, FixedSpacesGoOnlyBetweenNeighbours) {
    for (std::size_t count : {0u, 1u, 3u}) {
        NavigationBarTQKExtensions::Items items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(titled("i" + std::to_string(i)));
        const auto spaced = NavigationBarTQKExtensions::barItemsArray(items, 12);
        // Three items give five entries: i0, space, i1, space, i2. Zero needs its own case because
        // 2 * 0 - 1 would wrap around in an unsigned type.
        ASSERT_EQ(spaced.size(), count == 0 ? 0 : 2 * count - 1);
        for (std::size_t i = 0; i < spaced.size(); ++i) {
            if (i % 2 == 0) {
                // Even positions hold the original objects in their old order, so spaced[4] is
                // items[2].
                EXPECT_EQ(spaced[i], items[i / 2]);
            } else {
                EXPECT_EQ(spaced[i]->systemItem(), ui::SystemItem::FixedSpace);
                EXPECT_EQ(spaced[i]->width(), 12);
            }
        }
    }
}

TEST_F(BarsAndAlertsTest, HiddenItemsKeepTheirTitle) {
    auto item = titled("Edit");
    // Hiding blanks the title, shrinks the width to 0.01 and stores the title in the item's user
    // info, which is where showing it again finds the text.
    BarButtonItemTQKExtensions::setHidden(*item, true);
    EXPECT_TRUE(BarButtonItemTQKExtensions::hidden(*item));
    EXPECT_EQ(item->title(), "");
    EXPECT_DOUBLE_EQ(item->width(), 0.01);
    EXPECT_EQ(item->userInfo()["savedTitle"], fnd::Value("Edit"));
    BarButtonItemTQKExtensions::setHidden(*item, false);
    EXPECT_FALSE(BarButtonItemTQKExtensions::hidden(*item));
    EXPECT_EQ(item->title(), "Edit");
    EXPECT_EQ(item->width(), 0);
    EXPECT_TRUE(item->isEnabled());

    auto other = titled("");
    other->setEnabled(false);  // disabled for another reason
    // An item that setHidden never touched still reads as hidden when it is untitled and disabled,
    // so callers can't take hidden() as proof that a title was saved.
    EXPECT_TRUE(BarButtonItemTQKExtensions::hidden(*other));
    BarButtonItemTQKExtensions::setHidden(*other, false);  // never hidden: nothing saved
    EXPECT_EQ(other->title(), "");
}

// The status bar style is shared between navigation controllers, while bar colour, title colour
// and translucency belong to the controller passed in.
TEST_F(BarsAndAlertsTest, LastColouringDecidesEveryNavigationControllersStatusBar) {
    auto light = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    auto dark = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    const auto blue = gfx::Color::rgba(0, 0, 1);
    // The last argument asks for a translucent bar; the dark call below leaves it out and gets an
    // opaque one.
    NavigationControllerTQKExtensions::setLightContentStyleColor(*light, blue, true);
    EXPECT_EQ(light->navigationBar().barTintColor(), blue);
    EXPECT_EQ(light->navigationBar().titleLabel().textColor(), gfx::Color::white(1));
    EXPECT_TRUE(light->navigationBar().isTranslucent());
    // The dark controller has not been coloured yet, but already reports the style set through the
    // other one.
    EXPECT_EQ(dark->preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);
    NavigationControllerTQKExtensions::setDarkContentStyleColor(*dark, blue);
    EXPECT_FALSE(dark->navigationBar().isTranslucent());
    EXPECT_EQ(dark->navigationBar().titleLabel().textColor(), gfx::Color::white(0));
    // The later dark call also turns the light controller back to the default style, though its
    // white title was meant for light content.
    EXPECT_EQ(light->preferredStatusBarStyle(), ui::StatusBarStyle::Default);
    EXPECT_EQ(dark->preferredStatusBarStyle(), ui::StatusBarStyle::Default);
}

TEST_F(BarsAndAlertsTest, ToolbarItemsRunHandlersAndTakeTheSheetsTint) {
    ui::Toolbar toolbar(fnd::Rect(0, 0, 320, 44));
    int pressed = 0;
    auto save = ToolbarTQKExtensions::addTitle(toolbar, "Save", gfx::Font::named("Helvetica", 15),
                                               [&](ui::BarButtonItem&) { ++pressed; });
    auto add = ToolbarTQKExtensions::addSystemItem(toolbar, ui::SystemItem::Add, {});
    // Repeats a title on purpose: duplicates are accepted as separate items, giving three in all.
    ToolbarTQKExtensions::addTitle(toolbar, "Save", {});
    ASSERT_EQ(toolbar.items().size(), 3u);
    // No tint was passed to either add call, so both items take the helper's own default.
    EXPECT_EQ(save->tintColor(), tq::ColorTQKExtensions::colorForHexString("#007AFF"));
    EXPECT_EQ(add->tintColor(), save->tintColor());
    EXPECT_EQ(save->titleTextAttributes(0).at("fontSize"), fnd::Value(15.0));
    ui::testing::press(*save);
    EXPECT_EQ(pressed, 1);

    // Recolours items that are already in the toolbar, not just those added later.
    ToolbarTQKExtensions::setItemTintColor(toolbar, gfx::Color::white(1));
    EXPECT_EQ(add->tintColor(), gfx::Color::white(1));
    // Removes each item with this title: both "Save" entries go and the Add item stays.
    ToolbarTQKExtensions::removeTitle(toolbar, "Save");
    ASSERT_EQ(toolbar.items().size(), 1u);
    ToolbarTQKExtensions::removeItem(toolbar, add, true);
    EXPECT_TRUE(toolbar.items().empty());
    // The final argument of removeItem is passed on to the toolbar as its animated flag.
    EXPECT_TRUE(toolbar.lastSetAnimated());

    auto a = titled("a");
    a->setWidth(30);
    auto b = titled("b");
    b->setWidth(50);
    ToolbarTQKExtensions::addItem(toolbar, a);
    ToolbarTQKExtensions::addItem(toolbar, b);
    ToolbarTQKExtensions::sizeToFitItems(toolbar);
    // The width becomes the sum of the item widths, 30 + 50 = 80, while origin and height stay as
    // they were.
    EXPECT_EQ(toolbar.frame(), fnd::Rect(0, 0, 80, 44));
    ToolbarTQKExtensions::setTransparentBackground(toolbar);
    EXPECT_TRUE(toolbar.clipsToBounds());
    // An empty image is not the same as no image, so the test first requires that one was set and
    // then that it has no content.
    ASSERT_TRUE(toolbar.shadowImage(ui::BarPosition::Any).has_value());
    EXPECT_TRUE(toolbar.shadowImage(ui::BarPosition::Any)->isEmpty());
}

TEST_F(BarsAndAlertsTest, AlertReportsButtonIndexesWithAndWithoutCancel) {
    std::vector<int> reported;
    auto alert = AlertTQKExtensions::alertViewWithCompletionBlock(
        "T", "M", [&](int index) { reported.push_back(index); }, std::string("Cancel"), {"One", "Two"});
    // The cancel button is placed first and takes index 0, which moves "One" to 1 and "Two" to 2.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "One", "Two"}));
    // The same alert is shown three times, so its completion must survive an answer and work
    // again. The first drain lets the alert appear, the second lets the completion run.
    for (int index : {0, 1, 2}) {
        alert->show();
        fnd::testing::drainMainQueue();
        ASSERT_TRUE(ui::testing::answerAlert(index));
        fnd::testing::drainMainQueue();
    }
    // Adding 10 keeps this alert's reports apart from the first one's. Without a cancel button
    // "One" has index 0, so 10 is recorded.
    auto plain = AlertTQKExtensions::alertViewWithCompletionBlock(
        "T", "M", [&](int index) { reported.push_back(10 + index); }, std::nullopt, {"One"});
    plain->show();
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(ui::testing::answerAlert("One"));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(reported, (std::vector<int>{0, 1, 2, 10}));
}

TEST_F(BarsAndAlertsTest, SheetsListDimensionsAndNamedMediaItemsInOrder) {
    auto store = std::make_shared<tq::testing::SchemaOnlyStore>();
    // The shared store outlives this test's local variables, so the last line clears it again.
    tq::StoreServices::setShared(store);
    store->add(R"({"type":"Media","category":"media","fields":[{"name":"name"},{"name":"fileName"}]})");
    // An empty argument leaves the field unset instead of storing an empty string, which gives the
    // sheet items that lack a name, a file name or both.
    auto media = [&](const std::string& name, const std::string& file) {
        auto item = store->itemInstanceForItemSchema(store->schemas.at("Media"));
        item->header()->setValueForKey("type", "Media");
        if (!name.empty()) item->setValueForKey("name", fnd::Value(name));
        if (!file.empty()) item->setValueForKey("fileName", fnd::Value(file));
        return item;
    };
    std::vector<std::shared_ptr<tq::TQMItem>> items{media("Photo", "a.jpg"), media("", ""), media("", "b.pdf")};
    std::shared_ptr<tq::TQMItem> chosen;
    auto sheet = AlertTQKExtensions::actionSheetForMediaAbstracts(items, "Media",
                                                                  [&](const auto& item) { chosen = item; });
    // "Photo" uses its name, the third item falls back to its file name, and the second has
    // neither and gets no button.
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Photo", "b.pdf"}));
    EXPECT_FALSE(sheet->isVisible());  // not shown
    sheet->show();
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(ui::testing::answerAlert("b.pdf"));
    fnd::testing::drainMainQueue();
    // "b.pdf" is button 1 but item 2, so the sheet must map buttons to the items it kept and not
    // index the original list.
    EXPECT_EQ(chosen, items[2]);

    auto region = tq::TQMDimension::dimensionForPath("/Geography/Region[North]");
    auto dimensions = AlertTQKExtensions::actionSheetForDimensions({region}, "Pick", {});
    EXPECT_EQ(dimensions->buttonTitles(), (std::vector<std::string>{region->stringValue()}));

    AlertTQKExtensions::showSeparatorOnLastButtonForIPadForActionSheet(dimensions);  // phone: nothing
    EXPECT_EQ(dimensions->buttonCount(), 1);
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    AlertTQKExtensions::showSeparatorOnLastButtonForIPadForActionSheet(dimensions);
    // On a pad an untitled button is added after the last one and becomes the cancel button, here
    // at index 1. The phone call above left the single button alone.
    EXPECT_EQ(dimensions->buttonTitles(), (std::vector<std::string>{region->stringValue(), ""}));
    EXPECT_EQ(dimensions->cancelButtonIndex(), 1);
    // A null sheet is accepted and nothing happens.
    AlertTQKExtensions::showSeparatorOnLastButtonForIPadForActionSheet(nullptr);
    tq::StoreServices::setShared(nullptr);
}

TEST_F(BarsAndAlertsTest, CameraPickerShowsFullScreenFromTheFrontScreen) {
    // The camera has to count as available before the picker is requested.
    dev::testing::setCameraAvailable(true);
    auto delegate = std::make_shared<BarsPickerDelegate>();
    auto picker = tq::ImagePickerControllerTQKExtensions::presenCameraViewControllerWithDelegate(delegate);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->sourceType(), ui::ImagePickerSourceType::Camera);
    EXPECT_EQ(picker->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    // The helper was given just a delegate, so it found the presenting controller through the
    // window on its own.
    EXPECT_EQ(root->presentedViewController(), picker.get());
    EXPECT_TRUE(picker->prefersStatusBarHidden());
    // Lets the presentation finish before cancelling, since the picker is still on its way in
    // until then.
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(ui::testing::cancelPicker());
    EXPECT_EQ(delegate->cancelled, 1);
}
