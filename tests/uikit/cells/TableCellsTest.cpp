/*
 * Runs table cells inside a table and a window, taps them by row or with a simulated finger, and
 * checks what their delegates hear and where their subviews land. The fixture puts a FixedMeasurer
 * in place so that text sizes can be worked out by hand, and takes it away again after each test.
 * Its show() hands cells to the table through a source that returns the same objects the test
 * holds, so a test can look at a cell directly after a tap. The recording delegates keep calls in
 * the order they arrive, and the expected lists depend on that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/Image.h"
#include "graphics/ImageContext.h"
#include "graphics/TextMeasurer.h"
#include "ui/Animator.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKLabelWithButtonsCell.h"
#include "uikit/TQKMultiLineTableViewCell.h"
#include "uikit/TQKPullToRefreshEventView.h"
#include "uikit/TQKTableViewEventCell.h"
#include "uikit/TQKTextViewCell.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::TQKLabelWithButtonsCell;
using tq::TQKMultiLineTableViewCell;
using tq::TQKTableViewEventCell;
using tq::TQKTextViewCell;

namespace {

// One row per cell given, in a table in a window.
class FixedCellsSource : public ui::TableViewDataSource {
  public:
    std::vector<std::shared_ptr<ui::TableViewCell>> cells;
    int numberOfRows(ui::TableView&, int) override { return int(cells.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const fnd::IndexPath& path) override {
        // Returns the stored cell itself and makes no new one. A row outside the list throws from
        // at() instead of reading past the end.
        return cells.at(path.row());
    }
};

// Overrides all four callbacks but announces only those in flags. The cell must go by
// implements(), so a callback whose bit is missing must stay out of heard even though it has a
// body here.
class RecordingEventDelegate : public tq::TQKTableViewEventCellDelegate {
  public:
    std::uint64_t flags = 0;
    bool allowSelect = true;
    std::vector<std::string> heard;
    std::uint64_t implements() const override { return flags; }
    bool cellShouldChangeSelected(TQKTableViewEventCell&, bool v) override {
        heard.push_back(std::string("should-select ") + (v ? "1" : "0"));
        // Selection is the only change this delegate can refuse; highlighting is always allowed.
        return allowSelect;
    }
    bool cellShouldChangeHighlighted(TQKTableViewEventCell&, bool v) override {
        heard.push_back(std::string("should-highlight ") + (v ? "1" : "0"));
        return true;
    }
    void cellDidChangeSelected(TQKTableViewEventCell&, bool v) override {
        heard.push_back(std::string("did-select ") + (v ? "1" : "0"));
    }
    void cellDidChangeHighlighted(TQKTableViewEventCell&, bool v) override {
        heard.push_back(std::string("did-highlight ") + (v ? "1" : "0"));
    }
};

class TableCellsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before any cell is laid out, because text widths and heights in the expected frames
        // come from this measurer.
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        window->addSubview(table);
    }
    void TearDown() override {
        // Animations and queued work are finished first, so that whatever a test left behind still
        // runs with the fixed measurer in place.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        // The shared measurer outlives the fixture, so it has to be cleared or later tests would
        // measure with it too.
        gfx::TextMeasurer::setShared(nullptr);
    }
    void show(std::vector<std::shared_ptr<ui::TableViewCell>> cells) {
        // The cells go in before the table gets the source, so the first question the table asks
        // already finds them.
        source->cells = std::move(cells);
        table->setDataSource(source);
        table->layoutIfNeeded();
    }

    // Declared first and so destroyed last, after the fixture has let go of the window, the table
    // and the source.
    uikittest::ScopedStyleBundle bundle;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<FixedCellsSource> source = std::make_shared<FixedCellsSource>();
};

}  // namespace

TEST_F(TableCellsTest, EventCellsAskAndTellTheirDelegate) {
    using D = tq::TQKTableViewEventCellDelegate;
    // One tap per case, with heard as the complete list in order. With all bits set, a tap
    // highlights, selects and then removes the highlight, and each change is asked about before it
    // is reported, except that losing the highlight follows the selection. The veto case has no
    // did-change bit, so it is selectedAfterTap that proves the refusal worked, not the missing
    // report.
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool allowSelect;
        bool selectedAfterTap;
        std::vector<std::string> heard;
    } cases[] = {
        {"veto", D::ShouldChangeSelected, false, false, {"should-select 1"}},
        {"did only",
         D::DidChangeSelected | D::DidChangeHighlighted,
         true,
         true,
         {"did-highlight 1", "did-select 1", "did-highlight 0"}},
        {"all",
         D::ShouldChangeSelected | D::ShouldChangeHighlighted | D::DidChangeSelected |
             D::DidChangeHighlighted,
         true,
         true,
         {"should-highlight 1", "did-highlight 1", "should-select 1", "did-select 1", "should-highlight 0",
          "did-highlight 0"}},
        {"none", 0, true, true, {}},
    };
    for (const auto& c : cases) {
        // Cell, delegate and table are new for each case, because selection left from one case
        // would change what the next tap does.
        auto cell = std::make_shared<TQKTableViewEventCell>(ui::TableViewCellStyle::Default, "event");
        auto delegate = std::make_shared<RecordingEventDelegate>();
        delegate->flags = c.flags;
        delegate->allowSelect = c.allowSelect;
        cell->setDelegate(delegate);
        auto rows = std::make_shared<FixedCellsSource>();
        rows->cells = {cell};
        auto eventTable = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, 480));
        window->addSubview(eventTable);
        eventTable->setDataSource(rows);
        eventTable->layoutIfNeeded();
        delegate->heard.clear();  // showing the row reports its first state
        // The tap is given to this case's own table by row, so the tables of earlier cases still
        // in the window do not matter.
        eventTable->tapRow(fnd::IndexPath::forRow(0, 0));
        EXPECT_EQ(cell->isSelected(), c.selectedAfterTap) << c.name;
        EXPECT_EQ(delegate->heard, c.heard) << c.name;

        delegate->heard.clear();
        // The setState calls change the cell without asking or telling the delegate. In the veto
        // case the cell becomes selected here although allowSelect is false, and in the case with
        // all bits set heard still stays empty.
        cell->setStateSelected(!cell->isSelected(), false);
        cell->setStateHighlighted(true, false);
        EXPECT_EQ(cell->isSelected(), !c.selectedAfterTap) << c.name;
        EXPECT_TRUE(cell->isHighlighted()) << c.name;
        EXPECT_TRUE(delegate->heard.empty()) << c.name;
    }
}

TEST_F(TableCellsTest, AnEventCellRemembersTheTouchThatBeganInIt) {
    auto cell = std::make_shared<TQKTableViewEventCell>(ui::TableViewCellStyle::Default, "event");
    show({cell});
    EXPECT_FALSE(cell->lastTouch());
    ui::testing::Finger(*window).tap(fnd::Point{200, 20});
    ASSERT_TRUE(cell->lastTouch());
    // The row starts at the window's left edge, so x 200 in the window is also x 200 in the cell.
    EXPECT_EQ(cell->lastTouch()->location(cell.get()).x, 200);
}

namespace {

class RecordingRefreshDelegate : public tq::TQKPullToRefreshEventViewDelegate {
  public:
    std::vector<int> states;
    // Kept only to compare identity with the view under test, so a plain pointer is enough.
    ui::View* from = nullptr;
    void refreshEventViewDidChangeState(ui::View& view, int state) override {
        from = &view;
        states.push_back(state);
    }
};

}  // namespace

TEST_F(TableCellsTest, ThePullToRefreshViewPassesStatesOnOnlyWithADelegate) {
    auto view = std::make_shared<tq::TQKPullToRefreshEventView>(fnd::Rect(0, 0, 320, 60));
    view->setState(ui::RefreshState::Ready);  // no delegate: ignored
    auto delegate = std::make_shared<RecordingRefreshDelegate>();
    view->setDelegate(delegate);
    view->setState(ui::RefreshState::Loading);
    view->setState(ui::RefreshState::Closing);
    // Loading arrives as 2 and Closing as 3. The Ready state set before the delegate joined is not
    // sent on later.
    EXPECT_EQ(delegate->states, (std::vector<int>{2, 3}));
    EXPECT_EQ(delegate->from, view.get());
}

namespace {

// Adds its three buttons from inside the load callback, so they get the indexes 0, 1 and 2. A
// second load would add them again, which is why the test also counts loads.
class RecordingButtonsDelegate : public tq::TQKLabelWithButtonsCellDelegate {
  public:
    std::uint64_t implements() const override { return DidLoad | ButtonTapped; }
    void labelWithButtonsCellDidLoad(TQKLabelWithButtonsCell& cell) override {
        for (const char* title : {"Select All", "Clear", "More"}) cell.addButtonWithTitle(title);
    }
    void labelWithButtonsCellButtonTapped(TQKLabelWithButtonsCell&, ui::Button&,
                                          std::int64_t index) override {
        tapped.push_back(index);
    }
    std::vector<std::int64_t> tapped;
};

}  // namespace

TEST_F(TableCellsTest, LabelWithButtonsCellsLoadPlaceAndReportTheirButtons) {
    auto cell = std::make_shared<TQKLabelWithButtonsCell>(ui::TableViewCellStyle::Default, "buttons");
    auto delegate = std::make_shared<RecordingButtonsDelegate>();
    cell->setTqkDelegate(delegate);
    // Set before the first pass, so the buttons are hidden from the moment they are loaded, since
    // the cell is not selected yet.
    cell->setHideButtonsWhenNotSelected(true);
    int loads = 0;
    cell->setCellDidLoadBlock([&](TQKLabelWithButtonsCell&) { ++loads; });
    EXPECT_TRUE(cell->buttons().empty());  // nothing before the first pass
    show({cell});
    cell->layoutIfNeeded();
    EXPECT_EQ(loads, 1);
    ASSERT_EQ(cell->buttons().size(), 3u);
    for (const auto& b : cell->buttons()) EXPECT_TRUE(b->isHidden());
    // The accessibility label is "button" followed by the title without its space and with a small
    // first letter.
    EXPECT_EQ(cell->buttons()[0]->accessibilityLabel(), "buttonselectAll");

    // FixedMeasurer, button titles in 15 points: "Select All" 75, "Clear" 37.5 wide.
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    const double right = cell->contentView().bounds().size.width;
    // Buttons run leftwards from the right edge with 20 free beside each. The first starts at
    // right - 20 - 75. The second ends 20 before that, so it starts at right - 95 - 20 - 37.5.
    // Both fill the row height of 44.
    EXPECT_EQ(cell->buttons()[0]->frame(), fnd::Rect(right - 95, 0, 75, 44));
    EXPECT_EQ(cell->buttons()[1]->frame(), fnd::Rect(right - 95 - 57.5, 0, 37.5, 44));
    // Still one after a further pass: loading belongs to the first layout only.
    EXPECT_EQ(loads, 1);

    // Selecting the row is what brings the buttons into view, and the finger taps below need them
    // visible.
    table->tapRow(fnd::IndexPath::forRow(0, 0));
    for (const auto& b : cell->buttons()) EXPECT_FALSE(b->isHidden());

    std::vector<std::int64_t> handled;
    // This button carries its own handler. A tap on it must reach both the handler and the
    // delegate, while a button without a handler reaches the delegate alone, so index 3 ends up in
    // both lists and index 1 in one.
    cell->addButtonWithTitle(
        "Four", [&](TQKLabelWithButtonsCell&, ui::Button&, std::int64_t i) { handled.push_back(i); });
    // Gives the new button its frame before the finger aims at it.
    cell->layoutIfNeeded();
    ui::testing::Finger(*window).tap(*cell->buttons()[1]);
    ui::testing::Finger(*window).tap(*cell->buttons()[3]);
    EXPECT_EQ(delegate->tapped, (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(handled, (std::vector<std::int64_t>{3}));

    // Holds on to the button, so its superview can still be checked after the cell has dropped it.
    auto removed = cell->buttons()[1];
    cell->removeButtonAtIndex(1);
    cell->removeButtonAtIndex(7);  // outside: nothing
    EXPECT_EQ(cell->buttons().size(), 3u);
    EXPECT_EQ(removed->superview(), nullptr);
}

TEST_F(TableCellsTest, TextViewCellsCentreTheirTextView) {
    // The text view keeps 10 free at each side: 320 - 20 = 300. The disclosure button takes x 10
    // to 32, and after another 10 the text starts at 42, leaving 320 - 42 - 10 = 268. For the
    // height, two lines of 14.4 make 28.8, rounded up to 29, and (44 - 29) / 2 = 7.5.
    struct Case {
        const char* text;
        bool disclosure;
        fnd::Rect frame;
    } cases[] = {
        // One line of 12-point text: 14.4 high, plus a line, ceiling 29; centred in 44.
        {"Short", false, fnd::Rect(10, 7.5, 300, 29)},
        {"Short", true, fnd::Rect(42, 7.5, 268, 29)},
        // Many lines, taller than the content: the content height at y 0.
        {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen "
         "seventeen eighteen nineteen twenty twenty-one twenty-two twenty-three twenty-four",
         false, fnd::Rect(10, 0, 300, 44)},
    };
    for (const auto& c : cases) {
        auto cell = std::make_shared<TQKTextViewCell>(ui::TableViewCellStyle::Default, "text");
        cell->textView()->setFont(gfx::Font::system(12));
        cell->textView()->setText(c.text);
        cell->setShowsDiclosureButton(c.disclosure);
        cell->setFrame(fnd::Rect(0, 0, 320, 44));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->textView()->frame(), c.frame) << c.text;
        // The button exists in both cases and is only hidden when not wanted, so it can be
        // dereferenced here without a check.
        EXPECT_EQ(cell->disclosureButton()->isHidden(), !c.disclosure) << c.text;
        EXPECT_FALSE(cell->textView()->isEditable());
        EXPECT_FALSE(cell->textView()->isScrollEnabled());
        if (c.disclosure) { EXPECT_EQ(cell->disclosureButton()->frame(), fnd::Rect(10, 0, 22, 44)); }
    }
}

namespace {

class RecordingDisclosureDelegate : public tq::TQKTextViewCellDelegate {
  public:
    int presses = 0;
    void textViewCellDidPressDisclosureButton(TQKTextViewCell&, ui::Button&) override { ++presses; }
};

}  // namespace

TEST_F(TableCellsTest, TheDisclosureButtonReportsToTheDelegate) {
    auto cell = std::make_shared<TQKTextViewCell>(ui::TableViewCellStyle::Default, "text");
    // The button stays hidden without this, and the taps below are aimed at it.
    cell->setShowsDiclosureButton(true);
    show({cell});
    cell->layoutIfNeeded();
    ui::testing::Finger(*window).tap(*cell->disclosureButton());  // no delegate: nothing
    auto delegate = std::make_shared<RecordingDisclosureDelegate>();
    cell->setDelegate(delegate);
    ui::testing::Finger(*window).tap(*cell->disclosureButton());
    EXPECT_EQ(delegate->presses, 1);
}

TEST_F(TableCellsTest, MultiLineCellsStackTheirLinesAfterTheImage) {
    // Made as a table makes registered cells: no setup; the first pass sets
    // the defaults, replacing insets but keeping a line height set earlier.
    auto cell = std::make_shared<TQKMultiLineTableViewCell>(ui::TableViewCellStyle::Default, "lines");
    cell->setLineHeight(28);
    cell->setContentInsets({5, 30, 5, 30});
    cell->imageView().setImage(gfx::ImageContext(fnd::Size{40, 20}, true, 1).makeImage());
    // A line may be plain or attributed, and the two kinds end up in different properties of their
    // labels, as checked below.
    cell->setLines({std::string("first"), gfx::AttributedString("second", {})});
    cell->setFrame(fnd::Rect(0, 0, 320, 88));
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->contentInsets(), (fnd::EdgeInsets{0, 10, 0, 10}));
    ASSERT_EQ(cell->labelViews().size(), 2u);
    // The platform cell puts its image at x 15: 10 + 15 + 40.
    EXPECT_EQ(cell->labelViews()[0]->frame(), fnd::Rect(65, 0, 300, 28));
    // Lines step down by the line height of 28. Their width is the cell's 320 less the two insets
    // of 10, with an image or without.
    EXPECT_EQ(cell->labelViews()[1]->frame(), fnd::Rect(65, 28, 300, 28));
    EXPECT_EQ(cell->labelViews()[0]->text(), "first");
    ASSERT_TRUE(cell->labelViews()[1]->attributedText());

    // Fewer lines hide the rest; more lines show them again.
    cell->setLines({std::string("only")});
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    EXPECT_FALSE(cell->labelViews()[0]->isHidden());
    // The spare label is hidden but stays in the list, so index 1 is still valid here.
    EXPECT_TRUE(cell->labelViews()[1]->isHidden());
    cell->setLines({std::string("a"), std::string("b"), std::string("c")});
    cell->setNeedsLayout();
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->labelViews().size(), 3u);
    EXPECT_FALSE(cell->labelViews()[1]->isHidden());
    // The third line starts after two heights of 28, so the line height set before the first pass
    // is still in force.
    EXPECT_EQ(cell->labelViews()[2]->frame().origin.y, 56);
}

TEST_F(TableCellsTest, MultiLineCellsMadePlainlyHaveTheDefaultsAtOnce) {
    // Built without style and identifier, this cell has its defaults before any layout pass,
    // unlike the one in the test above.
    auto cell = std::make_shared<TQKMultiLineTableViewCell>();
    EXPECT_EQ(cell->lineHeight(), 32);
    EXPECT_EQ(cell->contentInsets(), (fnd::EdgeInsets{0, 10, 0, 10}));
    // Set before the lines are given, and it must reach every label, which the check on the last
    // one stands for.
    cell->setFont(gfx::Font::system(9));
    cell->setLines({std::string("a"), std::string("b"), std::string("c")});
    cell->layoutIfNeeded();
    ASSERT_EQ(cell->labelViews().size(), 3u);
    // With no image the labels start at the inset of 10, and the third is two default heights
    // down: 2 * 32 = 64.
    EXPECT_EQ(cell->labelViews()[2]->frame(), fnd::Rect(10, 64, 300, 32));
    EXPECT_EQ(cell->labelViews()[2]->font(), gfx::Font::system(9));
}
