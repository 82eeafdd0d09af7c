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
#include <unordered_map>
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
    // Views of a row, header or footer carry these tags (column i: kTextTag +
    // i for its label or header button, kImageTag + i for its picture) and are
    // found by tag and kind (label, image view, gauge, filler) together: the
    // gauge's tag is also column 24's text tag, and hiding the gauge never
    // touches that label.
    static constexpr int kTextTag = 1000;
    static constexpr int kImageTag = 2000;
    static constexpr int kFillerTag = 2701;
    static constexpr int kGaugeTag = 1024;
    // The most columns drawn side by side: a row, header or footer draws at
    // most this many of the locked block, and a page holds at most this many
    // (the rest of the paged block is reached by paging). Below 1000, so the
    // text tags never reach the image tags, and below 701, so the image tags
    // never reach kFillerTag.
    static constexpr std::size_t kMaxDrawnColumns = 500;

    explicit TQKNewDataGridView(const fnd::Rect& frame = {});
    static std::shared_ptr<TQKNewDataGridView> gridWithFrame(const fnd::Rect& frame);

    // ---- Properties (stored; they act at the next layout unless said)
    std::shared_ptr<TQKNewDataGridViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKNewDataGridViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::vector<std::shared_ptr<ui::TableView>>& tableViews() const { return tableViews_; }
    const std::vector<std::shared_ptr<ui::View>>& headerViews() const { return headerViews_; }
    const std::vector<std::shared_ptr<ui::View>>& footerViews() const { return footerViews_; }

    // Insets of the text inside text cells.
    const fnd::EdgeInsets& cellEdgeInsets() const { return cellEdgeInsets_; }
    void setCellEdgeInsets(fnd::EdgeInsets value) { cellEdgeInsets_ = std::move(value); }
    // Text colour of a highlighted or selected row.
    const gfx::Color& highlightTextColor() const { return highlightTextColor_; }
    void setHighlightTextColor(gfx::Color value) { highlightTextColor_ = std::move(value); }
    // When set, the background of a selected row.
    const std::optional<gfx::Color>& highlightBackgroundColor() const { return highlightBackgroundColor_; }
    void setHighlightBackgroundColor(std::optional<gfx::Color> value) { highlightBackgroundColor_ = std::move(value); }
    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float value) { rowHeight_ = value; }
    const gfx::Color& headerBackgroundColor() const { return headerBackgroundColor_; }
    void setHeaderBackgroundColor(gfx::Color value) { headerBackgroundColor_ = std::move(value); }
    const gfx::Color& headerTextColor() const { return headerTextColor_; }
    void setHeaderTextColor(gfx::Color value) { headerTextColor_ = std::move(value); }
    // Header and group titles.
    const gfx::Font& headerFont() const { return headerFont_; }
    void setHeaderFont(gfx::Font value) { headerFont_ = std::move(value); }
    const gfx::Color& headerHighlightTextColor() const { return headerHighlightTextColor_; }
    void setHeaderHighlightTextColor(gfx::Color value) { headerHighlightTextColor_ = std::move(value); }
    const gfx::Color& footerBackgroundColor() const { return footerBackgroundColor_; }
    void setFooterBackgroundColor(gfx::Color value) { footerBackgroundColor_ = std::move(value); }
    const gfx::Color& footerTextColor() const { return footerTextColor_; }
    void setFooterTextColor(gfx::Color value) { footerTextColor_ = std::move(value); }
    // Stored for hosts; footer labels keep the default label font.
    const gfx::Font& footerFont() const { return footerFont_; }
    void setFooterFont(gfx::Font value) { footerFont_ = std::move(value); }
    // A text alignment code; centre by default.
    long long footerTextAlignment() const { return footerTextAlignment_; }
    void setFooterTextAlignment(long long value) { footerTextAlignment_ = value; }
    // 0 until the first layout; then 44, or 0 with the header hidden.
    float headerViewHeight() const { return headerViewHeight_; }
    void setHeaderViewHeight(float value) { headerViewHeight_ = value; }
    float footerViewHeight() const { return footerViewHeight_; }
    void setFooterViewHeight(float value) { footerViewHeight_ = value; }
    // Set at every layout: clear with the header hidden, else black.
    const std::optional<gfx::Color>& cellBorderColor() const { return cellBorderColor_; }
    void setCellBorderColor(std::optional<gfx::Color> value) { cellBorderColor_ = std::move(value); }
    // When set, the locked block's separator colour.
    const std::optional<gfx::Color>& lockedSeparatorColor() const { return lockedSeparatorColor_; }
    void setLockedSeparatorColor(std::optional<gfx::Color> value) { lockedSeparatorColor_ = std::move(value); }
    // Sorted positions that go to the locked block; (0, 0) on phones. Takes effect at the next column load.
    const fnd::Range& lockedColumns() const { return lockedColumns_; }
    void setLockedColumns(fnd::Range value) { lockedColumns_ = std::move(value); }
    // The sort state; made at the first column load when none is set.
    const std::shared_ptr<TQKColumnSort>& columnSort() const { return columnSort_; }
    void setColumnSort(std::shared_ptr<TQKColumnSort> value) { columnSort_ = std::move(value); }
    // An extra view above the header strip; the strip and tables move down by its height.
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    void setHeaderView(std::shared_ptr<ui::View> value) { headerView_ = std::move(value); }
    // The toggle shows, and swipes may show the multi-select column.
    bool isMultiSelectEnabled() const { return isMultiSelectEnabled_; }
    void setIsMultiSelectEnabled(bool value) { isMultiSelectEnabled_ = value; }
    // No header can be tapped to sort.
    bool sortingDisabled() const { return sortingDisabled_; }
    void setSortingDisabled(bool value) { sortingDisabled_ = value; }
    float multiSelectWidth() const { return multiSelectWidth_; }
    void setMultiSelectWidth(float value) { multiSelectWidth_ = value; }
    // The last section ends with a loading row (at the next reload).
    bool showLastRowSpinner() const { return showLastRowSpinner_; }
    void setShowLastRowSpinner(bool value) { showLastRowSpinner_ = value; }
    const std::optional<gfx::Image>& multiSelectNotSelectedImage() const { return multiSelectNotSelectedImage_; }
    void setMultiSelectNotSelectedImage(std::optional<gfx::Image> value) { multiSelectNotSelectedImage_ = std::move(value); }
    const std::optional<gfx::Image>& multiSelectSelectedImage() const { return multiSelectSelectedImage_; }
    void setMultiSelectSelectedImage(std::optional<gfx::Image> value) { multiSelectSelectedImage_ = std::move(value); }
    // Swipes may show the delete column.
    bool isDeleteEnabled() const { return isDeleteEnabled_; }
    void setIsDeleteEnabled(bool value) { isDeleteEnabled_ = value; }
    // Cleared at layout while delete is not enabled.
    bool isDeleteVisible() const { return isDeleteVisible_; }
    void setIsDeleteVisible(bool value) { isDeleteVisible_ = value; }
    float deleteWidth() const { return deleteWidth_; }
    void setDeleteWidth(float value) { deleteWidth_ = value; }
    // The row last selected by a tap outside the multi-select column.
    const std::optional<fnd::IndexPath>& indexPathForSelectedRow() const { return indexPathForSelectedRow_; }
    void setIndexPathForSelectedRow(std::optional<fnd::IndexPath> value) { indexPathForSelectedRow_ = std::move(value); }
    // No header row; the strip is left out only when set before the first layout.
    bool hideHeader() const { return hideHeader_; }
    void setHideHeader(bool value) { hideHeader_ = value; }

    bool scrollEnabled() const { return scrollEnabled_; }
    // Applied to every table at once.
    void setScrollEnabled(bool enabled);
    bool isMultiSelectVisible() const { return isMultiSelectVisible_; }
    // Asks the delegate, stores, tells it, and animates a layout pass.
    void setIsMultiSelectVisible(bool visible);

    // ---- Internal state, readable for hosts and tests
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    const TQKIndexedMapArrays& columnsByTable() const { return columnsByTable_; }
    // The sorted configs of a block (kLockedTable or kPagedTable); all of
    // them, also those past kMaxDrawnColumns.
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
    // The delegate's number of a column, looked up in an index made at the column load.
    std::size_t originalIndexOf(const ConfigPtr& config) const;
    // The sorted configs of a block, as loaded; empty for the side tables.
    const Configs& blockConfigs(std::size_t table) const;
    // The configs a row of the table draws (the visible page for the paged
    // one), at most kMaxDrawnColumns.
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
    fnd::EdgeInsets cellEdgeInsets_;
    gfx::Color highlightTextColor_ = gfx::Color::white(1);
    std::optional<gfx::Color> highlightBackgroundColor_;
    float rowHeight_ = 44;
    gfx::Color headerBackgroundColor_ = gfx::Color::white(1);
    gfx::Color headerTextColor_ = gfx::Color::white(0);
    gfx::Font headerFont_ = gfx::Font::system(12);
    gfx::Color headerHighlightTextColor_ = gfx::Color::white(2.0 / 3.0);
    gfx::Color footerBackgroundColor_ = gfx::Color::white(1);
    gfx::Color footerTextColor_ = gfx::Color::white(0);
    gfx::Font footerFont_ = gfx::Font::system(12);
    long long footerTextAlignment_ = 1;
    float headerViewHeight_ = 0;
    float footerViewHeight_ = 44;
    std::optional<gfx::Color> cellBorderColor_;
    std::optional<gfx::Color> lockedSeparatorColor_;
    fnd::Range lockedColumns_ = fnd::Range{0, 0};
    std::shared_ptr<TQKColumnSort> columnSort_;
    std::shared_ptr<ui::View> headerView_;
    bool isMultiSelectEnabled_ = true;
    bool sortingDisabled_ = false;
    float multiSelectWidth_ = 70;
    bool showLastRowSpinner_ = false;
    std::optional<gfx::Image> multiSelectNotSelectedImage_;
    std::optional<gfx::Image> multiSelectSelectedImage_;
    bool isDeleteEnabled_ = false;
    bool isDeleteVisible_ = false;
    float deleteWidth_ = 70;
    std::optional<fnd::IndexPath> indexPathForSelectedRow_;
    bool hideHeader_ = false;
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
    std::unordered_map<const TQKDataGridColumnConfig*, std::size_t> originalIndexByConfig_;
    Configs lockedConfigs_;
    Configs pagedConfigs_;
    std::shared_ptr<TQKDataGridPullToRefreshView> refreshView_;
    std::shared_ptr<ui::Button> multiSelectToggleButton_;
    std::optional<gfx::Font> labelFont_;
    bool synchronizingScroll_ = false;
};

}  // namespace tq
