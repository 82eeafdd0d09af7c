/*
 * Checks three button strips: a bar of keyed buttons, a scrollable bar with one selected title,
 * and a swipe strip that opens from a handle. The bars compute frames in a layout pass, so the
 * tests change state, lay out and then compare frames with widths worked out from the text. Real
 * taps go through the window to show which view receives them and in which order block and
 * delegate are told. The swipe strip animates on a manual clock, so each transition is run to its
 * end before the next begins.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KitBarsTestSupport.h"
#include "UikitTestSupport.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/TextMeasurer.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCHorizontalButtonBarView.h"
#include "uikit/TQKScrollableButtonBar.h"
#include "uikit/TQKSwipeButtonView.h"

using tq::TQCHorizontalButtonBarView;
using tq::TQKScrollableButtonBar;
using tq::TQKSwipeButtonView;

namespace {

class ButtonBarsTest : public ::testing::Test {
protected:
    kitbarstest::ScopedImageBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 400, 300));
};

}  // namespace

TEST_F(ButtonBarsTest, HorizontalBarPlacesTitleButtonsAndMarksTheHighlightedKey) {
    // The image height of 4 decides the height of the underline checked further down.
    bundle.addImage(TQCHorizontalButtonBarView::kUnderlineImageName, {6, 4});
    auto bar = std::make_shared<TQCHorizontalButtonBarView>(fnd::Rect(0, 0, 400, 50));
    window->addSubview(bar);
    std::vector<tq::TQCButton*> tapped;
    for (const char* key : {"a", "b", "c"})
        bar->addButtonWithTitle(std::string("Title ") + key, [&](tq::TQCButton& b) { tapped.push_back(&b); }, key);
    // Holding the old button keeps it alive after it is replaced, so the test can see that it left
    // the bar.
    auto oldB = bar->buttonForKey("b");
    // Using a key again swaps the button but keeps its place, so the order stays a, b, c.
    bar->addButtonWithTitle(std::string("Bee"), [&](tq::TQCButton& b) { tapped.push_back(&b); }, "b");
    bar->addButtonWithTitle(std::nullopt, {}, "d");  // no title: nothing added
    EXPECT_EQ(bar->buttonKeys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(oldB->superview(), nullptr);
    bar->layoutIfNeeded();

    // Buttons start at x = 10 with 10 points between them, each as large as its measured title and
    // centred on y = 25, the middle of the 50 point bar.
    double x = 10;
    for (const char* key : {"a", "b", "c"}) {
        auto button = bar->buttonForKey(key);
        // The width limit of 9999 is wide enough that the titles stay on one line.
        const auto measured = gfx::TextMeasurer::shared()->size(*button->title(), button->titleLabel().font(),
                                                                fnd::Size{9999, 50});
        EXPECT_EQ(button->frame(), fnd::Rect(x, 25 - measured.height / 2, measured.width, measured.height)) << key;
        EXPECT_EQ(button->accessibilityLabel(), "") << key;
        x += measured.width + 10;
    }

    ui::testing::Finger finger(*window);
    auto c = bar->buttonForKey("c");
    finger.tap(*c);
    EXPECT_EQ(tapped, std::vector<tq::TQCButton*>{c.get()});

    // Highlighting shows at the next layout, and the bar has been laid out already, so it must be
    // marked before layoutIfNeeded().
    bar->setHighlightedKey(std::string("c"));
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    ASSERT_TRUE(bar->underlineView());
    // The underline takes the x and width of its button. Its top is at 50 + 1 - 4 = 47, so it ends
    // at 51, one point below the bar.
    EXPECT_EQ(bar->underlineView()->frame(), fnd::Rect(c->frame().origin.x, 50 + 1 - 4, c->frame().width(), 4));
    EXPECT_EQ(c->titleColor(), TQCHorizontalButtonBarView::highlightTitleColor());

    // An empty key means no highlight: the underline goes away and the titles are white again.
    bar->setHighlightedKey(std::string());
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_FALSE(bar->underlineView());
    for (const char* key : {"a", "b", "c"}) EXPECT_EQ(bar->buttonForKey(key)->titleColor(), gfx::Color::white(1));
}

TEST_F(ButtonBarsTest, HorizontalBarForgetsTheImageOfAReplacedKey) {
    auto bar = std::make_shared<TQCHorizontalButtonBarView>(fnd::Rect(0, 0, 400, 50));
    bar->addButtonWithImage(kitbarstest::kitbarsImage({20, 20}), {}, "k");
    bar->layoutIfNeeded();
    EXPECT_TRUE(bar->buttonForKey("k")->image());
    // Replacing an image button by a title button must also drop the stored image view, or the
    // next layout could put the old image on the new button.
    bar->addButtonWithTitle(std::string("Text"), {}, "k");
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_FALSE(bar->buttonForKey("k")->image());
    EXPECT_TRUE(bar->imageViewsByKey().empty());
}

namespace {

class BarSelections : public tq::TQKScrollableButtonBarDelegate {
public:
    void buttonBarViewDidSelectTitleAtIndex(TQKScrollableButtonBar&, const std::string& title,
                                            std::int64_t index) override {
        // The prefix tells delegate and handler entries apart in one list, which also records
        // their order.
        events.push_back("delegate " + title + " " + std::to_string(index));
    }
    std::vector<std::string> events;
};

}  // namespace

TEST_F(ButtonBarsTest, ScrollableBarSelectsTheTappedTitle) {
    auto bar = std::make_shared<TQKScrollableButtonBar>(fnd::Rect(0, 0, 400, 44));
    window->addSubview(bar);
    auto selections = std::make_shared<BarSelections>();
    bar->setDelegate(selections);
    bar->setDidSelectTitleHandler([&](TQKScrollableButtonBar&, const std::string& title, std::int64_t index) {
        selections->events.push_back("handler " + title + " " + std::to_string(index));
    });
    for (const char* title : {"One", "Two", "Three", "Four"}) bar->addTitle(title);
    bar->layoutIfNeeded();
    // The first title is selected without a call to selectIndex().
    EXPECT_TRUE(bar->buttons()[0]->isSelected());
    // Title widths 3, 3, 5 and 4 units of 7.5 points, plus 35; 12 between.
    EXPECT_EQ(bar->buttons()[0]->frame(), fnd::Rect(12, 6, 22.5 + 35, 32));
    // The first button is 22.5 + 35 = 57.5 wide, so the second starts at 12 + 57.5 + 12 = 81.5.
    EXPECT_EQ(bar->buttons()[1]->frame().origin.x, 12 + 57.5 + 12);
    // Adds up to 12 + 48 + 112.5 + 140 = 312.5: the leading margin, a gap after each button, the
    // text and the padding.
    EXPECT_EQ(bar->scrollView()->contentSize().width, 12 + 4 * 12 + (3 + 3 + 5 + 4) * 7.5 + 4 * 35);

    ui::testing::Finger finger(*window);
    finger.tap(*bar->buttons()[2]);
    // The delegate hears of a selection before the handler does.
    EXPECT_EQ(selections->events, (std::vector<std::string>{"delegate Three 2", "handler Three 2"}));
    for (std::size_t i = 0; i < bar->buttonCount(); ++i) EXPECT_EQ(bar->buttons()[i]->isSelected(), i == 2) << i;
    ASSERT_TRUE(bar->selectedFont());
    EXPECT_EQ(bar->buttons()[2]->titleLabel().font(), *bar->selectedFont());
    EXPECT_EQ(bar->selectedTitle(), std::optional<std::string>("Three"));

    // Titles are found regardless of case, and -1 means there is no such title.
    EXPECT_EQ(bar->indexOfTitle("fOUR"), 3);
    EXPECT_EQ(bar->indexOfTitle("Five"), -1);
    EXPECT_EQ(bar->buttons()[0]->accessibilityLabel(), "buttonOne");

    auto next = bar->buttons()[3];
    // Removes the selected button. The selected index stays 2 and now means "Four", which moved up
    // from 3.
    bar->removeButtonWithIndex(2);
    EXPECT_EQ(bar->selectedIndex(), 2);
    EXPECT_EQ(bar->selectedTitle(), std::optional<std::string>("Four"));
    EXPECT_EQ(next->superview(), bar->scrollView().get());
    // -1 clears the selection, leaving no title and no selected button.
    bar->selectIndex(-1);
    EXPECT_FALSE(bar->selectedTitle());
    for (const auto& button : bar->buttons()) EXPECT_FALSE(button->isSelected());

    // A button added without a title or size gets the bar's button height of 32, while its width
    // stays 0.
    auto bare = std::make_shared<ui::Button>();
    bar->addButton(bare);
    EXPECT_EQ(bare->bounds().size, (fnd::Size{0, 32}));
}

namespace {

class SwipePresses : public tq::TQKSwipeButtonViewDelegate {
public:
    // Keeps a reference to the test's list, so that list must outlive this delegate. The block
    // writes to it too, which makes the order of the two visible.
    explicit SwipePresses(std::vector<std::string>& events) : events_(events) {}
    bool implementsButtonPressed() const override { return true; }
    void swipeButtonViewButtonPressed(TQKSwipeButtonView&, ui::Button& button) override {
        events_.push_back("delegate " + button.title().value_or(""));
    }

private:
    std::vector<std::string>& events_;
};

}  // namespace

TEST_F(ButtonBarsTest, SwipeStripPassesTouchesAndExpandsFromItsHandle) {
    // The 20 point width of the handle image puts the collapsed handle at 400 - 20 = 380.
    bundle.addImage(TQKSwipeButtonView::kHandleImageName, {20, 50});
    // Covers the same area as the strip, so its tap count shows whether the strip let a touch
    // through.
    auto beneath = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect(0, 0, 400, 50));
    int beneathTaps = 0;
    beneath->addHandler(ui::ControlEventTouchUpInside, [&](ui::Control&) { ++beneathTaps; });
    window->addSubview(beneath);
    auto strip = std::make_shared<TQKSwipeButtonView>(fnd::Rect(0, 0, 400, 50));
    window->addSubview(strip);
    std::vector<std::shared_ptr<ui::Button>> actions;
    for (int i = 1; i <= 5; ++i) {
        auto action = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect(0, 0, 80, 50));
        action->setTitle("Action " + std::to_string(i));
        actions.push_back(action);
    }
    strip->setButtons(actions);
    std::vector<std::string> events;
    auto presses = std::make_shared<SwipePresses>(events);
    strip->setDelegate(presses);
    strip->setButtonPressed([&](TQKSwipeButtonView&, ui::Button& button) {
        events.push_back("block " + button.title().value_or(""));
    });
    strip->layoutIfNeeded();
    auto handle = strip->handleButton();
    auto more = strip->moreButton();
    ASSERT_TRUE(handle && more);
    // "More" is 4 title units of 7.5 points plus 20 on each side.
    const double moreWidth = more->frame().width();
    ASSERT_EQ(moreWidth, 70);
    const fnd::Rect collapsedHandle = handle->frame();
    EXPECT_EQ(collapsedHandle.origin.x, 380);
    // While collapsed, "More" waits just outside the right edge, as do the actions.
    EXPECT_EQ(more->frame().origin.x, 400);

    ui::testing::Finger finger(*window);
    // This point lies away from the handle, so the collapsed strip lets the button beneath have
    // the tap.
    finger.tap(fnd::Point{100, 25});
    EXPECT_EQ(beneathTaps, 1);

    finger.tap(*handle);
    EXPECT_TRUE(strip->expanded());
    auto pending = ui::Animator::pendingAnimations();
    ASSERT_FALSE(pending.empty());
    EXPECT_DOUBLE_EQ(pending[0].duration, 0.3);
    // 400 - 70 leaves room for four actions, right-aligned in order; the
    // fifth stays parked and "More" stands left of the shown ones.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->frame(), fnd::Rect(80.0 * (i + 1), 0, 80, 50)) << i;
    EXPECT_EQ(actions[4]->frame().origin.x, 400);
    EXPECT_EQ(more->frame().origin.x, 10);
    EXPECT_EQ(handle->frame().origin.x, 10 - 20);
    // The same point as before now lies on "Action 1", which spans x 80 to 160. The block is told
    // before the delegate.
    finger.tap(fnd::Point{100, 25});
    EXPECT_EQ(beneathTaps, 1) << "expanded, the strip takes the touch";
    EXPECT_EQ(events, (std::vector<std::string>{"block Action 1", "delegate Action 1"}));
    events.clear();
    // Steps just past the 0.3 second animation so that it is finished before the handle is tapped
    // again.
    clock->advance(0.31);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());

    finger.tap(*handle);
    EXPECT_FALSE(strip->expanded());
    ASSERT_FALSE(ui::Animator::pendingAnimations().empty());
    EXPECT_DOUBLE_EQ(ui::Animator::pendingAnimations()[0].duration, 0.3);
    clock->advance(0.31);
    fnd::testing::drainMainQueue();
    // Collapsing brings the handle back to exactly where it started and parks each action at the
    // right edge.
    EXPECT_EQ(handle->frame(), collapsedHandle);
    for (const auto& action : actions) EXPECT_EQ(action->frame().origin.x, 400);

    strip->moreButtonPressed(*more);
    auto sheets = ui::Alert::visibleAlerts();
    ASSERT_EQ(sheets.size(), 1u);
    // The sheet offers all five actions, including the four that fit in the expanded strip.
    EXPECT_EQ(sheets[0]->buttonTitles(),
              (std::vector<std::string>{"Action 1", "Action 2", "Action 3", "Action 4", "Action 5"}));
    EXPECT_EQ(sheets[0]->cancelButtonIndex(), -1);
    // Button 3 is "Action 4". Choosing from the sheet reports through the same block and delegate
    // as pressing the button.
    sheets[0]->dismissWithClickedButton(3);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(events, (std::vector<std::string>{"block Action 4", "delegate Action 4"}));

    bool completed = false;
    // Even without animation the completion arrives through the main queue and not during the
    // call, so callers can't rely on it having run when expandAnimated() returns.
    strip->expandAnimated(false, [&](bool finished) { completed = finished; });
    EXPECT_FALSE(completed);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(completed);
    completed = false;
    // The completion of an ignored call is dropped, so code that waits for it must first check
    // expanded().
    strip->expandAnimated(false, [&](bool) { completed = true; });  // already expanded: ignored
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(completed);
}
