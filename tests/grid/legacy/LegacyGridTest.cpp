/*
 * Tests a data grid that splits its columns between a static overlay and pages sliding sideways,
 * using a configurable fake data source and a window of 768 by 1024 points. A test shapes the grid
 * through the source's public fields, calls show() to attach, load and lay it out, then drives it
 * with a simulated finger or direct calls and reads back frames, texts, offsets and recorded
 * callbacks. Settings that decide the page split must be in place before show(), because that is
 * where the grid loads. The device and the animator are shared by the whole process, so the
 * fixture sets up the one and clears both afterwards.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "grid/TQKDataGridView.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Window.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCLoadingViewManager.h"

using tq::TQKDataGridView;
using tq::TQKDataGridViewDataSource;

namespace {

// Columns of 100 points; texts "r<row>c<column>" unless set; counts as set.
class LegacyGridSource : public TQKDataGridViewDataSource {
  public:
    // The mask, not the presence of an override, tells the grid which optional methods it may use.
    // Tests can therefore switch a method on or off by changing a bit, although this class
    // overrides them all.
    std::uint64_t implements() const override { return flags; }
    long numberOfRowsInDataGrid(TQKDataGridView&) override {
        // Counted so that a test can prove the grid did not ask at all, rather than asked and
        // ignored the answer.
        ++rowQuestions;
        return rows;
    }
    long numberOfColumnsInDataGrid(TQKDataGridView&, long, bool) override { return columns; }
    double dataGridHeightForRow(TQKDataGridView&, long) override { return 44; }
    double dataGridWidthForCell(TQKDataGridView&, long, long) override { return 100; }
    std::string dataGridStringForRow(TQKDataGridView&, long row, long column, bool) override {
        // A text set for the exact row and column wins over the generated one, whatever it holds.
        auto it = texts.find({row, column});
        if (it != texts.end()) return it->second;
        return "r" + std::to_string(row) + "c" + std::to_string(column);
    }
    gfx::Color dataGridColorForRow(TQKDataGridView&, long, long) override { return gfx::Color::white(1); }
    gfx::TextAlignment dataGridTextAlignmentForCell(TQKDataGridView&, long, long) override {
        return gfx::TextAlignment::Center;
    }
    std::string dataGridStringForHeaderCell(TQKDataGridView&, long column, bool) override {
        return "h" + std::to_string(column);
    }
    long numberOfColumnsInHeaderOfDataGrid(TQKDataGridView&) override { return columns; }
    double dataGridWidthForHeaderCell(TQKDataGridView&, long) override { return 100; }
    long numberOfColumnsInFirstPageOfDataGrid(TQKDataGridView&) override { return firstEnd; }
    // Records the column index over the whole grid, not the position within one header: the second
    // label on page one reports 3.
    void dataGridHeaderWasDoubleTappedAtIndex(TQKDataGridView&, unsigned long index) override {
        taps.push_back(index);
    }
    long numberOfStaticColumns() override { return staticColumns; }
    long numberOfColumnsInSecondPageOfDataGrid() override { return secondEnd; }
    long numberOfColumnsInThirdPageOfDataGrid() override { return thirdEnd; }
    long numberOfSubHeaders() override { return 1; }
    // This width and the placement of 10 come back as the width and x of the sub-header's frame,
    // which is how the sub-header test recognises that both answers were used.
    double widthForSubHeaderCellAtColumn(long) override { return 150; }
    double placementForSubHeader(long) override { return 10; }
    std::string stringForSubHeaderCellAtColumn(long) override { return "Sub"; }
    long tableForSubHeader(long) override { return subHeaderTable; }
    // Keeps the table number with the path, since the same path is selected in every table and
    // only the number tells which one was tapped.
    void showPopoverFrom(TQKDataGridView&, const fnd::IndexPath& path, int table) override {
        selections.push_back({path, table});
    }
    bool dataGridRowIsLoaded(TQKDataGridView&, long row) override { return loadedRows.count(row) > 0; }

    // The row-is-loaded and sub-header bits are left out here; the tests that need them add them.
    std::uint64_t flags = HeaderWasDoubleTapped | NumberOfStaticColumns | NumberOfColumnsInSecondPage |
                          NumberOfColumnsInThirdPage | ShowPopover;
    long rows = 20;
    long columns = 14;
    long staticColumns = 2;
    // Page ends are exclusive and count from column 0, static columns included. With 2 static
    // columns and ends 6 and 10, the overlay holds 0 to 1, page one 2 to 5, page two 6 to 9, and
    // page three the remaining 10 to 13 although its own end is 0.
    long firstEnd = 6;
    long secondEnd = 10;
    long thirdEnd = 0;
    long subHeaderTable = 1;
    int rowQuestions = 0;
    std::map<std::pair<long, long>, std::string> texts;
    std::set<long> loadedRows;
    std::vector<unsigned long> taps;
    std::vector<std::pair<fnd::IndexPath, int>> selections;
};

// Every test runs on a fresh instance, so changes to the source, window or grid do not carry over
// to the next one.
class LegacyGridTest : public ::testing::Test {
  protected:
    // Member initialisers run before this body, so the window and the first grid already exist
    // when the idiom and orientation are set. Both are set before show() loads anything.
    LegacyGridTest() {
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    }
    // This body runs before the members are destroyed, so animations still pending finish while
    // their views exist. Resetting the device keeps one test's orientation from reaching the next.
    ~LegacyGridTest() override {
        ui::Animator::finishAllAnimations();
        ui::Device::current().resetForTesting();
    }

    // The order matters: the grid needs its source and its frame before reloadData() builds pages
    // from them, and the tables are laid out last so that tests can look up cells.
    void show() {
        grid->setDelegate(source);
        grid->view()->setFrame(fnd::Rect{0, 0, 768, 1024});
        window->addSubview(grid->view());
        grid->reloadData();
        layoutTables();
    }
    // Number 0 is the static table and 1 to 4 are the pages. A number without a table gives null
    // and is skipped.
    void layoutTables() {
        for (int number = 0; number <= 4; ++number)
            if (auto table = grid->tableForNumber(number)) table->layoutIfNeeded();
    }
    // The page must exist, as the result is not checked for null. In portrait, 0 means showing,
    // 768 waiting on the right and -768 passed on the left.
    double pageX(int page) const { return grid->tableForNumber(page)->frame().origin.x; }
    // Collects label texts in subview order, so a comparison checks the order of the columns too.
    // Subviews that are not labels are skipped.
    std::vector<std::string> headerTexts(int number) const {
        std::vector<std::string> texts;
        for (const auto& sub : grid->headerForNumber(number)->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) texts.push_back(label->text());
        return texts;
    }

    // Declared first, so it is created before the window, source and grid and destroyed after
    // them.
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 768, 1024));
    std::shared_ptr<LegacyGridSource> source = std::make_shared<LegacyGridSource>();
    std::shared_ptr<TQKDataGridView> grid = std::make_shared<TQKDataGridView>();
};

}  // namespace

TEST_F(LegacyGridTest, ColumnsFallOntoTheStaticOverlayAndThreePages) {
    show();
    EXPECT_EQ(grid->numberOfTables(), 3);
    EXPECT_EQ(grid->fourthTableView(), nullptr);
    // Two static columns of 100 points each.
    EXPECT_EQ(grid->staticWidth(), 200);
    EXPECT_EQ(grid->originalOrientation(), "portrait");
    EXPECT_EQ(grid->xOffsetStatic(), 200);
    EXPECT_EQ(headerTexts(0), (std::vector<std::string>{"h0", "h1"}));
    EXPECT_EQ(headerTexts(1), (std::vector<std::string>{"h2", "h3", "h4", "h5"}));
    EXPECT_EQ(headerTexts(2), (std::vector<std::string>{"h6", "h7", "h8", "h9"}));
    EXPECT_EQ(headerTexts(3), (std::vector<std::string>{"h10", "h11", "h12", "h13"}));
    // Pages two and three start beside the static overlay.
    EXPECT_EQ(grid->headerForNumber(2)->subviews().front()->frame().origin.x, 200);
    EXPECT_EQ(grid->headerForNumber(3)->subviews().front()->frame().origin.x, 200);
    EXPECT_EQ(grid->tableView()->accessibilityLabel(), "Table One");
    EXPECT_EQ(grid->thirdTableView()->accessibilityLabel(), "Table Three");
    EXPECT_EQ(grid->staticTableView()->accessibilityLabel(), "Static Table");
    // Created tables take the creation height until the next layout pass.
    EXPECT_EQ(grid->thirdTableView()->frame().size.height, 830);
    EXPECT_EQ(grid->tableView()->frame().size.height, 645);
    EXPECT_EQ(pageX(2), 768);
    EXPECT_EQ(pageX(3), 768);

    // Each page's cells hold the labels of its columns, tagged column + 100.
    auto* cell = grid->thirdTableView()->cellForRow(fnd::IndexPath::forRow(1, 0));
    ASSERT_NE(cell, nullptr);
    auto* label = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(112));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "r1c12");
    // The x of 400 is the 200 points kept free for the overlay plus columns 10 and 11 at 100 each.
    EXPECT_EQ(label->frame(), (fnd::Rect{400, 0, 100, 44}));
    // Column 5 belongs to page one, so its tag must not turn up in a cell of page three.
    EXPECT_EQ(cell->contentView().viewWithTag(105), nullptr);
    EXPECT_EQ(cell->reuseIdentifier(), TQKDataGridView::kCellIdentifier);
}

TEST_F(LegacyGridTest, HeaderSwipesTurnPagesInHalfASecondMovingOnlyTheTwoPagesConcerned) {
    show();
    ui::testing::Finger finger(*window);
    // Two rows of 44 points. The offset is set on page one only, so finding 88 on page two later
    // shows that the turn carried it over.
    grid->tableView()->scrollTo(fnd::Point{0, 88});

    finger.swipe(*grid->headerView(), ui::SwipeLeft);
    auto pending = ui::Animator::pendingAnimations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_DOUBLE_EQ(pending[0].duration, 0.5);
    EXPECT_EQ(pending[0].curve, ui::AnimationCurve::EaseInOut);
    // The page leaving comes first, then the one arriving, each as header and table. Page three
    // must be absent, and the comparison depends on this order.
    const std::vector<ui::View*> moved = {grid->headerView().get(), grid->tableView().get(),
                                          grid->secondHeaderView().get(), grid->secondTableView().get()};
    EXPECT_EQ(pending[0].views, moved);
    // The page state already changes when the swipe is recognised; the clock has not moved yet.
    EXPECT_EQ(grid->currentTable(), 2);
    EXPECT_FALSE(grid->isShowingMainTableView());
    EXPECT_FALSE(grid->isShowingLastTableView());
    EXPECT_EQ(grid->secondTableView()->contentOffset().y, 88);
    // Moves the manual clock by exactly the animation's duration, then runs what is queued on the
    // main queue, so the end state can be read without a real wait.
    clock->advance(0.5);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
    EXPECT_EQ(pageX(1), -768);
    EXPECT_EQ(pageX(2), 0);

    // Page two's header now answers left swipes as well: on to page three.
    finger.swipe(*grid->secondHeaderView(), ui::SwipeLeft);
    pending = ui::Animator::pendingAnimations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].views, (std::vector<ui::View*>{grid->secondHeaderView().get(), grid->secondTableView().get(),
                                                        grid->thirdHeaderView().get(),
                                                        grid->thirdTableView().get()}));
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(grid->currentTable(), 3);
    EXPECT_TRUE(grid->isShowingLastTableView());
    // Page one stays parked on the left while page two joins it there, so both passed pages share
    // the same x.
    EXPECT_EQ(pageX(1), -768);
    EXPECT_EQ(pageX(2), -768);
    EXPECT_EQ(pageX(3), 0);

    // The last page does not turn further; the static header turns back page
    // by page until page one shows, then stops.
    finger.swipe(*grid->staticHeaderView(), ui::SwipeLeft);
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
    // Starting from page three, the first right swipe gives page two, the second page one, and the
    // third changes nothing.
    const std::vector<int> expectedPages = {2, 1, 1};
    for (int expected : expectedPages) {
        finger.swipe(*grid->staticHeaderView(), ui::SwipeRight);
        ui::Animator::finishAllAnimations();
        EXPECT_EQ(grid->currentTable(), expected);
    }
    EXPECT_TRUE(grid->isShowingMainTableView());
    EXPECT_EQ(pageX(1), 0);
    EXPECT_EQ(pageX(2), 768);
    EXPECT_EQ(pageX(3), 768);
}

TEST_F(LegacyGridTest, GridsThatFitOnPageOneNeverTurn) {
    // Page one now ends at column 14, the column count, so nothing is left for a second page. The
    // header views then carry no gesture recognizers of their own.
    source->firstEnd = source->columns;
    source->secondEnd = 0;
    show();
    EXPECT_TRUE(grid->headerView()->gestureRecognizers().empty());
    EXPECT_TRUE(grid->staticHeaderView()->gestureRecognizers().empty());
    ui::testing::Finger finger(*window);
    finger.swipe(*grid->headerView(), ui::SwipeLeft);
    EXPECT_EQ(grid->currentTable(), 1);
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
}

TEST_F(LegacyGridTest, SelectionAndScrollingFollowAcrossEveryTable) {
    // 60 rows of 44 points make 2640 points of content, well beyond the largest offset used below,
    // 44 * 3 + 10 = 142.
    source->rows = 60;
    show();
    const auto path = fnd::IndexPath::forRow(4, 0);
    // Page three is still parked off screen here. The tap goes straight to the table, so no page
    // has to be turned first.
    grid->thirdTableView()->tapRow(path);
    for (int number : {0, 1, 2, 3})
        EXPECT_EQ(grid->tableForNumber(number)->indexPathForSelectedRow(), path) << number;
    ASSERT_EQ(source->selections.size(), 1u);
    EXPECT_EQ(source->selections[0].first, path);
    EXPECT_EQ(source->selections[0].second, 3);

    // Each table follows the one scrolled, whichever it is, and the copying
    // stops by itself.
    for (int scrolled : {2, 0, 3, 1}) {
        // The offsets run 98, 10, 142, 54. Each differs from the one before, so a table that
        // failed to follow would still show the old value.
        const fnd::Point offset{0, 44.0 * scrolled + 10};
        grid->tableForNumber(scrolled)->drag(offset);
        for (int number : {0, 1, 2, 3})
            EXPECT_EQ(grid->tableForNumber(number)->contentOffset(), offset) << scrolled << "->" << number;
    }
    grid->resetScrollPosition();
    EXPECT_EQ(grid->staticTableView()->contentOffset().y, 0);
}

TEST_F(LegacyGridTest, ASingleTapOnAHeaderReportsItsColumn) {
    show();
    ui::testing::Finger finger(*window);
    // One recognizer for each of the 14 columns, static ones included.
    ASSERT_EQ(grid->headerTapGestureRecognizers().size(), 14u);
    // Page one starts after the two static columns, so index 1 in its header is column 2 + 1 = 3.
    finger.tap(*grid->headerView()->subviews().at(1));   // column 3
    finger.tap(*grid->staticHeaderView()->subviews().at(0));  // column 0
    EXPECT_EQ(source->taps, (std::vector<unsigned long>{3, 0}));
}

TEST_F(LegacyGridTest, SubHeadersNeedAllFiveMethods) {
    const auto all = TQKDataGridViewDataSource::AllSubHeaderMethods;
    struct Case {
        std::uint64_t subHeaderFlags;
        long table;
        int expectedHeader;  // -1: no sub-header anywhere
    };
    const std::vector<Case> cases = {
        {all, 1, 1},
        {all, 0, 0},
        {all, 3, 3},
        {all, 7, -1},  // page four, which this grid does not have
        {all, -1, -1},
        {all & ~TQKDataGridViewDataSource::TableForSubHeader, 1, -1},
        {all & ~TQKDataGridViewDataSource::PlacementForSubHeader, 1, -1},
        {all & ~TQKDataGridViewDataSource::NumberOfSubHeaders, 1, -1},
    };
    for (const auto& c : cases) {
        // Each case needs a new grid, while the source is kept and only its flags and table number
        // change.
        grid = std::make_shared<TQKDataGridView>();
        // Replaces the default mask entirely. Even without the third-page bit, the columns from 10
        // on still form page three, which the case for table 3 relies on.
        source->flags = TQKDataGridViewDataSource::NumberOfStaticColumns |
                        TQKDataGridViewDataSource::NumberOfColumnsInSecondPage | c.subHeaderFlags;
        source->subHeaderTable = c.table;
        show();
        // Matches the expected value when no header, static or paged, contains the sub-header.
        int found = -1;
        for (int number = 0; number <= 4; ++number) {
            auto header = grid->headerForNumber(number);
            if (!header) continue;
            for (const auto& sub : header->subviews())
                if (auto* label = dynamic_cast<ui::Label*>(sub.get()); label && label->text() == "Sub") {
                    found = number;
                    EXPECT_EQ(sub->frame(), (fnd::Rect{10, -17, 150, 44}));
                }
        }
        EXPECT_EQ(found, c.expectedHeader) << c.table << " flags " << c.subHeaderFlags;
        // All cases share one window, so the old grid has to leave it before the next is added.
        grid->view()->removeFromSuperview();
    }
}

TEST_F(LegacyGridTest, TheLoadingOverlayFollowsTheLastCellOrTheRowIsLoadedAnswer) {
    auto& overlays = tq::TQCLoadingViewManager::sharedInstance();
    // A row without a cell counts as having no overlay.
    const auto overlayOnRow = [&](int page, long row) {
        auto* cell = grid->tableForNumber(page)->cellForRow(fnd::IndexPath::forRow(std::uint64_t(row), 0));
        return cell && overlays.loadingViewForView(cell->contentView().shared_from_this()) != nullptr;
    };
    source->secondEnd = 0;
    source->columns = 8;
    // Page one holds columns 2 to 5, so only row 0 has a set text in the page's last column. Row 1
    // has one in column 3, which must not bring up the overlay, and row 2 shows generated texts
    // alone.
    source->texts[{0, 5}] = "";  // last column of page one
    source->texts[{1, 3}] = "";  // an earlier column
    show();
    EXPECT_TRUE(overlayOnRow(1, 0));
    EXPECT_FALSE(overlayOnRow(1, 1));
    EXPECT_FALSE(overlayOnRow(1, 2));

    // With the loaded question answered, it alone decides.
    source->flags |= TQKDataGridViewDataSource::RowIsLoaded;
    // The answers now contradict the texts: row 0 counts as loaded and loses its overlay, while
    // row 2 gains one although its texts are unchanged.
    source->loadedRows = {0, 1};
    grid->reloadData();
    grid->tableView()->layoutIfNeeded();
    EXPECT_FALSE(overlayOnRow(1, 0));
    EXPECT_FALSE(overlayOnRow(1, 1));
    EXPECT_TRUE(overlayOnRow(1, 2));
}

TEST_F(LegacyGridTest, RotationRescalesTheStaticOverlayAndKeepsThePage) {
    show();
    // Turns to page two first, so that the rotation has a page other than the initial one to keep.
    grid->toggleTableViewsLeft();
    ui::Animator::finishAllAnimations();
    // The device takes its new orientation before the grid is told to rotate, and the frames
    // expected below are those of landscape.
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    grid->willRotateTo(ui::InterfaceOrientation::LandscapeLeft, 0.3);
    ASSERT_FALSE(ui::Animator::pendingAnimations().empty());
    EXPECT_DOUBLE_EQ(ui::Animator::pendingAnimations().back().duration, 0.3);
    ui::Animator::finishAllAnimations();
    // The overlay grows with the screen width, 200 * 1024 / 768 or about 266.7 points, while
    // staticWidth() keeps reporting the unscaled 200.
    EXPECT_DOUBLE_EQ(grid->staticTableView()->frame().size.width, 200.0 * 1024 / 768);
    EXPECT_EQ(grid->staticWidth(), 200);
    // Page one is parked one full landscape width to the left. Keeping -768 would leave part of
    // the 1024 point wide table on screen.
    EXPECT_EQ(grid->tableView()->frame(), (fnd::Rect{-1024, 51, 1024, 599}));
    EXPECT_EQ(grid->secondTableView()->frame(), (fnd::Rect{0, 51, 1024, 599}));
    EXPECT_EQ(grid->currentTable(), 2);

    ui::Device::current().setOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    grid->willRotateTo(ui::InterfaceOrientation::PortraitUpsideDown, 0.3);
    ui::Animator::finishAllAnimations();
    // Upside-down portrait must give back the exact portrait sizes, so the scaling does not build
    // up from one rotation to the next.
    EXPECT_EQ(grid->staticTableView()->frame().size.width, 200);
    EXPECT_EQ(grid->secondTableView()->frame().size.height, 645);
}

TEST_F(LegacyGridTest, AHiddenPageOneEmptiesEveryTableWithoutAsking) {
    show();
    grid->tableView()->setHidden(true);
    // show() has already asked for row counts, so the counter restarts here and covers only the
    // reload.
    source->rowQuestions = 0;
    grid->reloadData();
    for (int number : {0, 1, 2, 3}) EXPECT_EQ(grid->tableForNumber(number)->numberOfRows(0), 0);
    EXPECT_EQ(source->rowQuestions, 0);
    grid->resetScrollPosition();  // nothing to scroll to
}
