#include <gtest/gtest.h>

#include <typeinfo>

#include "grid/TQKDataGridPullToRefreshView.h"
#include "grid/view/GridViewFixture.h"
#include "graphics/ImageContext.h"
#include "statements/functions/TQMImageObject.h"
#include "ui/CircularProgressView.h"
#include "ui/ImageView.h"
#include "ui/Renderer.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCColorFamilyFinder.h"
#include "uikit/TQKInsetLabel.h"

using namespace gridtest;

namespace {

TQKNewDataGridView::Configs gridWidths(const std::vector<float>& widths) {
    TQKNewDataGridView::Configs configs;
    for (float w : widths) configs.push_back(gridColumn("w" + std::to_string(int(w)), w));
    return configs;
}

std::vector<std::string> gridLabels(const TQKNewDataGridView::Configs& configs) {
    std::vector<std::string> labels;
    for (const auto& c : configs) labels.push_back(c->labelText());
    return labels;
}

// The subview of the row's content with the tag that is of the kind T.
template <typename T>
T* gridRowView(ui::TableViewCell& cell, int tag) {
    for (const auto& sub : cell.contentView().subviews())
        if (sub->tag() == tag)
            if (auto* typed = dynamic_cast<T*>(sub.get())) return typed;
    return nullptr;
}

}  // namespace

TEST(GridColumnMath, WidthSkipsColumnsThatDoNotFit) {
    struct Case {
        std::vector<float> widths;
        float limit;
        float expected;
    };
    const std::vector<Case> cases = {
        {{100, 300, 50}, 200, 150},
        {{100, 100}, 200, 200},
        {{}, 200, 0},
        {{250}, 200, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQKNewDataGridView::widthForColumnConfigs(gridWidths(c.widths), c.limit), c.expected);
}

TEST(GridColumnMath, ColumnUnderAPoint) {
    const auto configs = gridWidths({100, 50, 80});
    struct Case {
        double x;
        int expected;  // index, -1 for none
    };
    const std::vector<Case> cases = {{50, 0}, {100, -1}, {120, 1}, {150, -1}, {151, 2}, {900, 2}, {0, -1}};
    for (const auto& c : cases) {
        auto found = TQKNewDataGridView::columnForColumnConfigs(configs, fnd::Point{c.x, 10});
        if (c.expected < 0)
            EXPECT_EQ(found, nullptr) << c.x;
        else
            EXPECT_EQ(found, configs[std::size_t(c.expected)]) << c.x;
    }
}

TEST_F(GridViewTest, ColumnsAreOrderedByGroupAndSplitIntoLockedAndPagedBlocks) {
    delegate->configs = {gridColumn("A1", 100, "A"), gridColumn("none1", 100), gridColumn("B1", 100, "B"),
                         gridColumn("none2", 100), gridColumn("A2", 100, "A")};
    grid->setLockedColumns(fnd::Range{0, 2});
    show();
    EXPECT_EQ(gridLabels(grid->configsForTable(TQKNewDataGridView::kLockedTable)),
              (std::vector<std::string>{"none1", "none2"}));
    EXPECT_EQ(gridLabels(grid->configsForTable(TQKNewDataGridView::kPagedTable)),
              (std::vector<std::string>{"A1", "A2", "B1"}));
    ASSERT_TRUE(grid->columnSort());
    EXPECT_EQ(grid->columnSort()->label(), "none1");
    EXPECT_TRUE(grid->columnSort()->ascending());
    EXPECT_EQ(grid->originalConfigs(), delegate->configs);
}

TEST_F(GridViewTest, PhonesNeverLockColumns) {
    ui::Device::current().setIdiom(ui::Idiom::Phone);
    delegate->configs = gridWidths({100, 100, 100});
    grid->setLockedColumns(fnd::Range{0, 2});
    show(320, 480);
    EXPECT_TRUE(grid->configsForTable(TQKNewDataGridView::kLockedTable).empty());
    EXPECT_EQ(grid->configsForTable(TQKNewDataGridView::kPagedTable).size(), 3u);
}

TEST_F(GridViewTest, PagesHoldTheColumnsThatFitAndAtLeastOne) {
    struct Case {
        std::vector<float> widths;
        std::vector<std::pair<char, fnd::Range>> steps;  // 'n' next, 'p' previous; range after the step
    };
    const std::vector<Case> cases = {
        {{200, 200, 200}, {{'=', {0, 1}}, {'n', {1, 1}}, {'n', {2, 1}}, {'n', {2, 1}}, {'p', {1, 1}}}},
        {{100, 400}, {{'=', {0, 1}}, {'n', {1, 1}}, {'p', {0, 1}}}},
        {{100, 100, 100, 100}, {{'=', {0, 3}}, {'n', {3, 1}}, {'p', {0, 3}}}},
    };
    for (const auto& c : cases) {
        grid = TQKNewDataGridView::gridWithFrame(fnd::Rect{});
        delegate->configs = gridWidths(c.widths);
        show(320, 400);
        for (const auto& [step, expected] : c.steps) {
            if (step == 'n') grid->columnRangeNext();
            if (step == 'p') grid->columnRangePrevious();
            EXPECT_EQ(grid->visibleColumnRange().location, expected.location) << step;
            EXPECT_EQ(grid->visibleColumnRange().length, expected.length) << step;
        }
        EXPECT_FALSE(grid->visibleColumnRange().end() > c.widths.size());
    }
}

TEST_F(GridViewTest, GroupTitlesTakeTheUpperHalfOverTheirColumns) {
    delegate->configs = {gridColumn("one", 100), gridColumn("two", 100), gridColumn("a", 80, "A"),
                         gridColumn("a2", 60, "A"), gridColumn("b", 50, "B")};
    show();
    const auto& header = grid->headerViews().at(TQKNewDataGridView::kPagedTable);
    std::vector<std::pair<std::string, fnd::Rect>> groups;
    for (const auto& sub : header->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(sub.get()); label && sub->tag() == 0)
            groups.push_back({label->text(), sub->frame()});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "A");
    EXPECT_EQ(groups[0].second, (fnd::Rect{200, 0, 140, 22}));
    EXPECT_EQ(groups[1].first, "B");
    EXPECT_EQ(groups[1].second, (fnd::Rect{340, 0, 50, 22}));
    auto* first = header->viewWithTag(TQKNewDataGridView::kTextTag);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame(), (fnd::Rect{0, 22, 100, 22}));
}

