/*
 * Shows a configured report as a paged grid with a search bar, a filter popover and sorting by
 * header tap. refresh() merges the filters, runs the configured function and passes the answer to
 * collectRows(), which gathers the first rows into a flat list for showResult() to put on screen.
 * The grid then pulls counts, sizes, colours and texts back through the data source methods, which
 * read currentConfig_ and currentData_. generation_ ties the steps together: an answer carrying an
 * older number is dropped. Answers are posted to the main queue before they touch the screen.
 */
#include "grid/TQKFullScreenDataGridViewController.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include "controls/FilterScreenFactory.h"
#include "controls/TQKItemSelectViewController.h"
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Text.h"
#include "foundation/TimeZone.h"
#include "graphics/Image.h"
#include "grid/TQKDataGridView.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"

namespace tq {

namespace {

// Looks in the framework bundle first and in the main bundle second, so a framework image wins
// over an application image of the same name. An empty name gives no image without a lookup;
// initSearchBar() passes one when no icon is configured.
std::optional<gfx::Image> reportImageNamed(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (auto bundle = fnd::Bundle::framework())
        if (auto image = gfx::Image::named(name, *bundle)) return image;
    if (auto main = fnd::Bundle::main()) return gfx::Image::named(name, *main);
    return std::nullopt;
}

// The platform's accessibility traits of a search field and of static text.
constexpr std::uint64_t kReportTraitStaticText = 1u << 6;
constexpr std::uint64_t kReportTraitSearchField = 1u << 10;

// Formats the value as "%@" does. A missing value can come out as the text "(null)", which
// dataGridStringForRow() turns into an empty cell at its end.
std::string reportDescribe(const fnd::Value& value) {
    return fnd::formatPrintf("%@", fnd::Array{value});
}

// Digits and "." only.
bool reportTextIsNumeric(const std::string& text) {
    // The empty test is needed because all_of is true for an empty range. The number of points is
    // not checked here; the caller looks at where the last one stands.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return fnd::text::isAsciiDigit(c) || c == '.'; });
}

// A column's field is sent as the statement's sort field: only a column name is.
bool reportSortable(const std::string& field) {
    if (isCheckedColumnName(field)) return true;
    TQLogWithFlag(16, "Report: refused to sort by %@: not a column name", field);
    return false;
}

}  // namespace

TQKFullScreenDataGridViewController::TQKFullScreenDataGridViewController(std::string interfaceName,
                                                                         std::shared_ptr<fnd::Bundle> bundle,
                                                                         fnd::Dictionary config)
    : ui::ViewController(std::move(interfaceName), std::move(bundle)), currentConfig_(std::move(config)) {
    // Dates are written in UTC so that the day does not depend on the tablet's zone. Midnight UTC
    // on 1 March shows as 03/01; in a zone behind UTC the same moment would still fall on the last
    // day of February.
    dateFieldFormatter_.setPattern("MM/dd/yyyy");
    dateFieldFormatter_.setTimeZone(fnd::TimeZone::utc());
    // Equal minimum and maximum give exactly two decimals: 12.5 ends in .50 and 12.346 is rounded
    // to end in .35.
    priceFormatter_.setMinimumFractionDigits(2);
    priceFormatter_.setMaximumFractionDigits(2);
}

// Needs the screen to be owned by a shared_ptr already, so it cannot be used from the constructor.
// Callbacks that may outlive the screen take a weak pointer made from it.
std::shared_ptr<TQKFullScreenDataGridViewController> TQKFullScreenDataGridViewController::self() {
    return std::static_pointer_cast<TQKFullScreenDataGridViewController>(shared_from_this());
}

void TQKFullScreenDataGridViewController::setOutlets(const std::shared_ptr<ui::Toolbar>& toolbar,
                                                     const std::shared_ptr<ui::View>& headerBackgroundView,
                                                     const std::shared_ptr<ui::Button>& doneButton) {
    toolbar_ = toolbar;
    headerBackgroundView_ = headerBackgroundView;
    doneButton_ = doneButton;
}

// ---- Configuration ---------------------------------------------------------------------------

const fnd::Array& TQKFullScreenDataGridViewController::columns(bool customFlag) const {
    // A shared empty array stands in for a missing or mistyped entry, so the returned reference
    // stays valid and callers need no null check. The flag chooses between two separate lists,
    // "columns" when true and "tableColumns" when false.
    static const fnd::Array none;
    auto it = currentConfig_.find(customFlag ? "columns" : "tableColumns");
    return it != currentConfig_.end() && it->second.isArray() ? it->second.array() : none;
}

// Returns a copy, and an empty dictionary for an index out of range or an entry that is not a
// dictionary. Callers therefore test for keys only and fall back to their defaults.
fnd::Dictionary TQKFullScreenDataGridViewController::tableColumn(long column) const {
    const auto& all = columns(false);
    if (column < 0 || static_cast<std::size_t>(column) >= all.size()) return {};
    return all[static_cast<std::size_t>(column)].isDictionary() ? all[static_cast<std::size_t>(column)].dictionary()
                                                                 : fnd::Dictionary{};
}

// A missing key and an explicit null both give the fallback, while a configured 0 is kept as 0.
// With a fallback of 2, null gives 2 and 0 gives 0.
long TQKFullScreenDataGridViewController::configCount(const char* key, long fallback) const {
    auto it = currentConfig_.find(key);
    if (it == currentConfig_.end() || it->second.isNilOrNull()) return fallback;
    return it->second.intValue();
}

// ---- Building --------------------------------------------------------------------------------

void TQKFullScreenDataGridViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto me = self();
    grid_ = std::make_shared<TQKDataGridView>();
    // The data source must be set before grid_->view() is read below, because reading the view
    // builds the first pages and they ask the data source for their contents. The grid holds it
    // weakly, so the screen and its grid do not keep each other alive.
    grid_->setDelegate(std::static_pointer_cast<TQKDataGridViewDataSource>(me));

