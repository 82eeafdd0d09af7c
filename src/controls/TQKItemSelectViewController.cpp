/*
 * Shows a searchable list of items and reports what the user picks, one item or several. Small
 * adapter objects pass table and search bar calls on to the picker. Search text, the filter screen
 * and a finished scan each change a filter and then call fetchData, which merges the filters and
 * makes a new result set. Sets report back through delegate calls that hop to the main queue and
 * are dropped when the set is no longer in use. A store change is read into a second set, which
 * replaces the shown one once its visible rows are there.
 */
#include "controls/TQKItemSelectViewController.h"

#include "controls/FilterScreenFactory.h"
#include "controls/ItemPickerSources.h"
#include "controls/TQKCaptureViewController.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/ItemArrayHelpers.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "device/SystemSound.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/NotificationCenter.h"
#include "graphics/Image.h"
#include "results/TQMSearchResultsPaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "ui/Application.h"
#include "ui/Autoresizing.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// The search bar tells assistive technology it is a search field of static text.
constexpr std::uint64_t kPickerTraitSearchField = 1u << 10;
constexpr std::uint64_t kPickerTraitStaticText = 1u << 6;
// Margin at the left and right of the row labels. cellForRow takes it off twice, so a view 320
// wide gives labels 300 wide that start at 10.
constexpr double kPickerRowInset = 10;
constexpr unsigned kPickerEqualsComparison = 8;

std::string pickerLocalized(const std::string& key) {
    return TQKLocalizationTool::localizedString(key);
}

// Looks in the framework's bundle first and in the application's main bundle after that, so a
// framework image wins over an application image of the same name. An empty name gives no image,
// which lets setupSearchFilters pass on icon names that the definition leaves out.
std::optional<gfx::Image> pickerImageNamed(const std::string& name) {
    if (name.empty()) return std::nullopt;
    auto bundle = fnd::Bundle::framework();
    if (bundle) {
        if (auto image = gfx::Image::named(name, *bundle)) return image;
    }
    if (auto main = fnd::Bundle::main()) return gfx::Image::named(name, *main);
    return std::nullopt;
}

}  // namespace

// The table asks its data source and its delegate which optional methods
// they answer through two separate sets of flags; one object each keeps the
// flags apart while the picker answers both.
class TQKItemSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    // The reference does not keep the picker alive, and the picker holds this object through
    // tableSource_. Nothing may call it once the picker is gone.
    explicit TableSource(TQKItemSelectViewController& picker) : picker_(picker) {}
    // The table asks for an optional method only when its flag is in this set. An optional method
    // overridden here later needs its flag added too, or the table will not ask for it.
    std::uint64_t implements() const override {
        return NumberOfSections | TitleForHeader | SectionIndexTitles | SectionForSectionIndexTitle;
    }
    int numberOfSections(ui::TableView&) override { return picker_.numberOfSections(); }
    int numberOfRows(ui::TableView&, int section) override { return picker_.numberOfRows(section); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return picker_.cellForRow(table, path);
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return picker_.titleForHeaderInSection(section);
    }
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override { return picker_.sectionIndexTitles(); }
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override {
        return picker_.sectionForSectionIndexTitle(title, index);
    }

  private:
    TQKItemSelectViewController& picker_;
};

// Answers the table's delegate calls from the picker's own methods. As with the data source, the
// flags in implements() and the overrides below them have to be changed together.
class TQKItemSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKItemSelectViewController& picker) : picker_(picker) {}
    std::uint64_t implements() const override { return HeightForRow | HeightForHeader | ViewForHeader | DidSelectRow; }
    double heightForRow(ui::TableView&, const fnd::IndexPath&) override { return picker_.cellHeight(); }
    double heightForHeader(ui::TableView&, int section) override { return picker_.heightForHeaderInSection(section); }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int section) override {
        return picker_.viewForHeaderInSection(table, section);
    }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override { picker_.didSelectRow(table, path); }

  private:
    TQKItemSelectViewController& picker_;
};

// Decides which edits of the search field start a search. Each path ends in searchWithText, which
// reads the bar itself, so what matters here is when it is called rather than the text passed
// along.
class TQKItemSelectViewController::SearchActions : public ui::SearchBarDelegate {
  public:
    explicit SearchActions(TQKItemSelectViewController& picker) : picker_(picker) {}

    // Typing while editing does not search; an emptied field does at once.
    void textDidChange(ui::SearchBar& bar, const std::string& text) override {
        if (!bar.searchField().isFirstResponder() || text.empty()) picker_.searchWithText(text);
    }
    bool shouldChangeText(ui::SearchBar& bar, fnd::Range range, const std::string& replacement) override {
        // An empty replacement at position 0 deletes from the start of the text and may empty the
        // field. The edit is not applied until this method has returned true, so the search is
        // queued and reads the bar afterwards. Deleting all of "abc" searches for nothing, while
        // deleting just its first letter searches for "bc".
        if (replacement.empty() && range.location == 0) {
            std::weak_ptr<TQKItemSelectViewController> weak = picker_.self();
            std::weak_ptr<ui::View> weakBar = bar.weak_from_this();
            fnd::DispatchQueue::main()->async([weak, weakBar] {
                auto picker = weak.lock();
                auto searchBar = std::dynamic_pointer_cast<ui::SearchBar>(weakBar.lock());
                if (picker && searchBar) picker->searchWithText(searchBar->text());
            });
        }
        return true;
    }
    void searchButtonClicked(ui::SearchBar& bar) override {
        bar.resignFirstResponder();
        picker_.searchWithText(bar.text());
    }

  private:
    TQKItemSelectViewController& picker_;
};

// ---- Making

TQKItemSelectViewController::TQKItemSelectViewController(std::string interfaceName,
                                                         std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(interfaceName.empty() ? std::string(kInterfaceName) : std::move(interfaceName),
                         bundle ? std::move(bundle) : fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)),
      searchActions_(std::make_shared<SearchActions>(*this)) {
    // Makes the built-in interface known by its name before the view can be loaded, since loading
    // looks it up. The body of registerInterface builds nothing yet; the views are made when the
    // registered function runs.
    registerInterface();
}

// Result sets are shared objects and can outlive the picker, above all one handed in through
// initWithStaticResults. They are told to stop reporting here, and the store observer is removed
// if fetchData ever added it.
TQKItemSelectViewController::~TQKItemSelectViewController() {
    if (results_) results_->setDelegate(nullptr);
    if (refreshing_) refreshing_->setDelegate(nullptr);
    if (storeChanges_.isValid()) fnd::NotificationCenter::defaultCenter().removeObserver(storeChanges_);
}

