#pragma once
// One data-bound grid as a section of an accordion screen. It finds its
// "DataGridDef" item by the definition's own `dataGridDefId` field, chooses
// the data function by the function type its host gives, and fetches the
// rows through that function, a relation or type query (local or server),
// or, with neither, the block items of the host item's block field named by
// the section's "field". It answers the grid as the form section cell does,
// except that the sort label must match a column's label exactly, a header
// tap fetches again, and no grid style is applied.
//
// Creates (the add button) and in-place edits of columns with an `edit`
// kind are in TQKSubDataGridViewControllerEdits.cpp.
//
// The host supplies the view, the grid placeholder, the toolbar and the grid
// view, sets the properties and calls load(). Main thread, except the two
// parent-grid overrides, which hosts may set from any thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "grid/TQKResultsDataGridHost.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsDelegate.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class BarButtonItem;
class Toolbar;
class View;
}  // namespace ui

namespace tq {

class TQKAccordionViewController;
class TQKNewDataGridView;
class TQMDataManager;
class TQMDimension;
class TQMQueryFilter;
namespace results {
class TQMSearchResultsCollector;
}

class TQKSubDataGridViewController : public ui::ViewController,
                                     public TQKResultsDataGridHost,
                                     public results::TQMSearchResultsDelegate {
  public:
    static constexpr long kRowLimit = 1000;
    // The waits before the grid is fetched again after a form create and a label create.
    static constexpr double kRefetchAfterFormSeconds = 3;
    static constexpr double kRefetchAfterLabelSeconds = 1;

    using Completion = std::function<void(bool done)>;
    using ResultsCompletion = std::function<void(const ResultsPtr& results)>;
    using LegacyEditMaker =
        std::function<std::shared_ptr<ui::ViewController>(const std::string& editDef, const TQMItemPtr& item)>;
    using ItemHandler = std::function<void(const TQMItemPtr& item)>;
    using FormCompletion = std::function<void(bool saved, const TQMItemPtr& item)>;
    using BaseItemsHandler = std::function<void(const TQMItemPtr& goal, const TQMItemPtr& achievement,
                                                const TQMItemPtr& user, bool made)>;

    TQKSubDataGridViewController();
    ~TQKSubDataGridViewController() override;

    // ---- What the host sets
    const std::shared_ptr<results::TQMSearchResultsCollector>& collector() const { return collector_; }
    // The "salesHistoryReport" endpoint's URL (its text, else its "url" entry).
    std::optional<std::string> rdsUrl() const;
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_.lock(); }
    void setToolbar(const std::shared_ptr<ui::Toolbar>& toolbar) { toolbar_ = toolbar; }
    std::shared_ptr<ui::View> gridPlaceholderView() const { return gridPlaceholderView_.lock(); }
    void setGridPlaceholderView(const std::shared_ptr<ui::View>& view) { gridPlaceholderView_ = view; }
    const std::shared_ptr<TQKNewDataGridView>& dataGridView() const { return dataGridView_; }
    void setDataGridView(std::shared_ptr<TQKNewDataGridView> grid) { dataGridView_ = std::move(grid); }
    const std::string& dataGridDefId() const { return dataGridDefId_; }
    void setDataGridDefId(std::string id) { dataGridDefId_ = std::move(id); }
    const TQMItemPtr& section() const { return section_; }
    void setSection(TQMItemPtr section) { section_ = std::move(section); }
    const std::string& functionId() const { return functionId_; }
    void setFunctionId(std::string id) { functionId_ = std::move(id); }
    const std::shared_ptr<TQMDimension>& functionType() const { return functionType_; }
    void setFunctionType(std::shared_ptr<TQMDimension> type) { functionType_ = std::move(type); }
    const TQMItemPtr& item() const { return item_; }
    void setItem(TQMItemPtr item) { item_ = std::move(item); }
    const std::shared_ptr<TQMQueryFilter>& filter() const { return filter_; }
    void setFilter(std::shared_ptr<TQMQueryFilter> filter) { filter_ = std::move(filter); }
    const std::shared_ptr<TQMQueryFilter>& search() const { return search_; }
    void setSearch(std::shared_ptr<TQMQueryFilter> search) { search_ = std::move(search); }
    std::shared_ptr<TQKAccordionViewController> accordionViewController() const {
        return accordionViewController_.lock();
    }
    void setAccordionViewController(const std::shared_ptr<TQKAccordionViewController>& accordion) {
        accordionViewController_ = accordion;
    }
    // When not empty, replaces the definition's `relation` in query fetches.
    std::string parentGridRelation() const;
    void setParentGridRelation(std::string relation);
    // When not empty, replaces `functionId` at every fetch.
    std::string parentGridFunctionId() const;
    void setParentGridFunctionId(std::string id);
    bool performLocalQueries() const { return performLocalQueries_; }
    void setPerformLocalQueries(bool local) { performLocalQueries_ = local; }
    const LegacyEditMaker& legacyEditViewController() const { return legacyEditViewController_; }
    void setLegacyEditViewController(LegacyEditMaker maker) { legacyEditViewController_ = std::move(maker); }
    const std::function<void()>& didChangeHeightNeeded() const { return didChangeHeightNeeded_; }
    void setDidChangeHeightNeeded(std::function<void()> callback) { didChangeHeightNeeded_ = std::move(callback); }

