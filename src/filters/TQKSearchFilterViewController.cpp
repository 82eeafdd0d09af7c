#include "filters/TQKSearchFilterViewController.h"

#include <algorithm>

#include "controls/ItemPickerSources.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "filters/TQKDateFilterPick.h"
#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKRangeViewController.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "datamodel/TQMItemSchema.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/ButtonTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kDrawerEquals = 8;
constexpr int kDrawerFixedSections = 3;

std::string drawerEntryTitle(const fnd::Dictionary& entry) {
    const std::string label = TQKFilterModel::entryText(entry, "label");
    return label.empty() ? wordsFromCamelCase(TQKFilterModel::entryText(entry, "field")) : label;
}

// One clause: "useIdentifier" equals the screen identifier.
TQMQueryFilter::Ptr drawerListFilter(const std::string& identifier) {
    auto queryFilter = TQMQueryFilter::queryFilter();
    queryFilter->addClauseWithFilters({TQMFilter::filterWithField("useIdentifier", identifier, kDrawerEquals)});
    return queryFilter;
}

// The sort fields the Search schema has: ordering by a column the store
// lacks would fail the whole read.
std::vector<std::string> drawerSortFields(TQMDataManager& manager, const std::vector<std::string>& wanted) {
    auto schema = manager.itemSchemaByNameForItemType(TQMSearch::kType);
    auto fields = schema ? schema->fieldsByName() : nullptr;
    std::vector<std::string> sortBy;
    for (const auto& field : wanted)
        if (fields && fields->find(field)) sortBy.push_back(field);
    return sortBy;
}

}  // namespace

class TQKSearchFilterViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKSearchFilterViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return NumberOfSections | TitleForHeader | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override {
        return kDrawerFixedSections + int(screen_.model_.groupCount());
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        if (section == 1) return std::string("Current Filters");
        if (section == 2) return std::string("Saved Searches");
        if (section >= kDrawerFixedSections) return screen_.model_.labelForGroup(std::size_t(section - kDrawerFixedSections));
        return std::nullopt;
    }
    int numberOfRows(ui::TableView&, int section) override {
        if (section == 0) return 1;
        if (section == 1) return std::max(1, int(screen_.model_.currentFilters().count()));
        if (section == 2) return std::max(1, int(screen_.savedSearches_.size()));
        return int(screen_.model_.visibleFiltersForGroup(std::size_t(section - kDrawerFixedSections)).size());
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->textLabel().setText(screen_.rowText(int(path.section()), path.row()));
        screen_.showEditButton(table, *cell, path);
        return cell;
    }
    bool canEditRow(ui::TableView&, const fnd::IndexPath& path) override {
        if (path.section() == 1) return screen_.model_.currentFilters().count() > 0;
        if (path.section() == 2)
            return path.row() < screen_.savedSearches_.size() && screen_.ownsSearch(*screen_.savedSearches_[path.row()]);
        return false;
    }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            const fnd::IndexPath& path) override {
        if (style != ui::TableViewCellEditingStyle::Delete) return;
        if (path.section() == 1) {
            auto& picks = screen_.model_.currentFilters();
            if (path.row() >= picks.count()) return;
            picks.removeValueAtIndex(path.row());
            const bool none = picks.count() == 0;
            screen_.filtersAreNowEmpty(none);
            if (none)
                table.reloadRows({fnd::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::Automatic);
            else
                table.deleteRows({path}, ui::TableViewRowAnimation::Automatic);
        } else if (path.section() == 2) {
            screen_.deleteSavedSearch(path.row());
        }
    }

  private:
    TQKSearchFilterViewController& screen_;
};

class TQKSearchFilterViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKSearchFilterViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return DidSelectRow | EditingStyleForRow | ShouldIndentWhileEditing; }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return screen_.tableSource_->canEditRow(table, path) ? ui::TableViewCellEditingStyle::Delete
                                                              : ui::TableViewCellEditingStyle::None;
    }
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        const int section = int(path.section());
        if (section == 0) {
            screen_.clearCurrentSearch();
        } else if (section == 2 && path.row() < screen_.savedSearches_.size()) {
            screen_.selectSearch(screen_.savedSearches_[path.row()]);
        }
        table.deselectRow(path, true);
        if (section >= kDrawerFixedSections)
            screen_.selectFilterAtGroup(std::size_t(section - kDrawerFixedSections), path.row());
    }

  private:
    TQKSearchFilterViewController& screen_;
};