TEST_F(GridViewTest, HeaderTapsSortThroughTheFinger) {
    delegate->configs = {gridColumn("Name", 200), gridColumn("Total", 100), gridColumn("Fixed", 100)};
    delegate->configs[2]->setSortDisabled(true);
    show();
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable), (std::vector<std::string>{"Name↓", "Total", "Fixed"}));

    ui::testing::Finger finger(*window);
    auto* header = grid->headerViews().at(TQKNewDataGridView::kPagedTable).get();
    const auto tapHeader = [&](int position) {
        auto* button = header->viewWithTag(TQKNewDataGridView::kTextTag + position);
        ASSERT_TRUE(button);
        finger.tap(*button);
        grid->layoutSubviews();
    };
    ASSERT_NO_FATAL_FAILURE(tapHeader(1));
    EXPECT_EQ(grid->columnSort()->label(), "Total");
    EXPECT_TRUE(grid->columnSort()->ascending());
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable), (std::vector<std::string>{"Name", "Total↓", "Fixed"}));
    ASSERT_NO_FATAL_FAILURE(tapHeader(1));
    EXPECT_FALSE(grid->columnSort()->ascending());
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable)[1], "Total↑");
    ASSERT_NO_FATAL_FAILURE(tapHeader(2));
    EXPECT_EQ(delegate->headerTaps, (std::vector<std::string>{"Total", "Total"}));
    EXPECT_EQ(grid->columnSort()->label(), "Total");

    grid->setSortingDisabled(true);
    grid->layoutSubviews();
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable), (std::vector<std::string>{"Name", "Total", "Fixed"}));
    ASSERT_NO_FATAL_FAILURE(tapHeader(0));
    EXPECT_EQ(delegate->headerTaps.size(), 2u);
}