// The given filter goes into selectionQueryFilter_, not queryFilter_. It therefore narrows each
// read through mergedQueryFilter, but it does not bring up the banner, is not handed to the filter
// screen and survives a new choice made there.
TQKItemSelectViewController::Ptr TQKItemSelectViewController::initWithItemsOfType(const std::string& itemType,
                                                                                  const Filter& queryFilter,
                                                                                  bool online) {
    auto picker = std::make_shared<TQKItemSelectViewController>();
    picker->online_ = online;
    picker->irn_ = false;
    picker->itemType_ = itemType;
    picker->selectionQueryFilter_ = queryFilter;
    return picker;
}

// Sets irn_, which makes makeResults read along the relation from relatedItem instead of by item
// type. Whether the online or the local source is asked still depends on the online argument.
TQKItemSelectViewController::Ptr TQKItemSelectViewController::initWithItemsWithRelationNamed(
    const std::string& relationshipPath, const ItemPtr& relatedItem, bool online) {
    auto picker = std::make_shared<TQKItemSelectViewController>();
    picker->online_ = online;
    picker->irn_ = true;
    picker->relatedItem_ = relatedItem;
    picker->relationshipPath_ = relationshipPath;
    return picker;
}

// The set is in place before the view loads, so viewDidLoad connects it and reloads the table
// instead of calling fetchData.
TQKItemSelectViewController::Ptr TQKItemSelectViewController::initWithStaticResults(
    const std::shared_ptr<results::TQMSearchResults>& results, const std::string& itemType) {
    auto picker = std::make_shared<TQKItemSelectViewController>();
    picker->results_ = results;
    picker->itemType_ = itemType;
    picker->online_ = false;
    picker->irn_ = false;
    return picker;
}

// The rows come from running the function, which makeResults tests for before the online, relation
// and static cases. The item type that selects the cell definition is taken from the function's
// own "itemType"; a null function leaves the type unset.
TQKItemSelectViewController::Ptr TQKItemSelectViewController::initWithFunction(const ItemPtr& function) {
    auto picker = std::make_shared<TQKItemSelectViewController>();
    picker->function_ = function;
    if (function) picker->itemType_ = function->valueForKey("itemType").stringValue();
    return picker;
}

// Registers a function that builds the picker's view in code: the search bar on top and the table
// in the space below. Both follow the width of the view, but only the table follows its height, so
// the bar keeps its height when the view is resized. The two views are handed over before
// viewDidLoad needs them, and only if the owner is a picker of this class.
void TQKItemSelectViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        root->setBackgroundColor(gfx::Color::white(1));
        const double width = root->bounds().size.width;
        auto bar = std::make_shared<TQKSearchBar>(fnd::Rect(0, 0, width, kSearchBarHeight));
        bar->setAutoresizingMask(ui::FlexibleWidth);
        auto table = std::make_shared<ui::TableView>(
            fnd::Rect(0, kSearchBarHeight, width, std::max(0.0, root->bounds().size.height - kSearchBarHeight)));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(bar);
        root->addSubview(table);
        if (auto* picker = dynamic_cast<TQKItemSelectViewController*>(owner)) {
            picker->setSearchBar(bar);
            picker->setTableView(table);
        }
        return root;
    });
}

// Works only while a shared pointer owns the picker, so it must not be called from the constructor
// or destructor, where shared_from_this throws. The callbacks that can arrive from other threads
// use weak_from_this().lock() instead, which gives null rather than throwing.
std::shared_ptr<TQKItemSelectViewController> TQKItemSelectViewController::self() {
    return std::static_pointer_cast<TQKItemSelectViewController>(shared_from_this());
}

// The table is connected when the view has loaded: connecting reloads it,
// and its rows need the loaded view.
void TQKItemSelectViewController::setTableView(const std::shared_ptr<ui::TableView>& table) {
    tableView_ = table;
}

// ---- Loading

void TQKItemSelectViewController::viewDidLoad() {
    // The order of the steps below matters. The banner has to exist before fetchData shows or
    // hides it, the table and bar are connected before rows are asked for, and the first read
    // comes last. Properties such as the header button label, disableSearch_ and
    // multiSelectEnabled_ are read here once, so they have to be set before the view loads.
    ui::ViewController::viewDidLoad();
    const auto& root = view();
    scanCodes_.clear();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    filterView_ = FilterScreenFactory::makeBanner(fnd::Rect(0, 0, root->bounds().size.width, kBannerHeight));
    filterView_->setHidden(true);
    root->addSubview(filterView_);

    auto bar = searchBar();
    if (bar) {
        bar->setAccessibilityTraits(kPickerTraitSearchField | kPickerTraitStaticText);
        bar->setAccessibilityLabel("ItemSelectSearchBar");
        bar->setDelegate(searchActions_);
    }
    if (auto* navigation = navigationController()) navigation->navigationBar().setTranslucent(false);
    if (auto table = tableView()) {
        // The delegate goes in before the data source, so that the reload caused by connecting the
        // source already gets its row and header heights from tableActions_.
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }

    if (!headerButtonLabel_.empty()) setupHeaderButton();
    setupSearchFilters();
    // The bar is given height 0 as well as being hidden, because filterViewHidden places the table
    // at the bar's lower edge. With the banner hidden that edge is 0 and the table fills the view;
    // with the banner shown the table starts right below it.
    if (disableSearch_ && bar) {
        bar->setFrame(fnd::Rect(0, 0, root->bounds().size.width, 0));
        bar->setHidden(true);
        if (auto table = tableView()) table->setFrame(root->bounds());
    }

    setupNavigationButtons();
    if (bar) bar->setAutocorrectionType(ui::AutocorrectionType::No);

    // A set given beforehand is not fetched again, so the cell definition that fetchData would
    // have loaded is looked up here. Without it textsForRowKeys returns empty texts for each row.
    if (results_) {
        if (auto store = TQMDataManager::installedOrSharedInstance()) cellDefinition_ = store->definitionOfType("cellDef", itemType_);
        results_->setDelegate(self());
        if (auto table = tableView()) table->reloadData();
    } else {
        fetchData();
    }
}