    auto toolbar = this->toolbar();
    auto headerBackground = headerBackgroundView();
    if (headerBackground) headerBackground->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
    const auto& gridView = grid_->view();
    grid_->leftHeaderLabel()->setHidden(true);
    grid_->rightHeaderLabel()->setHidden(true);
    // Without a toolbar the height counts as 0 and the grid starts at y 20; with a toolbar 44
    // points high it starts at y 64.
    const double toolbarHeight = toolbar ? toolbar->frame().size.height : 0;
    gridView->setFrame(fnd::Rect{0, toolbarHeight + 20, 1024, 600});

    searchBar_ = std::make_shared<TQKSearchBar>(fnd::Rect{0, 0, 400, 44});
    searchBar_->setAccessibilityTraits(kReportTraitSearchField | kReportTraitStaticText);
    searchBar_->setAccessibilityLabel(kSearchBarAccessibilityLabel);
    // Runs before refresh() further down, which reads the bar's text and takes the keyboard away
    // from it.
    initSearchBar();

    titleLabel_ = std::make_shared<ui::Label>(fnd::Rect{0, 0, 550, 80});
    titleLabel_->setText(currentConfig_.count("name") ? currentConfig_.at("name").stringValue() : std::string());
    if (auto font = TQKStyleManager::fontForKey("DataGridFont")) titleLabel_->setFont(*font);
    if (auto color = TQKStyleManager::colorForKey("DataGridFontColor")) titleLabel_->setTextColor(*color);

    if (toolbar) {
        toolbar->setItems({std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace),
                           std::make_shared<ui::BarButtonItem>(titleLabel_),
                           std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace),
                           std::make_shared<ui::BarButtonItem>(searchBar_)});
        ToolbarTQKExtensions::setTransparentBackground(*toolbar);
    }

    // The grid is placed directly above the header background only when that background is a
    // direct child of this view, since a sibling is needed as the reference. Otherwise the grid
    // simply goes on top.
    if (headerBackground && headerBackground->superview() == view().get())
        view()->insertSubviewAbove(gridView, headerBackground.get());
    else
        view()->addSubview(gridView);
    addChild(grid_);
    grid_->didMoveToParent(this);

    // The first column is the starting sort field. It has to be set before refresh(), which copies
    // lastSortField_ into the fetch; a first column whose field is not a plain column name leaves
    // the field as it was.
    const auto& tableColumns = columns(false);
    if (!tableColumns.empty() && tableColumns.front().isDictionary()) {
        const auto& first = tableColumns.front().dictionary();
        auto it = first.find("field");
        if (it != first.end() && reportSortable(it->second.stringValue())) lastSortField_ = it->second.stringValue();
    }
    refresh();

    // Hiding the bar comes after it is built and leaves the object in place, so refresh() and
    // constructQueryFilter() can go on reading its text.
    if (currentConfig_.count("hideSearchBar") && currentConfig_.at("hideSearchBar").boolValue())
        searchBar_->setHidden(true);
    if (currentConfig_.count("hasDoneButton") && currentConfig_.at("hasDoneButton").boolValue()) {
        // The button belongs to this screen's own navigation item, so a strong pointer in its
        // action would make a cycle and the screen would never be freed.
        std::weak_ptr<TQKFullScreenDataGridViewController> weak = me;
        navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
            "Done", ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
                if (auto screen = weak.lock()) screen->donePressed();
            }));
    }
}