class TQKSearchFilterViewController::SearchBarActions : public ui::SearchBarDelegate {
  public:
    explicit SearchBarActions(TQKSearchFilterViewController& screen) : screen_(screen) {}
    void searchButtonClicked(ui::SearchBar&) override { screen_.submitButtonPressed(); }

  private:
    TQKSearchFilterViewController& screen_;
};

class TQKSearchFilterViewController::ItemPickerActions : public TQKItemSelectViewControllerDelegate {
  public:
    ItemPickerActions(TQKSearchFilterViewController& screen, fnd::Dictionary entry)
        : screen_(screen), entry_(std::move(entry)) {}
    bool implementsSelectedItem() const override { return true; }
    void TQKItemSelectViewControllerSelectedItem(TQKItemSelectViewController&,
                                                 const std::shared_ptr<TQMItem>& item) override {
        screen_.itemPicked(item, entry_);
    }

  private:
    TQKSearchFilterViewController& screen_;
    fnd::Dictionary entry_;
};

TQKSearchFilterViewController::TQKSearchFilterViewController(fnd::Dictionary cellDef, std::string identifier,
                                                             TQKFilterModel::Lookups lookups)
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)),
      searchBarActions_(std::make_shared<SearchBarActions>(*this)),
      identifier_(std::move(identifier)),
      model_(std::move(cellDef), TQKFilterModel::Policy::drawer(), std::move(lookups)) {
    registerInterface();
    TQKFilterModel::Listener listener;
    listener.currentSearchDropped = [this] { currentSearch_ = nullptr; };
    model_.setListener(std::move(listener));
}

TQKSearchFilterViewController::~TQKSearchFilterViewController() {
    if (searchObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*searchObserver_);
}

void TQKSearchFilterViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 400, 1000));
        auto searchBar = std::make_shared<ui::SearchBar>(fnd::Rect(0, 0, 400, 44));
        searchBar->setAutoresizingMask(ui::FlexibleWidth);
        auto name = std::make_shared<ui::TextField>(fnd::Rect(10, 52, 280, 32));
        name->setPlaceholder(std::string("Name"));
        auto submit = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect(300, 52, 90, 32));
        submit->setTitle(std::string("Submit"));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 92, 400, 908));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        for (const auto& view : std::vector<std::shared_ptr<ui::View>>{searchBar, name, submit, table})
            root->addSubview(view);
        if (auto* screen = dynamic_cast<TQKSearchFilterViewController*>(owner))
            screen->setOutlets(searchBar, name, submit, table);
        return root;
    });
}

void TQKSearchFilterViewController::setOutlets(const std::shared_ptr<ui::SearchBar>& searchBar,
                                               const std::shared_ptr<ui::TextField>& nameField,
                                               const std::shared_ptr<ui::Button>& submitButton,
                                               const std::shared_ptr<ui::TableView>& table) {
    searchBar_ = searchBar;
    nameField_ = nameField;
    submitButton_ = submitButton;
    tableView_ = table;
    if (searchBar) searchBar->setDelegate(searchBarActions_);
    if (submitButton)
        submitButton->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { submitButtonPressed(); });
}

std::string TQKSearchFilterViewController::filterKey() const {
    return "TQKFilterViewController." + identifier_;
}

std::string TQKSearchFilterViewController::searchTextKey() const {
    return "TQKFilterViewController.searchText." + identifier_;
}

void TQKSearchFilterViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* navigation = navigationController()) {
        navigation->navigationBar().setTranslucent(false);
        navigation->setEdgesForExtendedLayout(0);
        navigation->setAutomaticallyAdjustsScrollViewInsets(false);
        navigation->setPreferredContentSize(fnd::Size{400, 1000});
    }
    setEdgesForExtendedLayout(0);
    setAutomaticallyAdjustsScrollViewInsets(false);
    readSavedSearches({"sortOrder", "sort", "name"});
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    searchObserver_ = NotificationCenterTQMExtensions::addObserverForItemType(
        TQMSearch::kType, [weakSelf](const fnd::Value&, const fnd::Value&) {
            fnd::DispatchQueue::main()->async([weakSelf] {
                auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
                if (!self) return;
                self->readSavedSearches({"sortOrder", "name"});
                if (auto table = self->tableView()) table->reloadData();
            });
        });
    setPreferredContentSize(fnd::Size{400, 1000});
    if (auto table = tableView()) {
        table->registerCell(kCellIdentifier, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        });
        table->setEditing(true);
        table->setAllowsSelectionDuringEditing(true);
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }
    filtersAreNowEmpty(true);
    loadCurrentSearch();
}

std::string TQKSearchFilterViewController::rowText(int section, std::size_t row) const {
    if (section == 0) return "Clear All Filters";
    if (section == 1) {
        auto pick = model_.currentFilters().valueAndKeyAtIndex(row);
        return pick ? model_.displayForValue(pick->first, pick->second) : std::string("None");
    }
    if (section == 2) return row < savedSearches_.size() ? savedSearches_[row]->valueForKey("name").stringValue() : "No Saved Searches";
    const auto entries = model_.visibleFiltersForGroup(std::size_t(section - kDrawerFixedSections));
    return row < entries.size() ? drawerEntryTitle(entries[row]) : std::string();
}

void TQKSearchFilterViewController::setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    model_.setupFromQueryFilter(queryFilter);
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (auto table = tableView()) table->reloadData();
}

void TQKSearchFilterViewController::filtersAreNowEmpty(bool empty) {
    // Always after the current turn, so calls take effect in call order.
    std::weak_ptr<ui::TextField> weakName = nameField_;
    fnd::DispatchQueue::main()->async([weakName, empty] {
        auto name = weakName.lock();
        if (!name) return;
        name->setEnabled(!empty);
        name->setHidden(empty);
        if (empty) name->setText(std::string());
    });
}

void TQKSearchFilterViewController::addValue(const fnd::Value& value, const fnd::Dictionary& entry) {
    if (model_.addValue(value, entry)) filtersAreNowEmpty(false);
    if (auto table = tableView()) table->reloadData();
}

void TQKSearchFilterViewController::clearCurrentSearch() {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.removeObjectForKey(searchTextKey());
    defaults.synchronize();
    currentSearch_ = nullptr;
    const std::size_t count = model_.currentFilters().count();
    if (count == 0) return;
    model_.clear();
    if (auto table = tableView()) {
        std::vector<fnd::IndexPath> rows;
        for (std::size_t row = 1; row < count; ++row) rows.push_back(fnd::IndexPath::forRow(row, 1));
        table->beginUpdates();
        table->deleteRows(rows, ui::TableViewRowAnimation::Automatic);
        table->reloadRows({fnd::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    }
    filtersAreNowEmpty(true);
}

void TQKSearchFilterViewController::popBack() {
    if (auto* navigation = navigationController()) navigation->popTo(this, true);
}

void TQKSearchFilterViewController::pushEditor(const std::shared_ptr<ui::ViewController>& editor) {
    if (auto* navigation = navigationController()) navigation->push(editor, true);
}

void TQKSearchFilterViewController::selectFilterAtGroup(std::size_t group, std::size_t row) {
    if (auto bar = searchBar()) bar->resignFirstResponder();
    const auto entries = model_.visibleFiltersForGroup(group);
    if (row >= entries.size()) return;
    const fnd::Dictionary& entry = entries[row];
    const std::string type = TQKFilterModel::entryText(entry, "type");
    if (type == "numericGreater") {
        pushNumericControl(entry, false);
    } else if (type == "numericRange") {
        pushRangeControl(entry);
    } else if (type == "date") {
        pushDateControl(entry);
    } else if (type == "boolean") {
        pushBooleanControl(entry);
    } else if (type == "string") {
        addValue(entry.count("value") ? entry.at("value") : fnd::Value(), entry);
    } else if (type == "dimension" || type == "enumeration") {
        pushDimensionControl(entry);
    } else if (type == "item") {
        pushItemControl(entry);
    } else if (type == "textEntry") {
        pushNumericControl(entry, true);
    } else {
        TQLog("what do I do for %@", type);
    }
}

void TQKSearchFilterViewController::pushNumericControl(const fnd::Dictionary& entry, bool textEntry) {
    auto editor = TQKTextEntryViewController::textEntryViewController();
    editor->setOptions(3);
    // Numbers take the number pad; free text the default keyboard.
    editor->textField()->setKeyboardType(textEntry ? ui::KeyboardType::Default : ui::KeyboardType::NumberPad);
    editor->setEdgeInsets(fnd::EdgeInsets{20, 20, 20, 20});
    editor->setLabel(TQKFilterModel::entryText(entry, "label") + ":");
    editor->setPreferredContentSize(textEntry ? view()->frame().size : preferredContentSize());
    if (!textEntry) editor->setDisableDoneOnDismiss(true);
    std::weak_ptr<TQKTextEntryViewController> weakEditor = editor;
    editor->navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakEditor](ui::BarButtonItem&) {
            if (auto entryScreen = weakEditor.lock()) entryScreen->close();
        }));
    editor->setDonePressedHandler([this, entry](TQKTextEntryViewController& done) {
        addValue(fnd::Value(done.text()), entry);
        popBack();
    });
    pushEditor(editor);
}

