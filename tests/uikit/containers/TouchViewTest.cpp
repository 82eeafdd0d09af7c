/*
 * Checks how an overlay view appears, goes away and handles touches. Each fade test sets colour,
 * alpha and the animation switch first, then adds the overlay to the window, and finally calls
 * remove(), because adding and removing are the moments when the overlay either fades or acts at
 * once. Time comes from a manual clock, so a fade moves on when a test calls advance(). The tap
 * test puts a listening view between window and overlay to show that touches end at the overlay.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKTouchView.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKTouchView;

namespace {

class TouchViewTest : public ::testing::Test {
  protected:
    // Moves the clock and then drains the main queue, so that work due by the new time, such as
    // taking the view off the window after a fade, has run before the next check.
    void advance(double seconds) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }
    bool onWindow(const TQKTouchView& view) const { return view.superview() == window.get(); }

    // Members are destroyed in reverse order, so the overlay and window go before the clock and
    // screens they were used with.
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<TQKTouchView> overlay = std::make_shared<TQKTouchView>(fnd::Rect(0, 0, 320, 480));
};

}  // namespace

// With a clear background the alpha the caller set survives adding, where a coloured overlay is
// raised to 1.
TEST_F(TouchViewTest, AClearOverlayKeepsItsAlphaAndIsRemovedAtOnce) {
    overlay->setBackgroundColor(gfx::Color::named("clear"));
    overlay->setAlpha(0.4);
    window->addSubview(overlay);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0.4);
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
    overlay->remove();
    EXPECT_FALSE(onWindow(*overlay));
}

TEST_F(TouchViewTest, AColouredOverlayFadesInAndOutOverHalfASecond) {
    overlay->setBackgroundColor(gfx::Color::white(0, 0.3));
    overlay->setAlpha(0.2);
    window->addSubview(overlay);
    // alpha() already holds the final value while the fade runs; presentationAlpha() gives the
    // value on the way there.
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    auto pending = ui::Animator::pendingAnimations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_DOUBLE_EQ(pending[0].duration, 0.5);
    advance(0.25);
    EXPECT_NEAR(ui::Animator::presentationAlpha(*overlay), 0.5, 0.2);  // from 0, not from 0.2's old value
    advance(0.25);

    overlay->remove();
    EXPECT_TRUE(onWindow(*overlay));  // still fading
    // 0.49 and then 0.02 more bracket the half second: at 0.49 the view is still attached, at 0.51
    // it is gone.
    advance(0.49);
    EXPECT_TRUE(onWindow(*overlay));
    advance(0.02);
    EXPECT_FALSE(onWindow(*overlay));
}

// Disabling the animation drops the fade but not the change of alpha: 0.2 still becomes 1.
TEST_F(TouchViewTest, DisabledAnimationShowsAtOnceAndRemovesAtOnce) {
    overlay->setBackgroundColor(gfx::Color::white(0, 0.3));
    overlay->setAnimationDisabled(true);
    overlay->setAlpha(0.2);
    window->addSubview(overlay);
    EXPECT_DOUBLE_EQ(overlay->alpha(), 1);
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
    overlay->remove();
    EXPECT_FALSE(onWindow(*overlay));
}

namespace {

// Hears the touches that travel up the responder chain to it.
class TouchChainSpy : public ui::View {
  public:
    using ui::View::View;
    // A tap that leaked through would add two, one for began and one for ended.
    int heard = 0;
    void touchesBegan(const std::vector<ui::Touch*>&, const ui::Event&) override { ++heard; }
    void touchesEnded(const std::vector<ui::Touch*>&, const ui::Event&) override { ++heard; }
};

}  // namespace

TEST_F(TouchViewTest, ATapReportsBeganThenEndedAndGoesNoFurther) {
    auto spy = std::make_shared<TouchChainSpy>(fnd::Rect(0, 0, 320, 480));
    window->addSubview(spy);
    overlay->setBackgroundColor(gfx::Color::named("clear"));
    // The overlay is a child of the spy, so the spy is next in line for touches the overlay
    // doesn't keep.
    spy->addSubview(overlay);
    std::vector<std::string> heard;
    // Comparing addresses proves that the block is handed the overlay itself; another view would
    // show up as "?" in the list.
    overlay->setTouchBeganBlock(
        [&](TQKTouchView& v) { heard.push_back(&v == overlay.get() ? "began" : "?"); });
    overlay->setTouchEndedBlock(
        [&](TQKTouchView& v) { heard.push_back(&v == overlay.get() ? "ended" : "?"); });
    ui::testing::Finger(*window).tap(fnd::Point{100, 100});
    EXPECT_EQ(heard, (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(spy->heard, 0);

    // Without blocks the touches still stop at the overlay.
    overlay->setTouchBeganBlock({});
    overlay->setTouchEndedBlock({});
    ui::testing::Finger(*window).tap(fnd::Point{100, 100});
    EXPECT_EQ(spy->heard, 0);
}