// Sets up the bar from the configuration: "filterSections" is used first, and "filterGroups" only
// when the former is missing, not an array or empty. The filter button appears if at least one
// group has a non-empty "filters" array. With none, the bar still gets its placeholder and
// delegates.
void TQKFullScreenDataGridViewController::initSearchBar() {
    fnd::Array groups;
    if (auto it = currentConfig_.find("filterSections"); it != currentConfig_.end() && it->second.isArray())
        groups = it->second.array();
    if (groups.empty())
        if (auto it = currentConfig_.find("filterGroups"); it != currentConfig_.end() && it->second.isArray())
            groups = it->second.array();
    bool wanted = false;
    std::string activeName;
    std::string inactiveName;
    for (const auto& group : groups) {
        if (!group.isDictionary()) continue;
        const auto& entries = group.dictionary();
        if (auto it = entries.find("filters"); it != entries.end() && it->second.isArray() && !it->second.array().empty())
            wanted = true;
        // Each group with an icon map overwrites both names, so the last such group decides the
        // icons. If it lacks "inactive", that name becomes empty even when an earlier group had
        // set it.
        if (auto it = entries.find("iconMap"); it != entries.end() && it->second.isDictionary()) {
            const auto& icons = it->second.dictionary();
            activeName = icons.count("active") ? icons.at("active").stringValue() : std::string();
            inactiveName = icons.count("inactive") ? icons.at("inactive").stringValue() : std::string();
        }
    }
    if (wanted) {
        searchBar_->addButtonWithActiveFilterImage(reportImageNamed(activeName), reportImageNamed(inactiveName),
                                                   kFilterButtonName);
        // Starts the button in its inactive state; filterViewController() switches it once a
        // filter has been chosen.
        searchBar_->buttonNamed(kFilterButtonName, false);
    }
    searchBar_->setPlaceholder(kSearchPlaceholder);
    auto me = self();
    searchBar_->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(me));
    searchBar_->setSearchButtonDelegate(std::static_pointer_cast<TQKSearchBarButtonDelegate>(me));
    searchBar_->layoutSubviews();
}

void TQKFullScreenDataGridViewController::donePressed() { dismiss(true); }

// ---- Fetching --------------------------------------------------------------------------------

std::shared_ptr<TQMQueryFilter> TQKFullScreenDataGridViewController::constructQueryFilter() const {
    // Starts from a fresh filter and merges the popover's choice into it, so typed text narrows
    // the chosen filter and does not replace it. The text is then tried against the fields of the
    // configured entity's schema; without a store or schema no field filter is made for it.
    auto filter = TQMQueryFilter::queryFilter();
    if (searchBarFilterQueryFilter_) filter->mergeWith(searchBarFilterQueryFilter_);
    const std::string text = searchBar_ ? searchBar_->text() : std::string();
    if (!text.empty()) {
        const auto dot = text.rfind('.');
        // A price: digits with two after the point. It compares with the
        // number's shortest text (12.50 finds 12.5); any other text is searched
        // as typed, so codes with leading zeros and long numbers still match.
        const bool exact = reportTextIsNumeric(text) && dot != std::string::npos && dot + 3 == text.size();
        const fnd::Value value =
            exact ? fnd::Value(fnd::Value(fnd::strtodC(text.c_str())).stringValue()) : fnd::Value(text);
        std::vector<TQMFilter::Ptr> filters;
        auto store = TQMDataManager::installedOrSharedInstance();
        const std::string entity = currentConfig_.count("entity") ? currentConfig_.at("entity").stringValue() : "";
        if (auto schema = store ? store->itemSchemaByNameForItemType(entity) : nullptr) {
            for (const auto& field : schema->fields()) {
                if (exact) filters.push_back(TQMFilter::initWithField(field->name(), value, 8));
                else if (field->isDimension()) filters.push_back(TQMFilter::initWithField(field->name(), value, 4, true));
                else filters.push_back(TQMFilter::initWithField(field->name(), value, 4));
            }
        }
        // Marks just the filters built from the search text as typed, before they join the clause.
        // The loop below marks what the whole filter lists as search filters, the popover's choice
        // included.
        for (const auto& typed : filters) typed->setValueIsTyped(true);
        filter->addClauseWithFilters(filters);
    }
    for (const auto& each : filter->allFilters()) each->setIsSearchFilter(true);
    return filter;
}

