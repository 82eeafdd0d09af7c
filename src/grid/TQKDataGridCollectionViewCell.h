#pragma once
// The form section cell of "DataGrid" sections: a grid of the items that
// belong to the form item (a data function's rows, the items of an id list
// field, or the block items of a block field), configured by a "DataGridDef"
// item and coloured by a "DataGridStyle" item. The cell is its grid view's
// host: it answers columns and values, sorts by header taps, toggles
// Boolean fields in place and deletes rows of the form item's own lists
// while the form is being edited. A toggle on a row of the form item's
// blocks is saved by the form's Save alone; one on another row is written
// (that field only) in the form's transaction.
//
// Its interface ("TQKDataGridCollectionViewCell" in the framework bundle)
// holds the title label, the toolbar and the grid view; registerClasses()
// adds it and fills the forms' grid-header seam.
//
// Main thread. Store reads run on the store's background queue; results,
// the definition, the style and the function id change on the main queue only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/TQKEditDetailCollectionViewCell.h"
#include "grid/TQKResultsDataGridHost.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsDelegate.h"

namespace ui {
class Label;
class Toolbar;
}  // namespace ui

namespace tq {

class TQMDataGridStyle;
class TQMDataManager;
class TQMQueryFilter;
class TQKNewDataGridView;
namespace results {
class TQMSearchResultsCollector;
}

class TQKDataGridCollectionViewCell : public TQKEditDetailCollectionViewCell,
                                      public TQKResultsDataGridHost,
                                      public results::TQMSearchResultsDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKDataGridCollectionViewCell";
    static constexpr const char* kReuseIdentifier = "DataGrid";
    static constexpr long kRowLimit = 1000;
    // The height of the grid area when there are no results.
    static constexpr double kEmptyGridHeight = 44;
    // The pop-up detail's size, and the square at the touch it is shown from.
    static constexpr double kPopUpDetailWidth = 475;
    static constexpr double kPopUpDetailHeight = 375;
    static constexpr double kPopUpDetailAnchor = 20;

    using Completion = std::function<void(const ResultsPtr& results)>;

    TQKDataGridCollectionViewCell();
    ~TQKDataGridCollectionViewCell() override;

    // Adds the interface to the framework bundle and installs the forms'
    // grid-header seam. Called by the host's start-up; calling again is harmless.
    static void registerClasses();

    // The views of the interface.
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::Toolbar> toolbar() const { return toolbar_.lock(); }
    std::shared_ptr<TQKNewDataGridView> dataGridView() const { return dataGridView_.lock(); }
    void setOutlets(const std::shared_ptr<ui::Label>& title, const std::shared_ptr<ui::Toolbar>& toolbar,
                    const std::shared_ptr<TQKNewDataGridView>& grid);
    // Makes the cell its grid view's host.
    void awake() override;

