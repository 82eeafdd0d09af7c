/*
 * Checks how a window point is resolved to a view, and how the resulting touches become control
 * events. The Screen fixture places one button in a scrolled view and another partly outside a
 * clipping container, with a counter on each. Tests compare two routes that have to agree: asking
 * the window through hitTest, and tapping the same point with a simulated finger and reading the
 * counters. The last test needs no window, since it sends actions straight to a button.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using fnd::Rect;

// A window with a scroll view scrolled down by 300 holding a button, and a
// clipping container whose button hangs out below it.
struct Screen {
    // In window coordinates the scrolled button covers x 10 to 110 and y 150 to 190, so its centre
    // is (60, 170), the point used throughout. The clipped button runs from y 430 to 490, but its
    // container ends at 450, which leaves a strip 20 high that can be touched.
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect(0, 0, 320, 568));
    std::shared_ptr<ui::ScrollView> scroll = std::make_shared<ui::ScrollView>(Rect(0, 100, 320, 200));
    std::shared_ptr<ui::Button> inScroll =
        std::make_shared<ui::Button>(ui::ButtonType::System, Rect(10, 350, 100, 40));
    std::shared_ptr<ui::View> clip = std::make_shared<ui::View>(Rect(0, 400, 320, 50));
    std::shared_ptr<ui::Button> inClip =
        std::make_shared<ui::Button>(ui::ButtonType::Custom, Rect(10, 30, 100, 60));
    int scrollTaps = 0, clipTaps = 0;

    Screen() {
        window->addSubview(scroll);
        scroll->setContentSize({320, 1000});
        scroll->addSubview(inScroll);
        scroll->setContentOffset({0, 300});
        window->addSubview(clip);
        clip->setClipsToBounds(true);
        clip->addSubview(inClip);
        // The handlers capture this, so a Screen has to stay at one address for as long as its
        // buttons can fire; the tests keep it as a local.
        inScroll->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { ++scrollTaps; });
        inClip->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { ++clipTaps; });
    }
};

TEST(HitTest, AFingerFindsTheButtonThroughScrolledAndClippedViews) {
    Screen s;
    EXPECT_EQ(s.window->hitTest({60, 170}), s.inScroll.get()) << "content y 350 shows at 100 + 350 - 300";
    ui::testing::Finger finger(*s.window);
    finger.tap(*s.inScroll);
    EXPECT_EQ(s.scrollTaps, 1);

    // y 440 lies in the visible strip between 430 and 450, so the clipped button still takes this
    // tap.
    finger.tap(fnd::Point{60, 440});
    EXPECT_EQ(s.clipTaps, 1);
    // Inside the button's frame but below its clipping container.
    EXPECT_EQ(s.window->hitTest({60, 470}), s.window.get());
    finger.tap(fnd::Point{60, 470});
    EXPECT_EQ(s.clipTaps, 1);

    // Scrolled out of sight: the same window point now shows other content.
    s.scroll->setContentOffset({0, 0});
    finger.tap(fnd::Point{60, 170});
    EXPECT_EQ(s.scrollTaps, 1);
    // With the offset at 0, window y 170 is content y 70, far above the button at 350, so the
    // scroll view is the deepest view there.
    EXPECT_EQ(s.window->hitTest({60, 170}), s.scroll.get());
}

TEST(HitTest, HiddenTransparentAndNonInteractiveViewsAreSkipped) {
    struct Case {
        std::string what;
        // Takes the base class so that one change can be applied either to the button or to its
        // scroll view.
        std::function<void(ui::View&)> change;
        bool hits;
    };
    const Case cases[] = {
        {"as is", [](ui::View&) {}, true},
        {"hidden", [](ui::View& v) { v.setHidden(true); }, false},
        {"alpha 0", [](ui::View& v) { v.setAlpha(0); }, false},
        {"alpha just under 0.01", [](ui::View& v) { v.setAlpha(0.009); }, false},
        {"alpha 0.01", [](ui::View& v) { v.setAlpha(0.01); }, true},
        {"interaction off", [](ui::View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        // Changing the button itself and changing its scroll view must agree.
        for (bool onParent : {false, true}) {
            Screen s;
            // The cast gives both branches of the conditional the common type ui::View.
            c.change(onParent ? static_cast<ui::View&>(*s.scroll) : *s.inScroll);
            ui::testing::Finger(*s.window).tap(fnd::Point{60, 170});
            EXPECT_EQ(s.scrollTaps, c.hits ? 1 : 0) << c.what << (onParent ? " on the scroll view" : "");
            EXPECT_EQ(s.window->hitTest({60, 170}) == s.inScroll.get(), c.hits) << c.what;
        }
    }
}

TEST(Controls, TouchEventsFollowTheFingerAndDisabledControlsStayQuiet) {
    Screen s;
    std::string log;
    s.inScroll->addHandler(ui::ControlEventTouchDown, [&](ui::Control& c) {
        log += "down";
        log += c.isHighlighted() ? "(lit) " : " ";
    });
    s.inScroll->addHandler(ui::ControlEventTouchUpInside, [&](ui::Control&) { log += "inside "; });
    s.inScroll->addHandler(ui::ControlEventTouchUpOutside, [&](ui::Control&) { log += "outside "; });
    ui::testing::Finger finger(*s.window);
    // The finger lifts at x 200, beyond the button's right edge at 110, so the press ends as an
    // outside event.
    finger.drag({{60, 170}, {200, 250}});
    // The "(lit)" part shows that the highlight is already set when the touch-down handlers run.
    EXPECT_EQ(log, "down(lit) outside ");
    EXPECT_FALSE(s.inScroll->isHighlighted());

    log.clear();
    s.inScroll->setEnabled(false);
    finger.tap(*s.inScroll);
    EXPECT_EQ(log, "");
    // Comparing the whole state value, not one bit, also shows that the ignored tap left no
    // highlight behind.
    EXPECT_EQ(s.inScroll->state(), unsigned(ui::ControlStateDisabled));
}

TEST(Controls, WeakTargetsAreSkippedOnceGone) {
    ui::Button button;
    int calls = 0;
    auto target = std::make_shared<int>(0);
    button.addTarget(
        target, [&](ui::Control&) { ++calls; }, ui::ControlEventValueChanged);
    button.addHandler(ui::ControlEventValueChanged | ui::ControlEventTouchDown,
                      [&](ui::Control&) { calls += 10; });
    // The plain handler has no target object, so the list holds just the one added with addTarget.
    EXPECT_EQ(button.allTargets().size(), 1u);
    button.sendActions(ui::ControlEventValueChanged);
    // Both entries run: 1 from the target's action and 10 from the handler. Once the target is
    // gone a second send adds 10 alone, giving 21.
    EXPECT_EQ(calls, 11);
    target.reset();
    button.sendActions(ui::ControlEventValueChanged);
    EXPECT_EQ(calls, 21);
    EXPECT_TRUE(button.allTargets().empty());
    button.removeHandlers(ui::ControlEventTouchDown);
    button.sendActions(ui::ControlEventValueChanged);
    EXPECT_EQ(calls, 21) << "removing by any one of its events drops the handler";
}

}  // namespace