// With multiple selection the right button reports the whole selection and Cancel appears on the
// left. With single selection the right button is "Clear". The button handlers hold the picker
// weakly, because the picker owns the navigation item that owns the buttons, and a strong pointer
// would keep all of them alive.
void TQKItemSelectViewController::setupNavigationButtons() {
    std::weak_ptr<TQKItemSelectViewController> weak = self();
    if (multiSelectEnabled_) {
        navigationItem().setRightItem(
            std::make_shared<ui::BarButtonItem>(ui::SystemItem::Done, [weak](ui::BarButtonItem&) {
                auto picker = weak.lock();
                if (!picker) return;
                // Works on a copy, so the handler may change the picker's selection and the
                // delegate called after it still receives the same list. An empty selection is
                // reported too, as an empty list.
                const Items chosen = picker->selectedItems_;
                if (picker->didSelectItems_) picker->didSelectItems_(*picker, chosen);
                auto delegate = picker->delegate();
                if (delegate && delegate->implementsSelectedItems())
                    delegate->TQKItemSelectViewControllerSelectedItems(*picker, chosen);
            }));
        auto delegate = this->delegate();
        // Cancel is offered only if somebody listens for it at this moment. A handler or delegate
        // set after the view has loaded does not bring the button up.
        if (didCancel_ || (delegate && delegate->implementsDidCancel())) {
            navigationItem().setLeftItem(
                std::make_shared<ui::BarButtonItem>(ui::SystemItem::Cancel, [weak](ui::BarButtonItem&) {
                    auto picker = weak.lock();
                    if (!picker) return;
                    if (picker->didCancel_) picker->didCancel_(*picker);
                    auto delegate = picker->delegate();
                    if (delegate && delegate->implementsDidCancel())
                        delegate->TQKItemSelectViewControllerDidCancel(*picker);
                }));
        }
    } else {
        navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
            pickerLocalized("Clear"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
                auto picker = weak.lock();
                if (!picker) return;
                // A null item tells the caller that the choice was cleared. Handlers and delegates
                // for a single selection therefore have to accept null. The picker's own
                // selectedItems_ is not changed.
                if (picker->didSelectItem_) picker->didSelectItem_(*picker, nullptr);
                auto delegate = picker->delegate();
                if (delegate && delegate->implementsSelectedItem())
                    delegate->TQKItemSelectViewControllerSelectedItem(*picker, nullptr);
            }));
    }
}

// Puts a button above the first row, as the table's header view, so it scrolls with the rows.
// sizeToFit supplies the width and the height is then set to 44: a title that fits in 80 by 30
// gives a button of 80 by 44. The press handler is looked up at the time of the press, so it may
// be set later than the label.
void TQKItemSelectViewController::setupHeaderButton() {
    if (headerButtonLabel_.empty()) return;
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->setTitle(headerButtonLabel_);
    if (auto font = TQKStyleManager::standardFontForKey(0)) button->titleLabel().setFont(*font);
    button->sizeToFit();
    button->setFrame(fnd::Rect(button->frame().origin.x, button->frame().origin.y, button->frame().size.width, 44));
    std::weak_ptr<TQKItemSelectViewController> weak = self();
    button->addHandler(ui::ControlEventTouchUpInside, [weak](ui::Control& sender) {
        auto picker = weak.lock();
        auto* pressed = dynamic_cast<ui::Button*>(&sender);
        if (picker && pressed && picker->headerButtonPressed_) picker->headerButtonPressed_(*picker, *pressed);
    });
    headerButton_ = button;
    if (auto table = tableView()) table->setTableHeaderView(button);
}

// Adds the bar's accessory buttons, which depend on the cell definition. Without a non-empty
// "filterGroups" list the method ends early, so "scannable" brings up the scan button only for a
// type that has filter groups as well.
void TQKItemSelectViewController::setupSearchFilters() {
    if (disableFiltering_) return;
    auto bar = searchBar();
    if (!bar) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto cellDef = store ? store->definitionOfType("cellDef", itemType_) : nullptr;
    bar->setSearchButtonDelegate(self());
    if (!cellDef) return;
    const fnd::Value groups = cellDef->valueForKey("filterGroups");
    if (!groups.isArray() || groups.array().empty()) return;
    std::string activeName, inactiveName;
    // One filter button stands for all the groups, so one pair of icons is kept, and the last
    // group with an "iconMap" decides. With icon maps in the first and third of three groups, the
    // names come from the third.
    for (const auto& group : groups.array()) {
        const fnd::Value& iconMap = group["iconMap"];
        if (!iconMap.isDictionary()) continue;
        activeName = iconMap["active"].stringValue();
        inactiveName = iconMap["inactive"].stringValue();
    }
    bar->addButtonWithActiveFilterImage(pickerImageNamed(activeName), pickerImageNamed(inactiveName),
                                        kFilterButtonName);
    if (cellDef->valueForKey("scannable").boolValue()) {
        const auto camera = pickerImageNamed(kScanButtonImage);
        bar->addButtonWithActiveFilterImage(camera, camera, kScanButtonName);
    }
}

// Stacks the banner, the search bar and the table from top to bottom. With a banner of 30 and a
// bar of 44, the table starts at 74 and a view 480 high leaves it 406; with the banner hidden it
// starts at 44 and gets 436. Without a bar the table starts at 0.
void TQKItemSelectViewController::filterViewHidden(bool hidden) {
    const auto& root = view();
    auto bar = searchBar();
    if (!filterView_) return;
    if (hidden) {
        filterView_->setHidden(true);
        if (bar) bar->setFrame(fnd::Rect(fnd::Point{0, 0}, bar->frame().size));
    } else {
        filterView_->setHidden(false);
        filterView_->setAutoresizingMask(ui::AutoresizingNone);
        filterView_->setFrame(fnd::Rect(0, 0, root->bounds().size.width, kBannerHeight));
        filterView_->setAutoresizingMask(ui::FlexibleWidth);
        if (bar) bar->setFrame(fnd::Rect(fnd::Point{0, filterView_->frame().size.height}, bar->frame().size));
    }
    if (auto table = tableView()) {
        const double y = bar ? bar->frame().origin.y + bar->frame().size.height : 0;
        table->setFrame(fnd::Rect(0, y, root->bounds().size.width, root->bounds().size.height - y));
    }
}

// ---- Fetching

TQKItemSelectViewController::Filter TQKItemSelectViewController::mergedQueryFilter() const {
    // Starts from a fresh filter, so the three parts are not altered and each can be replaced on
    // its own between reads: the filter screen and scans change queryFilter_, the search text
    // changes searchQueryFilter_, and the caller's restriction stays in selectionQueryFilter_.
    // Parts that are null add nothing.
    auto merged = TQMQueryFilter::queryFilter();
    if (queryFilter_) merged->mergeWith(queryFilter_);
    if (searchQueryFilter_) merged->mergeWith(searchQueryFilter_);
    if (selectionQueryFilter_) merged->mergeWith(selectionQueryFilter_);
    return merged;
}

void TQKItemSelectViewController::showBanner(const Filter& filter, const std::string& itemType,
                                             const fnd::Array& keyValues) {
    if (!filterView_) return;
    filterView_->loadQueryFilter(filter, itemType, std::nullopt, keyValues);
    filterViewHidden(false);
}