void TQKFullScreenDataGridViewController::refresh() {
    // Giving up the keyboard ends editing, which asks for a refresh of its
    // own: this one already covers it.
    if (refreshing_) return;
    refreshing_ = true;
    if (searchBar_) searchBar_->resignFirstResponder();
    // Lowered again before the fetch, so only calls made from inside resignFirstResponder() are
    // dropped. If it stayed up, every later refresh would return at the top.
    refreshing_ = false;

    // The text is checked before a fetch is started. Raising generation_ here also discards a
    // fetch still under way, whose rows would otherwise replace the empty list when they arrive.
    if (const auto refusal = TQMFilter::typedTextRefusal(searchBar_ ? searchBar_->text() : std::string())) {
        // Nothing is read for a text the store cannot match: no rows, and why.
        showResult(++generation_, std::make_shared<results::TQMSearchResultsStatic>(
                                      results::Items{}, nullptr, TQMDataManager::installedOrSharedInstance()));
        // Must follow showResult(), which updates the same notice from the empty result it is
        // given; in the reverse order that update would come after the reason.
        notReadNotice_.show(grid_->view(), 0, *refusal);
        return;
    }
    auto filter = TQMQueryFilter::queryFilter();
    // queryFilter_ is the screen's own filter and may be null. It is merged into a new object, so
    // the search text and the popover's choice do not pile up in it from one refresh to the next.
    if (queryFilter_) filter->mergeWith(queryFilter_);
    filter->mergeWith(constructQueryFilter());
    // Numbers this fetch. If fetch 4 is still running when a refresh starts fetch 5, the answer
    // carrying 4 no longer equals generation_ and is ignored.
    const std::uint64_t generation = ++generation_;
    const std::string functionId =
        currentConfig_.count("functionId") ? currentConfig_.at("functionId").stringValue() : std::string();
    auto store = TQMDataManager::installedOrSharedInstance();
    if (!store) return;
    std::weak_ptr<TQKFullScreenDataGridViewController> weak = self();
    // The sort is copied now because the item callback may run later, after another header tap has
    // changed the members. Each fetch then keeps the order it was started with.
    const std::string orderBy = lastSortField_;
    const bool ascending = lastSortDirHint_;
    store->itemOfType(TQMFunction::kType, functionId, false,
                      [weak, generation, filter, orderBy, ascending, functionId](const std::shared_ptr<TQMItem>& function) {
                          // Without the function item nothing more happens, so the rows already on
                          // screen stay there.
                          if (!function) {
                              TQLogWithFlag(16, "Report: no Function item %@", functionId);
                              return;
                          }
                          TQMFunction::allItemsFromFunctionItem(
                              function, kRowLimit, orderBy, ascending, filter, false,
                              [weak, generation](const TQMFunction::Results& answer) {
                                  // An answer of another type turns into null here, and
                                  // collectRows() shows null as an empty report. The cast result
                                  // is captured by value so that it lives until the main queue
                                  // runs the block.
                                  auto result = std::dynamic_pointer_cast<results::TQMSearchResults>(answer);
                                  fnd::DispatchQueue::main()->async([weak, generation, result] {
                                      if (auto screen = weak.lock()) screen->collectRows(generation, result);
                                  });
                              },
                              nullptr);
                      });
}

void TQKFullScreenDataGridViewController::collectRows(std::uint64_t generation,
                                                      const std::shared_ptr<results::TQMSearchResults>& fetched) {
    // Checked before the walk starts, so no pages are read for an answer that a newer refresh has
    // already replaced. showResult() checks again, because a refresh can also come during the
    // walk.
    if (generation != generation_) return;
    std::weak_ptr<TQKFullScreenDataGridViewController> weak = self();
    // The first answer counts: a result that failed before the collector was
    // its delegate reports the failure at once and may still be walked after.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // Both the direct call below and the collector's callback use this function. Its copies share
    // one flag through the shared_ptr, and exchange() tests and sets it in one step, so a second
    // answer does nothing whichever copy delivers it.
    auto deliver = [weak, generation, delivered](const results::Items& rows, bool readFailed) {
        if (delivered->exchange(true)) return;
        fnd::DispatchQueue::main()->async([weak, generation, rows, readFailed] {
            auto screen = weak.lock();
            if (!screen) return;
            // Released here and not in the collector's callback, so the map does not drop a
            // collector that is still calling. The block runs after collectRows() has returned, so
            // the entry is already stored even if the collector answered at once. It comes before
            // the generation check, so a replaced fetch gives up its collector too.
            screen->collectors_.erase(generation);
            // Paged results page past the row limit and come in sections:
            // the report shows the first rows as one flat list.
            results::Items kept = rows;
            if (kept.size() > static_cast<std::size_t>(kRowLimit)) kept.resize(kRowLimit);
            auto shown = std::make_shared<results::TQMSearchResultsStatic>(
                kept, nullptr, TQMDataManager::installedOrSharedInstance());
            // Set before the result is handed on, since showResult() passes it to the notice first
            // of all.
            if (readFailed) shown->setReadFailed();
            screen->showResult(generation, shown);
        });
    };
    if (!fetched) {
        deliver({}, false);
        return;
    }
    // The report keeps its first kRowLimit rows: the walk stops there and asks
    // for no page beyond them. A read that fails (a page, or a statement that
    // cannot run) ends the report with the rows read before it and the notice
    // that the list could not be read.
    collectors_[generation] = results::TQMSearchResultsCollector::collect(
        fetched,
        [deliver](results::TQMSearchResultsCollector& collector, const std::optional<results::Items>& rows) {
            // No rows means that the read failed: the rows gathered so far are delivered in their
            // place and the second argument reports the failure.
            deliver(rows ? *rows : collector.allValues(), !rows);
        },
        static_cast<std::size_t>(kRowLimit), {});
}

void TQKFullScreenDataGridViewController::showResult(std::uint64_t generation,
                                                     const std::shared_ptr<results::TQMSearchResults>& result) {
    // Overlapping fetches may answer in any order: only the newest counts.
    if (generation != generation_) return;
    notReadNotice_.showFor(result, grid_->view(), 0);
    currentData_ = result;
    if (currentData_) currentData_->setDelegate(std::static_pointer_cast<results::TQMSearchResultsDelegate>(self()));
    // The remembered row belongs to the old result and must go before reloadData(), which makes
    // the grid ask for its cells. If row 0 was read last, the new row 0 would otherwise show the
    // old item.
    lastItemViewed_.reset();
    lastRowNumber_ = -1;
    grid_->reloadData();
    grid_->resetScrollPosition();
}

