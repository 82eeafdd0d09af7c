/*
 * Checks the table and collection helpers: reloads that keep selection and scroll position, the
 * height computed from a data source, and the scrolling, deselecting and cell shortcuts. The data
 * sources keep their contents in plain fields, so a test changes a field and then calls a helper
 * to see the effect. The reload and scroll tests use views 200 high, which the offsets they expect
 * build on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"

#include "ui/CollectionView.h"
#include "ui/CollectionViewCell.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "uikit/TableViewTQKExtensions.h"

using tq::TableViewTQKExtensions;

namespace {

class ReloadRows : public ui::TableViewDataSource, public ui::CollectionViewDataSource {
public:
    // Used for the table and the collection view alike, and lowered between reloads to make
    // selected entries disappear.
    int rows = 50;
    int numberOfRows(ui::TableView&, int) override { return rows; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
    int numberOfItems(ui::CollectionView&, int) override { return rows; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const fnd::IndexPath&) override {
        return std::make_shared<ui::CollectionViewCell>("item");
    }
};

}  // namespace

TEST(TableReloadTest, StatefulReloadsKeepSelectionAndOffset) {
    auto rows = std::make_shared<ReloadRows>();
    auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, 200));
    table->setDataSource(rows);
    // Position None selects without scrolling, and the offset is set afterwards, so the reload has
    // to keep two unrelated values.
    table->selectRow(fnd::IndexPath::forRow(30, 0), false, ui::TableViewScrollPosition::None);
    table->setContentOffset({0, 100}, false);
    TableViewTQKExtensions::reloadDataStatefully(*table);
    EXPECT_EQ(table->indexPathForSelectedRow(), fnd::IndexPath::forRow(30, 0));
    EXPECT_EQ(table->contentOffset(), (fnd::Point{0, 100}));

    rows->rows = 10;  // the selected row is gone
    TableViewTQKExtensions::reloadDataStatefully(*table);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

    rows->rows = 50;
    auto collection = std::make_shared<ui::CollectionView>(fnd::Rect(0, 0, 320, 200));
    collection->setDataSource(rows);
    // Items 3 and 40 are both selected before the count falls to 20. Index 40 no longer exists
    // after the reload and is dropped, while 3 stays selected.
    collection->selectItem(fnd::IndexPath::forItem(3, 0), false, ui::CollectionScrollNone);
    collection->selectItem(fnd::IndexPath::forItem(40, 0), false, ui::CollectionScrollNone);
    rows->rows = 20;
    TableViewTQKExtensions::reloadDataPreserveSelection(*collection);
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<fnd::IndexPath>{fnd::IndexPath::forItem(3, 0)}));
}

namespace {

// Sections of rows that also answers header titles and heights, as a
// screen that is data source and delegate at once does.
class HeightRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Names the optional methods this source answers: the section count and the header titles.
    std::uint64_t implements() const override { return NumberOfSections | TitleForHeader; }
    int numberOfSections(ui::TableView&) override { return static_cast<int>(titles.size()); }
    int numberOfRows(ui::TableView&, int) override { return 3; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override {
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return titles[static_cast<std::size_t>(section)];
    }
    // One entry per section, so the length is also the section count; an entry of none means that
    // section has no header title.
    std::vector<std::optional<std::string>> titles{std::nullopt, std::nullopt};
};

}  // namespace

TEST(TableReloadTest, ContentHeightCountsSectionsRowsHeadersAndLimits) {
    ui::TableView table(fnd::Rect(0, 0, 320, 200));
    HeightRows rows;
    // Two sections of three rows at 44 each give 6 * 44 = 264; sections without a title add
    // nothing.
    EXPECT_EQ(TableViewTQKExtensions::calculateHeightWithDataSource(table, rows), 264.0f);
    table.setTableHeaderView(std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 30)));
    table.setTableFooterView(std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 7)));
    // The limit counts rows across sections: all three of the first and one of the second, 4 * 44
    // = 176, plus the table header of 30.
    EXPECT_EQ(TableViewTQKExtensions::calculateHeightWithDataSource(table, rows, 4), 176.0f + 30);  // no footer
    EXPECT_EQ(TableViewTQKExtensions::calculateHeightWithDataSource(table, rows), 264.0f + 30 + 7);
    rows.titles = {std::string(""), std::nullopt};  // an empty title still counts
    // The empty title adds a section header of 22 and the missing one adds nothing: 264 + 22 + 30
    // + 7 = 323.
    EXPECT_EQ(TableViewTQKExtensions::calculateHeightWithDataSource(table, rows), 264.0f + 22 + 30 + 7);
}

TEST(TableReloadTest, ScrollShortcutsCellsAndRedraw) {
    // Lets the test move time forward by hand after redrawData instead of waiting.
    fnd::testing::ScopedManualClock clock;
    auto rows = std::make_shared<ReloadRows>();
    auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, 200));
    table->setDataSource(rows);
    table->setContentOffset({0, 300}, false);
    TableViewTQKExtensions::stopScroll(*table);
    EXPECT_EQ(table->contentOffset(), (fnd::Point{0, 300}));
    TableViewTQKExtensions::scrollToTopWithAnimation(*table, false);
    EXPECT_EQ(table->contentOffset(), (fnd::Point{0, 0}));

    table->selectRow(fnd::IndexPath::forRow(1, 0), false, ui::TableViewScrollPosition::None);
    table->layoutIfNeeded();
    // The selection must hold at once and also after deferred work has run, hence the second check
    // once the clock has moved and the main queue is drained.
    TableViewTQKExtensions::redrawData(*table);
    EXPECT_EQ(table->indexPathForSelectedRow(), fnd::IndexPath::forRow(1, 0));
    clock->advance(0.01);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(table->indexPathForSelectedRow(), fnd::IndexPath::forRow(1, 0));
    TableViewTQKExtensions::deselect(*table);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    TableViewTQKExtensions::deselect(*table);  // nothing selected: nothing happens

    // The table owns this cell, so the pointer is only borrowed; the layout pass above is what
    // gave the table visible cells.
    ui::TableViewCell* cell = table->visibleCells().front();
    EXPECT_EQ(tq::TableViewCellTQKExtensions::tableView(*cell), table.get());
    ui::TableViewCell loose(ui::TableViewCellStyle::Default, "x");
    EXPECT_EQ(tq::TableViewCellTQKExtensions::tableView(loose), nullptr);
    tq::TableViewCellTQKExtensions::setSelectedBackgroundColor(loose, gfx::Color::white(0.5));
    ASSERT_TRUE(loose.selectedBackgroundView());
    EXPECT_EQ(loose.selectedBackgroundView()->backgroundColor(), gfx::Color::white(0.5));

    auto collection = std::make_shared<ui::CollectionView>(fnd::Rect(0, 0, 320, 200));
    collection->setContentSize({320, 150});
    TableViewTQKExtensions::scrollToBottom(*collection, false);  // shorter than the bounds: nothing
    EXPECT_EQ(collection->contentOffset(), (fnd::Point{0, 0}));
    collection->setContentSize({320, 500});
    // The end is reached at content height minus bounds height, 500 - 200 = 300. With a height of
    // 150 that would be negative, so the offset stayed at 0 above.
    TableViewTQKExtensions::scrollToBottom(*collection, false);
    EXPECT_EQ(collection->contentOffset(), (fnd::Point{0, 300}));
}