void TQKItemSelectViewController::removeLoadingOverlay() {
    if (isViewLoaded()) TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(view());
}

// Hides the notice, or shows it below the search bar, lower by the banner's height when the banner
// is visible. The position is worked out when the notice is shown, so fetchData settles the banner
// before it shows one.
void TQKItemSelectViewController::showFailureNotice(bool shown, const std::string& text) {
    if (!shown) {
        failureNotice_.hide();
        return;
    }
    if (!isViewLoaded()) return;
    const double top = filterView_ && !filterView_->isHidden() ? kBannerHeight : 0;
    failureNotice_.show(view(), top + kSearchBarHeight, text);
}

std::string TQKItemSelectViewController::failureNotice() const { return failureNotice_.shownText(); }

// Starts a full read and replaces the shown set. The loading overlay goes up first, and each way
// out takes it down except one: a paged set that has not reported rows yet keeps it until
// searchResultsDidAddNewRows or handleFetchErrorFromResults runs. Call it on the main thread,
// since it works on views throughout.
void TQKItemSelectViewController::fetchData() {
    const auto& root = view();
    TQCLoadingViewManager::sharedInstance().loadingViewInView(root);

    auto store = TQMDataManager::installedOrSharedInstance();
    // The definition is looked up anew for each read, and the translated statements kept from the
    // earlier one are dropped with it. Without a store or a definition the rows have no texts and
    // the index list is off.
    cellDefinition_ = store ? store->definitionOfType("cellDef", itemType_) : nullptr;
    localizedStatements_.clear();
    showSectionHeader_ = cellDefinition_ && cellDefinition_->valueForKey("showIndexList").boolValue();

    const Filter merged = mergedQueryFilter();

    const std::string searchText = searchBar() ? searchBar()->text() : std::string();
    // The banner tells the user why the list is narrowed, by a chosen filter or by typed text.
    // Typing "bolt" with no filter chosen shows it with the single pair "Search" and "bolt". The
    // caller's own selection filter is not a reason to show it.
    if ((queryFilter_ && !queryFilter_->isEmpty()) || !searchText.empty()) {
        fnd::Array keyValues;
        if (!searchText.empty())
            keyValues.push_back(fnd::Value(fnd::Dictionary{{"key", fnd::Value("Search")}, {"value", fnd::Value(searchText)}}));
        showBanner(queryFilter_, itemType_, keyValues);
    } else {
        filterViewHidden(true);
    }

    // The old set is detached before it is replaced, so that its late pages are not reported to
    // the picker. Reports already waiting on the main queue are caught by the comparison with
    // results_ in the delegate methods.
    if (results_) results_->setDelegate(nullptr);
    // A read after a store change gives way to this one.
    if (refreshing_) refreshing_->setDelegate(nullptr);
    // This read includes whatever the pending refresh was for, so both that refresh and the
    // request to repeat it are dropped. Kept, the older read could replace the newer rows when it
    // finished.
    refreshing_.reset();
    refreshAgain_ = false;
    // The rows are read anew, and with them their texts.
    rowTexts_->clear();
    showFailureNotice(false);

    // True when the caller's set is to stay. makeResults returns null in that case, so without
    // this test the given rows would be lost. A function or an online picker comes first, in the
    // same order as in makeResults.
    const bool keepGiven = !function_ && !online_ && staticResults_;
    if (searchRefusal_ && !keepGiven) {
        // Nothing is read for a text the store cannot match: no rows, and why.
        results_ = results::TQMSearchResultsStatic::singleSection(Items{});
        removeLoadingOverlay();
        showFailureNotice(true, *searchRefusal_);
        if (auto table = tableView()) table->reloadData();
        return;
    }
    if (!keepGiven) results_ = makeResults(merged, orderBy());
    // Only a picker that reads the local store follows its changes. The observer is added at the
    // first such read, and the isValid test keeps later reads from adding a second one, which
    // would refresh twice for each change.
    if (!storeChanges_.isValid() && !online_ && !staticResults_ && !function_) {
        std::weak_ptr<TQKItemSelectViewController> weak = self();
        storeChanges_ = fnd::NotificationCenter::defaultCenter().addObserver(
            kTQMItemsChangeNotification, fnd::Value(), nullptr, [weak](const fnd::Notification& notice) {
                auto picker = weak.lock();
                if (!picker || picker->itemType_.empty()) return;
                const fnd::Value& object = notice.object;
                if (!object.isDictionary()) return;
                // The notice carries dictionaries keyed by item type. For a picker of type "Part",
                // an entry "Part" under "changes" or "deletes" starts a refresh, whatever the
                // entry holds; a notice that names only other types is ignored.
                const auto names = [&](const char* key) {
                    const fnd::Value& byType = object[key];
                    return byType.isDictionary() && byType.dictionary().count(picker->itemType_) > 0;
                };
                if (names("changes") || names("deletes")) picker->refreshForStoreChange();
            });
    }

    if (results_) {
        results_->setDelegate(self());
        // The set began fetching when it was made: rows it reported before
        // the picker became its delegate reached nobody, and the overlay
        // would wait for them for good. The reload below shows them.
        auto* paged = dynamic_cast<results::TQMSearchResultsPaginated*>(results_.get());
        // A set that is not paged counts as complete at once. For a paged one the overlay stays
        // only while no rows have been reported, because then a later delegate call is still to
        // come and will remove it.
        if (!paged || results_->hasReportedRows()) removeLoadingOverlay();
    } else {
        removeLoadingOverlay();
    }
    if (auto table = tableView()) table->reloadData();
}

// Accepts the "orderBy" entry only when it is a string. For a missing entry or another kind of
// value it gives nothing, which leaves the order to the source.
std::optional<std::string> TQKItemSelectViewController::orderBy() const {
    if (!cellDefinition_) return std::nullopt;
    const fnd::Value order = cellDefinition_->valueForKey("orderBy");
    return order.isString() ? std::optional<std::string>(order.stringValue()) : std::nullopt;
}

std::shared_ptr<results::TQMSearchResults> TQKItemSelectViewController::makeResults(
    const Filter& merged, const std::optional<std::string>& order) {
    // The order of these tests is the order of precedence: function, online relation, online type,
    // given results, local relation, local type. With online_ false, irn_ true and no given
    // results, for example, the relation is read from SQLite. fetchData's keepGiven relies on this
    // order and has to change with it.
    auto sources = ItemPickerSources::shared();
    if (function_) return sources->performPaginatedFunction(function_, 0, std::string(), false, merged);
    if (online_ && irn_)
        return sources->itemsFromRDSWithRelationNamed(relationshipPath_, relatedItem_, merged, order, false, true);
    if (online_) return sources->searchItemsFromRDSOfType(itemType_, merged, order, true);
    if (staticResults_) return nullptr;  // the given results stay as they are
    if (irn_)
        return sources->itemsFromSQLiteWithRelationNamed(relationshipPath_, relatedItem_, merged, order, false,
                                                         true);
    return sources->searchItemsFromSQLiteOfType(itemType_, merged, order, true);
}

