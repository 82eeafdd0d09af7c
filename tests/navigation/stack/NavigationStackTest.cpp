// The shell's own stack: the exact call-backs of push, pop and replacement,
// the pop family's results, the history and the breadcrumb labels.
#include <gtest/gtest.h>

#include "../NavigationTestScreens.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "navigation/TQKNavigationController.h"
#include "ui/Animator.h"
#include "ui/LayoutConstraint.h"
#include "ui/View.h"

using navtest::CallLog;
using navtest::RecordingEntry;
using navtest::RecordingScreen;
using tq::TQKNavigationController;

namespace {

// Pins down the navigation stack: the order of its call-backs, what the pops return, and how
// history and breadcrumb labels are kept. Screens, entries and the navigation delegate write to
// one shared log, so calls from different objects can be compared as a single sequence; tests
// clear it once their starting stack is built. Animated changes end on a manual clock, which needs
// advancing and the main queue draining before their completions show. The fixture loads the view
// first, as a root given at creation is pushed at that moment.
class NavigationStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stack = std::make_shared<TQKNavigationController>();
        stack->setDelegate(delegate);
        stack->view();
    }
    std::shared_ptr<RecordingScreen> screen(const std::string& name) {
        return std::make_shared<RecordingScreen>(name, log);
    }
    std::shared_ptr<RecordingEntry> entry(const std::string& name, std::optional<std::string> id,
                                          std::optional<bool> unique = std::nullopt) {
        return std::make_shared<RecordingEntry>(name, log, std::move(id), unique);
    }
    // The default is just past the end of a transition: an animated push is still unfinished after
    // 0.2 seconds and complete after 0.2 + 0.11 = 0.31.
    void settle(double seconds = 0.31) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }
    // Keeps the order it is given: bottom to top for the stack, newest first for the history,
    // topmost first for popped screens.
    std::vector<std::string> titles(const TQKNavigationController::Stack& screens) {
        std::vector<std::string> out;
        for (const auto& s : screens) out.push_back(s->title());
        return out;
    }

    fnd::testing::ScopedManualClock clock;
    // Must be declared before the delegate, whose initialiser takes this pointer; with the order
    // reversed it would receive one not yet set.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<navtest::RecordingNavigationDelegate> delegate =
        std::make_shared<navtest::RecordingNavigationDelegate>(log);
    std::shared_ptr<TQKNavigationController> stack;
};

TEST_F(NavigationStackTest, AnimatedPushCallsInOrderAndCompletesOnTheClock) {
    auto r = screen("R");
    auto a = screen("A");
    auto b = screen("B");
    stack->push(r, false);
    stack->push(a, false);
    settle();
    log->clear();

    stack->push(b, true);
    // A is told it has disappeared straight away, before the slide ends. Just the delegate's
    // didShow and B's didAppear are held back until the clock gets there.
    EXPECT_EQ(*log, (CallLog{"A:willDisappear(1)", "nav:willShow(B,1)", "B:willMove(stack)", "B:didMove(stack)",
                             "B:willAppear(1)", "A:didDisappear(1)"}));
    log->clear();
    settle(0.2);
    EXPECT_TRUE(log->empty());
    settle(0.11);
    EXPECT_EQ(*log, (CallLog{"nav:didShow(B,1)", "B:didAppear(1)"}));
    EXPECT_EQ(stack->topViewController(), b.get());
    EXPECT_EQ(stack->leftConstraintFor(*b)->constant(), 0);
    EXPECT_EQ(stack->widthConstraintFor(*b)->constant(), stack->view()->bounds().width());
}

TEST_F(NavigationStackTest, PopWithoutAnimationMakesEveryCallBeforeReturning) {
    auto r = screen("R");
    auto a = screen("A");
    stack->push(r, false);
    stack->push(a, false);
    log->clear();
    auto popped = stack->pop(false);
    EXPECT_EQ(popped, a);
    // The order differs from a push: the delegate hears willShow before A's willDisappear, and at
    // the end R's didAppear comes before didShow, where a push has them the other way round.
    EXPECT_EQ(*log, (CallLog{"nav:willShow(R,0)", "A:willDisappear(0)", "R:willAppear(0)", "A:willMove(none)",
                             "A:didMove(none)", "A:didDisappear(0)", "R:didAppear(0)", "nav:didShow(R,0)"}));
    EXPECT_EQ(a->parent(), nullptr);
    // Leaving the stack drops the screen's layout constraints, so the lookup gives null.
    EXPECT_EQ(stack->leftConstraintFor(*a), nullptr);
    // The history and the labels outlive the pop.
    EXPECT_EQ(titles(stack->viewControllerHistory()), (std::vector<std::string>{"A", "R"}));
}