TEST_F(GridViewTest, SwipesPageTheHeaderStripOverALinearFifthOfASecond) {
    for (int i = 0; i < 9; ++i)
        delegate->configs.push_back(gridColumn("c" + std::to_string(i), 150, i < 5 ? "G1" : "G2"));
    grid->setLockedColumns(fnd::Range{0, 3});
    grid->setIsMultiSelectEnabled(false);
    show(1024, 600);
    // 1024 - 450 locked leaves 574 points: three 150-point columns a page.
    EXPECT_EQ(grid->visibleColumnRange().location, 0u);
    EXPECT_EQ(grid->visibleColumnRange().length, 3u);
    table(TQKNewDataGridView::kLockedTable).tapRow(fnd::IndexPath::forRow(2, 0));
    const auto oldPaged = grid->tableViews().at(TQKNewDataGridView::kPagedTable);

    ui::testing::Finger finger(*window);
    finger.swipe(*grid->headerParentView(), ui::SwipeLeft);
    EXPECT_EQ(grid->visibleColumnRange().location, 3u);
    const auto newPaged = grid->tableViews().at(TQKNewDataGridView::kPagedTable);
    ASSERT_NE(newPaged, oldPaged);
    auto pending = ui::Animator::pendingAnimations();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_DOUBLE_EQ(pending[0].duration, 0.2);
    EXPECT_EQ(pending[0].curve, ui::AnimationCurve::Linear);
    EXPECT_EQ(oldPaged->superview(), grid.get());
    clock->advance(0.2);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(oldPaged->superview(), nullptr);
    EXPECT_EQ(newPaged->frame().origin.x, 450);
    EXPECT_EQ(newPaged->indexPathForSelectedRow(), fnd::IndexPath::forRow(2, 0));
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable), (std::vector<std::string>{"c6", "c7", "c8"}));

    finger.swipe(*grid->headerParentView(), ui::SwipeRight);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(grid->visibleColumnRange().location, 0u);
}

TEST_F(GridViewTest, ATapReportsTheColumnInTheDelegatesNumberingAndSelectsEveryBlock) {
    delegate->configs = {gridColumn("p0", 150, "G"), gridColumn("l0", 100), gridColumn("p1", 150, "G")};
    grid->setLockedColumns(fnd::Range{0, 1});
    show();
    auto& paged = table(TQKNewDataGridView::kPagedTable);
    const auto path = fnd::IndexPath::forRow(1, 0);
    auto* cell = paged.cellForRow(path);
    ASSERT_TRUE(cell);
    ui::testing::Finger finger(*window);
    // The second paged column (p1) under the finger.
    finger.tap(cell->convertPointTo(fnd::Point{200, 20}, window.get()));
    paged.tapRow(path);
    ASSERT_EQ(delegate->selected.size(), 1u);
    EXPECT_EQ(delegate->selected[0].column, 2);
    EXPECT_EQ(delegate->selected[0].path, path);
    EXPECT_EQ(grid->indexPathForSelectedRow(), path);
    EXPECT_EQ(table(TQKNewDataGridView::kLockedTable).indexPathForSelectedRow(), path);
    EXPECT_EQ(table(TQKNewDataGridView::kDeleteTable).indexPathForSelectedRow(), path);
    EXPECT_FALSE(table(TQKNewDataGridView::kMultiSelectTable).indexPathForSelectedRow());
}

TEST_F(GridViewTest, TheTapPromptOpensConfirmWhichReportsTheColumnUnderTheLastTouch) {
    delegate->flags |= TQKNewDataGridViewDelegate::ShowTapPrompt;
    delegate->tapPrompt = true;
    delegate->configs = {gridColumn("a", 100), gridColumn("b", 100)};
    show();
    auto& paged = table(TQKNewDataGridView::kPagedTable);
    const auto path = fnd::IndexPath::forRow(0, 0);
    auto* cell = dynamic_cast<tq::TQKTableViewEventCell*>(paged.cellForRow(path));
    ASSERT_TRUE(cell);
    ui::testing::Finger finger(*window);
    finger.tap(cell->convertPointTo(fnd::Point{150, 20}, window.get()));
    paged.tapRow(path);
    EXPECT_TRUE(delegate->selected.empty());
    EXPECT_EQ(cell->openSide(), ui::SwipeSide::Left);
    ASSERT_TRUE(cell->tapButton(0));
    ASSERT_EQ(delegate->selected.size(), 1u);
    EXPECT_EQ(delegate->selected[0].column, 1);
}

