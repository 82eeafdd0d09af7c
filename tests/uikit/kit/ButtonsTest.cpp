/*
 * Presses, taps and lays out the kit's buttons and checks what follows: block calls, titles,
 * border colours, hit areas, fonts and the spin overlay. The tests share a fixture that holds a
 * style bundle, a 320 by 480 window and a finger acting on that window, so a test that uses the
 * finger first adds its button to the window. Animations, the main queue and the loading view
 * manager are shared by the whole process and are settled after each test to keep one test's
 * leftovers out of the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/testing/RunLoopTesting.h"
#include "ui/Animator.h"
#include "ui/Layer.h"
#include "ui/Window.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/ButtonTQKExtensions.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKAlertButton.h"
#include "uikit/TQKBorderedButton.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::ButtonTQKExtensions;

namespace {

// Channels run from 0 to 255. Dividing by 255.0 keeps the fraction: 0x7A is 122 and becomes about
// 0.478, where an integer division would give 0.
gfx::Color buttonRgb(int r, int g, int b) { return gfx::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0); }

class ButtonsTest : public ::testing::Test {
protected:
    // Animations are finished first, so that work they may post to the main queue is run by the
    // drain; the manager is reset last, once nothing is pending.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        tq::TQCLoadingViewManager::resetForTesting();
    }
    // Looks at direct subviews only and answers the first toolbar, or null when there is none.
    std::shared_ptr<ui::Toolbar> toolbarOf(const ui::View& button) {
        for (const auto& sub : button.subviews())
            if (auto bar = std::dynamic_pointer_cast<ui::Toolbar>(sub)) return bar;
        return nullptr;
    }

    // Declaration order matters: the bundle exists before the window is made, and the finger comes
    // last because it is built from the window. Destruction runs the other way round.
    uikittest::ScopedStyleBundle bundle;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    ui::testing::Finger finger{*window};
};

}  // namespace

TEST_F(ButtonsTest, ASystemItemButtonRunsItsBlockFromTheBarItemAndFromItself) {
    int pressed = 0;
    auto button = ButtonTQKExtensions::buttonWithSystemItem(ui::SystemItem::Action, fnd::Rect(10, 10, 64, 44),
                                                            [&](ui::Button&) { ++pressed; });
    window->addSubview(button);
    auto bar = toolbarOf(*button);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->items().size(), 3u);
    // The system item sits in the middle of the three, at index 1.
    EXPECT_EQ(bar->items()[1]->tintColor(), buttonRgb(0, 0x7A, 0xFF));
    EXPECT_TRUE(bar->isUserInteractionEnabled());
    // Two routes lead to the same block, the bar item and the button's own touch event. Each must
    // add exactly one; a jump to 2 here would mean that one route also sets off the other.
    ui::testing::press(*bar->items()[1]);
    EXPECT_EQ(pressed, 1);
    button->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(button->subviews().front(), bar);  // behind the title

    auto plain = ButtonTQKExtensions::addButtonWithFrame(fnd::Rect(0, 0, 44, 44), std::string());
    EXPECT_EQ(toolbarOf(*plain)->items().size(), 3u);  // no title item for an empty text
    EXPECT_FALSE(toolbarOf(*plain)->isUserInteractionEnabled());
    auto titled = ButtonTQKExtensions::addButtonWithFrame(fnd::Rect(0, 0, 44, 44), std::string("New"));
    // A title adds one item right after the system item, at index 2, hence four instead of three.
    ASSERT_EQ(toolbarOf(*titled)->items().size(), 4u);
    EXPECT_EQ(toolbarOf(*titled)->items()[2]->title(), "New");
}

TEST_F(ButtonsTest, AConfirmButtonAsksAgainAfterATouchLiftedOutside) {
    int willConfirm = 0, didConfirm = 0;
    auto button = ButtonTQKExtensions::confirmButtonWithTitle(
        "Delete", "Sure?", [&](ui::Button&) { ++willConfirm; }, [&](ui::Button&) { ++didConfirm; });
    button->setFrame(fnd::Rect(100, 100, 100, 44));
    window->addSubview(button);

    finger.tap(*button);
    EXPECT_EQ(button->title(), "Sure?");
    EXPECT_EQ(willConfirm, 1);
    // The button is now armed, so this tap confirms and does not ask; willConfirm stays at 1.
    finger.tap(*button);
    finger.tap(*button);
    EXPECT_EQ(didConfirm, 2);  // each further tap confirms again

    // The button covers y 100 to 144. The touch starts inside at 120 and lifts at 300, well below
    // it, which disarms the button and brings the first title back.
    finger.drag({{150, 120}, {150, 300}});
    EXPECT_EQ(button->title(), "Delete");
    // Disarmed, the button treats this tap as a first one: it asks again and didConfirm stays at
    // 2.
    finger.tap(*button);
    EXPECT_EQ(willConfirm, 2);
    EXPECT_EQ(didConfirm, 2);
}

TEST_F(ButtonsTest, ABorderedButtonsBorderFollowsItsState) {
    auto button = std::make_shared<tq::TQKBorderedButton>(fnd::Rect(0, 0, 100, 40));
    button->layoutIfNeeded();
    EXPECT_EQ(button->layer().cornerRadius(), 2.0);
    // With both states set, the highlighted colour wins. Dropping the highlight uncovers the
    // selected colour, and dropping that too gives the normal one.
    button->setSelected(true);
    button->setHighlighted(true);
    EXPECT_EQ(button->layer().borderColor(), buttonRgb(0x99, 0xCC, 0xFF));
    button->setHighlighted(false);
    EXPECT_EQ(button->layer().borderColor(), buttonRgb(0xCC, 0xCC, 0xCC));
    button->setSelected(false);
    EXPECT_EQ(button->layer().borderColor(), buttonRgb(0, 0, 0xFF));
}

TEST_F(ButtonsTest, TouchAreaAndAlertButtons) {
    struct Case {
        fnd::Size touchSize;
        bool hidden;
        fnd::Point point;  // in the button's coordinates
        bool hits;
    };
    // A zero touch size leaves the 44 by 44 frame as the hit area. Otherwise the area is centred
    // on the button: 88 wide reaches from -22 to 66, so x -20 hits, while 20 high covers only 12
    // to 32, so y 2 misses. A hidden button is never hit, whatever its size.
    const Case cases[] = {
        {{0, 0}, false, {10, 10}, true},
        {{0, 0}, false, {-20, 22}, false},
        {{88, 88}, false, {-20, 22}, true},
        {{88, 20}, false, {22, 2}, false},  // wider but lower: the top of the frame misses
        {{88, 88}, true, {22, 22}, false},
    };
    for (const auto& c : cases) {
        auto button = std::make_shared<tq::TQCButton>(fnd::Rect(100, 100, 44, 44));
        button->setTouchSize(c.touchSize);
        button->setHidden(c.hidden);
        EXPECT_EQ(button->hitTest(c.point) == button.get(), c.hits) << c.touchSize.width << "x" << c.touchSize.height;
    }

    auto alert = ButtonTQKExtensions::standardAlertButtonWithFrame(fnd::Rect(0, 0, 100, 40), "Remove");
    EXPECT_EQ(alert->tag(), 100099);
    EXPECT_EQ(alert->titleColor(ui::ControlStateHighlighted), buttonRgb(0xEE, 0x11, 0x11));

    auto heavy = std::make_shared<tq::TQKAlertButton>(fnd::Rect(0, 0, 100, 40));
    heavy->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(heavy->titleLabel().font().name(), "HelveticaNeue-Bold");
    // The press made the font bold and the next layout makes it light again. Without this mark
    // layoutIfNeeded would have nothing to do and the bold font would stay.
    heavy->setNeedsLayout();
    heavy->layoutIfNeeded();
    EXPECT_EQ(heavy->titleLabel().font().name(), "HelveticaNeue-Light");
}

TEST_F(ButtonsTest, SpinLaysAClearOverlayOverTheButton) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect(0, 0, 80, 40));
    ButtonTQKExtensions::setSpin(button, true);
    // The manager finds the overlay by the view it covers, so the same lookup must answer null
    // once the spin is off.
    auto overlay = tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(button);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->backgroundColor(), gfx::Color::white(1, 0));
    ButtonTQKExtensions::setSpin(button, false);
    EXPECT_EQ(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(button), nullptr);
}
