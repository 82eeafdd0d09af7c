#pragma once
// The one list screen from which a user picks one item or several. Forms,
// grids, filter screens and host screens make it with one of the factories,
// give it a source, set result blocks or a delegate, and push it; the picker
// never removes itself: its caller does that when the result arrives.
//
// Sources, first match wins at every fetch: a paged function, the server
// (relation or type), the given static results, a relation on the device,
// the type on the device (ItemPickerSources). The type's "cellDef"
// definition drives it: row texts ("row1"-"row3" statements), order
// ("orderBy"), index strip ("showIndexList"), search fields ("searchOn"),
// the filter and scan buttons ("filterGroups", "scannable").
//
// The filter in force is queryFilter (set by the caller, the filter screen
// or a scan), ANDed with the search text's filter and the caller's fixed
// selectionQueryFilter. The banner shows queryFilter and the search text.
//
// Results: single selection calls didSelectItem, then the delegate; multiple
// selection toggles check marks and reports selectedItems on Done. Blocks
// and the navigation buttons hold the picker weakly.
//
// Its interface, "TQKItemSelectViewController" in the framework bundle, is
// built in code: a TQKSearchBar 44 high over the table. Main thread only,
// except searchResultsDidAddNewRows and the reader's reports, which move to
// the main queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/PickerRowTexts.h"
#include "controls/TQKCaptureViewControllerDelegate.h"
#include "controls/TQKFilterDelegate.h"
#include "controls/TQKFilterView.h"
#include "controls/TQKItemSelectViewControllerDelegate.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "foundation/Object.h"
#include "foundation/ObserverToken.h"
#include "results/TQMSearchResults.h"
#include "results/TQMSearchResultsDelegate.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"
#include "uikit/TQKListNotReadNotice.h"
#include "uikit/TQKSearchBar.h"

namespace fnd {
class Bundle;
}