void TQKSearchFilterViewController::pushRangeControl(const fnd::Dictionary& entry) {
    auto editor = std::make_shared<TQKRangeViewController>();
    editor->setOptions(3);
    editor->startRangeTextField()->setKeyboardType(ui::KeyboardType::NumberPad);
    editor->endRangeTextField()->setKeyboardType(ui::KeyboardType::NumberPad);
    editor->setEdgeInsets(fnd::EdgeInsets{20, 20, 20, 20});
    editor->setStartRangeLabel(TQKFilterModel::entryText(entry, "startlabel") + ":");
    editor->setEndRangeLabel(TQKFilterModel::entryText(entry, "endlabel") + ":");
    editor->setPreferredContentSize(preferredContentSize());
    std::weak_ptr<TQKRangeViewController> weakEditor = editor;
    editor->navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakEditor](ui::BarButtonItem&) {
            if (auto range = weakEditor.lock()) range->close();
        }));
    editor->setDonePressedHandler([this, entry](TQKRangeViewController& range) {
        addValue(fnd::Value(range.startRange() + "-" + range.endRange()), entry);
        popBack();
    });
    pushEditor(editor);
}

void TQKSearchFilterViewController::pushBooleanControl(const fnd::Dictionary& entry) {
    auto editor = TQKTextSelectViewController::selectViewControllerWithStrings(
        {std::string("Yes"), std::string("No")}, [this, entry](const std::string& choice) {
            addValue(fnd::Value(choice == "Yes"), entry);
            popBack();
        });
    pushEditor(editor);
}

void TQKSearchFilterViewController::pushDateControl(const fnd::Dictionary& entry) {
    auto editor = std::make_shared<TQKDateFilterSelectViewController>();
    auto flag = entry.find("showDateOnly");
    editor->setShowDateOnly(flag != entry.end() && flag->second.boolValue());
    auto options = entry.find("datePickerOptions");
    if (options != entry.end() && options->second.isDictionary()) editor->loadOptions(options->second.dictionary());
    editor->setTitle(drawerEntryTitle(entry));
    editor->setSelected([this, entry](std::optional<fnd::Date> date, unsigned option) {
        if (!date) return popBack();
        // One Before and one After per entry: a new pick replaces its twin.
        if (const fnd::Array* held = model_.valuesForFilter(entry)) {
            for (const auto& value : fnd::Array(*held)) {
                auto pick = value.objectAs<TQKDateFilterPick>();
                if (pick && unsigned(pick->option()) == option) {
                    model_.removeValue(value, entry);
                    break;
                }
            }
        }
        addValue(fnd::Value(TQKDateFilterPick::pick(*date, int(option))), entry);
        popBack();
    });
    pushEditor(editor);
}

