#pragma once
// The tablet's paged report grid: columns that do not fit on one screen are
// split into up to four full-width pages, one table per page, turned by
// swiping on the header strip. The leftmost columns may be static: a narrow
// table with its own header then lies over the left edge of every page. All
// tables show the same rows, scroll together and select together.
//
// The grid knows nothing of items: it asks its data source for everything
// each time it builds a header or draws a row.
//
// Rules a caller keeps:
// - Make it with std::make_shared, set the data source, then read view():
//   that builds pages one and two. Header labels, the static overlay and
//   pages three and four exist from the first reloadData() on, and once made
//   are never removed.
// - Geometry is fixed for tablets: pages are 768 points wide in portrait
//   (the status bar's portrait or upside-down orientation) and 1024 in any
//   other orientation.
// - Cells use the identifier "TRSDataGridRow"; a cell holds one label per
//   column of its page, tagged column + 100.
// Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "grid/TQKDataGridViewDataSource.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/TapGesture.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKDataGridView : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
  public:
    static constexpr const char* kCellIdentifier = "TRSDataGridRow";
    static constexpr int kLabelTagBase = 100;
    static constexpr double kPortraitWidth = 768;
    static constexpr double kLandscapeWidth = 1024;
    static constexpr double kPortraitTableHeight = 645;
    static constexpr double kLandscapeTableHeight = 599;
    static constexpr double kPortraitCreationHeight = 830;
    static constexpr double kLandscapeCreationHeight = 574;
    static constexpr double kHeaderHeight = 44;
    static constexpr double kTableY = 51;
    static constexpr double kBackdropHeight = 81;
    static constexpr double kSubHeaderY = -17;
    static constexpr double kTurnSeconds = 0.5;

    TQKDataGridView() = default;

    // Not owned; the grid asks nothing once it is gone.
    void setDelegate(std::weak_ptr<TQKDataGridViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
    std::shared_ptr<TQKDataGridViewDataSource> delegate() const { return dataSource_.lock(); }

    void viewDidLoad() override;
    bool shouldAutorotateTo(ui::InterfaceOrientation) const override { return true; }
    // Lays out for the new orientation and reloads, inside one animation of
    // the rotation's duration. The current page is kept.
    void willRotateTo(ui::InterfaceOrientation orientation, double duration) override;

    // ---- Operations
    void reloadData();
    // Scrolls page one (and through it every table) to its first row.
    void resetScrollPosition();
    void toggleTableViewsLeft();
    void toggleTableViewsRight();
    // Swipe targets: left turns unless the last page shows, right unless
    // page one shows.
    void headerDidSwipeLeft();
    void headerDidSwipeRight();
    // Reports the recogniser's position in headerTapGestureRecognizers().
    void headerDoubleTapped(const ui::GestureRecognizer& recognizer);
    void layoutMainAndSecondaryTableViewsForOrientation(ui::InterfaceOrientation orientation);
    void setupHeaderLabels();
    void setupSubHeaderLabels();
    void setupStaticColumns();
    void setupThirdTable();
    void setupFourthTable();
    long getNumberOfStaticColumns() const;
    long getNumberOfColumnsInSecondTable() const;
    long getNumberOfColumnsInThirdTable() const;

    // ---- Views (page tables and headers are null until made)
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TableView>& secondTableView() const { return secondTableView_; }
    const std::shared_ptr<ui::TableView>& thirdTableView() const { return thirdTableView_; }
    const std::shared_ptr<ui::TableView>& fourthTableView() const { return fourthTableView_; }
    const std::shared_ptr<ui::TableView>& staticTableView() const { return staticTableView_; }
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    const std::shared_ptr<ui::View>& secondHeaderView() const { return secondHeaderView_; }
    const std::shared_ptr<ui::View>& thirdHeaderView() const { return thirdHeaderView_; }
    const std::shared_ptr<ui::View>& fourthHeaderView() const { return fourthHeaderView_; }
    const std::shared_ptr<ui::View>& staticHeaderView() const { return staticHeaderView_; }
    const std::shared_ptr<ui::View>& staticBack() const { return staticBack_; }
    const std::shared_ptr<ui::View>& image() const { return image_; }
    // Label slots for a host; the grid never fills or places them.
    const std::shared_ptr<ui::Label>& leftHeaderLabel() const { return leftHeaderLabel_; }
    const std::shared_ptr<ui::Label>& rightHeaderLabel() const { return rightHeaderLabel_; }
    // One per header label, in column order.
    const std::vector<std::shared_ptr<ui::TapGesture>>& headerTapGestureRecognizers() const {
        return headerTapGestureRecognizers_;
    }

    // ---- State
    double xOffsetStatic() const { return xOffsetStatic_; }
    double staticWidth() const { return staticWidth_; }
    const std::string& originalOrientation() const { return originalOrientation_; }
    int currentTable() const { return currentTable_; }
    int numberOfTables() const { return numberOfTables_; }
    bool isShowingMainTableView() const { return currentTable_ == 1; }
    bool isShowingLastTableView() const { return currentTable_ == numberOfTables_; }

    // The table of a page (1 to 4) or the static one (0); null when absent.
    std::shared_ptr<ui::TableView> tableForNumber(int number) const;
    std::shared_ptr<ui::View> headerForNumber(int number) const;
    // The number of a table of this grid, or -1.
    int numberOfTable(const ui::TableView& table) const;

    // ---- Table data source and delegate
    std::uint64_t implements() const override {
        return ui::TableViewDelegate::HeightForRow | ui::TableViewDelegate::DidSelectRow;
    }
    int numberOfRows(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didScroll(ui::ScrollView& scrollView) override;

  private:
    std::shared_ptr<TQKDataGridView> self();
    bool implementsMethod(std::uint64_t bit) const;
    static bool isPortrait(ui::InterfaceOrientation orientation);
    static ui::InterfaceOrientation statusBarOrientation();
    std::shared_ptr<ui::TableView> makeTable(const fnd::Rect& frame, const std::string& label);
    std::shared_ptr<ui::View> makeHeader(const fnd::Rect& frame);
    void addSwipe(ui::View& header, unsigned direction);
    // x of page `page` under the placement rule.
    double placementForPage(int page, double width) const;
    void turn(int from, int to);

    std::weak_ptr<TQKDataGridViewDataSource> dataSource_;
    std::shared_ptr<ui::TableView> tableView_, secondTableView_, thirdTableView_, fourthTableView_, staticTableView_;
    std::shared_ptr<ui::View> headerView_, secondHeaderView_, thirdHeaderView_, fourthHeaderView_, staticHeaderView_;
    std::shared_ptr<ui::View> staticBack_, image_;
    std::shared_ptr<ui::Label> leftHeaderLabel_ = std::make_shared<ui::Label>();
    std::shared_ptr<ui::Label> rightHeaderLabel_ = std::make_shared<ui::Label>();
    std::vector<std::shared_ptr<ui::TapGesture>> headerTapGestureRecognizers_;
    double xOffsetStatic_ = 0;
    double staticWidth_ = 0;
    std::string originalOrientation_;
    int currentTable_ = 1;
    int numberOfTables_ = 2;
};

}  // namespace tq
