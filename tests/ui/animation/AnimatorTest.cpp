/*
 * Runs animations against a manual clock and checks what is seen between start and finish. A test
 * starts an animation, moves the clock forward, drains the main queue so that queued completions
 * run, and then compares the view's own values with the presentation values and the completion
 * log. Animator keeps its pending and finished lists for the whole process, so the fixture resets
 * it around each of its tests. The last tests cover the curve function by itself and keyed layer
 * animations grouped in transactions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Layer.h"
#include "ui/LayerAnimation.h"
#include "ui/View.h"

namespace {

using fnd::Rect;
using ui::Animator;

// Animator is reset on both sides of a test because its state is static and would otherwise carry
// over. The drain in TearDown comes after the reset and runs while the clock and view members
// still exist, since a fixture's members are destroyed only after TearDown.
class AnimatorTest : public ::testing::Test {
  protected:
    void SetUp() override { Animator::resetForTesting(); }
    void TearDown() override {
        Animator::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::View> view = std::make_shared<ui::View>(Rect(0, 0, 100, 100));
};

TEST_F(AnimatorTest, AFrameAnimationEndsWhenTheClockPassesItsDuration) {
    std::vector<bool> completions;
    Animator::animate(
        0.3, [&] { view->setFrame(Rect(100, 0, 200, 100)); }, [&](bool f) { completions.push_back(f); });

    // The view's frame takes the new value as soon as the block runs, while presentationFrame
    // still gives the starting one. Code that needs the position on screen has to ask Animator,
    // not the view.
    EXPECT_EQ(view->frame(), Rect(100, 0, 200, 100)) << "the tree shows the end state at once";
    EXPECT_EQ(Animator::presentationFrame(*view), Rect(0, 0, 100, 100));
    ASSERT_EQ(Animator::pendingAnimations().size(), 1u);
    EXPECT_EQ(Animator::pendingAnimations()[0].views, std::vector<ui::View*>{view.get()});

    // 0.15 of 0.3 seconds is half the time. Ease-in-out gives progress 0.5 there, so x, going from
    // 0 to 100, is at 50.
    clock->advance(0.15);
    const Rect mid = Animator::presentationFrame(*view);
    EXPECT_DOUBLE_EQ(mid.origin.x, 50) << "half way along ease-in-out";
    // The clock now stands at 0.299, just short of the end. Draining here shows that no completion
    // was queued early.
    clock->advance(0.149);
    fnd::testing::drainMainQueue();
    EXPECT_NE(Animator::presentationFrame(*view), view->frame());
    EXPECT_TRUE(completions.empty());

    // This last step brings the total to 0.3, which counts as finished: the end is reached at the
    // duration, not after it.
    clock->advance(0.001);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(Animator::presentationFrame(*view), Rect(100, 0, 200, 100));
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_TRUE(Animator::pendingAnimations().empty());

    clock->advance(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(completions.size(), 1u) << "the completion runs once";
}

TEST_F(AnimatorTest, FinishAllCompletesAtOnceOnTheMainQueue) {
    std::vector<bool> completions;
    Animator::animate(
        0.3, 0.2, ui::AnimationCurveLinear, [&] { view->setAlpha(0); },
        [&](bool f) { completions.push_back(f); });
    // The clock has not moved, so the 0.2 delay has not even passed. The completion is checked
    // without a drain, which means it must have run by the time this call returns.
    Animator::finishAllAnimations();
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(Animator::presentationAlpha(*view), 0);
    ASSERT_EQ(Animator::finishedAnimations().size(), 1u);
    EXPECT_EQ(Animator::finishedAnimations()[0].curve, ui::AnimationCurve::Linear);
    EXPECT_EQ(Animator::finishedAnimations()[0].delay, 0.2);
    // One second is past the delay plus duration of 0.5, so a leftover timer for the finished
    // animation would show up as a second completion.
    clock->advance(1);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(AnimatorTest, SupersededAnimationsFinishFalseAndDisabledOnesAreQueuedAtOnce) {
    // Each entry pairs the number of an animation with the finished flag its completion received,
    // so one comparison checks both order and outcome.
    std::vector<std::pair<int, bool>> log;
    Animator::animate(
        0.3, [&] { view->setFrame(Rect(10, 0, 100, 100)); },
        [&](bool f) {
            log.push_back({1, f});
        });
    Animator::animate(
        0.3, [&] { view->setAlpha(0.5); },
        [&](bool f) {
            log.push_back({2, f});
        });
    Animator::animate(
        0.3, [&] { view->setFrame(Rect(20, 0, 100, 100)); },
        [&](bool f) {
            log.push_back({3, f});
        });
    // Animation 3 changes the frame, as 1 did, and so ends 1 with false. Animation 2 changes alpha
    // and stays pending.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::pair<int, bool>>{{1, false}})) << "only the same property supersedes";

    // With animations off, the change still gets a completion with true, but through the queue. A
    // caller can therefore rely on its completion not running before animate returns.
    Animator::performWithoutAnimation([&] {
        Animator::animate(
            0.3, [&] { view->setHidden(true); },
            [&](bool f) {
                log.push_back({4, f});
            });
    });
    EXPECT_EQ(log.size(), 1u) << "queued, not run inside the call";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log.back(), std::make_pair(4, true));
    EXPECT_FALSE(Animator::finishedAnimations().back().animated);
    EXPECT_TRUE(Animator::areAnimationsEnabled()) << "restored";

    // A zero duration with a block that changes nothing still reports true after a drain, so
    // callers may hang follow-up work on it.
    Animator::animate(
        0, [] {},
        [&](bool f) {
            log.push_back({5, f});
        });
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log.back(), std::make_pair(5, true));

    // Animations 2 and 3 both started at clock time 0 and both end at 0.3. Their completions
    // arrive in the order they were started, after those of 4 and 5, which did not wait for the
    // clock.
    clock->advance(0.3);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log,
              (std::vector<std::pair<int, bool>>{{1, false}, {4, true}, {5, true}, {2, true}, {3, true}}));
}

TEST_F(AnimatorTest, NamedAnimationsTakeTheirSettingsFromInsideTheBlock) {
    bool done = false;
    // The settings and the view change must all lie between begin and commit, and together they
    // produce one pending entry.
    Animator::beginAnimations("makeRoom");
    Animator::setAnimationDuration(0.3);
    Animator::setAnimationCurve(ui::AnimationCurve::EaseOut);
    Animator::setAnimationCompletion([&](bool f) { done = f; });
    view->setCenter({0, 0});
    Animator::commitAnimations();
    auto pending = Animator::pendingAnimations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].kind, ui::AnimationKind::Named);
    EXPECT_EQ(pending[0].name, "makeRoom");
    EXPECT_EQ(pending[0].curve, ui::AnimationCurve::EaseOut);
    // No drain follows, so the completion has to run while the clock is being advanced.
    clock->advance(0.3);
    EXPECT_TRUE(done);
}

TEST(AnimationCurves, StartAndEndAtTheEndsAndEaseInOutIsSymmetric) {
    using C = ui::AnimationCurve;
    for (C c : {C::EaseInOut, C::EaseIn, C::EaseOut, C::Linear}) {
        EXPECT_EQ(ui::animationProgress(c, 0), 0);
        EXPECT_EQ(ui::animationProgress(c, 1), 1);
        EXPECT_EQ(ui::animationProgress(c, 2), 1) << "clamped";
    }
    EXPECT_LT(ui::animationProgress(C::EaseIn, 0.5), 0.5);
    EXPECT_GT(ui::animationProgress(C::EaseOut, 0.5), 0.5);
    // Progress at 0.25 and at 0.75 must add up to 1. The same symmetry gives 0.5 at half time,
    // which the expected x of 50 in the frame test rests on.
    EXPECT_DOUBLE_EQ(ui::animationProgress(C::EaseInOut, 0.25) + ui::animationProgress(C::EaseInOut, 0.75),
                     1);
}

}  // namespace

namespace {

TEST(LayerAnimations, TransactionsCompleteAfterTheirAnimations) {
    // There is no fixture here, so the test installs its own clock before it adds any animation.
    fnd::testing::ScopedManualClock clock;
    auto layer = std::make_shared<ui::Layer>();
    std::vector<std::string> log;

    // The completion belongs to the animations added before the matching commit, here the 0.5
    // second fall.
    ui::Transaction::begin();
    ui::Transaction::setCompletion([&] { log.push_back("glitter done"); });
    ui::addAnimation(*layer, {"position", {0, 0}, {0, 100}, 0.5}, "fall");
    ui::Transaction::commit();
    ASSERT_NE(layer->animationForKey("fall"), nullptr);
    EXPECT_EQ(layer->animationForKey("fall")->to, (fnd::Point{0, 100}));

    // A transaction without animations has nothing to wait for. Its completion runs at the next
    // drain and so overtakes the earlier transaction, whose animation is still under way.
    ui::Transaction::begin();
    ui::Transaction::setCompletion([&] { log.push_back("empty update done"); });
    ui::Transaction::commit();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log, std::vector<std::string>{"empty update done"});

    clock->advance(0.25);
    ui::addAnimation(*layer, {"position", {0, 0}, {0, 50}, 0.5}, "fall");  // replaces the first
    // The clock is at 0.5, the end of the first fall, and the first transaction has reported. The
    // replacement started at 0.25 and lasts until 0.75, so the key is still present.
    clock->advance(0.25);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(log, (std::vector<std::string>{"empty update done", "glitter done"}));
    EXPECT_NE(layer->animationForKey("fall"), nullptr) << "the replacement runs on";
    clock->advance(0.25);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(layer->animationKeys().empty());

    // A view's own layer loses its animation the same way.
    auto view = std::make_shared<ui::View>(fnd::Rect(0, 0, 10, 10));
    ui::addAnimation(view->layer(), {"position", {0, 0}, {5, 5}, 0.3}, "nudge");
    clock->advance(0.3);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(view->layer().animationForKey("nudge"), nullptr);
}

}  // namespace