// Reads the rows again without disturbing the list on screen. One refresh runs at a time, and
// changes that arrive meanwhile just set refreshAgain_, so five changes during one read cause one
// more read, not five. Online, static and function pickers do not refresh, nor does one showing a
// refused search text.
void TQKItemSelectViewController::refreshForStoreChange() {
    if (online_ || staticResults_ || function_ || searchRefusal_ || !results_ || !isViewLoaded()) return;
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshAgain_ = false;
    refreshing_ = makeResults(mergedQueryFilter(), orderBy());
    if (!refreshing_) return;
    refreshing_->setDelegate(self());
    // Checked at once because the new set may already have its rows, in which case no further
    // report would have to come. Otherwise searchResultsDidAddNewRows calls the same method again
    // when rows arrive.
    adoptRefreshedWhenReady();
}

void TQKItemSelectViewController::adoptRefreshedWhenReady() {
    if (!refreshing_) return;
    auto* paged = dynamic_cast<results::TQMSearchResultsPaginated*>(refreshing_.get());
    // A paged set without sections has not been answered yet. Adopting it now would empty the list
    // for a moment.
    if (paged && !paged->hasSections()) return;
    // Every row on screen, where the new set has it, is read (reading sends
    // its page): the new set is shown only when none of them is blank.
    bool ready = true;
    if (auto table = tableView()) {
        for (const auto& path : table->indexPathsForVisibleRows()) {
            const auto section = static_cast<std::int64_t>(path.section());
            // Rows on screen that the new set no longer has cannot hold it back. With rows 8 to 14
            // visible and a new set of 10 rows in that section, only rows 8 and 9 have to be
            // there.
            if (section >= refreshing_->numberOfSections() ||
                static_cast<std::int64_t>(path.row()) >= refreshing_->numberOfRowsInSection(section))
                continue;
            // The loop goes on after a blank row, so that the remaining visible rows ask for their
            // pages in the same pass instead of one page for each report.
            if (!refreshing_->objectForRowAtIndexPath(path)) ready = false;
        }
    }
    if (!ready) return;
    if (results_) results_->setDelegate(nullptr);
    // The move leaves refreshing_ null. The call to refreshForStoreChange below depends on that:
    // with a set still there it would only set refreshAgain_ again and read nothing.
    results_ = std::move(refreshing_);
    // The kept texts belong to the items as they were before the change. They have to go before
    // the reload, or changed items would be drawn with their old texts.
    rowTexts_->clear();
    if (auto table = tableView()) table->reloadData();
    if (refreshAgain_) refreshForStoreChange();
}

void TQKItemSelectViewController::searchResultsReadRecovered(results::TQMSearchResults& reporting) {
    // Shown again as when rows arrive: the rows that read as none are read anew.
    searchResultsDidAddNewRows(reporting);
}

void TQKItemSelectViewController::searchResultsDidAddNewRows(results::TQMSearchResults& reporting) {
    std::weak_ptr<results::TQMSearchResults> reporter = reporting.weak_from_this();
    std::weak_ptr<TQKItemSelectViewController> weak =
        std::static_pointer_cast<TQKItemSelectViewController>(weak_from_this().lock());
    // Table and overlay may be touched only on the main queue. By the time this block runs, the
    // picker or the set may be gone, or another read may have taken over, so the set is held
    // weakly and compared again inside the block.
    fnd::DispatchQueue::main()->async([weak, reporter] {
        auto picker = weak.lock();
        auto set = reporter.lock();
        if (!picker || !set) return;
        // Rows for the refreshing set are not shown yet; they only bring it closer to being
        // adopted. Rows for the shown set cause a reload, and a set that is neither of the two is
        // out of date and ignored.
        if (picker->refreshing_ == set) {
            picker->adoptRefreshedWhenReady();
            return;
        }
        if (picker->results_ != set) return;
        if (auto table = picker->tableView()) table->reloadData();
        picker->removeLoadingOverlay();
        picker->showFailureNotice(false);
    });
}

// A failed page would otherwise leave the overlay over the list for good:
// take it away, keep the rows shown, and say what went wrong.
void TQKItemSelectViewController::handleFetchErrorFromResults(results::TQMSearchResults& failing,
                                                              const fnd::Error& error) {
    std::weak_ptr<results::TQMSearchResults> reporter = failing.weak_from_this();
    std::weak_ptr<TQKItemSelectViewController> weak =
        std::static_pointer_cast<TQKItemSelectViewController>(weak_from_this().lock());
    // The text is copied here because the error is passed by reference and need not exist any more
    // when the queued block runs. It goes to the log only; the notice on screen is shown without
    // it.
    const std::string description = error.localizedDescription();
    fnd::DispatchQueue::main()->async([weak, reporter, description] {
        auto picker = weak.lock();
        auto set = reporter.lock();
        if (!picker || !set) return;
        if (picker->refreshing_ == set) {
            // The rows shown stay; a later change reads them anew again.
            picker->refreshing_->setDelegate(nullptr);
            // Clearing the pointer ends this refresh. While it was set, refreshForStoreChange
            // would take the refresh for running and start no other.
            picker->refreshing_.reset();
            return;
        }
        if (picker->results_ != set) return;
        picker->removeLoadingOverlay();
        picker->showFailureNotice(true);
        TQLogWithFlag(kTQCLogFlagError, "Item picker for %@: a page of rows could not be fetched: %@",
                      picker->itemType_, description);
    });
}

// ---- Table

int TQKItemSelectViewController::numberOfSections() {
    // Without a result set the table has no sections and no rows, which is the state before the
    // first read.
    return results_ ? int(results_->numberOfSections()) : 0;
}

int TQKItemSelectViewController::numberOfRows(int section) {
    return results_ ? int(results_->numberOfRowsInSection(section)) : 0;
}

std::optional<std::string> TQKItemSelectViewController::titleForHeaderInSection(int section) {
    if (showAlphaJump_ || !results_) return std::nullopt;
    return results_->titleForHeaderInSection(section);
}