    // ---- Loading and fetching
    // Fits the view to the grid: origin (0, 0), the grid's width, its top plus its height.
    void sizeToFit();
    // Finds the definition, chooses the function and sets the grid up; the
    // completion hears NO when there is no such definition.
    void load(Completion completion);
    void setupDataGrid(Completion completion);
    // Composes the fetch from the definition, the sort and the filters, and
    // shows its rows. Nothing without a definition.
    void fetchData(Completion completion);
    void fetchDataFunction(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& orderBy,
                           bool ascending, ResultsCompletion completion);
    void fetchDataQuery(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& orderBy,
                        bool ascending, ResultsCompletion completion);
    // Collects the result set's first kRowLimit rows into single-section
    // static results, handed to the completion on the main queue. The rows
    // are sorted by the query and nothing shown needs the rest, so while
    // pages are still being read, firstRows (when given) gets the rows
    // collected so far on the main queue after each page, until the
    // completion's turn or a newer collect.
    void collectResults(const ResultsPtr& fetched, ResultsCompletion completion, ResultsCompletion firstRows = nullptr);

    // ---- Creates and in-place edits (TQKSubDataGridViewControllerEdits.cpp)
    // The add button: picker, gadget action, edit form, legacy screen or label entry.
    void addButtonPressed(const std::shared_ptr<ui::BarButtonItem>& sender);
    // The item picker (always on the server's store) with its optional "New" button.
    void createSelectItemCompletion(ItemHandler completion, const fnd::Dictionary& options);
    // The "EditDetailForm" with the id, pushed on the item; nothing when there is none.
    void showEditDetailFormId(const std::string& formId, const TQMItemPtr& item, const fnd::Dictionary& options,
                              FormCompletion completion);
    // The label made from an entered text: a "Label" item for the host item, saved.
    void createLabel(const std::string& text);
    void baseItemsForListAchievement(const TQMItemPtr& row, BaseItemsHandler handler);
    // Every write of this screen shows a refused or failed write in an alert
    // ("The changes could not be saved."), and what a tap set on a shown row
    // or on the parent ahead of the write goes back where it still shows
    // (a toggle, a status, the parent fields). The achievement made for the goal
    // and the row: the handler gets it once saved, none when the write failed.
    void createAchievementForGoal(const TQMItemPtr& goal, const TQMItemPtr& row, ItemHandler handler);
    void salAdded(const fnd::Value& entry, const fnd::IndexPath& path);
    void salStatus(const fnd::Value& entry, const std::optional<fnd::IndexPath>& path);