TEST_F(GridViewTest, EveryColumnOfAWidePageShowsItsValuesWhateverTheGaugeDoes) {
    // Column 24's text tag is the gauge's tag: a row whose gauge hides, or a
    // grid without any gauge, must not hide that column's label.
    for (const bool withGauge : {true, false}) {
        SCOPED_TRACE(withGauge ? "with a gauge column" : "without one");
        delegate = std::make_shared<RecordingGridDelegate>();
        grid = TQKNewDataGridView::gridWithFrame(fnd::Rect{});
        delegate->configs = gridWidths(std::vector<float>(30, 30));
        if (withGauge) delegate->configs[3]->setType("progressView");
        delegate->rows = 2;
        delegate->values[{0, 3}] = fnd::Value("50");  // row 0 draws a gauge, row 1 none
        delegate->values[{1, 3}] = fnd::Value("none");
        show(1024, 400);
        ASSERT_EQ(grid->visibleColumnRange().length, 30u);
        for (std::size_t row = 0; row < 2; ++row) {
            auto* cell = table(TQKNewDataGridView::kPagedTable).cellForRow(fnd::IndexPath::forRow(row, 0));
            ASSERT_TRUE(cell) << row;
            for (std::size_t column = 0; column < 30; ++column) {
                if (withGauge && column == 3) continue;
                auto* label =
                    gridRowView<tq::TQKInsetLabel>(*cell, TQKNewDataGridView::kTextTag + static_cast<int>(column));
                ASSERT_TRUE(label && !label->isHidden()) << row << " " << column;
                const std::string expected = column == 3 ? (row == 0 ? "50" : "none")
                                                         : "r" + std::to_string(row) + "c" + std::to_string(column);
                EXPECT_EQ(label->text(), expected);
            }
            auto* ring = gridRowView<ui::CircularProgressView>(*cell, TQKNewDataGridView::kGaugeTag);
            EXPECT_EQ(ring && !ring->isHidden(), withGauge && row == 0) << row;
            if (ring && !ring->isHidden()) {
                EXPECT_NEAR(ring->progress(), 0.5, 1e-9);
            }
        }
    }
}

TEST_F(GridViewTest, AtMostTheStatedNumberOfColumnsIsDrawnAndPagingReachesTheRest) {
    const std::size_t cap = TQKNewDataGridView::kMaxDrawnColumns;
    static_assert(TQKNewDataGridView::kMaxDrawnColumns < 1000 &&
                  TQKNewDataGridView::kImageTag + static_cast<int>(TQKNewDataGridView::kMaxDrawnColumns) <=
                      TQKNewDataGridView::kFillerTag);
    delegate->configs = gridWidths(std::vector<float>(1200, 0.5f));  // all would fit on one page
    delegate->rows = 1;
    delegate->values[{0, 1}] = fnd::Value();  // a picture column
    show(1024, 200);
    EXPECT_EQ(grid->visibleColumnRange(), (fnd::Range{0, cap}));
    auto* cell = table(TQKNewDataGridView::kPagedTable).cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    std::size_t labels = 0;
    for (const auto& sub : cell->contentView().subviews())
        if (dynamic_cast<tq::TQKInsetLabel*>(sub.get())) ++labels;
    EXPECT_EQ(labels, cap - 1);
    auto* last = gridRowView<tq::TQKInsetLabel>(*cell, TQKNewDataGridView::kTextTag + static_cast<int>(cap - 1));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), "r0c" + std::to_string(cap - 1));
    EXPECT_TRUE(gridRowView<ui::ImageView>(*cell, TQKNewDataGridView::kImageTag + 1));
    auto* filler = cell->contentView().viewWithTag(TQKNewDataGridView::kFillerTag);
    ASSERT_TRUE(filler);
    EXPECT_EQ(typeid(*filler), typeid(ui::View));
    EXPECT_EQ(headerTitles(TQKNewDataGridView::kPagedTable).size(), cap);

    grid->swipe(0);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(grid->visibleColumnRange(), (fnd::Range{cap, cap}));
    grid->swipe(0);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(grid->visibleColumnRange(), (fnd::Range{2 * cap, 1200 - 2 * cap}));
    grid->swipe(1);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(grid->visibleColumnRange(), (fnd::Range{cap, cap}));
}