void TQKSearchFilterViewController::pushDimensionControl(const fnd::Dictionary& entry) {
    const std::string level = model_.dimensionLevelForFieldConfig(entry);
    if (level.empty()) return;
    auto* navigation = navigationController();
    if (!navigation) return;
    if (!selectManager_)
        selectManager_ = std::make_shared<TQKDimensionSelectManager>(
            std::static_pointer_cast<ui::NavigationController>(navigation->shared_from_this()));
    selectManager_->removeAllSelectedDimensions();
    const fnd::Array* held = model_.valuesForFilter(entry);
    selectManager_->loadSelectedDimensions(held ? std::optional<fnd::Array>(*held) : std::nullopt);
    auto multi = entry.find("multiSelectDisabled");
    selectManager_->setMultiSelectDisabled(multi != entry.end() && multi->second.boolValue());
    selectManager_->setDisableDrillDown(entry.count("restrictDimensionLevel") > 0);
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    selectManager_->selectDimensionsForLevels({level}, nullptr, nullptr,
                                              [weakSelf, entry](const DimensionMembers& chosen) {
                                                  auto self = std::static_pointer_cast<TQKSearchFilterViewController>(
                                                      weakSelf.lock());
                                                  if (self) self->dimensionSelectionFinished(entry, chosen);
                                              });
}

void TQKSearchFilterViewController::dimensionSelectionFinished(const fnd::Dictionary& entry,
                                                               const DimensionMembers& chosen) {
    const fnd::Array* heldNow = model_.valuesForFilter(entry);
    fnd::Array held = heldNow ? *heldNow : fnd::Array{};
    const auto pathOf = [](const fnd::Value& value) {
        return value.isString() ? value.stringValue() : dimensionMemberPath(value.object());
    };
    std::vector<std::string> chosenPaths;
    for (const auto& member : chosen) {
        const std::string path = dimensionMemberPath(member);
        chosenPaths.push_back(path);
        const bool isHeld =
            std::any_of(held.begin(), held.end(), [&](const fnd::Value& value) { return pathOf(value) == path; });
        if (!isHeld) model_.addValue(fnd::Value(member), entry);
    }
    for (const auto& value : held) {
        if (std::find(chosenPaths.begin(), chosenPaths.end(), pathOf(value)) == chosenPaths.end())
            model_.removeValue(value, entry);
    }
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (auto table = tableView()) table->reloadData();
}

void TQKSearchFilterViewController::pushItemControl(const fnd::Dictionary& entry) {
    auto& functions = TQMFunctionManager::sharedInstance();
    TQMQueryFilter::Ptr filter;
    if (entry.count("queryFilterFunction")) {
        const fnd::Value name = entry.at("queryFilterFunction");
        filter = functions.executeMethodNamed(name.stringValue()).objectAs<TQMQueryFilter>();
        if (!filter) TQLog("%@ gave no query filter", name);
    } else if (auto stored = entry.find("defaultQueryFilter"); stored != entry.end() && stored->second.isArray()) {
        filter = TQMQueryFilter::initWithArray(stored->second);
    }
    const bool online = entry.count("useRDSResults") > 0 && performOnlineQueries_;
    const std::string itemType = TQKFilterModel::entryText(entry, "itemType");
    const std::string dataFunction = TQKFilterModel::entryText(entry, "dataFunction");
    TQKItemSelectViewController::Ptr picker;
    if (dataFunction == "LeaderboardVisibilityRules") {
        // The host's function lists the positions; without it the list is empty.
        const fnd::Value answer = functions.executeMethodNamed(dataFunction);
        results::Items positions;
        const fnd::Value listed = answer.isDictionary() && answer.dictionary().count("positions")
                                      ? answer.dictionary().at("positions")
                                      : fnd::Value();
        if (listed.isArray()) {
            for (const auto& value : listed.array())
                if (auto position = value.objectAs<TQMItem>()) positions.push_back(position);
        } else {
            TQLog("%@ gave no positions", dataFunction);
        }
        picker = TQKItemSelectViewController::initWithStaticResults(
            results::TQMSearchResultsStatic::singleSection(positions), "Dimension");
        picker->setStaticResults(true);
    } else if (!dataFunction.empty()) {
        TQLog("what do I do for %@", dataFunction);
        return;
    } else if (const std::string relation = TQKFilterModel::entryText(entry, "relation"); !relation.empty()) {
        auto manager = ItemPickerSources::dataManager();
        picker = TQKItemSelectViewController::initWithItemsWithRelationNamed(
            relation, manager ? manager->getUser() : nullptr, online);
        picker->setQueryFilter(filter);
        picker->setItemType(itemType);
    } else {
        picker = TQKItemSelectViewController::initWithItemsOfType(itemType, filter, online);
    }
    itemPickerActions_ = std::make_shared<ItemPickerActions>(*this, entry);
    picker->setDelegate(itemPickerActions_);
    picker->setPreferredContentSize(view()->frame().size);
    pushEditor(picker);
}

