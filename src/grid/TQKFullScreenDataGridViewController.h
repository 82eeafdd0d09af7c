#pragma once
// A modal, full-screen report for tablets: a toolbar with the report's name
// and a search bar, and under it the paged grid (TQKDataGridView) filled with
// the rows of one data function. A report configuration (a plain dictionary)
// names the function ("functionId", the id of a "Function" item), the item
// type ("entity"), the columns ("tableColumns"), how they fall onto the
// grid's pages and the filter groups of the filter popover. The host creates
// the screen and presents it; nothing in the library opens it.
//
// Every search, filter choice or sort fetches again, sorted by the chosen
// column. A paged result is walked to its end and its first 1000 rows are
// shown as one flat list. Each fetch takes the next generation number, and
// only the newest fetch's result is shown, whatever order answers come back
// in. Search texts are searched as typed, except a price ("12.50"), which
// compares with its number's shortest text ("12.5"); amounts are formatted
// from their double value, dates as "MM/dd/yyyy" in UTC.
//
// Rules a caller keeps:
// - The view comes from the interface the host names; the interface hands
//   the screen its `toolbar`, `headerBackgroundView` and `doneButton`
//   (setOutlets) and may connect a button to donePressed().
// - The filter popover is the one installed through FilterScreenFactory;
//   without one the filter button logs and opens nothing.
// Main thread only; fetch results are handed to the main queue.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/TQKFilterDelegate.h"
#include "foundation/DateFormatter.h"
#include "foundation/NumberFormatter.h"
#include "foundation/Value.h"
#include "grid/TQKDataGridViewDataSource.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsDelegate.h"
#include "uikit/TQKListNotReadNotice.h"
#include "uikit/TQKSearchBar.h"
#include "ui/SearchBar.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class Button;
class Label;
class PopoverController;
class Toolbar;
}  // namespace ui

namespace tq {

class TQKDataGridView;
class TQMQueryFilter;
class TQMSchemaField;

class TQKFullScreenDataGridViewController : public ui::ViewController,
                                            public TQKDataGridViewDataSource,
                                            public ui::SearchBarDelegate,
                                            public TQKSearchBarButtonDelegate,
                                            public TQKFilterDelegate,
                                            public results::TQMSearchResultsDelegate {
  public:
    static constexpr long kRowLimit = 1000;
    static constexpr double kSortDelaySeconds = 0.1;
    static constexpr double kRowHeight = 44;
    static constexpr double kDefaultColumnWidth = 50;
    static constexpr double kSubHeaderWidth = 150;
    static constexpr long kDefaultStaticColumns = 4;
    static constexpr const char* kFilterButtonName = "dimensionFilter";
    static constexpr const char* kSearchPlaceholder = "Search By Any Field";
    static constexpr const char* kSearchBarAccessibilityLabel = "DataGridSearchBar";

    // The view loads from the interface `interfaceName`.
    TQKFullScreenDataGridViewController(std::string interfaceName, std::shared_ptr<fnd::Bundle> bundle,
                                        fnd::Dictionary config);

    // Called by the interface's builder.
    void setOutlets(const std::shared_ptr<ui::Toolbar>& toolbar, const std::shared_ptr<ui::View>& headerBackgroundView,
                    const std::shared_ptr<ui::Button>& doneButton);

    void viewDidLoad() override;

    // ---- Fetching and searching
    // Fetches for the filters and the search text; a search text the store
    // cannot match (TQMFilter::typedTextRefusal) is not read at all: no rows,
    // and readFailureNotice() says why.
    void refresh();
    // The filter popover's filter and the search text, every filter marked as
    // a search filter. Never null.
    std::shared_ptr<TQMQueryFilter> constructQueryFilter() const;
    void initSearchBar();
    void donePressed();
    // Sorting: the header tap schedules sortAndRefresh 0.1 s later on the clock.
    // A column whose field is not a column name is not sorted by (logged).
    void willSortOnDoubletap(long index);
    void sortAndRefresh(long index);

    // ---- Settings and state
    const fnd::Dictionary& currentConfig() const { return currentConfig_; }
    const std::shared_ptr<TQMQueryFilter>& queryFilter() const { return queryFilter_; }
    // A base filter the host sets; part of every fetch.
    void setQueryFilter(std::shared_ptr<TQMQueryFilter> filter) { queryFilter_ = std::move(filter); }
    const std::shared_ptr<TQMQueryFilter>& searchBarFilterQueryFilter() const { return searchBarFilterQueryFilter_; }
    const std::shared_ptr<TQKDataGridView>& dataGridViewController() const { return grid_; }
    const std::shared_ptr<TQKSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_.lock(); }
    std::shared_ptr<ui::View> headerBackgroundView() const { return headerBackgroundView_.lock(); }
    std::shared_ptr<ui::Button> doneButton() const { return doneButton_.lock(); }
    const std::shared_ptr<results::TQMSearchResults>& currentData() const { return currentData_; }
    // TQKListNotReadNotice::kText while the last fetch's read failed, the
    // reason while its search text was refused, else empty.
    std::string readFailureNotice() const { return notReadNotice_.shownText(); }
    const std::string& lastSortField() const { return lastSortField_; }
    bool lastSortDirHint() const { return lastSortDirHint_; }
    const std::vector<std::string>& lastSortHint() const { return lastSortHint_; }
    const std::shared_ptr<ui::PopoverController>& mainPopoverController() const { return mainPopoverController_; }
    const fnd::DateFormatter& dateFieldFormatter() const { return dateFieldFormatter_; }
    const fnd::NumberFormatter& priceFormatter() const { return priceFormatter_; }
    // Fetches started so far; a result of an older one is dropped.
    std::uint64_t fetchGeneration() const { return generation_; }

