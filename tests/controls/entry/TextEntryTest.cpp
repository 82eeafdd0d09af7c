/*
 * Drives the text entry screen through its bar button, bare popover and navigation forms, checking
 * when typed text reaches the caller, and lays it out once unpresented to check the caption and
 * field frames. The fixture builds a window whose host view carries a toolbar, so popovers have an
 * anchor. A test presents with recordText() as the handler, drains the main queue so the popover
 * is up, acts on the field or buttons, drains again and reads `delivered`. The popover manager is
 * shared by the process, so it is reset before and after a test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/TQKTextEntryViewController.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/FixedMeasurer.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKTextEntryViewController;

namespace {

class TextEntryTest : public ::testing::Test {
  protected:
    // The order matters: the toolbar takes its width from the window, and the bar item must be
    // laid out in the host's view before a popover can point at it.
    void SetUp() override {
        tq::LRPopoverManager::resetForTesting();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, host);
        toolbar = std::make_shared<ui::Toolbar>(fnd::Rect(0, 0, window->bounds().size.width, 44));
        toolbar->setItems({item});
        host->view()->addSubview(toolbar);
        toolbar->layoutIfNeeded();
    }
    // Runs while the fixture's members still exist. The handlers capture `this`, so a popover left
    // open by a failed test is dismissed here, before `delivered` and `dismissals` are destroyed.
    void TearDown() override {
        tq::LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
        tq::LRPopoverManager::resetForTesting();
    }
    // Counts the dismissing block's runs around the one the screen was given.
    void countDismissals(TQKTextEntryViewController& entry) {
        // Copied before it is replaced, and called by the wrapper, so the popover still closes as
        // it would without the counting. Calling this twice on one entry would count each run
        // twice.
        auto original = entry.donePressedHandler();
        entry.setDonePressedHandler([this, original](TQKTextEntryViewController& e) {
            ++dismissals;
            if (original) original(e);
        });
    }
    TQKTextEntryViewController::TextHandler recordText() {
        // Appends rather than overwrites, so a second delivery of the same text shows up as an
        // extra element.
        return [this](const std::string& text) { delivered.push_back(text); };
    }
    // Gives the first item on the chosen side, or null when that side is empty. The pointer is
    // borrowed: the navigation item keeps the ownership.
    ui::BarButtonItem* barItem(TQKTextEntryViewController& entry, bool left) {
        const auto& items = left ? entry.navigationItem().leftItems() : entry.navigationItem().rightItems();
        return items.empty() ? nullptr : items.front().get();
    }

    uikittest::ScopedScreens screens;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> host = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::BarButtonItem> item = std::make_shared<ui::BarButtonItem>("Label", ui::BarButtonItemStyle::Plain);
    std::vector<std::string> delivered;
    int dismissals = 0;
};

TEST_F(TextEntryTest, BarButtonVariantDeliversTypedTextOnceWhenTappedOutside) {
    auto entry = TQKTextEntryViewController::presentTextEntryWithLabel("Label:", "", item, 15, recordText());
    countDismissals(*entry);
    fnd::testing::drainMainQueue();
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    ASSERT_TRUE(entry->textField()->isFirstResponder()) << "options 3 focus the field once shown";
    ui::testing::Finger(*window).typeText(*entry->textField(), "North");
    // A tap outside commits the text in this form, while the navigation form below drops it.
    EXPECT_TRUE(ui::testing::tapOutsidePopover());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(delivered, (std::vector<std::string>{"North"}));
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    // Done after that delivers nothing more.
    entry->close();
    // The local `entry` keeps the screen alive after its popover has gone, so close() can still be
    // called on it; both counts must stay at 1.
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(TextEntryTest, BarButtonVariantCancelDeliversNothing) {
    auto entry = TQKTextEntryViewController::presentTextEntryWithLabel("Label:", "", item, 15, recordText());
    fnd::testing::drainMainQueue();
    ui::testing::Finger(*window).typeText(*entry->textField(), "North");
    // Typing the same "North" and then pressing the left item must leave `delivered` empty,
    // although a tap outside would have delivered it.
    auto* cancel = barItem(*entry, true);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->title(), "Cancel");
    ui::testing::press(*cancel);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(delivered.empty());
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
}

TEST_F(TextEntryTest, BarePopoverReturnDeliversOnceAndDismisses) {
    // The field starts with "Ann", so the single typed "e" makes "Anne". The rect starts at y 60,
    // clear of the 44 high toolbar.
    auto entry = TQKTextEntryViewController::presentTextEntryWithLabel("Name:", "Ann", fnd::Rect(10, 60, 20, 20),
                                                                       host->view(), 15, recordText());
    fnd::testing::drainMainQueue();
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    ui::testing::Finger finger(*window);
    finger.typeText(*entry->textField(), "e");
    finger.pressReturn(*entry->textField());
    fnd::testing::drainMainQueue();
    // One element shows that Return and the dismissal it causes do not each deliver the text.
    EXPECT_EQ(delivered, (std::vector<std::string>{"Anne"}));
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    EXPECT_FALSE(entry->textField()->isFirstResponder());
}

TEST_F(TextEntryTest, NavigationVariantDeliversOnlyOnDone) {
    for (bool done : {false, true}) {
        SCOPED_TRACE(done ? "done" : "tap outside");
        // Both passes share the fixture, so text from one pass must not count in the next.
        delivered.clear();
        auto entry = TQKTextEntryViewController::presentNavTextEntryWithLabel(
            "Name:", "", fnd::Rect(10, 60, 20, 20), host->view(), 15, recordText());
        fnd::testing::drainMainQueue();
        ui::testing::Finger(*window).typeText(*entry->textField(), "Oslo");
        if (done)
            ui::testing::press(*barItem(*entry, false));
        else
            EXPECT_TRUE(ui::testing::tapOutsidePopover());
        fnd::testing::drainMainQueue();
        EXPECT_EQ(delivered, done ? std::vector<std::string>{"Oslo"} : std::vector<std::string>{});
        EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    }
}

TEST_F(TextEntryTest, LayoutKeepsTheFieldInsideTheView) {
    // The measurer is shared by the process and put back at the end. The loop uses only EXPECT
    // checks, which don't return early, so that reset is reached after a failed check too.
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    struct LayoutCase {
        std::uint64_t options;
        std::string caption;
    };
    for (const auto& c : {LayoutCase{1, "Name"}, LayoutCase{0, "Name"}, LayoutCase{0, "A longer caption here"},
                          LayoutCase{0, "A caption far too long to leave any room for the field at all"}}) {
        SCOPED_TRACE(c.caption + " options " + std::to_string(c.options));
        auto entry = TQKTextEntryViewController::textEntryViewController();
        entry->setOptions(c.options);
        entry->setLabel(c.caption);
        entry->view()->setFrame(fnd::Rect(0, 0, 320, 200));
        // The screen is never presented here, so the test sets the frame and asks for the layout
        // itself, in that order because the field's width depends on the view's.
        entry->update();
        const fnd::Rect label = entry->labelView()->frame();
        const fnd::Rect field = entry->textField()->frame();
        // Option 1 stacks the two: the label fills 20 to 300 across, and the field starts under it
        // at 20 + 32 = 52.
        if (c.options == 1) {
            EXPECT_EQ(label, fnd::Rect(20, 20, 280, 32));
            EXPECT_EQ(field, fnd::Rect(20, 52, 260, 30));
            continue;
        }
        // The huge size leaves the caption unconstrained, which gives its natural width.
        const double captionWidth = entry->labelView()->sizeThatFits(fnd::Size{10000, 10000}).width;
        EXPECT_EQ(label, fnd::Rect(20, 20, float(captionWidth), 32));
        // A caption 60 wide puts the field at 20 + 60 + 20 = 80, leaving 220 up to 300. A caption
        // wider than 260 starts the field past 300, where its width must be 0 and not negative.
        EXPECT_DOUBLE_EQ(field.origin.x, float(20 + captionWidth + 20));
        EXPECT_EQ(field.size.height, 32);
        // The field ends `right` short of the view's edge, or has no width.
        if (field.origin.x <= 300)
            EXPECT_DOUBLE_EQ(field.origin.x + field.size.width, 300);
        else
            EXPECT_EQ(field.size.width, 0);
    }
    gfx::TextMeasurer::resetForTesting();
}

}  // namespace