void TQKSearchFilterViewController::itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry) {
    if (item) addValue(fnd::Value(item), entry);
    popBack();
}

void TQKSearchFilterViewController::showEditButton(ui::TableView& table, ui::TableViewCell& cell,
                                                   const fnd::IndexPath& path) {
    ui::View* button = cell.viewWithTag(kEditButtonTag);
    if (button) button->setHidden(true);
    if (path.section() != 2) return;
    if (!button) {
        const fnd::Size size = cell.bounds().size.width > 0 ? cell.bounds().size
                                                             : fnd::Size{table.bounds().size.width, 44};
        std::weak_ptr<ui::TableView> weakTable = tableView_;
        ui::TableViewCell* owner = &cell;
        std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
        auto made = ButtonTQKExtensions::buttonWithSystemItem(
            ui::SystemItem::Action, fnd::Rect(size.width - kEditButtonWidth, 0, kEditButtonWidth, size.height),
            [weakSelf, weakTable, owner](ui::Button&) {
                // The row the cell shows now: cells are reused as the table scrolls.
                auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
                auto shown = weakTable.lock();
                auto at = self && shown ? shown->indexPathForCell(*owner) : std::nullopt;
                if (at && at->section() == 2) self->editSearchAtIndex(at->row());
            });
        made->setTag(kEditButtonTag);
        made->setAutoresizingMask(ui::FlexibleLeftMargin);
        cell.addSubview(made);
        button = made.get();
    }
    // Only the owner may change a search.
    const bool owned = path.row() < savedSearches_.size() && ownsSearch(*savedSearches_[path.row()]);
    button->setHidden(!owned);
}

void TQKSearchFilterViewController::editSearchAtIndex(std::size_t row) {
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    auto manager = ItemPickerSources::dataManager();
    if (!manager) return;
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    manager->executeAsynchWithCompletionHandler(
        [weakSelf, row](const fnd::Value& found) {
            auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
            auto form = found.objectAs<TQMItem>();
            if (self && form) self->pushSearchForm(form, row);
        },
        [manager]() -> fnd::Value {
            auto form = manager->itemOfType("EditDetailForm", "search");
            return form ? fnd::Value(form) : fnd::Value();
        });
}

void TQKSearchFilterViewController::pushSearchForm(const std::shared_ptr<TQMItem>& form, std::size_t row) {
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    auto search = savedSearches_[row];
    auto editor = TQKEditDetailViewController::editDetailViewController();
    editor->setConfig(form);
    editor->setItem(search);
    editor->setContext(TQMContext::contextWithItem(search));
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    editor->setDidComplete([weakSelf](bool, const std::shared_ptr<TQMItem>&) {
        auto self = weakSelf.lock();
        if (auto* navigation = self ? self->navigationController() : nullptr) navigation->pop(true);
    });
    pushEditor(editor);
}

std::string TQKSearchFilterViewController::signedInUserId() const {
    auto manager = ItemPickerSources::dataManager();
    auto user = manager ? manager->getUser() : nullptr;
    return user ? user->valueForKey("userId").stringValue() : std::string();
}

bool TQKSearchFilterViewController::ownsSearch(const TQMItem& search) const {
    const std::string owner = search.valueForKey("userId").stringValue();
    return !owner.empty() && owner == signedInUserId();
}

void TQKSearchFilterViewController::readSavedSearches(const std::vector<std::string>& sortBy) {
    savedSearches_.clear();
    auto manager = ItemPickerSources::dataManager();
    if (!manager) return;
    for (const auto& value : manager->allItemsOfType(TQMSearch::kType, drawerListFilter(identifier_),
                                                      drawerSortFields(*manager, sortBy)))
        if (auto search = value.objectAs<TQMItem>()) savedSearches_.push_back(search);
}

