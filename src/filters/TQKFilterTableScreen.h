#pragma once
// What the drawer search screen and the popover filter screen share: one
// table of the picks among the configured filter entries, the saved searches
// of the screen identifier, and one editor per entry type. The screens add
// their own controls, hand-over and the points where they differ.
//
// Table: section 0 "Clear All Filters"; 1 "Current Filters" (the picks, or
// "None"); 2 "Saved Searches" (or "No Saved Searches"; a read of them that
// failed shows one row, TQKListNotReadNotice::kText, never "No Saved
// Searches"; the user's own rows carry an edit button, tag 8237, at the
// right end); 3 + i the visible
// entries of filter group i. Picks and query filters follow TQKFilterModel
// with the screen's policy. A text typed for a free-text entry that the
// store cannot match (TQMFilter::typedTextRefusal) is not picked: the editor
// closes and an alert gives the reason.
//
// User defaults per identifier I: "TQKFilterViewController.<I>" the client
// id of the current Search. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectManager.h"
#include "datamodel/TQMSearch.h"
#include "filters/TQKFilterModel.h"
#include "foundation/NotificationCenter.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKFilterItemPickerActions;

class TQKFilterTableScreen : public ui::ViewController {
  public:
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr int kEditButtonTag = 8237;
    static constexpr double kEditButtonWidth = 64;

    ~TQKFilterTableScreen() override;

    void setPerformOnlineQueries(bool v) { performOnlineQueries_ = v; }
    bool performOnlineQueries() const { return performOnlineQueries_; }
    // Loads the filter's values into the picks (added to those held).
    void setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter);

    const std::string& identifier() const { return identifier_; }
    TQKFilterModel& model() { return model_; }
    // Search items as the store gives them (read by field name).
    const std::shared_ptr<TQMItem>& currentSearch() const { return currentSearch_; }
    std::shared_ptr<TQMItem> searchItem() const { return currentSearch_; }
    const std::vector<std::shared_ptr<TQMItem>>& savedSearches() const { return savedSearches_; }
    std::string filterKey() const;

    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ui::TextField> nameField() const { return nameField_.lock(); }

    void viewDidLoad() override;
    virtual void clearCurrentSearch() = 0;
    // Opens the editor of entry `row` of group `group`.
    void selectFilterAtGroup(std::size_t group, std::size_t row);
    // Applies a saved search to the picks.
    virtual void selectSearch(const std::shared_ptr<TQMItem>& search) = 0;
    // Opens the user's own saved search of that row in the "EditDetailForm"
    // "search", which saves it; without that form, or for a search of another
    // user, nothing happens.
    void editSearchAtIndex(std::size_t row);
    // An item picked for an "item" entry (none adds nothing); back to this screen.
    void itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry);
    // A new current Search holding the picks, owned by the signed-in user.
    void generateSearchFromFilters();
    // Keeps the current Search's client id as the identifier's current one
    // (none removes it). While the current Search could not be read and the
    // user has chosen none since (a pick, a saved search applied, the
    // drawer's Clear All, a save), nothing is written: the one kept stays.
    void persistCurrentSearch();
    // A failed read is no "none": it is logged and marks the current Search
    // as not read (see persistCurrentSearch).
    virtual void loadCurrentSearch();
    // Owned by the signed-in user: the exact "userId" text; none never owns.
    bool ownsSearch(const TQMItem& search) const;
    // The stored filter of a Search: its JSON array, kept as such or as text.
    static std::shared_ptr<TQMQueryFilter> storedQueryFilter(const TQMItem& search);

  protected:
    TQKFilterTableScreen(const char* interfaceName, fnd::Dictionary cellDef, std::string identifier,
                         TQKFilterModel::Policy policy, TQKFilterModel::Lookups lookups);
    void setTableOutlets(const std::shared_ptr<ui::TextField>& nameField, const std::shared_ptr<ui::TableView>& table);

    // Shows or hides the naming controls after the current turn of the main
    // queue (calls take effect in call order).
    void filtersAreNowEmpty(bool empty);
    virtual void showNamingControls(bool empty);
    // Takes every pick away, updating the rows.
    void clearPicks();
    virtual void willOpenEditor() {}
    virtual bool itemEditorOnline(const fnd::Dictionary& entry) const;
    // Ending editing or dismissing the number editor also finishes the entry.
    virtual bool numericDoneOnDismiss() const { return false; }
    void addValue(const fnd::Value& value, const fnd::Dictionary& entry);
    void popBack();
    void pushEditor(const std::shared_ptr<ui::ViewController>& editor);
    std::string signedInUserId() const;
    // The first Search of this identifier with that name, found on the data
    // manager's background queue; the answer (a null item when there is
    // none) arrives on the main queue while the screen lives. A failed read
    // is no "none": it is logged and shown in an alert, and answers nullopt,
    // on which nothing is to be saved.
    void findSearchNamed(const std::string& name,
                         std::function<void(const std::optional<std::shared_ptr<TQMItem>>& found)> answer);
    // Saves the current Search with the criteria shown now: its name and
    // criteria onto the stored search of its client id (the rest stays as
    // stored), or the whole search when none is stored. The answer arrives
    // on the main queue, a failure logged and shown in an alert.
    void saveCurrentSearch(std::function<void(bool saved)> done);
    // The criteria shown now, as the JSON text a Search keeps.
    fnd::Value criteriaText() const;
    // The current Search takes the found search's ids, so that saving it
    // updates that search in place.
    void takeIdsOf(const TQMItem& found);
    void runOnMainWhileAlive(std::function<void(TQKFilterTableScreen&)> work);
    // The current Search as a read answered it: none when the read failed.
    void tookCurrentSearch(const std::optional<std::shared_ptr<TQMItem>>& found);
    // The current Search the user chose (none for none).
    void choseCurrentSearch(std::shared_ptr<TQMItem> search);

    std::string identifier_;
    TQKFilterModel model_;
    bool performOnlineQueries_ = false;
    std::shared_ptr<TQMItem> currentSearch_;
    std::vector<std::shared_ptr<TQMItem>> savedSearches_;
    bool savedSearchesNotRead_ = false;  // the last read of them failed
    bool currentSearchNotRead_ = false;  // see persistCurrentSearch

  private:
    class TableSource;
    class TableActions;

    std::string rowText(int section, std::size_t row) const;
    void pushNumericControl(const fnd::Dictionary& entry, bool textEntry);
    void pushRangeControl(const fnd::Dictionary& entry);
    void pushBooleanControl(const fnd::Dictionary& entry);
    void pushDateControl(const fnd::Dictionary& entry);
    void pushDimensionControl(const fnd::Dictionary& entry);
    void pushItemControl(const fnd::Dictionary& entry);
    void dimensionSelectionFinished(const fnd::Dictionary& entry, const DimensionMembers& chosen);
    void showEditButton(ui::TableView& table, ui::TableViewCell& cell, const fnd::IndexPath& path);
    void pushSearchForm(const std::shared_ptr<TQMItem>& form, std::size_t row);
    void readSavedSearches(const std::vector<std::string>& sortBy);
    void deleteSavedSearch(std::size_t row);

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    // The delegate of the item picker on screen (the picker holds it weakly).
    std::shared_ptr<TQKFilterItemPickerActions> itemPickerActions_;
    std::optional<fnd::ObserverToken> searchObserver_;
    std::shared_ptr<TQKDimensionSelectManager> selectManager_;
    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<ui::TextField> nameField_;
};

}  // namespace tq