TEST_F(GridViewTest, ColumnsOfADefinitionWithoutWidthsStillPage) {
    for (int i = 0; i < 3000; ++i)
        delegate->configs.push_back(TQKDataGridColumnConfig::configFromItem(
            fnd::Value(fnd::Dictionary{{"label", fnd::Value("c" + std::to_string(i))}})));
    delegate->rows = 20;
    show(1000, 700);
    // 50 points a column: 20 on a 1000-point page.
    EXPECT_EQ(grid->visibleColumnRange(), (fnd::Range{0, 20}));
    auto* cell = table(TQKNewDataGridView::kPagedTable).cellForRow(fnd::IndexPath::forRow(9, 0));
    ASSERT_TRUE(cell);
    auto* label = gridRowView<tq::TQKInsetLabel>(*cell, TQKNewDataGridView::kTextTag + 19);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "r9c19");
    EXPECT_EQ(label->frame(), (fnd::Rect{950, 0, 50, 44}));
}

TEST_F(GridViewTest, RowsDrawTextGaugesImagesAndNumbers) {
    auto gauge = gridColumn("gauge", 60);
    gauge->setType("progressView");
    auto text = gridColumn("text", 100);
    text->setNumericHighlighting(true);
    text->setTextColor(gfx::Color::rgba(0, 0, 1));
    delegate->configs = {gauge, text};
    struct Case {
        fnd::Value gaugeValue;
        fnd::Value textValue;
        std::optional<double> progress;  // none: no gauge shows
        std::string fill;
        std::optional<std::string> text;  // none: the label is hidden
        gfx::Color textColor;
    };
    const gfx::Color green = gfx::Color::rgba(0.392156869, 0.709803939, 0.070588239, 1);
    const std::vector<Case> cases = {
        {fnd::Value("42.4"), fnd::Value("12"), 0.424, "#fdcc55", "12", green},
        {fnd::Value("25"), fnd::Value("-3"), 0.25, "#d45c52", "-3", gfx::Color::rgba(1, 0, 0, 1)},
        {fnd::Value("100"), fnd::Value("0"), 1.0, "#73ba62", "0", gfx::Color::rgba(0, 0, 1)},
        {fnd::Value("101"), fnd::Value(12.5), std::nullopt, "", "12.5", green},
        {fnd::Value("-1"), fnd::Value(fnd::Date(0)), std::nullopt, "", std::nullopt, green},
    };
    delegate->rows = cases.size();
    for (std::size_t row = 0; row < cases.size(); ++row) {
        delegate->values[{row, 0}] = cases[row].gaugeValue;
        delegate->values[{row, 1}] = cases[row].textValue;
    }
    show();
    auto& paged = table(TQKNewDataGridView::kPagedTable);
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const auto& c = cases[row];
        auto* cell = paged.cellForRow(fnd::IndexPath::forRow(row, 0));
        ASSERT_TRUE(cell) << row;
        auto* ring = dynamic_cast<ui::CircularProgressView*>(cell->contentView().viewWithTag(TQKNewDataGridView::kGaugeTag));
        if (c.progress) {
            ASSERT_TRUE(ring && !ring->isHidden()) << row;
            EXPECT_NEAR(ring->progress(), *c.progress, 1e-9) << row;
            EXPECT_EQ(ring->fillColor, tq::TQCColorFamilyFinder::colorForString(c.fill)) << row;
        } else {
            EXPECT_TRUE(!ring || ring->isHidden()) << row;
        }
        auto* label = dynamic_cast<tq::TQKInsetLabel*>(cell->contentView().viewWithTag(TQKNewDataGridView::kTextTag + 1));
        if (c.text) {
            ASSERT_TRUE(label && !label->isHidden()) << row;
            EXPECT_EQ(label->text(), *c.text) << row;
            EXPECT_EQ(label->textColor(), c.textColor) << row;
        } else {
            EXPECT_TRUE(!label || label->isHidden()) << row;
        }
    }
    auto* first = paged.cellForRow(fnd::IndexPath::forRow(0, 0));
    auto* ring = dynamic_cast<ui::CircularProgressView*>(first->contentView().viewWithTag(TQKNewDataGridView::kGaugeTag));
    EXPECT_EQ(ring->centredText, "42%");
}