void TQKSearchFilterViewController::deleteSavedSearch(std::size_t row) {
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    auto search = savedSearches_[row];
    savedSearches_.erase(savedSearches_.begin() + std::ptrdiff_t(row));
    if (auto manager = ItemPickerSources::dataManager()) manager->transactDeleteWithItem(search);
    if (auto table = tableView()) {
        if (savedSearches_.empty())
            table->reloadRows({fnd::IndexPath::forRow(0, 2)}, ui::TableViewRowAnimation::Automatic);
        else
            table->deleteRows({fnd::IndexPath::forRow(row, 2)}, ui::TableViewRowAnimation::Automatic);
    }
}

std::shared_ptr<TQMQueryFilter> TQKSearchFilterViewController::storedQueryFilter(const TQMItem& search) {
    fnd::Value stored = search.valueForKey("queryFilter");
    if (stored.isString()) stored = fnd::Json::parse(stored.stringValue());
    return stored.isArray() ? TQMQueryFilter::initWithArray(stored) : nullptr;
}

void TQKSearchFilterViewController::selectSearch(const std::shared_ptr<TQMItem>& search) {
    if (!search) return;
    auto merged = model_.currentQueryFilter();
    if (!merged) merged = TQMQueryFilter::queryFilter();
    if (auto stored = storedQueryFilter(*search)) merged->mergeWith(stored);
    if (auto name = nameField()) name->setEnabled(true);
    model_.setupFromQueryFilter(merged);
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (!ownsSearch(*search)) {
        std::weak_ptr<ui::TextField> weakName = nameField_;
        fnd::DispatchQueue::main()->async([weakName] {
            if (auto name = weakName.lock()) name->setEnabled(false);
        });
    }
    currentSearch_ = nullptr;
    if (auto table = tableView()) table->reloadData();
}

void TQKSearchFilterViewController::generateSearchFromFilters() {
    auto manager = ItemPickerSources::dataManager();
    auto search = manager ? manager->itemInstanceForTypeName(TQMSearch::kType) : nullptr;
    if (!search) {
        TQLogWithFlag(kTQCLogFlagError, "No Search item type: the search is not kept");
        currentSearch_ = nullptr;
        return;
    }
    auto queryFilter = model_.currentQueryFilter();
    // Kept as JSON text, the form the store and the server keep it in.
    const auto json = fnd::Json::write(fnd::Value(queryFilter ? queryFilter->JSONArray() : fnd::Array{}));
    search->setValueForKey("queryFilter", fnd::Value(json.value_or("[]")));
    auto name = nameField();
    search->setValueForKey("name", fnd::Value(name ? name->text() : std::string()));
    search->setValueForKey("queryId", fnd::Value(TQMItem::generateId()));
    search->setValueForKey("itemType", fnd::Value(TQKFilterModel::entryText(model_.config(), "type")));
    const std::string user = signedInUserId();
    search->setValueForKey("createdBy", fnd::Value(user));
    search->setValueForKey("userId", fnd::Value(user));
    search->setValueForKey("useIdentifier", fnd::Value(identifier_));
    currentSearch_ = search;
}

void TQKSearchFilterViewController::persistCurrentSearch() {
    auto& defaults = fnd::UserDefaults::standard();
    if (currentSearch_)
        defaults.setObject(filterKey(), fnd::Value(currentSearch_->header()->clientId()));
    else
        defaults.removeObjectForKey(filterKey());
    defaults.synchronize();
}

void TQKSearchFilterViewController::loadCurrentSearch() {
    auto& defaults = fnd::UserDefaults::standard();
    const auto text = defaults.stringForKey(searchTextKey());
    if (text && !text->empty())
        if (auto bar = searchBar()) bar->setText(*text);
    const auto clientId = defaults.stringForKey(filterKey());
    if (!clientId) return;
    auto manager = ItemPickerSources::dataManager();
    currentSearch_ = manager ? manager->itemOfType(TQMSearch::kType, *clientId) : nullptr;
}

void TQKSearchFilterViewController::submit() {
    submitButtonPressed();
}