    // ---- The grid's host
    std::uint64_t implements() const override;
    // In-place edits: nil for a column with an `edit` kind, else the row.
    std::optional<fnd::IndexPath> dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
        TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point point) override;
    // The touch action: pop-up detail, a named gadget action (sender: this
    // controller) or a full touch action (sender: the grid view).
    void dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(TQKNewDataGridView& grid, long column,
                                                                      const fnd::IndexPath& path, fnd::Point point,
                                                                      ui::TableViewCell* cell) override;
    // Flips or moves the sort and fetches again; always false.
    bool dataGridViewHeaderWasTapped(TQKNewDataGridView& grid,
                                     const std::shared_ptr<TQKDataGridColumnConfig>& config) override;
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;

  private:
    enum class FetchKind { Function, Query };
    std::weak_ptr<TQKSubDataGridViewController> weakSelf();
    std::shared_ptr<TQMDataManager> store() const;
    // The function in use: the definition's when none is set, the parent
    // grid's when that is set.
    void applyFunctionIdRules();
    void showFetched(FetchKind kind, const ResultsPtr& fetched, Completion completion);
    // Asks the store for the index that block-field rows are read through in
    // the definition's default order (TQKDataGridDefinition::blockRowsIndex).
    void askForBlockRowsIndex(const fnd::Array& columnList);
    // Shows the rows of a fetch still being read, with the loading row after them.
    void showFirstRows(const ResultsPtr& firstRows);
    // Runs fetchData after the delay on the main queue, then reloads the accordion.
    void refetchAfter(double seconds);
    // ---- edits
    // Sets the parent fields from the item on the grid's parent and writes
    // them alone onto its stored row.
    void saveParentFields(const fnd::Value& setParentFields, const TQMItemPtr& from);
    void toggleBoolean(const TQMItemPtr& row, const fnd::Value& entry, const fnd::IndexPath& path);
    void confirmDeleteLabel(const TQMItemPtr& row);
    void reloadRow(const fnd::IndexPath& path, bool fade);
    // The achievement of the row: the local store first, then the server;
    // `ok` is false when the local read failed (no server lookup then) or the
    // server could not answer: nothing is made from such a "none".
    void findAchievement(const std::string& id, std::function<void(const TQMItemPtr& found, bool ok)> completion);
    void gatherBaseItems(const TQMItemPtr& row, BaseItemsHandler handler, std::function<void()> failed);
    TQMItemPtr newItemOfCreateType(const std::string& itemType, const fnd::Value& setFields);

    std::shared_ptr<results::TQMSearchResultsCollector> collector_;
    std::weak_ptr<ui::Toolbar> toolbar_;
    std::weak_ptr<ui::View> gridPlaceholderView_;
    std::shared_ptr<TQKNewDataGridView> dataGridView_;
    std::string dataGridDefId_;
    TQMItemPtr section_;
    std::string functionId_;
    std::shared_ptr<TQMDimension> functionType_;
    TQMItemPtr item_;
    std::shared_ptr<TQMQueryFilter> filter_;
    std::shared_ptr<TQMQueryFilter> search_;
    std::weak_ptr<TQKAccordionViewController> accordionViewController_;
    mutable std::mutex parentGridMutex_;
    std::string parentGridRelation_;
    std::string parentGridFunctionId_;
    bool performLocalQueries_ = true;
    LegacyEditMaker legacyEditViewController_;
    std::function<void()> didChangeHeightNeeded_;
    // Main queue only: the latest collect, and the rows shown before the
    // fetch whose first rows are up (for the function fetch's height check).
    std::uint64_t collectGeneration_ = 0;
    // Main queue only: the latest fetch; a replaced one shows nothing and
    // calls back nothing (the newest one's completion runs).
    std::uint64_t fetchGeneration_ = 0;
    std::optional<std::int64_t> rowsBeforeFetch_;
};

}  // namespace tq