// Returns the letters of the index at the table's edge. Despite its name, showSectionHeader_ comes
// from "showIndexList": when it is true the index is shown and the section headers are left out.
std::vector<std::string> TQKItemSelectViewController::sectionIndexTitles() {
    if (!showSectionHeader_ || !results_) return {};
    return results_->sectionIndexTitles().value_or(std::vector<std::string>{});
}

int TQKItemSelectViewController::sectionForSectionIndexTitle(const std::string& title, int index) {
    return results_ ? int(results_->sectionForSectionIndexTitle(title, index)) : 0;
}

// Uses the same conditions as viewForHeaderInSection, so that a section gets height exactly when
// it gets a header view. Change the two together, or the table shows empty bands or has no room
// for a header.
double TQKItemSelectViewController::heightForHeaderInSection(int section) {
    const auto title = titleForHeaderInSection(section);
    return (title && !title->empty() && !showSectionHeader_) ? kSectionHeaderHeight : 0;
}

std::shared_ptr<ui::View> TQKItemSelectViewController::viewForHeaderInSection(ui::TableView& table, int section) {
    const auto title = titleForHeaderInSection(section);
    if (!title || title->empty() || showSectionHeader_) return nullptr;
    // The key joins section and title, as in "2-Bolts". A section whose title changes after a new
    // read therefore gets a new view, while an unchanged one keeps its view across reloads. The
    // key holds the title as the set gave it, and the label shows the localized form.
    const std::string key = std::to_string(section) + "-" + *title;
    if (auto found = sectionHeaderCache_.find(key); found != sectionHeaderCache_.end()) return found->second;
    const double width = table.bounds().size.width;
    auto header = std::make_shared<ui::View>(fnd::Rect(0, 0, width, kSectionHeaderHeight));
    header->setBackgroundColor(TQKStyleManager::colorForKey("TableViewSectionHeaderBackgroundColor"));
    auto label = std::make_shared<ui::Label>(fnd::Rect(10, 3, width - 10, 18));
    label->setText(pickerLocalized(*title));
    label->setTextColor(gfx::Color::white(1));
    label->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
    if (auto font = TQKStyleManager::fontForKey("TableViewSectionHeaderFont")) label->setFont(*font);
    header->addSubview(label);
    sectionHeaderCache_[key] = header;
    return header;
}

// One key always yields one text, possibly empty, so front() has an element to return.
std::string TQKItemSelectViewController::textForRowKey(const std::string& key, const ItemPtr& item) const {
    return textsForRowKeys({key}, item).front();
}

// Returns one text for each key, in the order of the keys, and an empty text where the definition
// holds no statement. The statements are gathered first so that they can be evaluated together for
// the item. With row1 and row3 given and row2 missing, held is {0, 2}, two statements are
// evaluated, and texts[1] stays empty.
std::vector<std::string> TQKItemSelectViewController::textsForRowKeys(const std::vector<std::string>& keys,
                                                                      const ItemPtr& item) const {
    std::vector<std::string> texts(keys.size());
    if (!cellDefinition_) return texts;
    // The keys that hold a statement, and their statements.
    std::vector<std::size_t> held;
    std::vector<std::string> statements;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const fnd::Value value = cellDefinition_->valueForKey(keys[i]);
        // A statement given as a number is written as text and evaluated
        // unchanged; any other kind (an object, a list) is no statement at all,
        // rather than its own printed form evaluated into stray text.
        if (!value.isString() && !value.isNumber()) continue;
        held.push_back(i);
        // Only a statement given as text is translated; one given as a number has nothing to
        // translate.
        statements.push_back(value.isString() ? localizedStatement(value.stringValue()) : value.stringValue());
    }
    auto evaluate = [&](const std::string& statement) {
        return TQMStatementEvaluator::valueForStatement(item, statement).stringValue();
    };
    std::vector<std::string> evaluated;
    if (item) {
        // With an item the texts go through rowTexts_, which is emptied whenever the shown rows
        // are replaced. Without an item there is nothing to keep them under, so each statement is
        // evaluated directly.
        evaluated = rowTexts_->texts(*item, statements, evaluate);
    } else {
        for (const auto& statement : statements) evaluated.push_back(evaluate(statement));
    }
    for (std::size_t k = 0; k < held.size(); ++k) texts[held[k]] = std::move(evaluated[k]);
    return texts;
}

// Looks a statement up once and keeps its translation until the next fetchData, since each row
// asks for the same few statements. The reference points into that list, so a caller takes a copy,
// as textsForRowKeys does, before the list grows or is cleared.
const std::string& TQKItemSelectViewController::localizedStatement(const std::string& statement) const {
    for (const auto& [text, localized] : localizedStatements_)
        if (text == statement) return localized;
    return localizedStatements_.emplace_back(statement, pickerLocalized(statement)).second;
}

// Compares with isSameItem rather than by pointer, because a new read can deliver the same item as
// another object, and its check mark has to survive that. A row without an item is never selected.
bool TQKItemSelectViewController::selectedItemsContain(const ItemPtr& item) const {
    if (!item) return false;
    for (const auto& selected : selectedItems_)
        if (selected && isSameItem(*selected, *item)) return true;
    return false;
}

// Fills a reused or new cell for one row. The labels are created only with the cell and later
// found by their tags, and each text is set for every row, even to empty, so that a reused cell
// does not keep the words of its former row.
std::shared_ptr<ui::TableViewCell> TQKItemSelectViewController::cellForRow(ui::TableView& table,
                                                                           const fnd::IndexPath& path) {
    const double width = (isViewLoaded() ? view()->bounds().size.width : table.bounds().size.width) - 2 * kPickerRowInset;
    auto cell = table.dequeue(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->setUserInteractionEnabled(false);
        // Each label one line high, right below the one above. Their fonts
        // never change, so the frames are set here once, not per row: the
        // line height is a measurement.
        const int tags[] = {kRow1Tag, kRow2Tag, kRow3Tag};
        double top = 10;
        for (int i = 0; i < 3; ++i) {
            auto label = std::make_shared<ui::Label>(fnd::Rect(kPickerRowInset, top, width, 0));
            label->setFrame(fnd::Rect(kPickerRowInset, top, width, label->font().lineHeight()));
            label->setLineBreakMode(gfx::LineBreakMode::TruncateTail);
            label->setTag(tags[i]);
            cell->contentView().addSubview(label);
            top = label->frame().origin.y + label->frame().size.height;
        }
    }
    // A null item means that the row cannot be read yet, for example because its page is still on
    // the way. The row is drawn with empty texts and filled by the reload that follows when the
    // page arrives.
    auto item = results_ ? results_->objectForRowAtIndexPath(path) : nullptr;
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    cell->setUserInteractionEnabled(true);

    static const std::vector<std::string> keys = {"row1", "row2", "row3"};
    const int tags[] = {kRow1Tag, kRow2Tag, kRow3Tag};
    std::vector<std::string> texts = item ? textsForRowKeys(keys, item) : std::vector<std::string>(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto* label = dynamic_cast<ui::Label*>(cell->contentView().viewWithTag(tags[i]));
        if (!label) continue;
        if (label->text() != texts[i]) label->setText(std::move(texts[i]));
    }
    // Setting the accessory lays the cell out again: only a change does.
    const auto accessory =
        selectedItemsContain(item) ? ui::TableViewCellAccessory::Checkmark : ui::TableViewCellAccessory::None;
    if (cell->accessoryType() != accessory) cell->setAccessoryType(accessory);
    return cell;
}