void TQKSearchFilterViewController::submitButtonPressed() {
    if (!delegate_.lock()) return;
    if (!currentSearch_) generateSearchFromFilters();
    auto queryFilter = model_.currentQueryFilter();
    persistCurrentSearch();
    TQLog("Created filter like this: %@", queryFilter ? queryFilter->toSql(nullptr) : std::string());
    const std::string searchText = searchBar() ? searchBar()->text() : std::string();
    auto& defaults = fnd::UserDefaults::standard();
    if (!searchText.empty())
        defaults.setObject(searchTextKey(), fnd::Value(searchText));
    else
        defaults.removeObjectForKey(searchTextKey());
    defaults.synchronize();
    const std::string name = nameField() ? nameField()->text() : std::string();
    if (!name.empty() && currentSearch_)
        saveCurrentSearchNamed(name, searchText, queryFilter);
    else
        handOver(searchText, queryFilter);
}

void TQKSearchFilterViewController::handOver(const std::string& searchText,
                                             const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    if (auto delegate = delegate_.lock())
        delegate->filterViewControllerDidSubmitSearchText(*this, searchText, currentSearch_, queryFilter);
}

void TQKSearchFilterViewController::saveCurrentSearchNamed(const std::string& name, const std::string& searchText,
                                                           const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    currentSearch_->setValueForKey("name", fnd::Value(name));
    auto manager = ItemPickerSources::dataManager();
    if (!manager) return handOver(searchText, queryFilter);
    auto lookup = TQMQueryFilter::queryFilter();
    auto byName = TQMFilter::filterWithField("name", name, kDrawerEquals);
    auto named = TQMFilter::andFilter({byName, TQMFilter::filterWithField("useIdentifier", identifier_, kDrawerEquals)});
    lookup->addClauseWithFilters({named});
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    manager->executeAsynchWithCompletionHandler(
        [weakSelf, searchText, queryFilter](const fnd::Value& found) {
            auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
            if (!self) return;
            auto existing = found.objectAs<TQMItem>();
            if (!existing) return self->storeAndSave(searchText, queryFilter);
            if (!self->ownsSearch(*existing)) {
                ui::Alert::alertView("Error", "Unable to overwrite a search that you do not own.", std::string("Ok"), {})
                    ->show();
                return;
            }
            auto alert = ui::Alert::alertView("Already Exists",
                                              "A search with this name already exists.  Do you want to overwrite?",
                                              std::nullopt, {});
            alert->addButton("Overwrite", ui::AlertActionStyle::Default, [weakSelf, existing, searchText,
                                                                          queryFilter](ui::Alert&, int) {
                auto screen = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
                if (!screen || !screen->currentSearch_) return;
                // The found search is updated in place: one change of its ids.
                screen->currentSearch_->header()->setClientId(existing->header()->clientId());
                screen->currentSearch_->header()->setId(existing->header()->id());
                screen->storeAndSave(searchText, queryFilter);
            });
            alert->addButton("Cancel", ui::AlertActionStyle::Cancel);
            alert->show();
        },
        [manager, lookup]() -> fnd::Value {
            auto found =
                manager->allItemsOfType(TQMSearch::kType, lookup, drawerSortFields(*manager, {"sortOrder", "sort", "name"}));
            return found.empty() ? fnd::Value() : found.front();
        });
}

void TQKSearchFilterViewController::storeAndSave(const std::string& searchText,
                                                 const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    auto manager = ItemPickerSources::dataManager();
    auto search = currentSearch_;
    if (!manager || !search) return handOver(searchText, queryFilter);
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // The save comes first; then the current Search is kept and the delegate
    // hears of it, whatever the save answered.
    manager->transactCreateOrUpdateWithItem(search, [weakSelf, search, searchText, queryFilter](bool saved) {
        fnd::DispatchQueue::main()->async([weakSelf, search, saved, searchText, queryFilter] {
            if (!saved) TQLogWithFlag(kTQCLogFlagError, "Unable to save search %@", search->valueForKey("name"));
            auto self = std::static_pointer_cast<TQKSearchFilterViewController>(weakSelf.lock());
            if (!self) return;
            self->persistCurrentSearch();
            self->handOver(searchText, queryFilter);
        });
    });
}

}  // namespace tq
