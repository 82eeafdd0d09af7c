/*
 * Drives gesture recognizers with a simulated finger and checks what their handlers report and
 * which touches the view beneath still receives. Each test builds a Fixture, attaches recognizers
 * to one of its views and plays taps, presses or swipes through the window. Results land in a
 * counter, log or state list captured by the handler, while the inner view's own log tells whether
 * its touches ended normally or were cancelled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/LongPressGesture.h"
#include "ui/SwipeGesture.h"
#include "ui/TapGesture.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"

namespace {

using fnd::Rect;

// Appends one word per callback, so a single string shows both which touch callbacks arrived and
// in what order.
class RecordingView : public ui::View {
  public:
    using View::View;
    void touchesBegan(const std::vector<ui::Touch*>&, const ui::Event&) override { log += "began "; }
    void touchesEnded(const std::vector<ui::Touch*>&, const ui::Event&) override { log += "ended "; }
    void touchesCancelled(const std::vector<ui::Touch*>&, const ui::Event&) override { log += "cancelled "; }
    std::string log;
};

struct Fixture {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
    std::shared_ptr<ui::View> outer = std::make_shared<ui::View>(Rect(0, 0, 320, 240));
    std::shared_ptr<RecordingView> inner = std::make_shared<RecordingView>(Rect(20, 20, 100, 100));
    // Members are initialized in declaration order, so window must stay above finger, which is
    // built from a reference to it.
    ui::testing::Finger finger{*window};
    Fixture() {
        window->addSubview(outer);
        outer->addSubview(inner);
    }
};

TEST(Gestures, ATapOnAnAncestorRecognizesAndCancelsTheViewsTouches) {
    Fixture f;
    auto tap = std::make_shared<ui::TapGesture>();
    std::vector<fnd::Point> where;
    // The location is asked for in outer's coordinates: inner starts at 20 and is 100 wide and
    // high, so its centre is 20 + 50 = 70 on both axes.
    tap->addHandler([&](ui::GestureRecognizer& g) { where.push_back(g.location(f.outer.get())); });
    f.outer->addGestureRecognizer(tap);
    f.finger.tap(*f.inner);
    EXPECT_EQ(where, std::vector<fnd::Point>{(fnd::Point{70, 70})});
    // The view hears of the touch before the tap is recognized; recognition on the ancestor then
    // turns the expected end into a cancel.
    EXPECT_EQ(f.inner->log, "began cancelled ");
    EXPECT_EQ(tap->state(), ui::GestureState::Possible) << "reset after the sequence";

    tap->setCancelsTouchesInView(false);
    f.inner->log.clear();
    f.finger.tap(*f.inner);
    EXPECT_EQ(f.inner->log, "began ended ");

    tap->setEnabled(false);
    f.finger.tap(*f.inner);
    // The two entries come from the first two taps; turning off cancellation did not stop
    // recognition, but disabling the recognizer did.
    EXPECT_EQ(where.size(), 2u);

    // outer ends at y 240, so a touch at y 400 never falls in the view that owns the recognizer.
    f.finger.tap(fnd::Point{200, 400});
    EXPECT_EQ(where.size(), 2u) << "outside the recognizer's view";
}

TEST(Gestures, ASingleTapWaitsForTheDoubleTapToFail) {
    Fixture f;
    auto single = std::make_shared<ui::TapGesture>();
    auto twice = std::make_shared<ui::TapGesture>();
    twice->setNumberOfTapsRequired(2);
    single->requireToFail(twice);
    std::string log;
    single->addHandler([&](ui::GestureRecognizer&) { log += "single "; });
    twice->addHandler([&](ui::GestureRecognizer&) { log += "double "; });
    f.inner->addGestureRecognizer(single);
    f.inner->addGestureRecognizer(twice);

    f.finger.tap(*f.inner);
    // The double tap has already failed by the time tap() returns, so the waiting single tap has
    // fired without further help from the test.
    EXPECT_EQ(log, "single ");
    log.clear();
    f.finger.doubleTap(*f.inner);
    EXPECT_EQ(log, "double ");
}

TEST(Gestures, ADelegateMayRefuseToBegin) {
    struct No : ui::GestureRecognizerDelegate {
        bool shouldBegin(ui::GestureRecognizer&) override { return false; }
    };
    Fixture f;
    auto tap = std::make_shared<ui::TapGesture>();
    auto no = std::make_shared<No>();
    tap->setDelegate(no);
    int calls = 0;
    tap->addHandler([&](ui::GestureRecognizer&) { ++calls; });
    f.inner->addGestureRecognizer(tap);
    f.finger.tap(*f.inner);
    EXPECT_EQ(calls, 0);
    // A refused tap has no claim on the touches, so the view sees a normal end instead of the
    // cancel that recognition brings.
    EXPECT_EQ(f.inner->log, "began ended ") << "the view keeps its touches";
}

TEST(Gestures, LongPressReportsBeganChangedEndedOnlyWhenHeldLongEnough) {
    Fixture f;
    auto press = std::make_shared<ui::LongPressGesture>();
    std::vector<ui::GestureState> states;
    press->addHandler([&](ui::GestureRecognizer& g) { states.push_back(g.state()); });
    f.inner->addGestureRecognizer(press);
    // Held for 0.6, the press begins, then gives one Changed for each of the two moves and Ended
    // on lifting.
    f.finger.longPress({50, 50}, {{60, 60}, {70, 70}}, 0.6);
    using S = ui::GestureState;
    EXPECT_EQ(states, (std::vector<S>{S::Began, S::Changed, S::Changed, S::Ended}));
    states.clear();
    // Held for 0.4, the press falls short and its handler hears nothing at all, not even a failure
    // or cancel.
    f.finger.longPress({50, 50}, {}, 0.4);
    EXPECT_TRUE(states.empty());
}

TEST(Gestures, SwipesRecognizeOnlyTheirDirections) {
    struct Case {
        unsigned allowed;
        ui::SwipeDirection done;
        bool recognized;
    };
    const Case cases[] = {
        {ui::SwipeRight, ui::SwipeRight, true},
        {ui::SwipeRight, ui::SwipeLeft, false},
        {ui::SwipeLeft | ui::SwipeRight, ui::SwipeLeft, true},
        {ui::SwipeUp, ui::SwipeDown, false},
        {ui::SwipeDown, ui::SwipeDown, true},
    };
    for (const auto& c : cases) {
        // A new fixture per row keeps recognizers of earlier rows from seeing this swipe.
        Fixture f;
        auto swipe = std::make_shared<ui::SwipeGesture>();
        swipe->setDirection(c.allowed);
        int calls = 0;
        swipe->addHandler([&](ui::GestureRecognizer&) { ++calls; });
        f.inner->addGestureRecognizer(swipe);
        f.finger.swipe(*f.inner, c.done);
        EXPECT_EQ(calls, c.recognized ? 1 : 0) << c.allowed << " " << c.done;
    }
}

TEST(Gestures, WeakTargetsAreNotCalledOnceGone) {
    Fixture f;
    auto tap = std::make_shared<ui::TapGesture>();
    auto target = std::make_shared<int>(0);
    // The closure captures the local pointer by reference and so adds no owner; if it ran after
    // the reset it would dereference null.
    tap->addTarget(target, [&](ui::GestureRecognizer&) { ++*target; });
    f.inner->addGestureRecognizer(tap);
    f.finger.tap(*f.inner);
    EXPECT_EQ(*target, 1);
    std::weak_ptr<int> gone = target;
    target.reset();
    f.finger.tap(*f.inner);  // must not touch the freed target
    EXPECT_TRUE(gone.expired());
}

}  // namespace