    // ---- Grid data source
    std::uint64_t implements() const override;
    long numberOfRowsInDataGrid(TQKDataGridView& grid) override;
    long numberOfColumnsInDataGrid(TQKDataGridView& grid, long row, bool customFlag) override;
    double dataGridHeightForRow(TQKDataGridView& grid, long row) override;
    double dataGridWidthForCell(TQKDataGridView& grid, long row, long column) override;
    std::string dataGridStringForRow(TQKDataGridView& grid, long row, long column, bool customFlag) override;
    gfx::Color dataGridColorForRow(TQKDataGridView& grid, long row, long column) override;
    gfx::TextAlignment dataGridTextAlignmentForCell(TQKDataGridView& grid, long row, long column) override;
    std::string dataGridStringForHeaderCell(TQKDataGridView& grid, long column, bool customFlag) override;
    long numberOfColumnsInHeaderOfDataGrid(TQKDataGridView& grid) override;
    double dataGridWidthForHeaderCell(TQKDataGridView& grid, long column) override;
    long numberOfColumnsInFirstPageOfDataGrid(TQKDataGridView& grid) override;
    void dataGridHeaderWasDoubleTappedAtIndex(TQKDataGridView& grid, unsigned long index) override;
    long numberOfStaticColumns() override;
    long numberOfColumnsInSecondPageOfDataGrid() override;
    long numberOfColumnsInThirdPageOfDataGrid() override;
    long numberOfSubHeaders() override;
    double widthForSubHeaderCellAtColumn(long index) override;
    double placementForSubHeader(long index) override;
    std::string stringForSubHeaderCellAtColumn(long index) override;
    long tableForSubHeader(long index) override;
    bool dataGridRowIsLoaded(TQKDataGridView& grid, long row) override;

    // ---- Search bar, filter popover and results
    void textDidChange(ui::SearchBar& bar, const std::string& text) override;
    void didEndEditing(ui::SearchBar& bar) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void searchBarButtonPressedWithName(TQKSearchBar& bar, ui::View& view, const std::string& name) override;
    void filterViewController(ui::ViewController& filterScreen, const std::shared_ptr<TQMItem>& searchSelected,
                              const std::shared_ptr<TQMQueryFilter>& queryFilter) override;
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;

    // The colour of a "#RRGGBB" text: black when unreadable.
    static gfx::Color colorFromHexText(const std::string& text);

  private:
    std::shared_ptr<TQKFullScreenDataGridViewController> self();
    // "tableColumns", or "columns" when asked with the custom flag.
    const fnd::Array& columns(bool customFlag) const;
    fnd::Dictionary tableColumn(long column) const;
    long configCount(const char* key, long fallback) const;
    std::shared_ptr<TQMItem> rowItem(long row);
    std::shared_ptr<TQMSchemaField> schemaFieldFor(const TQMItem& item, const std::string& field) const;
    void openFilterPopover(TQKSearchBar& bar, ui::View& button);
    // Walks a paged result to its end before showing it.
    void collectRows(std::uint64_t generation, const std::shared_ptr<results::TQMSearchResults>& fetched);
    // Shows the rows of a fetch, with the notice that the list could not be
    // read when its read failed (the rows read before the failure stay).
    void showResult(std::uint64_t generation, const std::shared_ptr<results::TQMSearchResults>& result);

    fnd::Dictionary currentConfig_;
    std::shared_ptr<TQMQueryFilter> queryFilter_;
    std::shared_ptr<TQMQueryFilter> searchBarFilterQueryFilter_;
    std::shared_ptr<TQKDataGridView> grid_;
    std::shared_ptr<TQKSearchBar> searchBar_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Toolbar> toolbar_;
    std::weak_ptr<ui::View> headerBackgroundView_;
    std::weak_ptr<ui::Button> doneButton_;
    std::shared_ptr<results::TQMSearchResults> currentData_;
    TQKListNotReadNotice notReadNotice_;
    std::string lastSortField_;
    bool lastSortDirHint_ = false;
    std::vector<std::string> lastSortHint_;
    std::shared_ptr<TQMItem> lastItemViewed_;
    long lastRowNumber_ = -1;
    std::shared_ptr<ui::PopoverController> mainPopoverController_;
    fnd::DateFormatter dateFieldFormatter_;
    fnd::NumberFormatter priceFormatter_;
    std::uint64_t generation_ = 0;
    // The collectors of fetches still walking their pages, by generation.
    std::map<std::uint64_t, std::shared_ptr<results::TQMSearchResultsCollector>> collectors_;
    bool refreshing_ = false;
};

}  // namespace tq
