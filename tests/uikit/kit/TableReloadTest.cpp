#include <gtest/gtest.h>

#include <memory>

#include "ui/CollectionView.h"
#include "ui/CollectionViewCell.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "uikit/TableViewTQKExtensions.h"

using tq::TableViewTQKExtensions;

namespace {

class ReloadRows : public ui::TableViewDataSource, public ui::CollectionViewDataSource {
public:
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
    collection->selectItem(fnd::IndexPath::forItem(3, 0), false, ui::CollectionScrollNone);
    collection->selectItem(fnd::IndexPath::forItem(40, 0), false, ui::CollectionScrollNone);
    rows->rows = 20;
    TableViewTQKExtensions::reloadDataPreserveSelection(*collection);
    EXPECT_EQ(collection->indexPathsForSelectedItems(), (std::vector<fnd::IndexPath>{fnd::IndexPath::forItem(3, 0)}));
}