// Reloads when the shown result reports more rows, but leaves the scroll position alone, unlike
// showResult(). The result must be owned by a shared_ptr, as a weak pointer is made from it.
void TQKFullScreenDataGridViewController::searchResultsDidAddNewRows(results::TQMSearchResults& result) {
    std::weak_ptr<TQKFullScreenDataGridViewController> weak = self();
    std::weak_ptr<results::TQMSearchResults> reporting =
        std::static_pointer_cast<results::TQMSearchResults>(result.shared_from_this());
    fnd::DispatchQueue::main()->async([weak, reporting] {
        auto screen = weak.lock();
        auto reported = reporting.lock();
        // By the time the block runs, the screen may be gone or another result may be on show.
        // Comparing with currentData_ keeps a replaced result from reloading the grid.
        if (!screen || !reported || reported != screen->currentData_) return;
        screen->lastItemViewed_.reset();
        screen->lastRowNumber_ = -1;
        screen->grid_->reloadData();
    });
}

// ---- Sorting ---------------------------------------------------------------------------------

void TQKFullScreenDataGridViewController::dataGridHeaderWasDoubleTappedAtIndex(TQKDataGridView&,
                                                                               unsigned long index) {
    // The sort waits kSortDelaySeconds after the tap. The weak pointer lets the screen close in
    // the meantime, in which case the tap does nothing.
    std::weak_ptr<TQKFullScreenDataGridViewController> weak = self();
    fnd::DispatchQueue::main()->after(kSortDelaySeconds, [weak, index] {
        if (auto screen = weak.lock()) screen->sortAndRefresh(static_cast<long>(index));
    });
}

void TQKFullScreenDataGridViewController::sortAndRefresh(long index) { willSortOnDoubletap(index); }

// Tapping the current sort column reverses the direction; tapping another column switches the
// field and keeps the direction. From "name" ascending, a tap on "name" gives "name" descending,
// and a tap on "price" then gives "price" descending.
void TQKFullScreenDataGridViewController::willSortOnDoubletap(long index) {
    const auto entry = tableColumn(index);
    const std::string field = entry.count("field") ? entry.at("field").stringValue() : std::string();
    // Returns before a member is changed, so a refused column, or an index without an entry,
    // leaves the current sort and rows as they are.
    if (!reportSortable(field)) return;
    if (field == lastSortField_) lastSortDirHint_ = !lastSortDirHint_;
    lastSortField_ = field;
    lastSortHint_ = {fnd::formatPrintf("%@ %@", fnd::Array{fnd::Value(field),
                                                           fnd::Value(lastSortDirHint_ ? "" : "DESC")})};
    refresh();
}

// ---- Cells -----------------------------------------------------------------------------------

std::shared_ptr<TQMItem> TQKFullScreenDataGridViewController::rowItem(long row) {
    if (lastItemViewed_ && lastRowNumber_ == row && !lastItemViewed_->dataDict().empty()) return lastItemViewed_;
    if (!currentData_ || row < 0) return nullptr;
    auto item = currentData_->objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0));
    if (item) {
        lastItemViewed_ = item;
        lastRowNumber_ = row;
    }
    return item;
}

// Finds the schema field that decides how a cell is formatted. The item's own schema comes first,
// then the schema of the configured entity; null means that no type is known and the value is
// shown as it is.
std::shared_ptr<TQMSchemaField> TQKFullScreenDataGridViewController::schemaFieldFor(const TQMItem& item,
                                                                                    const std::string& field) const {
    auto schema = item.itemSchema();
    if (!schema) {
        auto store = TQMDataManager::installedOrSharedInstance();
        schema = store ? store->itemSchemaByNameForItemType(
                                currentConfig_.count("entity") ? currentConfig_.at("entity").stringValue() : "") : nullptr;
    }
    if (!schema) return nullptr;
    for (const auto& each : schema->fields()) {
        const std::string name = each->name();
        // Names match without regard to ASCII case, so "Price" finds "PRICE". The sizes are
        // compared first because std::equal reads as many characters of the second text as the
        // first one has.
        if (name.size() == field.size() &&
            std::equal(name.begin(), name.end(), field.begin(), [](unsigned char a, unsigned char b) {
                return fnd::text::asciiLower(a) == fnd::text::asciiLower(b);
            }))
            return each;
    }
    return nullptr;
}