TEST_F(GridViewTest, AnImageValueShowsAndANilClearsIt) {
    delegate->configs = {gridColumn("pic", 80), gridColumn("rest", 100)};
    delegate->rows = 1;
    delegate->values[{0, 0}] = tq::TQMImageObject::valueWithImage(gfx::ImageContext(fnd::Size{4, 4}, true, 1).makeImage());
    show(400, 300);
    auto& paged = table(TQKNewDataGridView::kPagedTable);
    auto* image = dynamic_cast<ui::ImageView*>(
        paged.cellForRow(fnd::IndexPath::forRow(0, 0))->contentView().viewWithTag(TQKNewDataGridView::kImageTag));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->image());
    EXPECT_EQ(image->contentMode(), ui::ContentMode::Center);
    auto* filler = paged.cellForRow(fnd::IndexPath::forRow(0, 0))->contentView().viewWithTag(TQKNewDataGridView::kFillerTag);
    ASSERT_TRUE(filler);
    EXPECT_EQ(filler->frame(), (fnd::Rect{80, 0, 320, 44}));
    delegate->values[{0, 0}] = fnd::Value();
    grid->reloadData();
    image = dynamic_cast<ui::ImageView*>(
        paged.cellForRow(fnd::IndexPath::forRow(0, 0))->contentView().viewWithTag(TQKNewDataGridView::kImageTag));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->image());
}

TEST_F(GridViewTest, DeletingARowAsksTheDelegate) {
    delegate->flags |= TQKNewDataGridViewDelegate::DidDeleteRow;
    delegate->configs = {gridColumn("a", 100)};
    grid->setIsDeleteEnabled(true);
    show();
    auto& deleteTable = table(TQKNewDataGridView::kDeleteTable);
    delegate->allowDelete = false;
    deleteTable.commitDelete(fnd::IndexPath::forRow(1, 0));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(table(i).numberOfRows(0), 5) << i;
    delegate->allowDelete = true;
    deleteTable.commitDelete(fnd::IndexPath::forRow(1, 0));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(table(i).numberOfRows(0), 4) << i;
    EXPECT_EQ(delegate->deleted.size(), 2u);
}

TEST_F(GridViewTest, PullToRefreshTellsTheHostOnceAndFinishCloses) {
    delegate->flags |= TQKNewDataGridViewDelegate::DidPullToRefresh | TQKNewDataGridViewDelegate::ShouldPullToRefresh;
    for (int i = 0; i < 6; ++i) delegate->configs.push_back(gridColumn("c" + std::to_string(i), 400));
    grid->setIsMultiSelectEnabled(false);
    show();
    ASSERT_TRUE(grid->refreshView());
    ASSERT_EQ(grid->pullRefreshViews().size(), 4u);

    ui::testing::Finger finger(*window);
    finger.swipe(*grid->headerParentView(), ui::SwipeLeft);
    ui::Animator::finishAllAnimations();
    finger.swipe(*grid->headerParentView(), ui::SwipeLeft);
    ui::Animator::finishAllAnimations();
    ASSERT_EQ(grid->visibleColumnRange().location, 4u);
    const auto& control = grid->pullRefreshViews().at(TQKNewDataGridView::kPagedTable);
    control->pull(ui::PullToRefresh::kThreshold + 10);
    EXPECT_EQ(delegate->pulls, 1);
    EXPECT_TRUE(grid->refreshView()->activityIndicator().isAnimating());
    grid->finishLoading();
    fnd::testing::drainMainQueue();
    for (const auto& each : grid->pullRefreshViews()) EXPECT_NE(each->state(), ui::RefreshState::Loading);

    delegate->allowPull = false;
    control->pull(ui::PullToRefresh::kThreshold + 10);
    EXPECT_EQ(delegate->pulls, 1);
    EXPECT_EQ(grid->refreshView()->messageLabel().text(), "");
}

TEST_F(GridViewTest, AHostWithoutRefreshHasNoRefreshView) {
    delegate->configs = {gridColumn("a", 100)};
    show();
    EXPECT_FALSE(grid->refreshView());
    EXPECT_TRUE(grid->pullRefreshViews().empty());
    grid->finishLoading();
    grid->startLoading();
}