// Tapping switches an item in or out of selectedItems_. In multiple selection nothing is reported
// until Done is pressed. In single selection the tapped item is reported at once, whether the tap
// added or removed it.
void TQKItemSelectViewController::didSelectRow(ui::TableView& table, const fnd::IndexPath& path) {
    auto item = results_ ? results_->objectForRowAtIndexPath(path) : nullptr;
    // A row still waiting for its item has nothing to report, so the tap is undone and the
    // selection stays as it was.
    if (!item) {
        table.deselectRow(path, true);
        return;
    }
    const bool wasSelected = selectedItemsContain(item);
    if (wasSelected) {
        std::erase_if(selectedItems_, [&](const ItemPtr& selected) { return selected && isSameItem(*selected, *item); });
    } else {
        selectedItems_.push_back(item);
    }
    if (multiSelectEnabled_) {
        // The check mark is changed on the cell directly, without a reload. If the table has no
        // cell for the row, nothing is lost, since cellForRow works out the mark from
        // selectedItems_.
        if (auto* cell = table.cellForRow(path))
            cell->setAccessoryType(wasSelected ? ui::TableViewCellAccessory::None
                                               : ui::TableViewCellAccessory::Checkmark);
        return;
    }
    // The handler may well close the picker and drop the last pointer to it. This one keeps the
    // picker alive until the delegate has been called too.
    auto keep = self();
    if (didSelectItem_) didSelectItem_(*this, item);
    auto delegate = this->delegate();
    if (delegate && delegate->implementsSelectedItem()) delegate->TQKItemSelectViewControllerSelectedItem(*this, item);
}

// ---- Search

void TQKItemSelectViewController::searchWithText(const std::string&) {
    // The argument is not used; the bar's present text counts, so a queued search works with what
    // the field holds by then. A text that TQMFilter refuses gives an empty search filter and a
    // reason, and fetchData then shows the reason instead of reading rows.
    auto bar = searchBar();
    searchRefusal_ = bar ? TQMFilter::typedTextRefusal(bar->text()) : std::nullopt;
    searchQueryFilter_ =
        bar && !searchRefusal_ ? bar->searchQueryFilterForItemType(itemType_) : TQMQueryFilter::queryFilter();
    fetchData();
    if (bar && bar->searchField().isFirstResponder()) bar->resignFirstResponder();
}

// ---- Accessory buttons and the filter screen

void TQKItemSelectViewController::searchBarButtonPressedWithName(TQKSearchBar& bar, ui::View& view,
                                                                 const std::string& name) {
    if (name == kScanButtonName) {
        // Mode 1 gathers codes over several scans until the user is done. Codes from an earlier
        // round are dropped first, or they would take part in the new lookup.
        currentScanMode_ = 1;
        scanCodes_.clear();
        startScanning();
        return;
    }
    if (name != kFilterButtonName) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    auto cellDef = store ? store->definitionOfType("cellDef", itemType_) : nullptr;
    const fnd::Dictionary config = cellDef ? cellDef->dict() : fnd::Dictionary{};
    // The screen starts from the filter now in use and reports to the picker as its delegate. The
    // new choice comes back through filterViewController below.
    auto filterScreen = FilterScreenFactory::makeFilterScreen(config, itemType_, self(), queryFilter_);
    if (!filterScreen) {
        TQLogWithFlag(kTQCLogFlagError, "Item picker for %@: no filter screen is installed", itemType_);
        return;
    }
    auto navigation = std::make_shared<ui::NavigationController>(filterScreen);
    navigation->setTitle(fnd::formatPrintf("%@ %@", fnd::Array{fnd::Value(itemType_),
                                                               fnd::Value(pickerLocalized("Filter"))}));
    auto popover = std::make_shared<ui::PopoverController>(navigation);
    popover->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
    auto manager = LRPopoverManager::sharedManager();
    manager->setCurrentPopoverController(popover);
    const fnd::Rect anchor = view.frame();
    manager->presentPopoverController(popover, anchor, std::static_pointer_cast<ui::View>(bar.shared_from_this()),
                                      ui::PopoverArrowUp, true);
}

// Takes over the filter chosen on the filter screen in place of the earlier queryFilter_,
// including whatever a scan had added to it. It is also kept in the data manager under a key made
// from the item type. After the new read the button shows its active icon if the filter holds at
// least one condition; null counts as none.
void TQKItemSelectViewController::filterViewController(ui::ViewController&, const ItemPtr&, const Filter& queryFilter) {
    queryFilter_ = queryFilter;
    if (auto store = TQMDataManager::installedOrSharedInstance())
        store->setQueryFilter(queryFilter, fnd::formatPrintf(kStickyFilterKeyFormat, fnd::Array{fnd::Value(itemType_)}));
    fetchData();
    if (auto bar = searchBar()) bar->buttonNamed(kFilterButtonName, queryFilter && !queryFilter->allFilters().empty());
}

// ---- Scanning

std::shared_ptr<ui::ViewController> TQKItemSelectViewController::rootPresenter() {
    // Gives the root controller of the key window, or null when there is no window or no root.
    // startScanning and dismissReader both go through it, so the reader is closed by way of the
    // same root that presented it, as long as the key window has not changed.
    auto* window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto* root = ui::rootViewController(*window);
    return root ? root->shared_from_this() : nullptr;
}

void TQKItemSelectViewController::startScanning() {
    auto reader = std::make_shared<TQKCaptureViewController>(std::string(), fnd::Bundle::framework());
    reader->setDelegate(std::static_pointer_cast<TQKCaptureViewControllerDelegate>(self()));
    reader->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    reader_ = reader;
    auto presenter = rootPresenter();
    if (!presenter) {
        TQLogWithFlag(kTQCLogFlagError, "Item picker for %@: no screen to present the code reader from", itemType_);
        return;
    }
    presenter->present(reader, true);
}