// Builds a cell text in steps: find the row's item, take the value from a "display" statement or
// else from the field, replace it through a lookup if one is configured, then format it by type. A
// bad column or a row without an item gives an empty text; dataGridRowIsLoaded() is what tells the
// grid that such a row is still loading.
std::string TQKFullScreenDataGridViewController::dataGridStringForRow(TQKDataGridView&, long row, long column,
                                                                     bool customFlag) {
    const auto& all = columns(customFlag);
    if (column < 0 || static_cast<std::size_t>(column) >= all.size()) return {};
    const fnd::Dictionary entry =
        all[static_cast<std::size_t>(column)].isDictionary() ? all[static_cast<std::size_t>(column)].dictionary()
                                                              : fnd::Dictionary{};
    auto item = rowItem(row);
    if (!item) return {};
    const auto text = [&entry](const char* key) {
        auto it = entry.find(key);
        return it == entry.end() ? std::string() : it->second.stringValue();
    };
    const std::string field = text("field");
    const std::string display = text("display");
    auto schemaField = schemaFieldFor(*item, field);

    fnd::Value value = !display.empty() ? TQMStatementEvaluator::valueForStatement(item, display)
                                        : item->valueForKey(field);
    // The value serves as the id of an item of another type, and the cell shows that item's
    // "lookUpKey" value. If no such item is found, the original value stays and is shown instead.
    if (entry.count("lookUpEntity")) {
        auto store = TQMDataManager::installedOrSharedInstance();
        auto found = store ? store->itemOfType(text("lookUpEntity"), value.stringValue()) : nullptr;
        if (found) value = found->valueForKey(text("lookUpKey"));
    }
    std::string shown;
    // A display statement decides its own text, so its result skips the formatting by type below.
    if (!display.empty()) {
        shown = reportDescribe(value);
        return shown;
    }
    // The value's own class is tested before the schema type, so a dimension is shown as one even
    // when no schema field was found. The presence of "showDimCode" selects the last member's
    // value, provided the path is not empty.
    if (auto dimension = value.objectAs<TQMDimension>()) {
        shown = entry.count("showDimCode") && !dimension->path().empty() ? dimension->lastMemberValue()
                                                                          : dimension->stringValue();
    } else if (schemaField && schemaField->dataType() == "date") {
        // A date column may hold something other than a date object; that value is described as it
        // is and not passed to the formatter.
        shown = value.isDate() ? dateFieldFormatter_.format(value.date()) : reportDescribe(value);
    } else if (schemaField && schemaField->dataType() == "boolean") {
        const std::string written = reportDescribe(value);
        // Other values, a missing one among them, leave the cell blank, so an unknown answer is
        // not shown as N.
        shown = written == "1" ? "Y" : written == "0" ? "N" : "";
    } else if (schemaField && schemaField->dataType() == "decimal") {
        // The double itself, so large amounts keep their digits.
        shown = value.isNilOrNull() ? std::string() : priceFormatter_.format(value.doubleValue());
    } else {
        shown = reportDescribe(value);
    }
    return shown == "(null)" ? std::string() : shown;
}

bool TQKFullScreenDataGridViewController::dataGridRowIsLoaded(TQKDataGridView&, long row) {
    // Goes through rowItem(), so a row counts as loaded once its item exists, even if all its
    // texts are empty. The item found here is remembered for the cells of the same row.
    return rowItem(row) != nullptr;
}

// Skips the first character, expected to be "#", and reads the rest as hexadecimal. "#FF8000"
// gives red 255, green 128 and blue 0, which become 1.0, about 0.5 and 0. Text that is too short
// or has no hex digits after the first character gives black; the colour is always opaque.
gfx::Color TQKFullScreenDataGridViewController::colorFromHexText(const std::string& text) {
    unsigned long rgb = 0;
    if (text.size() > 1) {
        char* end = nullptr;
        rgb = std::strtoul(text.c_str() + 1, &end, 16);
        if (end == text.c_str() + 1) rgb = 0;
    }
    return gfx::Color::rgba(static_cast<double>((rgb >> 16) & 0xFF) / 255.0,
                            static_cast<double>((rgb >> 8) & 0xFF) / 255.0, static_cast<double>(rgb & 0xFF) / 255.0,
                            1);
}

// The column's own colour comes first, then the report's default, then white. A null entry counts
// as absent and passes on to the next choice.
gfx::Color TQKFullScreenDataGridViewController::dataGridColorForRow(TQKDataGridView&, long, long column) {
    const auto entry = tableColumn(column);
    if (auto it = entry.find("colorHex"); it != entry.end() && !it->second.isNilOrNull())
        return colorFromHexText(it->second.stringValue());
    if (auto it = currentConfig_.find("defaultCellColor"); it != currentConfig_.end() && !it->second.isNilOrNull())
        return colorFromHexText(it->second.stringValue());
    return colorFromHexText("#FFFFFF");
}

gfx::TextAlignment TQKFullScreenDataGridViewController::dataGridTextAlignmentForCell(TQKDataGridView&, long,
                                                                                     long column) {
    const auto entry = tableColumn(column);
    auto it = entry.find("textAlignment");
    return it != entry.end() && it->second.stringValue() == "left" ? gfx::TextAlignment::Left
                                                                   : gfx::TextAlignment::Center;
}