TEST_F(GridViewTest, TheFooterShowsTheDelegatesTextsOrLiesBelowTheGrid) {
    delegate->flags |= TQKNewDataGridViewDelegate::ShouldShowFooter | TQKNewDataGridViewDelegate::ValueFooterColumn;
    delegate->configs = {gridColumn("a", 100), gridColumn("b", 100), gridColumn("c", 100)};
    grid->setLockedColumns(fnd::Range{0, 3});
    delegate->showFooter = true;
    show(1024, 600);
    EXPECT_EQ(grid->footerParentView()->frame(), (fnd::Rect{0, 556, 1024, 44}));
    const auto& footer = grid->footerViews().at(TQKNewDataGridView::kLockedTable);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i)
        texts.push_back(dynamic_cast<ui::Label*>(footer->viewWithTag(TQKNewDataGridView::kTextTag + i))->text());
    EXPECT_EQ(texts, (std::vector<std::string>{"sum0", "sum1", "sum2"}));
    EXPECT_EQ(table(TQKNewDataGridView::kLockedTable).frame().size.height, 600 - 44 - 44);

    delegate->showFooter = false;
    grid->layoutSubviews();
    EXPECT_EQ(grid->footerParentView()->frame().origin.y, 600);
    EXPECT_EQ(table(TQKNewDataGridView::kLockedTable).frame().size.height, 600 - 44);
}

TEST_F(GridViewTest, HiddenHeaderLeavesTheStripOutAndClearsSeparators) {
    delegate->configs = {gridColumn("a", 100)};
    grid->setHideHeader(true);
    show();
    EXPECT_EQ(grid->headerViewHeight(), 0.0f);
    EXPECT_EQ(grid->headerParentView()->superview(), nullptr);
    EXPECT_EQ(table(TQKNewDataGridView::kPagedTable).frame().origin.y, 0);
    EXPECT_EQ(grid->cellBorderColor(), gfx::Color::rgba(0, 0, 0, 0));
}

TEST_F(GridViewTest, SideColumnsSlideInWithSwipesOnTheGrid) {
    delegate->configs = {gridColumn("a", 100)};
    grid->setIsDeleteEnabled(true);
    show();
    ui::testing::Finger finger(*window);
    finger.swipe(table(TQKNewDataGridView::kPagedTable), ui::SwipeRight);
    ui::Animator::finishAllAnimations();
    EXPECT_TRUE(grid->isDeleteVisible());
    EXPECT_TRUE(grid->isMultiSelectVisible());
    EXPECT_EQ(table(TQKNewDataGridView::kMultiSelectTable).frame().origin.x, 0);
    finger.swipe(table(TQKNewDataGridView::kPagedTable), ui::SwipeLeft);
    ui::Animator::finishAllAnimations();
    EXPECT_FALSE(grid->isMultiSelectVisible());
    EXPECT_TRUE(grid->isDeleteVisible());  // a left swipe never hides delete while multi-select is enabled
    EXPECT_EQ(table(TQKNewDataGridView::kMultiSelectTable).frame().origin.x, -70);
}

TEST_F(GridViewTest, TheLastSectionEndsWithALoadingRowWhoseValuesAreNotAsked) {
    delegate->configs = {gridColumn("a", 100), gridColumn("b", 100)};
    delegate->rows = 3;
    grid->setShowLastRowSpinner(true);
    show();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(table(i).numberOfRows(0), 4) << i;
    auto* loading = table(TQKNewDataGridView::kPagedTable).cellForRow(fnd::IndexPath::forRow(3, 0));
    ASSERT_TRUE(loading);
    EXPECT_FALSE(loading->contentView().viewWithTag(TQKNewDataGridView::kTextTag));
    EXPECT_FALSE(loading->contentView().subviews().empty());  // the overlay
    // Three rows of two columns in the locked-less grid: the paged block asks.
    EXPECT_EQ(delegate->valueQuestions, 3 * 2);
}

TEST_F(GridViewTest, MultiSelectTapsTellTheHostAndSelectNothing) {
    std::vector<fnd::IndexPath> multiSelected;
    struct MultiDelegate : RecordingGridDelegate {
        std::vector<fnd::IndexPath>* taps = nullptr;
        void dataGridViewDidMultiSelectForRowAtIndexPath(TQKNewDataGridView&, const fnd::IndexPath& path) override {
            taps->push_back(path);
        }
    };
    auto multi = std::make_shared<MultiDelegate>();
    multi->taps = &multiSelected;
    multi->flags |= TQKNewDataGridViewDelegate::DidMultiSelectForRow;
    multi->configs = {gridColumn("a", 100)};
    delegate = multi;
    show();
    grid->setIsMultiSelectVisible(true);
    ui::Animator::finishAllAnimations();
    auto& multiTable = table(TQKNewDataGridView::kMultiSelectTable);
    multiTable.reloadData();
    multiTable.layoutIfNeeded();
    multiTable.tapRow(fnd::IndexPath::forRow(2, 0));
    EXPECT_EQ(multiSelected, (std::vector<fnd::IndexPath>{fnd::IndexPath::forRow(2, 0)}));
    EXPECT_FALSE(multiTable.indexPathForSelectedRow());
    EXPECT_TRUE(multi->selected.empty());
    EXPECT_FALSE(grid->indexPathForSelectedRow());
}

