/*
 * Checks the view tree: autoresizing, layout passes, visible-area notices, subview order,
 * coordinate conversion and constraints. Most tests build a few views, change a frame, bounds or
 * mark, and compare the outcome with numbers worked out by hand. Autoresizing takes effect inside
 * setFrame or setBounds, whereas layoutSubviews and constraints wait for a pass, started by
 * layoutIfNeeded or, for views in a window, by the main queue. CountingView and AreaWatcher record
 * what a pass did, so tests clear their logs or counters after setup to see just the step in
 * question.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "ui/LayoutConstraint.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace {

using fnd::Rect;
using fnd::Size;
using ui::View;

// Compares with a small tolerance because several expected frames contain thirds or sevenths,
// which doubles cannot hold exactly. The label is printed with each failing edge so that a table
// row can be identified.
void expectFrame(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9) << what;
}

// One axis: the mask bits for it and where the subview lands.
struct AxisCase {
    // Growth is shared among the flexible parts in proportion to their old sizes. Across, 100 is
    // added: with left margin 10 and width 30 flexible, they take 25 and 75, giving origin 35 and
    // length 105. With no bits set, the origin and length stay and the far margin absorbs the
    // change.
    unsigned bits;
    double origin, length;
};

// Superview 100x100 grows to 200x150; the subview sits at (10, 20, 30, 40), so
// its margins are 10 | 60 across and 20 | 40 down.
const AxisCase kHorizontal[] = {
    {0, 10, 30},
    {ui::FlexibleLeftMargin, 110, 30},
    {ui::FlexibleWidth, 10, 130},
    {ui::FlexibleRightMargin, 10, 30},
    {ui::FlexibleLeftMargin | ui::FlexibleWidth, 35, 105},
    {ui::FlexibleLeftMargin | ui::FlexibleRightMargin, 10 + 100.0 / 7, 30},
    {ui::FlexibleWidth | ui::FlexibleRightMargin, 10, 30 + 100.0 / 3},
    {ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin, 20, 60},
};
// Down, 50 is added. With height 40 and bottom margin 40 flexible, each takes 25, so the length
// becomes 65 and the origin stays at 20. With all three flexible, 20, 40 and 40 take 10, 20 and
// 20, giving 30 and 60.
const AxisCase kVertical[] = {
    {0, 20, 40},
    {ui::FlexibleTopMargin, 70, 40},
    {ui::FlexibleHeight, 20, 90},
    {ui::FlexibleBottomMargin, 20, 40},
    {ui::FlexibleTopMargin | ui::FlexibleHeight, 20 + 50.0 / 3, 40 + 100.0 / 3},
    {ui::FlexibleTopMargin | ui::FlexibleBottomMargin, 20 + 50.0 / 3, 40},
    {ui::FlexibleHeight | ui::FlexibleBottomMargin, 20, 65},
    {ui::FlexibleTopMargin | ui::FlexibleHeight | ui::FlexibleBottomMargin, 30, 60},
};

TEST(Autoresizing, EveryMaskCombinationLandsAtItsFrame) {
    for (const auto& h : kHorizontal) {
        for (const auto& v : kVertical) {
            // New views for each of the 64 pairs, because a resize works from the child's current
            // frame and would otherwise build on the previous result.
            auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
            auto child = std::make_shared<View>(Rect(10, 20, 30, 40));
            child->setAutoresizingMask(h.bits | v.bits);
            parent->addSubview(child);
            // Resizing the parent moves the child at once; no layout pass is needed before the
            // frame is read.
            parent->setFrame(Rect(0, 0, 200, 150));
            expectFrame(child->frame(), Rect(h.origin, v.origin, h.length, v.length),
                        "mask " + std::to_string(h.bits | v.bits));
        }
    }
}

TEST(Autoresizing, AllZeroPartsShareTheChangeEquallyAndShrinkingGoesBack) {
    auto parent = std::make_shared<View>(Rect(0, 0, 0, 0));
    auto child = std::make_shared<View>(Rect(0, 0, 0, 0));
    child->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin);
    parent->addSubview(child);
    // All three parts are 0, so there is no proportion to go by and each gets 90 / 3 = 30. On the
    // way back they are equal at 30, and each gives up 30.
    parent->setFrame(Rect(0, 0, 90, 0));
    expectFrame(child->frame(), Rect(30, 0, 30, 0), "grown from zero");
    parent->setFrame(Rect(0, 0, 0, 0));
    expectFrame(child->frame(), Rect(0, 0, 0, 0), "shrunk back");
}

TEST(Autoresizing, AppliesOnBoundsChangesAndOnlyWhenTheSuperviewAllowsIt) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(0, 0, 100, 10));
    child->setAutoresizingMask(ui::FlexibleWidth);
    parent->addSubview(child);
    // The centre stays at x 50, so a width of 300 puts the left edge at 50 - 150 = -100. The child
    // has no side margins and takes the whole growth of 200.
    parent->setBounds(Rect(0, 0, 300, 100));
    EXPECT_EQ(child->frame().size.width, 300);
    EXPECT_EQ(parent->frame(), Rect(-100, 0, 300, 100)) << "bounds grow about the centre";

    parent->setAutoresizesSubviews(false);
    parent->setFrame(Rect(0, 0, 50, 100));
    EXPECT_EQ(child->frame().size.width, 300);

    parent->setAutoresizesSubviews(true);
    // The parent allows autoresizing again here, so the unchanged width that follows is due to the
    // child's own opt-out.
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->setFrame(Rect(0, 0, 80, 100));
    EXPECT_EQ(child->frame().size.width, 300) << "a constrained view ignores its mask";
}

// Records its layout passes. The name is logged before onLayout runs, so whatever that hook sets
// off appears later in the log.
class CountingView : public View {
  public:
    using View::View;
    void layoutSubviews() override {
        ++passes;
        if (log) log->push_back(name);
        if (onLayout) onLayout();
    }
    int passes = 0;
    std::string name;
    // Not owned: the vector has to outlive any pass that may still reach this view. Null means
    // that nothing is logged.
    std::vector<std::string>* log = nullptr;
    // Lets a test change or mark views in the middle of a pass; an empty function is skipped.
    std::function<void()> onLayout;
};

TEST(LayoutPass, RunsOncePerSetNeedsLayoutAndNeverOnReads) {
    auto v = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
    v->layoutIfNeeded();
    ASSERT_EQ(v->passes, 1) << "a new view needs its first layout";
    for (int i = 0; i < 5; ++i) {
        (void)v->frame(), (void)v->bounds(), (void)v->center(), (void)v->subviews();
    }
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 1);

    v->setNeedsLayout();
    v->setNeedsLayout();
    EXPECT_EQ(v->passes, 1) << "marking does not lay out";
    // Two marks followed by two calls add a single pass: the first call clears the mark and the
    // second finds nothing to do.
    v->layoutIfNeeded();
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 2);

    v->setFrame(Rect(0, 0, 10, 10));
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 2) << "the same size does not mark";
    v->setFrame(Rect(5, 5, 20, 10));
    v->layoutIfNeeded();
    EXPECT_EQ(v->passes, 3) << "a new size marks";
}

TEST(LayoutPass, GoesTopDownAndLaysOutWhatAParentResizes) {
    std::vector<std::string> log;
    auto parent = std::make_shared<CountingView>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
    parent->name = "parent", child->name = "child";
    parent->log = child->log = &log;
    parent->addSubview(child);
    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));

    log.clear();
    // The child is resized while its parent is being laid out. It has not been reached yet, so the
    // same pass picks up the new mark and its count goes from 1 to 2.
    parent->onLayout = [&] { child->setFrame(Rect(0, 0, 50, 50)); };
    parent->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(child->passes, 2);
}

TEST(LayoutPass, AMarkAnywhereInACleanTreeIsFoundAndMovedTreesKeepTheirMarks) {
    std::vector<std::string> log;
    auto make = [&](const char* name) {
        auto v = std::make_shared<CountingView>(Rect(0, 0, 10, 10));
        v->name = name;
        v->log = &log;
        return v;
    };
    // The tree is root over branch and other, with leaf under branch, and a pass visits them as
    // root, branch, leaf, other.
    auto root = make("root"), branch = make("branch"), leaf = make("leaf"), other = make("other");
    root->addSubview(branch);
    branch->addSubview(leaf);
    root->addSubview(other);
    root->layoutIfNeeded();
    log.clear();

    // A mark deep down is laid out from the top; nothing else runs.
    leaf->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"leaf"}));

    // A mark made while the pass runs, on a view the pass already went by,
    // waits for the next pass; one on a view still ahead is laid out now.
    log.clear();
    // The two hooks mark in opposite directions: branch marks other, which is still ahead, and
    // other marks branch, which has already been passed.
    branch->onLayout = [&] { other->setNeedsLayout(); };
    other->onLayout = [&] { branch->setNeedsLayout(); };
    branch->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"branch", "other"}));
    log.clear();
    // The hooks are removed so that the follow-up pass shows the leftover mark on branch and
    // creates no new ones.
    branch->onLayout = other->onLayout = nullptr;
    root->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"branch"}));

    // A marked tree taken out and put into a clean one is laid out there.
    log.clear();
    auto home = make("home");
    // Uses up home's own first layout, so that home counts as clean when the marked branch
    // arrives.
    home->layoutIfNeeded();
    leaf->setNeedsLayout();
    branch->removeFromSuperview();
    root->layoutIfNeeded();
    log.clear();
    // A plain View writes no log entry, so any layout the holder itself receives cannot blur the
    // final check.
    auto holder = std::make_shared<View>(Rect(0, 0, 10, 10));
    home->addSubview(holder);
    home->layoutIfNeeded();
    log.clear();
    holder->addSubview(branch);
    home->layoutIfNeeded();
    // The leaf's mark survived the removal and was found from home, while branch was not marked
    // merely by being moved.
    EXPECT_EQ(log, (std::vector<std::string>{"leaf"}));
}

// Counts visible-area notices. Watching is switched on in the constructor, before the view can
// join a tree.
class AreaWatcher : public View {
  public:
    explicit AreaWatcher(Rect frame) : View(frame) { setWatchesVisibleArea(true); }
    void visibleAreaChanged() override { ++changes; }
    int changes = 0;
};

// A subtree laid out on its own (a picture of one view) learns of an
// ancestor's scroll that the window's pass has not reached yet.
TEST(LayoutPass, ASubtreeLaidOutAloneHearsThatAnAncestorScrolled) {
    auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto scroller = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto content = std::make_shared<View>(Rect(0, 0, 100, 400));
    auto watcher = std::make_shared<AreaWatcher>(Rect(0, 0, 100, 400));
    root->addSubview(scroller);
    scroller->addSubview(content);
    content->addSubview(watcher);
    root->layoutIfNeeded();
    // Drops any notices from the initial layout so that the count below belongs to the scroll.
    watcher->changes = 0;

    // The size is unchanged and only the bounds origin moves, which is what scrolling amounts to
    // here.
    scroller->setBounds(Rect(0, 150, 100, 100));
    // The pass starts at content, below the scrolled view, so the watcher has to learn of a change
    // made above the starting point, and learn of it once.
    content->layoutIfNeeded();
    EXPECT_EQ(watcher->changes, 1);
}

// A scroll walks only the subtrees with a watcher in them: one nested deep
// under plain views, moved with its branch to another tree, is still found
// there, and the tree it left no longer reaches it.
TEST(LayoutPass, AWatcherMovedBetweenTreesHearsItsNewAncestorsScroll) {
    // Returns both views because the test scrolls one and lays out from the other; the bindings
    // also keep the root alive.
    auto makeTree = [] {
        auto root = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto scroller = std::make_shared<View>(Rect(0, 0, 100, 100));
        root->addSubview(scroller);
        return std::make_pair(root, scroller);
    };
    auto [rootA, scrollerA] = makeTree();
    auto [rootB, scrollerB] = makeTree();
    auto branch = std::make_shared<View>(Rect(0, 0, 100, 400));
    auto middle = std::make_shared<View>(Rect(0, 0, 100, 400));
    auto watcher = std::make_shared<AreaWatcher>(Rect(0, 0, 100, 400));
    // A branch without a watcher, placed ahead of the watched one, so that finding the watcher
    // means getting past a subtree that has none.
    auto plainSibling = std::make_shared<View>(Rect(0, 0, 100, 400));
    scrollerA->addSubview(plainSibling);
    scrollerA->addSubview(branch);
    branch->addSubview(middle);
    middle->addSubview(watcher);
    rootA->layoutIfNeeded();
    rootB->layoutIfNeeded();

    watcher->changes = 0;
    scrollerA->setBounds(Rect(0, 50, 100, 100));
    rootA->layoutIfNeeded();
    EXPECT_EQ(watcher->changes, 1);

    // Adding the branch to the second scroller also takes it out of the first; no explicit removal
    // is needed.
    scrollerB->addSubview(branch);
    rootA->layoutIfNeeded();
    rootB->layoutIfNeeded();
    // Both trees are settled before the reset, so notices caused by the move itself are not
    // counted as scroll notices.
    watcher->changes = 0;
    scrollerA->setBounds(Rect(0, 80, 100, 100));
    rootA->layoutIfNeeded();
    // The old scroller moved, but the watcher is no longer beneath it. A nonzero count would mean
    // that the first tree still reaches the branch.
    EXPECT_EQ(watcher->changes, 0);
    scrollerB->setBounds(Rect(0, 80, 100, 100));
    rootB->layoutIfNeeded();
    EXPECT_EQ(watcher->changes, 1);

    // Taken out whole and put back, the branch is found again.
    branch->removeFromSuperview();
    scrollerB->addSubview(branch);
    rootB->layoutIfNeeded();
    watcher->changes = 0;
    scrollerB->setBounds(Rect(0, 120, 100, 100));
    rootB->layoutIfNeeded();
    EXPECT_EQ(watcher->changes, 1);
}

TEST(ViewTree, OrderingMovesAndRemoval) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewAt(c, 0);
    // Reads the subviews afresh at each call. The first entry is the backmost view and the last is
    // the frontmost.
    auto order = [&] {
        std::vector<View*> out;
        for (auto& s : root->subviews()) out.push_back(s.get());
        return out;
    };
    EXPECT_EQ(order(), (std::vector<View*>{c.get(), a.get(), b.get()}));
    root->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), (std::vector<View*>{a.get(), b.get(), c.get()}));
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(order(), (std::vector<View*>{b.get(), a.get(), c.get()}));
    // c is already a subview, so inserting it moves it and does not add a second entry: b, a, c
    // becomes b, c, a.
    root->insertSubviewBelow(c, a.get());
    EXPECT_EQ(order(), (std::vector<View*>{b.get(), c.get(), a.get()}));
    root->insertSubviewAbove(b, a.get());
    EXPECT_EQ(order(), (std::vector<View*>{c.get(), a.get(), b.get()}));

    // Moving to another superview takes it out of the first.
    auto other = std::make_shared<View>();
    other->addSubview(a);
    EXPECT_EQ(order(), (std::vector<View*>{c.get(), b.get()}));
    EXPECT_EQ(a->superview(), other.get());

    // A view cannot be put inside its own subtree.
    a->addSubview(other);
    // a sits inside other at this point, so the call would have closed a loop. It is refused and
    // leaves both views as they were.
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());

    b->removeFromSuperview();
    EXPECT_EQ(order(), (std::vector<View*>{c.get()}));
    EXPECT_EQ(b->superview(), nullptr);
}

TEST(ViewTree, ASubviewOutlivingItsSuperviewForgetsIt) {
    auto child = std::make_shared<View>();
    {
        auto parent = std::make_shared<View>();
        // The block destroys the parent while the child is still held outside, so the child's link
        // upwards has to be cleared, not left dangling.
        parent->addSubview(child);
    }
    EXPECT_EQ(child->superview(), nullptr);
}

TEST(ViewTree, ViewWithTagIsDepthFirstSelfFirst) {
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>(), deep = std::make_shared<View>(), b = std::make_shared<View>();
    a->setTag(5);
    deep->setTag(7);
    b->setTag(7);
    root->addSubview(a);
    a->addSubview(deep);
    root->addSubview(b);
    // deep and b share tag 7. The search goes down through a before it moves on to b, so deep is
    // found first.
    EXPECT_EQ(root->viewWithTag(7), deep.get());
    EXPECT_EQ(a->viewWithTag(5), a.get());
    // Tags start at 0, so a search for 0 matches the view it starts from.
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(root->viewWithTag(8237), nullptr);
}

TEST(ViewTree, ConversionsFollowFramesAndScrolledBounds) {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 480));
    auto scroller = std::make_shared<View>(Rect(10, 100, 300, 200));
    auto inner = std::make_shared<View>(Rect(20, 300, 50, 50));
    root->addSubview(scroller);
    scroller->addSubview(inner);
    scroller->setBounds(Rect(0, 250, 300, 200));  // scrolled down by 250
    // Step by step: (5, 5) plus the frame origin (20, 300) is (25, 305) in the scroller; less the
    // scroll of 250 that is (25, 55); plus (10, 100) it becomes (35, 155) in root.
    const fnd::Point p = inner->convertPointTo({5, 5}, root.get());
    EXPECT_EQ(p, (fnd::Point{35, 155}));
    EXPECT_EQ(inner->convertPointFrom(p, root.get()), (fnd::Point{5, 5}));
    EXPECT_EQ(root->convertRectFrom(Rect(0, 0, 50, 50), inner.get()), Rect(30, 150, 50, 50));
    // The scroller's own coordinates are its content coordinates, so the scroll offset plays no
    // part and the result is the frame origin.
    EXPECT_EQ(inner->convertPointTo({0, 0}, scroller.get()), (fnd::Point{20, 300}));
}

TEST(ViewTree, TintColourIsInherited) {
    auto root = std::make_shared<View>(), child = std::make_shared<View>();
    root->addSubview(child);
    // With no tint set on the child or its ancestor, the system blue default applies; a colour set
    // on root then reaches the child without touching it.
    EXPECT_EQ(child->tintColor(), gfx::Color::systemBlue());
    root->setTintColor(gfx::Color::rgba(1, 0, 0));
    EXPECT_EQ(child->tintColor(), gfx::Color::rgba(1, 0, 0));
}

TEST(Constraints, PinnedEdgesFollowTheSuperviewAndRemovalDropsThem) {
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(5, 5, 5, 5));
    parent->addSubview(child);
    EXPECT_EQ(ui::LayoutConstraint::pinToEdges(*child).size(), 4u);
    // Constraints take effect in a layout pass, which is why each frame check follows
    // layoutIfNeeded. The child's starting frame of (5, 5, 5, 5) is overruled.
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), Rect(0, 0, 100, 100));
    parent->setFrame(Rect(0, 0, 250, 40));
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), Rect(0, 0, 250, 40));

    child->removeFromSuperview();
    // The constraints are held by the parent, so removing the child has to clear them there too;
    // otherwise they would refer to a view no longer beneath it.
    EXPECT_TRUE(parent->constraints().empty());
    EXPECT_TRUE(ui::LayoutConstraint::withVisualFormat("H:|[view]|", *child).empty()) << "no superview";
    EXPECT_TRUE(ui::LayoutConstraint::withVisualFormat("H:|-8-[view]|", *parent).empty())
        << "unsupported format";
}

TEST(Constraints, ChainsAndMutableConstantsAreSolved) {
    using A = ui::LayoutAttribute;
    auto parent = std::make_shared<View>(Rect(0, 0, 300, 200));
    auto field = std::make_shared<View>(Rect(100, 40, 150, 30));  // placed by frame
    auto label = std::make_shared<View>();
    auto drawer = std::make_shared<View>();
    parent->addSubview(field);
    parent->addSubview(label);
    parent->addSubview(drawer);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    drawer->setTranslatesAutoresizingMaskIntoConstraints(false);
    using C = ui::LayoutConstraint;
    // label top = field top - 4; label trailing = field leading - 10; width 60; height = field height.
    parent->addConstraint(std::make_shared<C>(label.get(), A::Top, field.get(), A::Top, 1, -4));
    // This fixes just the right edge, at 100 - 10 = 90. The left edge of 30 follows once the width
    // of 60 is known, so the two constraints have to be solved together.
    parent->addConstraint(std::make_shared<C>(label.get(), A::Trailing, field.get(), A::Leading, 1, -10));
    parent->addConstraint(std::make_shared<C>(label.get(), A::Width, 60));
    parent->addConstraint(std::make_shared<C>(label.get(), A::Height, field.get(), A::Height));
    // A drawer half the parent's width, hidden to the left by its own width.
    auto left = std::make_shared<C>(drawer.get(), A::Left, parent.get(), A::Left, 1, -150);
    parent->addConstraint(left);
    parent->addConstraint(std::make_shared<C>(drawer.get(), A::Width, parent.get(), A::Width, 0.5, 0));
    // The centre is at 200 / 2 = 100; with a height of 100 the drawer's top comes out at 50.
    parent->addConstraint(std::make_shared<C>(drawer.get(), A::CenterY, parent.get(), A::CenterY));
    parent->addConstraint(std::make_shared<C>(drawer.get(), A::Height, 100));
    parent->layoutIfNeeded();
    EXPECT_EQ(label->frame(), Rect(30, 36, 60, 30));
    EXPECT_EQ(drawer->frame(), Rect(-150, 50, 150, 100));

    // The constraint object is changed in place, without being removed and added again. The next
    // pass slides the drawer from -150 to 0 and leaves its size alone.
    left->setConstant(0);
    parent->setNeedsLayout();
    parent->layoutIfNeeded();
    EXPECT_EQ(drawer->frame(), Rect(0, 50, 150, 100));
}

}  // namespace

namespace {

TEST(LayoutPass, MarkedViewsInAWindowAreLaidOutWhenTheMainQueueRuns) {
    // Clears work that earlier tests may have left on the shared main queue, so that it cannot run
    // during the turns counted here.
    fnd::testing::drainMainQueue();
    auto window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 100, 100));
    auto view = std::make_shared<CountingView>(fnd::Rect(0, 0, 10, 10));
    window->addSubview(view);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(view->passes, 1) << "the first layout comes with the turn";

    view->setNeedsLayout();
    view->setNeedsLayout();
    // Marking the window as well checks that marks at several levels still share one pass: the
    // view's count rises by 1, not by 3.
    window->setNeedsLayout();
    EXPECT_EQ(view->passes, 1);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(view->passes, 2);

    auto loose = std::make_shared<CountingView>(fnd::Rect(0, 0, 10, 10));
    loose->setNeedsLayout();
    fnd::testing::drainMainQueue();
    EXPECT_EQ(loose->passes, 0) << "outside a window only layoutIfNeeded lays out";

    view->setNeedsLayout();
    // The view is still held by the test, so the window goes away alone with a pass pending. The
    // check is simply that draining the queue afterwards completes.
    window.reset();  // the queued pass must not touch a gone window
    fnd::testing::drainMainQueue();
}

}  // namespace