    const std::shared_ptr<TQMDataGridStyle>& dataGridStyle() const { return dataGridStyle_; }
    const std::shared_ptr<TQMQueryFilter>& filter() const { return filter_; }
    void setFilter(std::shared_ptr<TQMQueryFilter> filter) { filter_ = std::move(filter); }
    const std::shared_ptr<TQMQueryFilter>& search() const { return search_; }
    void setSearch(std::shared_ptr<TQMQueryFilter> search) { search_ = std::move(search); }
    const std::string& functionId() const { return functionId_; }
    void setFunctionId(std::string id) { functionId_ = std::move(id); }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }
    const TQMItemPtr& cachedFunctionItem() const { return cachedFunctionItem_; }

    // Lifecycle and layout.
    void layoutSubviews() override;
    void initialLayout();
    // Loads the definition, the style and the function id on the store's
    // queue, then reloads on the main queue. Nothing without a dataGridDefId.
    void refresh() override;
    void reloadData();
    void fetchData(Completion completion);
    fnd::Size sizeNeeded() const override;
    void setToolbarHidden(bool hidden);
    // The collection view's own selection never shows on this cell.
    void setSelected(bool) override {}
    void setHighlighted(bool) override {}
    // The URL of the community's "salesHistoryReport" endpoint (its text,
    // else its "url" entry); empty when there is none.
    std::string rdsUrl() const;
    // A paged result set that has this cell as its delegate got more rows:
    // on the main queue the grid shows the last-row spinner until the last
    // page has come, and reloads. May be called from any queue.
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;
    // Whether the toolbar's create button is offered: the section has a
    // `create` entry of any kind, else the definition's `createAction` is
    // text other than "none".
    bool createSupported() const;
    // The create button's action: the first create flavour of the section's
    // `create` entry that applies, else its `select` entry's picker.
    void createButtonPressed();
    // Shows the picker of the `create` entry: an item picker, or for the
    // type "dimension" the member selection at the edit field's dimension
    // level. The picked values (items, or the one dimension; several items
    // with `multiSelect`) reach the completion, a cleared pick as none.
    using PickCompletion = std::function<void(const std::optional<fnd::Array>& picked)>;
    void createSelectItemMultiSelect(const fnd::Dictionary& create, PickCompletion completion);
    // The dimension-first create: the members of the `selectType` paths are
    // offered by their texts; the chosen one's entry ({itemType, queryFilter})
    // configures a multi-select item picker. With the function
    // "generatePartiesInvolved" the picked items become "PartyInvolved" rows
    // of that party type. The stack then goes back to the screen on top when
    // the create began. Unknown paths only: nothing opens.
    void createSelectDimension(const fnd::Dictionary& selectType, const std::string& function);
    // The two form openers. The "DetailForm" (or "EditDetailForm") item is read
    // on the store's queue; with none nothing opens. The accordion form makes
    // a new item of the form's `itemType` with the entry's `setFields`; its
    // save calls the completion with YES, its cancel with NO. With transact
    // the opened form saves through its own transaction.
    using FormCompletion = std::function<void(bool saved, const TQMItemPtr& item)>;
    void showDetailForm(const std::string& detailFormId, const fnd::Dictionary& create, bool transact,
                        FormCompletion completion);
    void showEditDetailForm(const std::string& editDetailFormId, const TQMItemPtr& item, bool transact,
                            FormCompletion completion);
    // Appends the new item to the grid's rows (or the form item's list in the
    // field), sets the list on the form item and reloads.
    void createProductSelectionLineItem(const TQMItemPtr& item, const std::string& field);
    // ---- Achievement and goal status toggles (StatusToggles.cpp)
    // Statuses are the "/Data/achievementStatus[...]" dimensions; a toggle
    // finds or makes the row's Achievement and saves it in the form's
    // transaction, with the form's Save disabled until every toggle has saved.
    using ItemHandler = std::function<void(const TQMItemPtr& item)>;
    using BaseItemsHandler = std::function<void(const TQMItemPtr& goal, const TQMItemPtr& achievement,
                                                const TQMItemPtr& user, bool made)>;
    static constexpr const char* kStatusInProgress = "/Data/achievementStatus[InProgress]";
    static constexpr const char* kStatusCompleted = "/Data/achievementStatus[Completed]";
    static constexpr const char* kStatusInvalid = "/Data/achievementStatus[Invalid]";
    // The status after the given one (a dimension, its path, or none).
    fnd::Value toggledStatusForStatus(const fnd::Value& status) const;
    void achievementStatus(const fnd::Value& entry, const fnd::IndexPath& path);
    void accountGoalAchievementStatus(const fnd::Value& entry, const std::optional<fnd::IndexPath>& path);
    // The achievement with the id (from itemCache first), or none, on the main queue.
    void achievementForAchievementId(const std::string& id, ItemHandler completion);
    // The goal, the achievement (made now when there is none), the signed-in
    // user and whether the achievement was made now, on the main queue.
    void baseItemsForListAchievement(const TQMItemPtr& listAchievement, BaseItemsHandler handler);
    TQMItemPtr createAchievementForGoal(const TQMItemPtr& goal, const TQMItemPtr& listAchievement,
                                        ItemHandler handler);
    void createActivityAchievements(const results::Items& goals,
                                    std::function<void(const results::Items& achievements)> completion);
    const std::map<std::string, TQMItemPtr>& itemCache() const { return itemCache_; }
    int fetchCount() const { return fetchCount_; }
    bool itemFetchOutstanding(long row) const { return itemFetchOutstandingByIndex_.count(row) > 0; }

    // One "PartyInvolved" block per picked Account, Contact, User or Group,
    // appended to the form item's `blockField` list; every block of the list
    // is then numbered by its position ("<form client id>:<i>").
    void createPartiesInvolvedWithItems(const results::Items& picked, const fnd::Value& partyType);
    // The rows shown when the first create began, and the rows added since.
    const std::optional<results::Items>& originalResults() const { return originalResults_; }
    const std::optional<results::Items>& addedItems() const { return addedItems_; }

    // The fetchers. Each hands its rows to the completion on the main queue.
    void fetchDataWithFunctionId(const std::string& functionId, const std::string& orderBy, bool ascending,
                                 const std::shared_ptr<TQMQueryFilter>& queryFilter, Completion completion);
    void fetchDataWithIds(const fnd::Array& ids, const std::string& itemType, const std::string& orderBy,
                          bool ascending, Completion completion);
    void fetchDataWithRelation(const std::string& relation, const std::string& orderBy, bool ascending,
                               const std::shared_ptr<TQMQueryFilter>& queryFilter, Completion completion);
    void fetchDataWithBlockField(const std::string& blockField, const std::string& orderBy, bool ascending,
                                 const std::shared_ptr<TQMQueryFilter>& queryFilter, Completion completion);

    // The grid's host.
    std::uint64_t implements() const override;
    std::optional<fnd::IndexPath> dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
        TQKNewDataGridView& grid, long column, const fnd::IndexPath& path, fnd::Point point) override;
    // A row's action: the section's `editDetailFormId` form on the row item
    // (the grid redraws when it closes), else the touch action: the pop-up
    // detail of every column, a named gadget action (sender: this cell) or a
    // full touch action (sender: the grid).
    void dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(TQKNewDataGridView& grid, long column,
                                                                      const fnd::IndexPath& path, fnd::Point point,
                                                                      ui::TableViewCell* cell) override;
    bool dataGridViewHeaderWasTapped(TQKNewDataGridView& grid,
                                     const std::shared_ptr<TQKDataGridColumnConfig>& config) override;
    bool dataGridViewDidDeleteRowAtIndexPath(TQKNewDataGridView& grid, const fnd::IndexPath& path) override;
    bool dataGridViewShowTapPrompt(TQKNewDataGridView& grid, const fnd::IndexPath& path) override;

    // Whether deleting rows is allowed now: editing, `enableDelete` not NO,
    // and the edit field one of the form item's own lists (blocks or item
    // references), the only lists a delete really changes.
    bool deleteAllowed() const;

  private:
    std::weak_ptr<TQKDataGridCollectionViewCell> weakSelf();
    std::shared_ptr<TQMDataManager> store() const;
    std::string fetchField() const;
    std::string editField() const;
    void applyGridDefaults();
    void applyStyle();
    void toggleBoolean(const TQMItemPtr& row, const fnd::Value& entry, const fnd::IndexPath& path);
    // Collects every row of a fetched result (none: no rows) and hands them,
    // at most kRowLimit, to the completion on the main queue.
    static void collectRows(std::weak_ptr<TQKDataGridCollectionViewCell> weak,
                            std::shared_ptr<TQMDataManager> dataManager, ResultsPtr fetched, Completion completion);
    void deliverOnMain(Completion completion, ResultsPtr results);
    void tellSizeNeeded();
    // The pick flavour's completion: the picked keys into the edit field's
    // id list (or only into the grid with `virtualList`).
    void addPickedItems(const fnd::Dictionary& create, const fnd::Array& picked);
    void selectFromSelectEntry(const fnd::Dictionary& select);
    void showRows(const results::Items& rows);
    // The achievement lookup with the store's success flag (a failed local or
    // server read answers false: nothing is made from such a "none").
    void findAchievement(const std::string& id, std::function<void(const TQMItemPtr& found, bool ok)> completion);
    void gatherBaseItems(const TQMItemPtr& listAchievement, BaseItemsHandler handler, std::function<void()> failed);
    void toggleSaved();
    bool formIsActivity() const;
    void saveAchievementsForPickedGoals(const results::Items& goals);
    // What a form opener's completion does with a saved new item.
    void formCreated(const fnd::Dictionary& create, bool saved, const TQMItemPtr& created);
    // A new item of the type with a fresh client id and the entry's `setFields`.
    TQMItemPtr newItemOfType(TQMDataManager& store, const std::string& type, const fnd::Value& setFields) const;

    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Toolbar> toolbar_;
    std::weak_ptr<TQKNewDataGridView> dataGridView_;
    std::shared_ptr<TQMDataGridStyle> dataGridStyle_;
    bool styleApplied_ = false;
    std::shared_ptr<TQMQueryFilter> filter_;
    std::shared_ptr<TQMQueryFilter> search_;
    std::string functionId_;
    bool hasDoneInitialLayout_ = false;
    // The collectors of the fetches still running (main queue only).
    std::vector<std::shared_ptr<results::TQMSearchResultsCollector>> collectors_;
    std::uint64_t fetchGeneration_ = 0;
    bool wasEditing_ = false;
    TQMItemPtr cachedFunctionItem_;
    // The Function item refresh() has just read, handed to the fetch of the
    // reload it starts so that fetch does not read it again (main queue only).
    TQMItemPtr refreshedFunctionItem_;
    std::map<std::string, TQMItemPtr> itemCache_;
    std::map<long, bool> itemFetchOutstandingByIndex_;
    int fetchCount_ = 0;
    std::optional<results::Items> originalResults_;
    std::optional<results::Items> addedItems_;
};

}  // namespace tq