TEST_F(GridViewTest, AReloadWithFewerColumnsLeavesNothingOfTheOldColumnsShowing) {
    auto gauge = gridColumn("g", 60);
    gauge->setType("progressView");
    delegate->configs = {gridColumn("a", 100), gridColumn("pic", 100), gauge};
    delegate->rows = 1;
    delegate->values[{0, 1}] = fnd::Value();  // an image column
    delegate->values[{0, 2}] = fnd::Value("50");
    show(400, 200);
    auto& paged = table(TQKNewDataGridView::kPagedTable);
    auto* cell = paged.cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->contentView().viewWithTag(TQKNewDataGridView::kImageTag + 1));
    ASSERT_TRUE(cell->contentView().viewWithTag(TQKNewDataGridView::kGaugeTag));

    delegate->configs = {gridColumn("only", 100)};
    grid->reloadData();
    cell = paged.cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(cell);
    const auto shows = [&](int tag) {
        auto* view = cell->contentView().viewWithTag(tag);
        return view && !view->isHidden();
    };
    EXPECT_TRUE(shows(TQKNewDataGridView::kTextTag));
    EXPECT_FALSE(shows(TQKNewDataGridView::kImageTag + 1));
    EXPECT_FALSE(shows(TQKNewDataGridView::kTextTag + 2));
    EXPECT_FALSE(shows(TQKNewDataGridView::kGaugeTag));
}

TEST_F(GridViewTest, ThePictureShowsTheHeaderColourAndSelectedRowsCarryTheHighlight) {
    delegate->configs = {gridColumn("a", 100), gridColumn("b", 100)};
    grid->setLockedColumns(fnd::Range{0, 1});
    const gfx::Color header = gfx::Color::rgba(1, 0, 0);
    const gfx::Color highlight = gfx::Color::rgba(0, 0, 150 / 255.0);
    grid->setHeaderBackgroundColor(header);
    grid->setHighlightBackgroundColor(highlight);
    show(400, 300);
    table(TQKNewDataGridView::kPagedTable).tapRow(fnd::IndexPath::forRow(1, 0));
    grid->reloadRowsAtIndexPaths({fnd::IndexPath::forRow(1, 0)}, ui::TableViewRowAnimation::None);
    window->layoutIfNeeded();
    const gfx::Image picture = ui::Renderer::imageOf(*grid);
    EXPECT_EQ(picture.size(), (fnd::Size{400, 300}));
    const auto near = [](const gfx::Color& a, const gfx::Color& b) {
        return std::abs(a.red() - b.red()) < 0.02 && std::abs(a.green() - b.green()) < 0.02 &&
               std::abs(a.blue() - b.blue()) < 0.02;
    };
    EXPECT_TRUE(near(picture.pixelAt(300, 5), header));
    // The selected row carries the highlight as its selected background in
    // every block. (The platform's cell keeps its content's backgrounds while
    // selected, so the colour shows where the content is clear.)
    for (std::size_t block : {TQKNewDataGridView::kLockedTable, TQKNewDataGridView::kPagedTable}) {
        auto* cell = table(block).cellForRow(fnd::IndexPath::forRow(1, 0));
        ASSERT_TRUE(cell) << block;
        EXPECT_TRUE(cell->isSelected()) << block;
        ASSERT_TRUE(cell->selectedBackgroundView()) << block;
        EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), highlight) << block;
        EXPECT_EQ(cell->selectedBackgroundView()->superview(), cell) << block;
    }
}

TEST_F(GridViewTest, AMissingColumnConfigLeavesTheGridWithoutColumns) {
    delegate->configs = {gridColumn("a", 100), nullptr, gridColumn("c", 100)};
    show();
    EXPECT_TRUE(grid->originalConfigs().empty());
    EXPECT_TRUE(grid->configsForTable(TQKNewDataGridView::kPagedTable).empty());
    EXPECT_FALSE(grid->columnSort());
    EXPECT_EQ(delegate->valueQuestions, 0);
}