namespace tq {

class TQMQueryFilter;
class TQKCaptureViewController;

class TQKItemSelectViewController : public ui::ViewController,
                                    public results::TQMSearchResultsDelegate,
                                    public TQKSearchBarButtonDelegate,
                                    public TQKFilterDelegate,
                                    public TQKCaptureViewControllerDelegate {
  public:
    using Ptr = std::shared_ptr<TQKItemSelectViewController>;
    using ItemPtr = std::shared_ptr<TQMItem>;
    using Items = std::vector<ItemPtr>;
    using Filter = std::shared_ptr<TQMQueryFilter>;
    using ItemBlock = std::function<void(TQKItemSelectViewController& picker, const ItemPtr& item)>;
    using ItemsBlock = std::function<void(TQKItemSelectViewController& picker, const Items& items)>;
    using CancelBlock = std::function<void(TQKItemSelectViewController& picker)>;
    using HeaderButtonBlock = std::function<void(TQKItemSelectViewController& picker, ui::Button& button)>;

    static constexpr const char* kInterfaceName = "TQKItemSelectViewController";
    static constexpr const char* kCellIdentifier = "SelectItem";
    static constexpr const char* kFilterButtonName = "dimensionFilter";
    static constexpr const char* kScanButtonName = "scanButton";
    static constexpr const char* kScanButtonImage = "camera_small_black";
    static constexpr const char* kStickyFilterKeyFormat = "Relationships_%@";
    static constexpr double kSearchBarHeight = 44;
    static constexpr double kBannerHeight = 44;
    static constexpr double kSectionHeaderHeight = 22;
    static constexpr int kRow1Tag = 100;
    static constexpr int kRow2Tag = 101;
    static constexpr int kRow3Tag = 102;

    // The base initializer: the layout by name from the bundle (an empty name,
    // or none, builds the same picker view), cellHeight 84, showAlphaJump on.
    explicit TQKItemSelectViewController(std::string interfaceName = kInterfaceName,
                                         std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQKItemSelectViewController() override;

    // The four initializers.
    static Ptr initWithItemsOfType(const std::string& itemType, const Filter& queryFilter, bool online);
    // itemType stays unset: the caller names it for row texts and search.
    static Ptr initWithItemsWithRelationNamed(const std::string& relationshipPath, const ItemPtr& relatedItem,
                                              bool online);
    // Shows the given results without fetching; staticResults stays off, so
    // the first search replaces them with a search of the whole type.
    static Ptr initWithStaticResults(const std::shared_ptr<results::TQMSearchResults>& results,
                                     const std::string& itemType);
    // itemType is the function's "itemType" value.
    static Ptr initWithFunction(const ItemPtr& function);
    // Registers the interface once.
    static void registerInterface();

    // ---- Loading and fetching
    void viewDidLoad() override;
    // Merged filter, banner, a new result set from the source, table reload.
    virtual void fetchData();
    // The store changed items of the picker's type (a sync renamed, added or
    // deleted customers): a picker over the device's rows of a type or
    // relation (not online, not a function, not given results) reads them anew from its source, in the
    // background, and shows the new rows in place of the old once the new
    // set has its sections and the rows on screen (no row goes blank). The
    // list then holds each row once, in the store's order, and a tap picks
    // the item its row shows. Changes heard while one such read runs are
    // read after it, once. Called on the store's change notice; public for
    // hosts that change the store by other ways.
    void refreshForStoreChange();
    void reloadData() { fetchData(); }

    // ---- Screen
    void setupSearchFilters();
    void setupHeaderButton();
    void filterViewHidden(bool hidden);
    // Rebuilds the search filter from the bar's text and fetches; the
    // argument is not read. A text the store cannot match
    // (TQMFilter::typedTextRefusal) is never read: the list shows no rows
    // and failureNotice() says why, until a search with another text.
    void searchWithText(const std::string& text);
    void startScanning();
    void didFinishScanning();

    // ---- results::TQMSearchResultsDelegate (any queue)
    void searchResultsDidAddNewRows(results::TQMSearchResults& results) override;
    bool implementsHandleFetchError() const override { return true; }
    // A failure of a set the picker no longer shows (a replaced search's,
    // still on its way) changes nothing. One of the set shown (a page or the
    // sections could not be read, e.g. a filter on a field the type no
    // longer has) takes the overlay away and says so over the list
    // (failureNotice()) until rows arrive or the picker fetches anew: the
    // list is never shown as empty for a failure.
    void handleFetchErrorFromResults(results::TQMSearchResults& results, const fnd::Error& error) override;
    // A read of the shown set's rows succeeded after a failed one (a set
    // that reads rows on demand): the notice goes and the rows are shown
    // again, so the notice follows the reads, shown while the last failed.
    bool implementsReadRecovered() const override { return true; }
    void searchResultsReadRecovered(results::TQMSearchResults& results) override;
    static constexpr const char* kListNotReadText = TQKListNotReadNotice::kText;
    // The text shown over the list for a failed read (kListNotReadText) or
    // a refused search text (its reason); "" while none is shown.
    std::string failureNotice() const;

    // ---- TQKSearchBarButtonDelegate
    void searchBarButtonPressedWithName(TQKSearchBar& bar, ui::View& view, const std::string& name) override;
    // ---- TQKFilterDelegate
    void filterViewController(ui::ViewController& filterScreen, const ItemPtr& searchSelected,
                              const Filter& queryFilter) override;
    // ---- TQKCaptureViewControllerDelegate ("myQueue"; the work moves to main)
    void captureViewControllerDidCancel(TQKCaptureViewController& reader) override;
    void captureViewController(TQKCaptureViewController& reader, const std::string& value,
                               const std::string& type) override;

    // ---- Properties
    const std::string& itemType() const { return itemType_; }
    void setItemType(std::string type) { itemType_ = std::move(type); }
    const ItemPtr& function() const { return function_; }
    void setFunction(ItemPtr function) { function_ = std::move(function); }
    bool online() const { return online_; }
    void setOnline(bool v) { online_ = v; }
    bool irn() const { return irn_; }
    void setIrn(bool v) { irn_ = v; }
    const ItemPtr& relatedItem() const { return relatedItem_; }
    void setRelatedItem(ItemPtr item) { relatedItem_ = std::move(item); }
    const std::string& relationshipPath() const { return relationshipPath_; }
    void setRelationshipPath(std::string path) { relationshipPath_ = std::move(path); }
    bool staticResults() const { return staticResults_; }
    void setStaticResults(bool v) { staticResults_ = v; }
    const std::shared_ptr<results::TQMSearchResults>& results() const { return results_; }
    void setResults(std::shared_ptr<results::TQMSearchResults> results) { results_ = std::move(results); }
    const Filter& selectionQueryFilter() const { return selectionQueryFilter_; }
    void setSelectionQueryFilter(Filter f) { selectionQueryFilter_ = std::move(f); }
    const Filter& queryFilter() const { return queryFilter_; }
    void setQueryFilter(Filter f) { queryFilter_ = std::move(f); }
    const Filter& searchQueryFilter() const { return searchQueryFilter_; }
    void setSearchQueryFilter(Filter f) { searchQueryFilter_ = std::move(f); }
    const std::shared_ptr<TQMDefinition>& cellDefinition() const { return cellDefinition_; }
    void setCellDefinition(std::shared_ptr<TQMDefinition> d) { cellDefinition_ = std::move(d); }
    bool showSectionHeader() const { return showSectionHeader_; }
    void setShowSectionHeader(bool v) { showSectionHeader_ = v; }
    bool showAlphaJump() const { return showAlphaJump_; }
    void setShowAlphaJump(bool v) { showAlphaJump_ = v; }
    float cellHeight() const { return cellHeight_; }
    void setCellHeight(float h) { cellHeight_ = h; }
    bool multiSelectEnabled() const { return multiSelectEnabled_; }
    void setMultiSelectEnabled(bool v) { multiSelectEnabled_ = v; }
    Items& selectedItems() { return selectedItems_; }
    void setSelectedItems(Items items) { selectedItems_ = std::move(items); }
    std::vector<std::string>& selectedItemIds() { return selectedItemIds_; }
    void setSelectedItemIds(std::vector<std::string> ids) { selectedItemIds_ = std::move(ids); }
    std::map<std::string, std::shared_ptr<ui::View>>& sectionHeaderCache() { return sectionHeaderCache_; }
    std::shared_ptr<TQKItemSelectViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKItemSelectViewControllerDelegate> d) { delegate_ = std::move(d); }
    // Caller data kept with the picker, never read by it.
    std::shared_ptr<fnd::Object> configurationData() const { return configurationData_.lock(); }
    void setConfigurationData(std::weak_ptr<fnd::Object> data) { configurationData_ = std::move(data); }
    bool disableFiltering() const { return disableFiltering_; }
    void setDisableFiltering(bool v) { disableFiltering_ = v; }
    bool disableSearch() const { return disableSearch_; }
    void setDisableSearch(bool v) { disableSearch_ = v; }
    const std::string& headerButtonLabel() const { return headerButtonLabel_; }
    void setHeaderButtonLabel(std::string label) { headerButtonLabel_ = std::move(label); }
    const std::shared_ptr<TQKFilterView>& filterView() const { return filterView_; }
    void setFilterView(std::shared_ptr<TQKFilterView> v) { filterView_ = std::move(v); }
    const ItemBlock& didSelectItem() const { return didSelectItem_; }
    void setDidSelectItem(ItemBlock b) { didSelectItem_ = std::move(b); }
    const ItemsBlock& didSelectItems() const { return didSelectItems_; }
    void setDidSelectItems(ItemsBlock b) { didSelectItems_ = std::move(b); }
    const CancelBlock& didCancel() const { return didCancel_; }
    void setDidCancel(CancelBlock b) { didCancel_ = std::move(b); }
    const HeaderButtonBlock& headerButtonPressed() const { return headerButtonPressed_; }
    void setHeaderButtonPressed(HeaderButtonBlock b) { headerButtonPressed_ = std::move(b); }
    std::set<std::string>& scanCodes() { return scanCodes_; }
    std::int32_t currentScanMode() const { return currentScanMode_; }
    void setCurrentScanMode(std::int32_t mode) { currentScanMode_ = mode; }

    // ---- Outlets
    std::shared_ptr<TQKSearchBar> searchBar() const { return searchBar_.lock(); }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setSearchBar(const std::shared_ptr<TQKSearchBar>& bar) { searchBar_ = bar; }
    void setTableView(const std::shared_ptr<ui::TableView>& table);
    const std::shared_ptr<ui::Button>& headerButton() const { return headerButton_; }
    // The reader presented by the scan button, while it is up.
    const std::shared_ptr<TQKCaptureViewController>& captureViewController() const { return reader_; }

    // ---- Table (overridable by subclasses)
    virtual int numberOfSections();
    virtual int numberOfRows(int section);
    virtual std::optional<std::string> titleForHeaderInSection(int section);
    virtual std::vector<std::string> sectionIndexTitles();
    virtual int sectionForSectionIndexTitle(const std::string& title, int index);
    virtual double heightForHeaderInSection(int section);
    virtual std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section);
    virtual std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path);
    virtual void didSelectRow(ui::TableView& table, const fnd::IndexPath& path);
    // The text of a cellDef row key for the item ("" without a value, or for
    // a value that is neither text nor a number, as a synced cellDef may hold). Kept
    // per item and statement until the store reports the item changed or
    // the picker fetches anew (PickerRowTexts).
    std::string textForRowKey(const std::string& key, const ItemPtr& item) const;
    // The texts of several row keys for one item, in their order, each as
    // textForRowKey answers it (a cell shows three).
    std::vector<std::string> textsForRowKeys(const std::vector<std::string>& keys, const ItemPtr& item) const;

  protected:
    std::shared_ptr<TQKItemSelectViewController> self();
    // The merged filter of this fetch: queryFilter, then the search filter,
    // then selectionQueryFilter, each when set.
    Filter mergedQueryFilter() const;
    // Shows the banner with the filter and key values, or hides it.
    void showBanner(const Filter& filter, const std::string& itemType, const fnd::Array& keyValues);
    void setupNavigationButtons();
    bool selectedItemsContain(const ItemPtr& item) const;
    // Removes the busy overlay over the view (or the table).
    void removeLoadingOverlay();
    // Shows or hides the notice that the list could not be read, or `text`.
    void showFailureNotice(bool shown, const std::string& text = kListNotReadText);
    // A new result set from the picker's source for the filter and order.
    std::shared_ptr<results::TQMSearchResults> makeResults(const Filter& merged,
                                                           const std::optional<std::string>& order);
    std::optional<std::string> orderBy() const;
    // Takes the set read anew in place of the one shown once it is ready.
    void adoptRefreshedWhenReady();

  private:
    class TableSource;
    class TableActions;
    class SearchActions;

    void handleCapturedValue(const std::string& value);
    void dismissReader(std::function<void()> completion);
    // The application's root screen, which presents the reader.
    static std::shared_ptr<ui::ViewController> rootPresenter();

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<SearchActions> searchActions_;

    std::string itemType_;
    ItemPtr function_;
    bool online_ = false;
    bool irn_ = false;
    ItemPtr relatedItem_;
    std::string relationshipPath_;
    bool staticResults_ = false;
    std::shared_ptr<results::TQMSearchResults> results_;
    Filter selectionQueryFilter_;
    Filter queryFilter_;
    Filter searchQueryFilter_;
    // Why the bar's text searched for last was refused; none when it was not.
    std::optional<std::string> searchRefusal_;
    std::shared_ptr<TQMDefinition> cellDefinition_;
    bool showSectionHeader_ = false;
    bool showAlphaJump_ = true;
    float cellHeight_ = 84.0f;
    bool multiSelectEnabled_ = false;
    Items selectedItems_;
    std::vector<std::string> selectedItemIds_;
    std::map<std::string, std::shared_ptr<ui::View>> sectionHeaderCache_;
    std::weak_ptr<TQKItemSelectViewControllerDelegate> delegate_;
    std::weak_ptr<fnd::Object> configurationData_;
    bool disableFiltering_ = false;
    bool disableSearch_ = false;
    std::string headerButtonLabel_;
    std::shared_ptr<TQKFilterView> filterView_;
    ItemBlock didSelectItem_;
    ItemsBlock didSelectItems_;
    CancelBlock didCancel_;
    HeaderButtonBlock headerButtonPressed_;
    std::set<std::string> scanCodes_;
    std::int32_t currentScanMode_ = 0;

    std::weak_ptr<TQKSearchBar> searchBar_;
    std::weak_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Button> headerButton_;
    std::shared_ptr<TQKCaptureViewController> reader_;
    TQKListNotReadNotice failureNotice_;
    // The store's change notice, and the set being read anew after one.
    fnd::ObserverToken storeChanges_;
    std::shared_ptr<results::TQMSearchResults> refreshing_;
    bool refreshAgain_ = false;
    // A cellDef statement in the user's language, localised once per
    // statement text rather than per row (the table asks for three per
    // row); read again when the picker fetches anew. const, as
    // textForRowKey is, but fills the list below.
    const std::string& localizedStatement(const std::string& statement) const;
    mutable std::vector<std::pair<std::string, std::string>> localizedStatements_;
    // Row texts already evaluated; textForRowKey is const but fills it.
    std::unique_ptr<PickerRowTexts> rowTexts_ = std::make_unique<PickerRowTexts>();
};

}  // namespace tq