TEST_F(NavigationStackTest, AnEqualEntryReplacesTheRootWithoutSlidingOrWillDisappear) {
    auto first = entry("E1", "orders");
    // The two entries are different objects; sharing the identifier "orders" is what makes them
    // equal.
    auto second = entry("E2", "orders");
    stack->push(first, false);
    log->clear();
    stack->push(second, true);
    // The push asked for animation, yet the flags are 0, because a replacement is done in place.
    // E1 leaves its parent first and hears didDisappear last, after E2 has appeared.
    EXPECT_EQ(*log, (CallLog{"E1:willMove(none)", "E1:didMove(none)", "nav:willShow(E2,0)", "E2:willMove(stack)",
                             "E2:didMove(stack)", "E2:willAppear(0)", "nav:didShow(E2,0)", "E2:didAppear(0)",
                             "E1:didDisappear(0)"}));
    EXPECT_EQ(titles(stack->viewControllers()), (std::vector<std::string>{"E2"}));
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(stack->leftConstraintFor(*first), nullptr);
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
}

TEST_F(NavigationStackTest, PushingTheTopAgainDoesNothing) {
    auto r = screen("R");
    stack->push(r, false);
    log->clear();
    // The false result and the empty log go together: a refused push must not disturb the screen
    // already on top.
    EXPECT_FALSE(stack->push(r, true));
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

TEST_F(NavigationStackTest, PopFamilyResults) {
    auto r = screen("R");
    auto a = screen("A");
    auto b = screen("B");
    auto other = screen("X");
    struct Case {
        const char* name;
        std::function<TQKNavigationController::Stack()> pop;
        std::vector<std::string> popped;
    };
    // Popped screens come back topmost first, so popping to R from R, A, B gives B, A. A target
    // already on top gives nothing, and a screen not on the stack acts like a pop to the root.
    const std::vector<Case> cases = {
        {"pop to A", [&] { return stack->popTo(a.get(), false); }, {"B"}},
        {"pop to R", [&] { return stack->popTo(r.get(), false); }, {"B", "A"}},
        {"pop to B", [&] { return stack->popTo(b.get(), false); }, {}},
        {"pop to a stranger", [&] { return stack->popTo(other.get(), false); }, {"B", "A"}},
        {"pop to root", [&] { return stack->popToRoot(false); }, {"B", "A"}},
        {"one pop", [&] { return TQKNavigationController::Stack{stack->pop(false)}; }, {"B"}},
    };
    for (const auto& c : cases) {
        // The stack is emptied and rebuilt as R, A, B for each case, since the one before has
        // taken screens off it.
        stack->setViewControllers({}, false);
        stack->push(r, false);
        stack->push(a, false);
        stack->push(b, false);
        EXPECT_EQ(titles(c.pop()), c.popped) << c.name;
    }
    stack->popToRoot(false);
    // The root cannot be popped: the call returns null and R stays.
    EXPECT_EQ(stack->pop(false), nullptr);
    EXPECT_EQ(titles(stack->viewControllers()), (std::vector<std::string>{"R"}));
}

TEST_F(NavigationStackTest, APopCompletionCopesWithItsScreenPushedAgain) {
    auto r = screen("R");
    auto a = screen("A");
    stack->push(r, false);
    stack->push(a, false);
    stack->pop(true);
    // A returns while its pop is still animating, so the pop's completion runs in settle with A on
    // the stack again. It must not detach A or discard the constraints of the new push.
    stack->push(a, false);
    settle();
    EXPECT_EQ(a->parent(), stack.get());
    EXPECT_EQ(stack->topViewController(), a.get());
    EXPECT_NE(stack->leftConstraintFor(*a), nullptr);
    EXPECT_EQ(stack->leftConstraintFor(*a)->constant(), 0);
}

TEST_F(NavigationStackTest, HistoryMergesEntriesByIdentity) {
    auto r = screen("R");
    auto e1 = entry("E1", "k");
    auto x = screen("X");
    auto e2 = entry("E2", "k");
    stack->push(r, false);
    stack->push(e1, false);
    stack->push(x, false);
    stack->push(e2, false);
    // The stack keeps both entries with the key "k", because X lay between them when E2 was
    // pushed. The history keeps one per key, the newer, so E1 drops out and E2 leads.
    EXPECT_EQ(titles(stack->viewControllers()), (std::vector<std::string>{"R", "E1", "X", "E2"}));
    EXPECT_EQ(titles(stack->viewControllerHistory()), (std::vector<std::string>{"E2", "X", "R"}));
    // One identifier per stack position, bottom to top, with "Unsupported" for screens that are
    // not entries.
    EXPECT_EQ(stack->identifiers(), (std::vector<std::string>{"Unsupported", "k", "Unsupported", "k"}));
}

TEST_F(NavigationStackTest, AnEntryWithoutIdentifierKeepsOnlyUniqueEntriesAndOtherScreens) {
    auto r = screen("R");
    auto plain = entry("P", "p");
    auto unique = entry("U", "u", true);
    auto other = entry("O", "o");
    auto nameless = entry("N", std::nullopt);
    stack->push(r, false);
    stack->push(plain, false);
    stack->push(unique, false);
    stack->push(other, false);
    stack->push(nameless, false);
    // Pushing N, which has no identifier, drops P and O from the history. U stays because it is
    // unique, and R because it is not an entry at all.
    EXPECT_EQ(titles(stack->viewControllerHistory()), (std::vector<std::string>{"N", "U", "R"}));
    // A unique entry pushed twice stands twice.
    stack->push(r, false);
    stack->push(unique, false);
    // R moves to the front and is not repeated, while U, being unique, is added again and keeps
    // its older place as well.
    EXPECT_EQ(titles(stack->viewControllerHistory()), (std::vector<std::string>{"U", "R", "N", "U"}));
}

TEST_F(NavigationStackTest, BreadcrumbLabelsFollowTheTopAndAnswerTheFirstLabelled) {
    auto r = screen("R");
    auto a = screen("A");
    auto b = screen("B");
    stack->push(r, false);
    stack->push(a, false);
    stack->push(b, false);
    // R and A share a label on purpose, and B is labelled between them, so the lookup below has
    // two candidates.
    stack->setBreadCrumbLabel("Same", r);
    stack->setBreadCrumbLabel("Top", b);
    stack->setBreadCrumbLabel("Same", a);
    EXPECT_EQ(stack->breadCrumbLabelForIndex(0), "Top");
    // Any of the three positions tested within range answers with the top screen's label, not its
    // own; 3 is one past the end and gives nothing.
    EXPECT_EQ(stack->breadCrumbLabelForIndex(2), "Top");
    EXPECT_EQ(stack->breadCrumbLabelForIndex(3), std::nullopt);
    // Of the two screens labelled "Same", the answer is R, which is lower on the stack and was
    // labelled first.
    EXPECT_EQ(stack->viewControllerForBreadCrumbLabel("Same"), r);
    EXPECT_EQ(stack->viewControllerForBreadCrumbLabel("None"), nullptr);
    EXPECT_EQ(stack->previousViewController(*b), a);
    EXPECT_EQ(stack->previousViewController(*r), nullptr);
    // Removing a screen from the history takes its label along, whereas a pop leaves both in
    // place.
    stack->removeFromHistory(*b);
    EXPECT_EQ(stack->breadCrumbLabelForViewController(*b), std::nullopt);
}

TEST_F(NavigationStackTest, AnEmptyStackAnswersLandscapeAndNoRotation) {
    EXPECT_EQ(stack->supportedInterfaceOrientations(), ui::OrientationMaskLandscape);
    EXPECT_FALSE(stack->shouldAutorotate());
    // With no screens, even a null target is accepted and nothing is popped.
    EXPECT_TRUE(stack->popTo(nullptr, false).empty());
    EXPECT_EQ(stack->topViewController(), nullptr);
}

TEST_F(NavigationStackTest, ARootGivenAtCreationIsPushedWhenTheViewLoads) {
    auto r = screen("R");
    auto withRoot = std::make_shared<TQKNavigationController>(r);
    // The delegate is set before the view loads, since that is when the root is pushed and its
    // willShow would otherwise go unheard.
    withRoot->setDelegate(delegate);
    EXPECT_TRUE(withRoot->viewControllers().empty());
    withRoot->view();
    EXPECT_EQ(withRoot->topViewController(), r.get());
    EXPECT_TRUE(withRoot->isNavigationBarHidden());
    // The root goes through the same calls as an unanimated push, with no disappearing screen
    // because nothing was there before.
    EXPECT_EQ(*log, (CallLog{"nav:willShow(R,0)", "R:willMove(stack)", "R:didMove(stack)", "R:willAppear(0)",
                             "nav:didShow(R,0)", "R:didAppear(0)"}));
}

}  // namespace