std::string TQKFullScreenDataGridViewController::dataGridStringForHeaderCell(TQKDataGridView&, long column,
                                                                            bool customFlag) {
    const auto& all = columns(customFlag);
    if (column < 0 || static_cast<std::size_t>(column) >= all.size() || !all[static_cast<std::size_t>(column)].isDictionary())
        return {};
    const auto& entry = all[static_cast<std::size_t>(column)].dictionary();
    std::string label = entry.count("label") ? entry.at("label").stringValue() : std::string();
    const std::string field = entry.count("field") ? entry.at("field").stringValue() : std::string();
    // Just the column whose field equals the current sort field carries an arrow. The text is made
    // anew on each request, so the arrow follows the sort when the grid builds its header again
    // after a fetch.
    if (field == lastSortField_) label += lastSortDirHint_ ? "↓" : "↑";
    return label;
}

// ---- Counts and sizes ------------------------------------------------------------------------

std::uint64_t TQKFullScreenDataGridViewController::implements() const {
    // The grid asks an optional method only when its bit is listed here, so an override added to
    // this class needs its bit too. ShowPopover is left out, so row selections are not reported to
    // this screen.
    return HeaderWasDoubleTapped | NumberOfStaticColumns | NumberOfColumnsInSecondPage | NumberOfColumnsInThirdPage |
           AllSubHeaderMethods | RowIsLoaded;
}

long TQKFullScreenDataGridViewController::numberOfRowsInDataGrid(TQKDataGridView&) {
    if (!currentData_) return 0;
    // The list handed to showResult() is already cut to the limit, but a result may report added
    // rows later; the cap keeps the grid within the same limit then.
    return static_cast<long>(std::min<std::int64_t>(currentData_->count(), kRowLimit));
}

long TQKFullScreenDataGridViewController::numberOfColumnsInDataGrid(TQKDataGridView&, long, bool customFlag) {
    return static_cast<long>(columns(customFlag).size());
}

double TQKFullScreenDataGridViewController::dataGridHeightForRow(TQKDataGridView&, long) { return kRowHeight; }

double TQKFullScreenDataGridViewController::dataGridWidthForCell(TQKDataGridView& grid, long, long column) {
    const auto entry = tableColumn(column);
    auto it = entry.find("width");
    const double width = it != entry.end() && !it->second.isNilOrNull() ? it->second.doubleValue() : kDefaultColumnWidth;
    // Configured widths are meant for a grid 768 points wide and are scaled to its present width.
    // A width of 96 stays 96 at 768 points and becomes 96 * 1024 / 768 = 128 at 1024 points.
    return width * grid.view()->frame().size.width / 768.0;
}

long TQKFullScreenDataGridViewController::numberOfColumnsInHeaderOfDataGrid(TQKDataGridView&) {
    return static_cast<long>(columns(false).size());
}

double TQKFullScreenDataGridViewController::dataGridWidthForHeaderCell(TQKDataGridView& grid, long column) {
    // Uses the cell width so that each header label lines up with the column below it. The row
    // passed is arbitrary, because the width does not depend on it.
    return dataGridWidthForCell(grid, 0, column);
}

long TQKFullScreenDataGridViewController::numberOfColumnsInFirstPageOfDataGrid(TQKDataGridView&) {
    // The page counts are end indexes counted from column 0, not the number of columns on each
    // page. With 5 here and 9 for the second page, page two ends before column 9.
    return configCount("firstPageColCount", 0);
}

long TQKFullScreenDataGridViewController::numberOfStaticColumns() {
    return configCount("staticColCount", kDefaultStaticColumns);
}

long TQKFullScreenDataGridViewController::numberOfColumnsInSecondPageOfDataGrid() {
    return configCount("secondPageColCount", 0);
}

long TQKFullScreenDataGridViewController::numberOfColumnsInThirdPageOfDataGrid() {
    return configCount("thirdPageColCount", 0);
}

long TQKFullScreenDataGridViewController::numberOfSubHeaders() {
    auto it = currentConfig_.find("subHeaders");
    return it != currentConfig_.end() && it->second.isArray() ? static_cast<long>(it->second.array().size()) : 0;
}

double TQKFullScreenDataGridViewController::widthForSubHeaderCellAtColumn(long) { return kSubHeaderWidth; }

// Offsets are written for the 1024-point landscape width. In portrait they are scaled down and
// moved 15 points left: 400 becomes 400 * 768 / 1024 - 15 = 285, while landscape uses 400
// unchanged. A bad index gives 0, and an entry without an offset counts as offset 0.
double TQKFullScreenDataGridViewController::placementForSubHeader(long index) {
    auto it = currentConfig_.find("subHeaders");
    if (it == currentConfig_.end() || !it->second.isArray() || index < 0 ||
        static_cast<std::size_t>(index) >= it->second.array().size())
        return 0;
    const auto& entry = it->second.array()[static_cast<std::size_t>(index)];
    const float offset = entry.isDictionary() && entry.dictionary().count("xOffset")
                             ? entry.dictionary().at("xOffset").floatValue()
                             : 0.0f;
    const auto orientation = ui::Application::shared().statusBarOrientation();
    if (orientation == ui::InterfaceOrientation::Portrait || orientation == ui::InterfaceOrientation::PortraitUpsideDown)
        return static_cast<double>(offset) * 768.0 / 1024.0 - 15.0;
    return static_cast<double>(offset);
}

