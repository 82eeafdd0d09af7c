#pragma once
// The configurable grid every data-bound grid shows. Four tables side by
// side, scrolling together: a multi-select column (0) and a delete column (1)
// that slide in from the left, a block of locked columns (2) and a block of
// paged columns (3) that the user pages through with swipes on the header
// strip. A header strip with sortable column titles and group titles sits
// above, an optional footer strip below. The grid knows nothing of items: it
// asks its delegate for sections, rows, column configs and values.
//
// Calling order: make the grid, set its delegate and properties, add it to a
// view; the first layout pass builds everything. After the data changes call
// reloadData; after a change of row count that should resize it, sizeToFit.
// Paging replaces the paged table and its header and footer views by new
// objects: hold no references to them. Lengths are computed in float.
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TQKIndexedMapArrays.h"
#include "foundation/Range.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "grid/TQKColumnSort.h"
#include "grid/TQKDataGridColumnConfig.h"
#include "grid/TQKNewDataGridViewDelegate.h"
#include "ui/Button.h"
#include "ui/CircularProgressView.h"
#include "ui/PullToRefresh.h"
#include "ui/TableView.h"
#include "uikit/TQKPullToRefreshEventView.h"
#include "uikit/TQKTableViewEventCell.h"

namespace tq {

class TQKDataGridPullToRefreshView;

class TQKNewDataGridView : public ui::View,
                           public ui::TableViewDataSource,
                           public ui::TableViewDelegate,
                           public TQKTableViewEventCellDelegate,
                           public TQKPullToRefreshEventViewDelegate,
                           public ui::PullToRefreshDelegate {
  public:
    using ConfigPtr = std::shared_ptr<TQKDataGridColumnConfig>;
    using Configs = std::vector<ConfigPtr>;
    static constexpr std::size_t kMultiSelectTable = 0;
    static constexpr std::size_t kDeleteTable = 1;
    static constexpr std::size_t kLockedTable = 2;
    static constexpr std::size_t kPagedTable = 3;
    static constexpr int kTextTag = 1000;
    static constexpr int kImageTag = 2000;
    static constexpr int kFillerTag = 2701;
    static constexpr int kGaugeTag = 1024;

    explicit TQKNewDataGridView(const fnd::Rect& frame = {});
    static std::shared_ptr<TQKNewDataGridView> gridWithFrame(const fnd::Rect& frame);

    // ---- Properties (stored; they act at the next layout unless said)
    std::shared_ptr<TQKNewDataGridViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKNewDataGridViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<ui::TableView>>& tableViews() const { return tableViews_; }
    const std::vector<std::shared_ptr<ui::View>>& headerViews() const { return headerViews_; }
    const std::vector<std::shared_ptr<ui::View>>& footerViews() const { return footerViews_; }

    fnd::EdgeInsets cellEdgeInsets;
    gfx::Color highlightTextColor = gfx::Color::white(1);
    std::optional<gfx::Color> highlightBackgroundColor;
    float rowHeight = 44;
    gfx::Color headerBackgroundColor = gfx::Color::white(1);
    gfx::Color headerTextColor = gfx::Color::white(0);
    gfx::Font headerFont = gfx::Font::system(12);
    gfx::Color headerHighlightTextColor = gfx::Color::white(2.0 / 3.0);
    gfx::Color footerBackgroundColor = gfx::Color::white(1);
    gfx::Color footerTextColor = gfx::Color::white(0);
    gfx::Font footerFont = gfx::Font::system(12);
    long long footerTextAlignment = 1;
    float headerViewHeight = 0;
    float footerViewHeight = 44;
    std::optional<gfx::Color> cellBorderColor;
    std::optional<gfx::Color> lockedSeparatorColor;
    fnd::Range lockedColumns{0, 0};
    std::shared_ptr<TQKColumnSort> columnSort;
    std::shared_ptr<ui::View> headerView;
    bool isMultiSelectEnabled = true;
    bool sortingDisabled = false;
    float multiSelectWidth = 70;
    bool showLastRowSpinner = false;
    std::optional<gfx::Image> multiSelectNotSelectedImage;
    std::optional<gfx::Image> multiSelectSelectedImage;
    bool isDeleteEnabled = false;
    bool isDeleteVisible = false;
    float deleteWidth = 70;
    std::optional<fnd::IndexPath> indexPathForSelectedRow;
    bool hideHeader = false;

    bool scrollEnabled() const { return scrollEnabled_; }
    // Applied to every table at once.
    void setScrollEnabled(bool enabled);
    bool isMultiSelectVisible() const { return isMultiSelectVisible_; }
    // Asks the delegate, stores, tells it, and animates a layout pass.
    void setIsMultiSelectVisible(bool visible);

    // ---- Internal state, readable for hosts and tests
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    const TQKIndexedMapArrays& columnsByTable() const { return columnsByTable_; }
    // The sorted configs of a block (kLockedTable or kPagedTable).
    Configs configsForTable(std::size_t table) const;
    const Configs& originalConfigs() const { return originalConfigs_; }
    const std::shared_ptr<ui::View>& headerParentView() const { return headerParentView_; }
    const std::shared_ptr<ui::View>& footerParentView() const { return footerParentView_; }
    fnd::Range visibleColumnRange() const { return visibleColumnRange_; }
    void setVisibleColumnRange(fnd::Range range) { visibleColumnRange_ = range; }
    const std::vector<std::shared_ptr<ui::PullToRefresh>>& pullRefreshViews() const { return pullRefreshViews_; }
    const std::shared_ptr<TQKDataGridPullToRefreshView>& refreshView() const { return refreshView_; }
    const std::shared_ptr<ui::Button>& multiSelectToggleButton() const { return multiSelectToggleButton_; }
    const std::optional<gfx::Font>& labelFont() const { return labelFont_; }

    // ---- Structure and layout
    void initialLayout();
    void loadColumns();
    void reloadData();
    void layoutSubviews() override;
    void sizeToFit();
    void layoutTableViews();
    // Sums the widths that fit under the limit; a column that does not fit
    // is skipped and a later narrower one may still count.
    static float widthForColumnConfigs(const Configs& configs, float limit);
    // The config under x; the last column takes everything to its right;
    // a point exactly on a left edge matches nothing.
    static ConfigPtr columnForColumnConfigs(const Configs& configs, fnd::Point point);
    bool columnRangeUpdate();
    bool columnRangeNext();
    bool columnRangePrevious();
    // 0 pages forward, 1 back.
    void swipe(int direction);

    // ---- Headers and footers
    void layoutHeaderViews();
    void layoutHeadersInView(const std::shared_ptr<ui::View>& view, const Configs& configs);
    fnd::Rect frameForSuperColumn(const std::string& superColumnLabel, const Configs& configs) const;
    void headerTapped(const ConfigPtr& config, ui::View* parentView);
    void layoutFooterViews();
    void layoutFooterColumnsInView(const std::shared_ptr<ui::View>& view, const Configs& configs);

    // ---- Rows, for hosts
    void reloadRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths, ui::TableViewRowAnimation animation);
    void selectRowAtIndexPath(const fnd::IndexPath& path, bool animated, ui::TableViewScrollPosition position);
    void deselectRowAtIndexPath(const fnd::IndexPath& path, bool animated);
    void deleteRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths, ui::TableViewRowAnimation animation);
    void reloadMultiSelectedRowsWithRowAnimation(ui::TableViewRowAnimation animation);
    void reloadMultiSelectedRowsAtIndexPaths(const std::vector<fnd::IndexPath>& paths,
                                             ui::TableViewRowAnimation animation);
    fnd::Rect rectForRowAtIndexPath(const fnd::IndexPath& path) const;

    // ---- Gauges
    static std::shared_ptr<ui::CircularProgressView> createProgressWithFrame(const fnd::Rect& frame);
    static gfx::Color colorForProgress(double percent);

    // ---- Pull to refresh
    void addPullToRefresh(const std::shared_ptr<ui::TableView>& table);
    void startLoading();
    void finishLoading();

    // ---- Table data source and delegate (all four tables)
    // One answer serves the table's data source and delegate questions and
    // the event cells': the grid answers every optional method they ask.
    std::uint64_t implements() const override;
    int numberOfSections(ui::TableView& table) override;
    int numberOfRows(ui::TableView& table, int section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView& table) override;
    int sectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) override;
    bool canEditRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const fnd::IndexPath& path) override;
    double heightForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView& table, const fnd::IndexPath& path) override;
    std::optional<fnd::IndexPath> willSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override;
    double heightForHeader(ui::TableView& table, int section) override;
    // Scroll synchronisation.
    void didScroll(ui::ScrollView& scrollView) override;

    // ---- Event cells
    bool cellShouldChangeSelected(TQKTableViewEventCell& cell, bool selected) override;
    bool cellShouldChangeHighlighted(TQKTableViewEventCell& cell, bool highlighted) override;
    void cellDidChangeSelected(TQKTableViewEventCell& cell, bool selected) override;
    void cellDidChangeHighlighted(TQKTableViewEventCell& cell, bool highlighted) override;

    // ---- Pull-to-refresh controls and content views
    bool shouldStartLoading(ui::PullToRefresh& control) override;
    void didStartLoading(ui::PullToRefresh& control) override;
    void refreshEventViewDidChangeState(ui::View& view, int state) override;

  private:
    bool delegateImplements(std::uint64_t bit) const;
    std::shared_ptr<TQKNewDataGridView> self();
    std::size_t indexOfTable(const ui::TableView* table) const;
    std::size_t originalIndexOf(const ConfigPtr& config) const;
    // The configs a row of the table draws (the visible page for the paged one).
    Configs drawnConfigsForTable(std::size_t table) const;
    bool showsFooter() const;
    std::shared_ptr<ui::TableView> makeTable() const;
    void configureTable(ui::TableView& table) const;
    void drawGridRow(TQKTableViewEventCell& cell, std::size_t table, const fnd::IndexPath& path);
    void drawMultiSelectRow(ui::TableViewCell& cell, const fnd::IndexPath& path);
    void addTapPrompt(TQKTableViewEventCell& cell, const fnd::IndexPath& path);
    // The tapped column (delegate numbering, kNotFound when none) and point.
    std::pair<std::size_t, fnd::Point> columnAndPointForCell(ui::TableViewCell* cell) const;
    void synchronizeScrolling(ui::ScrollView& scrolled);
    void mirrorCellState(TQKTableViewEventCell& cell, bool state, bool selected);
    void animateLayout();
    std::size_t pagedCount() const;
    // Columns of the paged block from `from` that fit, at least one.
    std::uint64_t fittingLengthFrom(std::uint64_t from) const;

    std::weak_ptr<TQKNewDataGridViewDelegate> delegate_;
    std::vector<std::shared_ptr<ui::TableView>> tableViews_;
    std::vector<std::shared_ptr<ui::View>> headerViews_;
    std::vector<std::shared_ptr<ui::View>> footerViews_;
    bool scrollEnabled_ = true;
    bool isMultiSelectVisible_ = false;
    bool hasDoneInitialLayout_ = false;
    TQKIndexedMapArrays columnsByTable_;
    std::shared_ptr<ui::View> headerParentView_;
    std::shared_ptr<ui::View> footerParentView_;
    fnd::Range visibleColumnRange_{0, 0};
    std::vector<std::shared_ptr<ui::PullToRefresh>> pullRefreshViews_;
    Configs originalConfigs_;
    std::shared_ptr<TQKDataGridPullToRefreshView> refreshView_;
    std::shared_ptr<ui::Button> multiSelectToggleButton_;
    std::optional<gfx::Font> labelFont_;
    bool synchronizingScroll_ = false;
};

}  // namespace tq