// Closes the reader if it is on screen and lets go of it either way. The completion goes along
// with the dismissal, or runs at once when there is nothing to dismiss, so a caller can hang its
// next step on it in both cases. An empty function is accepted. Afterwards reader_ is null, which
// is why the alert handlers test it.
void TQKItemSelectViewController::dismissReader(std::function<void()> completion) {
    auto presenter = rootPresenter();
    if (presenter && reader_ && reader_->presentingViewController()) {
        presenter->dismiss(true, std::move(completion));
    } else if (completion) {
        completion();
    }
    reader_.reset();
}

// Runs on the reader's queue: only the session is stopped here (that is
// safe from any thread); the rest waits for the main queue.
void TQKItemSelectViewController::captureViewController(TQKCaptureViewController& reader, const std::string& value,
                                                        const std::string&) {
    if (value.empty()) return;
    reader.stopSession();
    std::weak_ptr<TQKItemSelectViewController> weak =
        std::static_pointer_cast<TQKItemSelectViewController>(weak_from_this().lock());
    fnd::DispatchQueue::main()->async([weak, value] {
        if (auto picker = weak.lock()) picker->handleCapturedValue(value);
    });
}

void TQKItemSelectViewController::handleCapturedValue(const std::string& value) {
    dev::SystemSound::play(dev::SystemSound::kCodeReadSound);
    // Reading stays off while the alert is up, so that no further code arrives behind it. The
    // "Scan" and "Try Again" buttons turn it on again.
    if (reader_) reader_->stopReading();
    std::weak_ptr<TQKItemSelectViewController> weak = self();
    if (currentScanMode_ == 1) {
        // scanCodes_ holds each value once, so scanning the same label twice adds one condition to
        // the later lookup, not two.
        scanCodes_.insert(value);
        auto alert = ui::Alert::alertController(
            pickerLocalized("Success"),
            fnd::formatPrintf(pickerLocalized("You have successfully scanned the value: %@"), fnd::Array{fnd::Value(value)}),
            ui::AlertControllerStyle::Alert);
        alert->addButton(pickerLocalized("Scan"), ui::AlertActionStyle::Default, [weak](ui::Alert&, int) {
            auto picker = weak.lock();
            if (picker && picker->reader_) picker->reader_->startReading();
        });
        alert->addButton(pickerLocalized("Done"), ui::AlertActionStyle::Default, [weak](ui::Alert&, int) {
            // Closing the reader waits for a later turn of the main queue, so that the alert's own
            // handler has returned before the screen beneath it is dismissed.
            fnd::DispatchQueue::main()->async([weak] {
                auto picker = weak.lock();
                if (!picker) return;
                picker->dismissReader({});
                picker->didFinishScanning();
            });
        });
        alert->show();
        return;
    }
    const fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(value));
    if (parsed.isDictionary() && !parsed["data"].isNil()) {
        dismissReader({});
        return;
    }
    auto alert = ui::Alert::alertController(pickerLocalized("Error"), pickerLocalized("Unable to scan item"),
                                            ui::AlertControllerStyle::Alert);
    alert->addButton(pickerLocalized("Try Again"), ui::AlertActionStyle::Default, [weak](ui::Alert&, int) {
        auto picker = weak.lock();
        if (picker && picker->reader_) picker->reader_->startReading();
    });
    alert->show();
}

// Cancelling closes the reader but does not throw away codes already scanned. With two codes
// gathered, the lookup runs for both, just as after "Done"; with none, the list stays as it is.
void TQKItemSelectViewController::captureViewControllerDidCancel(TQKCaptureViewController& reader) {
    reader.stopReading();
    std::weak_ptr<TQKItemSelectViewController> weak =
        std::static_pointer_cast<TQKItemSelectViewController>(weak_from_this().lock());
    dismissReader([weak] {
        auto picker = weak.lock();
        if (picker && !picker->scanCodes_.empty() && picker->currentScanMode_ == 1) picker->didFinishScanning();
    });
}

// Turns scanned codes into a filter in two steps. First the store is asked for the "ScanCode"
// items that belong to this item type and match the codes; then the filters made from those items
// narrow the picker's list. If either step yields nothing, the method ends and the list is
// unchanged.
void TQKItemSelectViewController::didFinishScanning() {
    if (scanCodes_.empty()) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    if (!store) return;
    auto lookup = TQMQueryFilter::queryFilter();
    auto typeClause = TQMQueryFilterClause::clauseWithFilter(TQMFilter::filterWithField(
        "itemType", fnd::Value(TQKCaptureViewController::capturableItemType(itemType_)), kPickerEqualsComparison));
    typeClause->setTable("t");
    lookup->addClause(typeClause);
    // One condition for each code, gathered in a single clause beside the type clause: codes "A1"
    // and "B2" give a clause with two filters.
    std::vector<TQMFilter::Ptr> codeFilters;
    for (const auto& code : scanCodes_)
        codeFilters.push_back(TQMFilter::filterWithField("code", fnd::Value(code), kPickerEqualsComparison));
    auto codeClause = TQMQueryFilterClause::initWithFilterArray(codeFilters);
    codeClause->setTable("t");
    lookup->addClause(codeClause);

    std::weak_ptr<TQKItemSelectViewController> weak = self();
    store->allItemsOfType("ScanCode", lookup, {}, false,
                          [weak](const std::shared_ptr<TQMSearchResultsStatic>& found) {
                              // The answer may come after the picker has been closed, so the
                              // picker is held weakly and the answer is then dropped.
                              auto picker = weak.lock();
                              if (!picker || !found) return;
                              const fnd::Array scanned = found->allItems();
                              if (scanned.empty()) return;
                              std::vector<TQMFilter::Ptr> itemFilters;
                              for (const auto& value : scanned) {
                                  auto scanCode = value.objectAs<TQMItem>();
                                  if (!scanCode) continue;
                                  for (const auto& filter :
                                       TQKCaptureViewController::filtersForScanCode(scanCode, picker->itemType_))
                                      itemFilters.push_back(filter);
                              }
                              if (itemFilters.empty()) return;
                              auto clause = TQMQueryFilterClause::initWithFilterArray(itemFilters);
                              clause->setTable("t");
                              auto narrowed = TQMQueryFilter::queryFilter();
                              narrowed->addClause(clause);
                              // The scan narrows the filter already in use rather than replacing
                              // it. Since the result is kept in queryFilter_, it stays for later
                              // reads, appears in the banner and is what the filter screen opens
                              // with next time.
                              if (picker->queryFilter_)
                                  picker->queryFilter_->mergeWith(narrowed);
                              else
                                  picker->queryFilter_ = narrowed;
                              picker->fetchData();
                          });
}

}  // namespace tq