std::string TQKFullScreenDataGridViewController::stringForSubHeaderCellAtColumn(long index) {
    auto it = currentConfig_.find("subHeaders");
    if (it == currentConfig_.end() || !it->second.isArray() || index < 0 ||
        static_cast<std::size_t>(index) >= it->second.array().size())
        return {};
    const auto& entry = it->second.array()[static_cast<std::size_t>(index)];
    return entry.isDictionary() && entry.dictionary().count("label") ? entry.dictionary().at("label").stringValue()
                                                                     : std::string();
}

long TQKFullScreenDataGridViewController::tableForSubHeader(long index) {
    // Each count is compared on its own, not as running sums: the caption
    // only needs a header to sit in.
    const long counts[] = {configCount("staticColCount", 0), configCount("firstPageColCount", 0),
                           configCount("secondPageColCount", 0), configCount("thirdPageColCount", 0)};
    // Takes the first table whose count exceeds the caption's index. With counts 1, 5, 9 and 0,
    // index 0 goes to the static table, index 4 to page one and index 6 to page two; index 9 fits
    // none and falls back to 0.
    for (long table = 0; table < 4; ++table)
        if (counts[table] != 0 && counts[table] > index) return table;
    return 0;
}

// ---- Search bar and filter popover -------------------------------------------------------------

void TQKFullScreenDataGridViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    // Clearing the text brings the full list back at once. Other typing waits until editing ends
    // or the search button is pressed, so a fetch is not started for each letter.
    if (text.empty()) refresh();
}

void TQKFullScreenDataGridViewController::didEndEditing(ui::SearchBar&) { refresh(); }

// The refresh takes the keyboard away, which ends editing and calls didEndEditing(); the
// refreshing_ flag swallows that nested call, so one press starts one fetch.
void TQKFullScreenDataGridViewController::searchButtonClicked(ui::SearchBar&) { refresh(); }

void TQKFullScreenDataGridViewController::searchBarButtonPressedWithName(TQKSearchBar& bar, ui::View& view,
                                                                        const std::string& name) {
    if (name == kFilterButtonName) openFilterPopover(bar, view);
}

void TQKFullScreenDataGridViewController::openFilterPopover(TQKSearchBar& bar, ui::View& button) {
    const std::string entity = currentConfig_.count("entity") ? currentConfig_.at("entity").stringValue() : "";
    // The present filter is passed in so that the screen can open with the earlier choice. This
    // object is its delegate and receives the new choice in filterViewController(). A null answer
    // means there is no screen to show, and the popover is skipped.
    auto filterScreen = FilterScreenFactory::makeFilterScreen(
        currentConfig_, entity, std::static_pointer_cast<TQKFilterDelegate>(self()), searchBarFilterQueryFilter_);
    if (!filterScreen) {
        TQLogWithFlag(16, "Report %@: no filter screen is installed", entity);
        return;
    }
    const std::string name = currentConfig_.count("name") ? currentConfig_.at("name").stringValue() : "";
    filterScreen->setTitle(fnd::formatPrintf(
        "%@ %@", fnd::Array{fnd::Value(name), fnd::Value(TQKLocalizationTool::localizedString("Filter"))}));
    auto navigation = std::make_shared<ui::NavigationController>(filterScreen);
    auto popover = std::make_shared<ui::PopoverController>(navigation);
    popover->setBackgroundColor(TQKStyleManager::colorForKey("defaultModalHeaderColor"));
    auto manager = LRPopoverManager::sharedManager();
    manager->setCurrentPopoverController(popover);
    mainPopoverController_ = popover;
    // The button's frame is given together with the bar as its reference view, so the button is
    // taken to be a direct child of the bar; deeper nesting would put the arrow in the wrong
    // place.
    manager->presentPopoverController(popover, button.frame(),
                                      std::static_pointer_cast<ui::View>(bar.shared_from_this()), ui::PopoverArrowUp,
                                      true);
}

void TQKFullScreenDataGridViewController::filterViewController(ui::ViewController&, const std::shared_ptr<TQMItem>&,
                                                               const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    // The new choice replaces the old one as a whole, and null clears it. It must be stored before
    // refresh(), which reads it through constructQueryFilter().
    searchBarFilterQueryFilter_ = queryFilter;
    refresh();
    // The button shows as active only for a filter that holds something; null and an empty filter
    // both switch it back to inactive.
    if (searchBar_) searchBar_->buttonNamed(kFilterButtonName, queryFilter && !queryFilter->isEmpty());
}

}  // namespace tq
