/*
 * Checks a search bar's layout, buttons, disabling overlay and remembered texts, and then the
 * controller that turns edits into search requests. The bar sits in a window under a manual clock,
 * so fades and delayed searches move on when a test advances the clock or finishes the animations.
 * Layout is likewise asked for explicitly before frames are compared, and a removal behaves
 * differently before the first pass than after it. Presses and requests end up in small recording
 * delegates, whose lists the tests compare in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KitBarsTestSupport.h"
#include "UikitTestSupport.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCSearchBarController.h"
#include "uikit/TQKSearchBar.h"

using tq::TQCSearchBarController;
using tq::TQKSearchBar;

namespace {

class SearchBarPresses : public tq::TQKSearchBarButtonDelegate {
public:
    void searchBarButtonPressedWithName(TQKSearchBar&, ui::View& view, const std::string& name) override {
        // Keeps the bare address, since the tests care about which view was reported. It must not
        // be used once that view is gone.
        pressed.push_back({&view, name});
    }
    std::vector<std::pair<ui::View*, std::string>> pressed;
};

class SearchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->addSubview(bar);
        bar->setRightInset(6);
    }
    // Throws if the name is unknown, and gives null if the entry is not itself a button, as with a
    // text button, which is stored as its container.
    std::shared_ptr<ui::Button> filterButton(const std::string& name) const {
        return std::dynamic_pointer_cast<ui::Button>(bar->buttons().at(name));
    }

    // Bundle, screens and clock come before the window and bar, so they are in place when those
    // are built and are destroyed after them.
    kitbarstest::ScopedImageBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 400, 300));
    std::shared_ptr<TQKSearchBar> bar = std::make_shared<TQKSearchBar>(fnd::Rect(0, 0, 400, 50));
};

}  // namespace

TEST_F(SearchBarTest, FilterButtonsStandFromTheRightInTheOrderAdded) {
    bar->addButtonWithActiveFilterImage(kitbarstest::kitbarsImage({24, 20}), kitbarstest::kitbarsImage({24, 20}), "a");
    bar->addButtonWithActiveFilterImage(kitbarstest::kitbarsImage({36, 20}), kitbarstest::kitbarsImage({36, 20}), "b");
    bar->layoutIfNeeded();
    // Buttons are placed from the right edge with 16 beside each: 400 - 16 - 24 = 360 for "a",
    // then 360 - 16 - 36 = 308 for "b".
    EXPECT_EQ(filterButton("a")->frame(), fnd::Rect(360, 0, 24, 50));
    EXPECT_EQ(filterButton("b")->frame(), fnd::Rect(308, 0, 36, 50));
    // The field keeps its first x and takes what the buttons leave.
    EXPECT_EQ(bar->searchField().frame(), fnd::Rect(8, 8, 400 - 16 - (24 + 16) - (36 + 16), 28));

    std::vector<std::string> names;
    for (const auto& record : ui::Animator::pendingAnimations()) names.push_back(record.name);
    // One animation for each button, but a single one for the field, which gives way once for
    // both.
    EXPECT_EQ(std::count(names.begin(), names.end(), "addButton"), 2);
    EXPECT_EQ(std::count(names.begin(), names.end(), "makeRoom"), 1);
}

TEST_F(SearchBarTest, RepeatedPassesWithAnAccessoryLeaveEveryFrameAsItWas) {
    bar->addButtonWithActiveFilterImage(std::nullopt, kitbarstest::kitbarsImage({24, 20}), "a");
    // The width of 50 survives the layout; the y of 0 and the height of 10 do not, and become 9
    // and 32.
    auto accessory = std::make_shared<ui::View>(fnd::Rect(0, 0, 50, 10));
    bar->accessoryViews().push_back(accessory);
    bar->addSubview(accessory);
    bar->layoutIfNeeded();
    const fnd::Rect firstField = bar->searchField().frame();
    const fnd::Rect firstAccessory = accessory->frame();
    EXPECT_EQ(firstAccessory, fnd::Rect(8, 9, 50, 32));  // at the field's first x, round(25) - 16
    // The field moves right by the accessory's width of 50 plus 10.
    EXPECT_EQ(firstField.origin.x, 8 + 60);
    // Guards against a pass that starts from the current frame instead of the first one: the
    // field's x would then creep from 68 to 128 and 188.
    for (int pass = 0; pass < 3; ++pass) {
        // Without this mark the next call would find no layout due and the loop would prove
        // nothing.
        bar->setNeedsLayout();
        bar->layoutIfNeeded();
        EXPECT_EQ(bar->searchField().frame(), firstField) << "pass " << pass;
        EXPECT_EQ(accessory->frame(), firstAccessory) << "pass " << pass;
        EXPECT_EQ(filterButton("a")->frame(), fnd::Rect(360, 0, 24, 50));
    }
}

TEST_F(SearchBarTest, PressesReportTheFilterButtonOrTheTextButtonsContainer) {
    auto presses = std::make_shared<SearchBarPresses>();
    bar->setSearchButtonDelegate(presses);
    bar->addButtonWithActiveFilterImage(std::nullopt, kitbarstest::kitbarsImage({24, 20}), "filter");
    bar->addButtonOfStyle(0, "Scan", fnd::Size{40, 30}, 4, "scan");
    bar->layoutIfNeeded();
    // Ends the animations of the newly added buttons, so the taps meet them in their final state.
    ui::Animator::finishAllAnimations();

    ui::testing::Finger finger(*window);
    finger.tap(*filterButton("filter"));
    // A text button is registered as a container with the real button as its one subview. The
    // finger has to hit the inner button, while the report names the container.
    const auto& container = bar->buttons().at("scan");
    ASSERT_EQ(container->subviews().size(), 1u);
    auto textButton = std::dynamic_pointer_cast<ui::Button>(container->subviews().front());
    ASSERT_TRUE(textButton);
    // The accessibility label is "button" followed by the title, not by the name "scan".
    EXPECT_EQ(textButton->accessibilityLabel(), "buttonScan");
    finger.tap(*textButton);

    ASSERT_EQ(presses->pressed.size(), 2u);
    EXPECT_EQ(presses->pressed[0], std::make_pair(static_cast<ui::View*>(filterButton("filter").get()),
                                                  std::string("filter")));
    EXPECT_EQ(presses->pressed[1], std::make_pair(container.get(), std::string("scan")));
}

TEST_F(SearchBarTest, ReplacedAndRemovedButtonsLeaveTheBar) {
    bar->addButtonOfStyle(0, "One", fnd::Size{40, 30}, 4, "x");
    // Held here so its superview can still be asked for after the bar has dropped it.
    auto first = bar->buttons().at("x");
    bar->addButtonOfStyle(0, "Two", fnd::Size{40, 30}, 4, "x");  // a text button replaced leaves the bar
    EXPECT_EQ(first->superview(), nullptr);
    bar->addButtonWithActiveFilterImage(kitbarstest::kitbarsImage({24, 20}), kitbarstest::kitbarsImage({24, 20}), "f");
    bar->buttonNamed("f", true);
    EXPECT_TRUE(filterButton("f")->image());

    // Before the first pass removals neither animate nor move the field.
    const fnd::Rect before = bar->searchField().frame();
    auto filter = filterButton("f");
    // Animation is requested, yet the button is off the bar at once, because no layout pass has
    // run so far.
    bar->removeButtonWithName("f", true);
    EXPECT_EQ(filter->superview(), nullptr);
    EXPECT_EQ(bar->searchField().frame(), before);
    // The images kept for a name go with its button.
    EXPECT_FALSE(bar->filterInactiveImage("f"));

    // The first pass; from here on a removal fades.
    bar->layoutIfNeeded();
    auto second = bar->buttons().at("x");
    bar->removeAllButtonsAnimate(true);
    // The field takes its new width of 390 and the map is emptied at once, while the button's view
    // stays until its fade is over.
    EXPECT_EQ(bar->searchField().frame().width(), 400 - 10);
    EXPECT_TRUE(bar->buttons().empty());
    EXPECT_EQ(second->superview(), bar.get());  // fading out
    clock->advance(0.31);
    // Advancing the clock is not enough by itself: the removal at the end of the fade may be
    // waiting on the main queue.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(second->superview(), nullptr);
}

TEST_F(SearchBarTest, DisablingTwiceShowsTheSecondOverlayAtOnceAndEnablingFadesItOut) {
    bar->setEnabled(false);
    auto first = bar->disableTintView();
    ASSERT_TRUE(first);
    // The clock has not moved, so the fade-in is still at its first frame.
    EXPECT_DOUBLE_EQ(ui::Animator::presentationAlpha(*first), 0.0);
    bar->setEnabled(false);
    auto second = bar->disableTintView();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_DOUBLE_EQ(second->alpha(), 1.0);
    // The shown alpha is compared as well as the set one: during a fade the two differ, so
    // equality at 1 proves that the second overlay did not start a new fade.
    EXPECT_DOUBLE_EQ(ui::Animator::presentationAlpha(*second), 1.0);
    EXPECT_FALSE(bar->isEnabled());

    bar->setEnabled(true);
    // The bar forgets the overlay at once, but the view stays in place until it has faded out;
    // `second` keeps it reachable for the checks.
    EXPECT_FALSE(bar->disableTintView());
    EXPECT_EQ(second->superview(), bar.get());
    clock->advance(0.2);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(second->superview(), bar.get());
    // 0.2 + 0.11 = 0.31 in total. The overlay is still there at 0.2 and gone at 0.31, so the fade
    // ends between the two.
    clock->advance(0.11);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(second->superview(), nullptr);
}

TEST_F(SearchBarTest, TextsAreRememberedPerIndex) {
    bar->setText("abc");
    bar->setSearchIndex(1);
    // An index that has no text yet shows an empty one. "abc" belongs to index 0, the one a new
    // bar starts with.
    EXPECT_EQ(bar->text(), "");
    bar->setSearchIndex(0);
    EXPECT_EQ(bar->text(), "abc");
    // Choosing the index already shown must not lose its text.
    bar->setSearchIndex(0);
    EXPECT_EQ(bar->text(), "abc");
    // Clearing leaves the shown text; another index's text is forgotten.
    bar->setSearchIndex(1);
    bar->setText("x");
    bar->setSearchIndex(0);
    // Index 0 is showing, so this clears a text that is out of sight; its effect is seen on
    // switching back to 1.
    bar->clearSearchTextForIndex(1);
    bar->clearSearchText();
    EXPECT_EQ(bar->text(), "abc");
    bar->setSearchIndex(1);
    EXPECT_EQ(bar->text(), "");
    // Keys are the indexes written as strings. Index 0 still has the text it was showing when it
    // was left.
    EXPECT_EQ(bar->searchTextByIndex().at("0"), "abc");
    EXPECT_EQ(bar->placeholder(), "Search");
    // No store, or empty text: a query filter without clauses.
    EXPECT_TRUE(bar->searchQueryFilterForItemType("Customer")->isEmpty());
}

// ---- The controller's requests

namespace {

// Records the requested texts and can play a delegate that forbids editing.
class SearchRequests : public tq::TQCSearchBarControllerDelegate {
public:
    void searchBarControllerPerformSearchWithText(TQCSearchBarController&, const std::string& text) override {
        texts.push_back(text);
    }
    // The method below answers false in every case, so `refuses` works by deciding whether the
    // delegate claims to have it at all.
    bool implementsSearchBarShouldBeginEditing() const override { return refuses; }
    bool searchBarControllerSearchBarShouldBeginEditing(TQCSearchBarController&, ui::SearchBar&) override {
        return false;
    }
    bool refuses = false;
    std::vector<std::string> texts;
};

// One input as the platform bar reports it.
struct SearchInput {
    // Propose asks about a replacement before it happens and uses location, length and text.
    // Changed and ChangedUnfocused report the whole new text afterwards, with and without focus,
    // and ignore the range. Advance lets time pass.
    enum Kind { Propose, Changed, ChangedUnfocused, Advance } kind;
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    std::string text;
};

struct SearchInputCase {
    std::string name;
    bool refuses;
    std::vector<SearchInput> inputs;
    // All requests expected by the end, in order, including those that come only after the clock
    // has moved.
    std::vector<std::string> requests;
    bool didClearSearch;
};

}  // namespace

TEST_F(SearchBarTest, ControllerTurnsEditingIntoRequests) {
    using I = SearchInput;
    // A deletion that empties the field searches for "" at once when editing is allowed. When the
    // delegate refuses, the request waits for the clock, and a keystroke in the meantime cancels
    // it, leaving didClearSearch set. Plain typing asks for nothing, while a change without focus
    // searches immediately.
    const std::vector<SearchInputCase> cases = {
        {"paste, select all, delete", false,
         {{I::Propose, 0, 0, "abc"}, {I::Changed, 0, 0, "abc"}, {I::Propose, 0, 3, ""}, {I::Changed, 0, 0, ""}},
         {"", ""}, false},
        {"typing alone", false,
         {{I::Propose, 0, 0, "a"}, {I::Changed, 0, 0, "a"}, {I::Propose, 1, 0, "b"}, {I::Changed, 0, 0, "ab"}},
         {}, false},
        {"change while not editing", false, {{I::ChangedUnfocused, 0, 0, "xyz"}}, {"xyz"}, false},
        {"one character deleted and allowed", false,
         {{I::Propose, 0, 0, "a"}, {I::Propose, 0, 1, ""}, {I::Changed, 0, 0, ""}, {I::Advance, 0, 0, ""}}, {""}, false},
        {"refused deletion", true, {{I::Propose, 0, 0, "a"}, {I::Propose, 0, 1, ""}, {I::Advance, 0, 0, ""}}, {""}, false},
        {"keystroke after a refused deletion", true,
         {{I::Propose, 0, 0, "a"}, {I::Propose, 0, 1, ""}, {I::Propose, 1, 0, "b"}, {I::Advance, 0, 0, ""}}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, so no timer or flag carries over; the bar itself is
        // shared.
        auto controller = std::make_shared<TQCSearchBarController>();
        auto requests = std::make_shared<SearchRequests>();
        requests->refuses = c.refuses;
        controller->setDelegate(requests);
        bar->setDelegate(controller);
        for (const auto& input : c.inputs) {
            switch (input.kind) {
                case I::Propose:
                    bar->becomeFirstResponder();
                    controller->shouldChangeText(*bar, fnd::Range(input.location, input.length), input.text);
                    break;
                case I::Changed:
                    bar->becomeFirstResponder();
                    controller->textDidChange(*bar, input.text);
                    break;
                case I::ChangedUnfocused:
                    bar->resignFirstResponder();
                    controller->textDidChange(*bar, input.text);
                    break;
                case I::Advance:
                    // Shows when the request is made. "refused deletion" expects 1 - 1 = 0 before
                    // the advance and one after it. The allowed deletion expects 1 already, and
                    // the cancelled one 0 both times.
                    EXPECT_EQ(requests->texts.size(), c.requests.size() - (c.refuses && !c.didClearSearch ? 1 : 0));
                    clock->advance(2.01);
                    break;
            }
        }
        EXPECT_EQ(requests->texts, c.requests);
        EXPECT_EQ(controller->didClearSearch(), c.didClearSearch);
        // Whether the delayed search ran, was cancelled or was never started, no timer may remain.
        EXPECT_FALSE(controller->searchTimer());
        // Gives up focus, so the next case starts without it on the shared bar.
        bar->resignFirstResponder();
    }
}

TEST_F(SearchBarTest, ControllerSearchesOnReturnAndClosesTheKeyboard) {
    auto controller = std::make_shared<TQCSearchBarController>();
    auto requests = std::make_shared<SearchRequests>();
    controller->setDelegate(requests);
    bar->setDelegate(controller);
    ASSERT_TRUE(bar->becomeFirstResponder());
    ui::testing::Finger finger(*window);
    // Characters arrive one by one, so searchText() below holds the last piece typed, "b", and not
    // the field's content.
    finger.typeText(bar->searchField(), "ab");
    EXPECT_TRUE(requests->texts.empty());
    EXPECT_EQ(controller->searchText(), std::optional<std::string>("b"));
    finger.pressReturn(bar->searchField());
    // Return searches for the whole field, "ab", without any advance of the clock.
    EXPECT_EQ(requests->texts, std::vector<std::string>{"ab"});
    EXPECT_FALSE(bar->isFirstResponder());
}
