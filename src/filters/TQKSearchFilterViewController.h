#pragma once
// The search screen of the navigation shell's right drawer: a search text,
// the picks among the configured filter entries (one editor per entry type),
// the saved searches of the screen identifier, and Submit, which hands the
// search text, the current Search item and the built query filter to the
// delegate. A named submit saves the picks as a Search item first.
//
// Table: section 0 "Clear All Filters"; 1 "Current Filters" (the picks, or
// "None"); 2 "Saved Searches" (or "No Saved Searches"; the user's own rows
// carry an edit button, tag 8237, at the right end); 3 + i the visible
// entries of filter group i. Picks and query filters follow TQKFilterModel
// with the drawer policy.
//
// User defaults per identifier I: "TQKFilterViewController.<I>" the client
// id of the current Search, "TQKFilterViewController.searchText.<I>" the
// submitted search text.
//
// Its interface, "TQKSearchFilterViewController" in the framework bundle, is
// built in code: a 400 x 1000 root; the search bar (0, 0, 400 x 44); the name
// field (10, 52, 280 x 32); the submit button (300, 52, 90 x 32); the table
// (0, 92, 400 x 908), stretching with the root. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/DimensionMember.h"
#include "controls/TQKDimensionSelectManager.h"
#include "datamodel/TQMSearch.h"
#include "filters/TQKFilterModel.h"
#include "foundation/NotificationCenter.h"
#include "navigation/TQKSearchFilterScreen.h"
#include "ui/Button.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKSearchFilterViewController : public ui::ViewController, public TQKSearchFilterScreen {
  public:
    static constexpr const char* kInterfaceName = "TQKSearchFilterViewController";
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr int kEditButtonTag = 8237;
    static constexpr double kEditButtonWidth = 64;

    TQKSearchFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                                  TQKFilterModel::Lookups lookups = TQKFilterModel::Lookups::dataManager());
    ~TQKSearchFilterViewController() override;
    static void registerInterface();

    // TQKSearchFilterScreen
    void setDelegate(std::weak_ptr<TQKSearchFilterDelegate> delegate) override { delegate_ = std::move(delegate); }
    void setPerformOnlineQueries(bool v) override { performOnlineQueries_ = v; }
    void setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) override;
    void submit() override;

    bool performOnlineQueries() const { return performOnlineQueries_; }
    const std::string& identifier() const { return identifier_; }
    TQKFilterModel& model() { return model_; }
    // Search items as the store gives them (read by field name).
    const std::shared_ptr<TQMItem>& currentSearch() const { return currentSearch_; }
    std::shared_ptr<TQMItem> searchItem() const { return currentSearch_; }
    const std::vector<std::shared_ptr<TQMItem>>& savedSearches() const { return savedSearches_; }
    std::string filterKey() const;
    std::string searchTextKey() const;

    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ui::TextField> nameField() const { return nameField_.lock(); }
    std::shared_ptr<ui::Button> submitButton() const { return submitButton_.lock(); }
    std::shared_ptr<ui::SearchBar> searchBar() const { return searchBar_.lock(); }
    void setOutlets(const std::shared_ptr<ui::SearchBar>& searchBar, const std::shared_ptr<ui::TextField>& nameField,
                    const std::shared_ptr<ui::Button>& submitButton, const std::shared_ptr<ui::TableView>& table);

    void viewDidLoad() override;
    void submitButtonPressed();
    void clearCurrentSearch();
    // Opens the editor of entry `row` of group `group`.
    void selectFilterAtGroup(std::size_t group, std::size_t row);
    // Merges the search's stored filter into the picks; no current Search.
    void selectSearch(const std::shared_ptr<TQMItem>& search);
    // Opens the user's own saved search of that row in the "EditDetailForm"
    // "search", which saves it; without that form, or for a search of another
    // user, nothing happens.
    void editSearchAtIndex(std::size_t row);
    // An item picked for an "item" entry (none adds nothing); back to this screen.
    void itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry);
    // A new current Search holding the picks, owned by the signed-in user.
    void generateSearchFromFilters();
    void persistCurrentSearch();
    void loadCurrentSearch();
    // Owned by the signed-in user: the exact "userId" text; none never owns.
    bool ownsSearch(const TQMItem& search) const;
    // The stored filter of a Search: its JSON array, kept as such or as text.
    static std::shared_ptr<TQMQueryFilter> storedQueryFilter(const TQMItem& search);

  private:
    class TableSource;
    class TableActions;
    class SearchBarActions;
    class ItemPickerActions;

    std::string rowText(int section, std::size_t row) const;
    void addValue(const fnd::Value& value, const fnd::Dictionary& entry);
    void filtersAreNowEmpty(bool empty);
    void popBack();
    void pushEditor(const std::shared_ptr<ui::ViewController>& editor);
    void pushNumericControl(const fnd::Dictionary& entry, bool textEntry);
    void pushRangeControl(const fnd::Dictionary& entry);
    void pushBooleanControl(const fnd::Dictionary& entry);
    void pushDateControl(const fnd::Dictionary& entry);
    void pushDimensionControl(const fnd::Dictionary& entry);
    void pushItemControl(const fnd::Dictionary& entry);
    void showEditButton(ui::TableView& table, ui::TableViewCell& cell, const fnd::IndexPath& path);
    void pushSearchForm(const std::shared_ptr<TQMItem>& form, std::size_t row);
    void dimensionSelectionFinished(const fnd::Dictionary& entry, const DimensionMembers& chosen);
    void readSavedSearches(const std::vector<std::string>& sortBy);
    void saveCurrentSearchNamed(const std::string& name, const std::string& searchText,
                                const std::shared_ptr<TQMQueryFilter>& queryFilter);
    void handOver(const std::string& searchText, const std::shared_ptr<TQMQueryFilter>& queryFilter);
    void storeAndSave(const std::string& searchText, const std::shared_ptr<TQMQueryFilter>& queryFilter);
    void deleteSavedSearch(std::size_t row);
    std::string signedInUserId() const;

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<SearchBarActions> searchBarActions_;
    // The delegate of the item picker on screen (the picker holds it weakly).
    std::shared_ptr<ItemPickerActions> itemPickerActions_;
    std::string identifier_;
    TQKFilterModel model_;
    std::weak_ptr<TQKSearchFilterDelegate> delegate_;
    bool performOnlineQueries_ = false;
    std::shared_ptr<TQMItem> currentSearch_;
    std::vector<std::shared_ptr<TQMItem>> savedSearches_;
    std::optional<fnd::ObserverToken> searchObserver_;
    std::shared_ptr<TQKDimensionSelectManager> selectManager_;
    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<ui::TextField> nameField_;
    std::weak_ptr<ui::Button> submitButton_;
    std::weak_ptr<ui::SearchBar> searchBar_;
};

}  // namespace tq
