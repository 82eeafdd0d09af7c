/*
 * Runs a filter screen as one table: a clear row, the current picks, the saved searches and the
 * configured groups. A tap on a group entry pushes an editor, and its answer changes the picks in
 * model_, after which the table is reloaded. Beside the picks the screen keeps a current search,
 * which is made from them, written to the store and remembered by id in the user defaults. A
 * failed store read is kept apart from an empty result throughout, because the two lead to
 * different texts and different saving. generateSearchFromFilters or a chosen search must come
 * before saveCurrentSearch, which needs a current search to write.
 */
#include "filters/TQKFilterTableScreen.h"

#include <algorithm>

#include "controls/ItemPickerSources.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "filters/TQKFilterItemPickerActions.h"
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
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Alert.h"
#include "uikit/ButtonTQKExtensions.h"
#include "uikit/TQKListNotReadNotice.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kFilterTableEquals = 8;
// Sections 0 to 2 are fixed, so configured group g is shown as section g + 3: section 5 is group
// 2. The data source, the tap handler and rowText all subtract this number, so a new fixed section
// must be added in each of them.
constexpr int kFilterTableFixedSections = 3;

// A configured label wins; without one the field name is split into words. Rows and the title of
// the date editor both come from here, so they agree.
std::string filterTableEntryTitle(const fnd::Dictionary& entry) {
    const std::string label = TQKFilterModel::entryText(entry, "label");
    return label.empty() ? wordsFromCamelCase(TQKFilterModel::entryText(entry, "field")) : label;
}

// One clause: "useIdentifier" equals the screen identifier.
TQMQueryFilter::Ptr filterTableListFilter(const std::string& identifier) {
    auto queryFilter = TQMQueryFilter::queryFilter();
    queryFilter->addClauseWithFilters({TQMFilter::filterWithField("useIdentifier", identifier, kFilterTableEquals)});
    return queryFilter;
}

// The sort fields the Search schema has: ordering by a column the store
// lacks would fail the whole read.
std::vector<std::string> filterTableSortFields(TQMDataManager& manager, const std::vector<std::string>& wanted) {
    auto schema = manager.itemSchemaByNameForItemType(TQMSearch::kType);
    auto fields = schema ? schema->fieldsByName() : nullptr;
    // The wanted order is kept, since the first field is the main sort key. With "sortOrder",
    // "sort", "name" wanted and no "sort" in the schema, the result is "sortOrder", "name".
    // Without a schema no field passes and the read goes ahead with no sort fields.
    std::vector<std::string> sortBy;
    for (const auto& field : wanted)
        if (fields && fields->find(field)) sortBy.push_back(field);
    return sortBy;
}

}  // namespace

// Holds no rows of its own and asks the screen at every call. Whoever changes the picks or the
// saved searches must therefore do so before telling the table, or the row counts it reads back
// will not match the animation. The screen reference is a plain one, so this object must not be
// used after the screen is gone.
class TQKFilterTableScreen::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKFilterTableScreen& screen) : screen_(screen) {}
    // The mask names the four optional callbacks overridden here; an optional callback added later
    // needs its flag as well.
    std::uint64_t implements() const override { return NumberOfSections | TitleForHeader | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override {
        return kFilterTableFixedSections + int(screen_.model_.groupCount());
    }
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        if (section == 1) return std::string("Current Filters");
        if (section == 2) return std::string("Saved Searches");
        if (section >= kFilterTableFixedSections) return screen_.model_.labelForGroup(std::size_t(section - kFilterTableFixedSections));
        return std::nullopt;
    }
    // The picks and the saved searches show at least one row, a placeholder when there is nothing
    // to list. So the step from one item to none keeps the row count at 1 and has to be a reload
    // of row 0, not a deletion.
    int numberOfRows(ui::TableView&, int section) override {
        if (section == 0) return 1;
        if (section == 1) return std::max(1, int(screen_.model_.currentFilters().count()));
        if (section == 2) return std::max(1, int(screen_.savedSearches_.size()));
        return int(screen_.model_.visibleFiltersForGroup(std::size_t(section - kFilterTableFixedSections)).size());
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        // A dequeued cell may still carry the text and button of another row, so both are set on
        // each pass.
        cell->textLabel().setText(screen_.rowText(int(path.section()), path.row()));
        screen_.showEditButton(table, *cell, path);
        return cell;
    }
    // Placeholder rows must not offer deletion, hence the checks against the real counts. A saved
    // search can be deleted only by the user it belongs to. TableActions asks this method for the
    // editing style, so the two answers cannot drift apart.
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
            // The model changes first, because the table reads the new count while it animates.
            // With three picks, deleting one leaves two rows and the row is removed; deleting the
            // last pick leaves the "None" row, so row 0 is reloaded instead.
            picks.removeValueAtIndex(path.row());
            const bool none = picks.count() == 0;
            screen_.filtersAreNowEmpty(none);
            if (none)
                table.reloadRows({fnd::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::Automatic);
            else
                table.deleteRows({path}, ui::TableViewRowAnimation::Automatic);
        } else if (path.section() == 2) {
            // The row is not removed here: the store may refuse the delete, so deleteSavedSearch
            // updates the table itself once it knows the result.
            screen_.deleteSavedSearch(path.row());
        }
    }

  private:
    TQKFilterTableScreen& screen_;
};

// Turns taps into calls on the screen. It shares the data source's rule for which rows can be
// deleted, and like it holds a plain reference to the screen.
class TQKFilterTableScreen::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKFilterTableScreen& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return DidSelectRow | EditingStyleForRow | ShouldIndentWhileEditing; }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        return screen_.tableSource_->canEditRow(table, path) ? ui::TableViewCellEditingStyle::Delete
                                                              : ui::TableViewCellEditingStyle::None;
    }
    // The table stays in editing mode, where rows would otherwise be indented even if they have no
    // delete control.
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        const int section = int(path.section());
        if (section == 0) {
            screen_.clearCurrentSearch();
        } else if (section == 2 && path.row() < screen_.savedSearches_.size()) {
            // The row check above keeps a tap on the placeholder, row 0 of an empty list, from
            // reaching past the end of the searches.
            screen_.selectSearch(screen_.savedSearches_[path.row()]);
        }
        // Deselecting comes before a group entry opens, since that may push another screen over
        // the table. A tap on a current pick does nothing beyond losing its highlight.
        table.deselectRow(path, true);
        if (section >= kFilterTableFixedSections)
            screen_.selectFilterAtGroup(std::size_t(section - kFilterTableFixedSections), path.row());
    }

  private:
    TQKFilterTableScreen& screen_;
};

// The cell definition, policy and lookups go to the model, while the identifier stays here as the
// key for saved searches and the user defaults. The table helpers are made now but attached in
// viewDidLoad.
TQKFilterTableScreen::TQKFilterTableScreen(const char* interfaceName, fnd::Dictionary cellDef, std::string identifier,
                                           TQKFilterModel::Policy policy, TQKFilterModel::Lookups lookups)
    : ui::ViewController(interfaceName, fnd::Bundle::framework()),
      identifier_(std::move(identifier)),
      model_(std::move(cellDef), std::move(policy), std::move(lookups)),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    TQKFilterModel::Listener listener;
    // Dropping the search also clears the not-read mark. Otherwise persistCurrentSearch would take
    // the missing search for one that failed to load and leave the old id in the user defaults.
    listener.currentSearchDropped = [this] {
        currentSearch_ = nullptr;
        currentSearchNotRead_ = false;
    };
    model_.setListener(std::move(listener));
}

TQKFilterTableScreen::~TQKFilterTableScreen() {
    // The observer exists only once viewDidLoad has run, so a screen that was never shown has
    // nothing to remove.
    if (searchObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*searchObserver_);
}

// Call this before viewDidLoad gets to the table, because cells, delegate and data source are
// attached there and only if a table is known by then.
void TQKFilterTableScreen::setTableOutlets(const std::shared_ptr<ui::TextField>& nameField,
                                           const std::shared_ptr<ui::TableView>& table) {
    nameField_ = nameField;
    tableView_ = table;
}

// The key holds the client id of the current search. Identifier "deals" gives
// "TQKFilterViewController.deals", so screens with the same identifier share one current search. A
// changed prefix would make stored choices unreachable.
std::string TQKFilterTableScreen::filterKey() const {
    return "TQKFilterViewController." + identifier_;
}

void TQKFilterTableScreen::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (auto* navigation = navigationController()) {
        navigation->navigationBar().setTranslucent(false);
        navigation->setEdgesForExtendedLayout(0);
        navigation->setAutomaticallyAdjustsScrollViewInsets(false);
        navigation->setPreferredContentSize(fnd::Size{400, 1000});
    }
    setEdgesForExtendedLayout(0);
    setAutomaticallyAdjustsScrollViewInsets(false);
    // Read before the data source is attached below, so that the first load of the table already
    // has the searches.
    readSavedSearches({"sortOrder", "sort", "name"});
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    searchObserver_ = NotificationCenterTQMExtensions::addObserverForItemType(
        TQMSearch::kType, [weakSelf](const fnd::Value&, const fnd::Value&) {
            // The re-read replaces savedSearches_ and reloads the table, so it is moved to the
            // main queue. The weak reference is locked only there, and a screen closed in the
            // meantime is skipped.
            fnd::DispatchQueue::main()->async([weakSelf] {
                auto self = std::static_pointer_cast<TQKFilterTableScreen>(weakSelf.lock());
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
        // Editing mode stays on so that delete controls are there without an edit button. In that
        // mode a table ignores taps unless selection during editing is allowed, and every row here
        // depends on taps.
        table->setEditing(true);
        table->setAllowsSelectionDuringEditing(true);
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }
    filtersAreNowEmpty(true);
    loadCurrentSearch();
}

// Cells take their text from here, including the placeholders. The row limits must agree with
// numberOfRows, which reports one row for an empty section 1 or 2.
std::string TQKFilterTableScreen::rowText(int section, std::size_t row) const {
    if (section == 0) return "Clear All Filters";
    if (section == 1) {
        // Row 0 without picks yields no pair, and this is how the placeholder row gets its "None".
        auto pick = model_.currentFilters().valueAndKeyAtIndex(row);
        return pick ? model_.displayForValue(pick->first, pick->second) : std::string("None");
    }
    if (section == 2) {
        if (row < savedSearches_.size()) return savedSearches_[row]->valueForKey("name").stringValue();
        // The empty list has two texts: one for a read that failed, one for a read that found
        // nothing.
        return savedSearchesNotRead_ ? TQKListNotReadNotice::kText : "No Saved Searches";
    }
    // The row counts visible entries, not configured ones. selectFilterAtGroup indexes the same
    // list, so a tap opens the entry whose title is shown.
    const auto entries = model_.visibleFiltersForGroup(std::size_t(section - kFilterTableFixedSections));
    return row < entries.size() ? filterTableEntryTitle(entries[row]) : std::string();
}

void TQKFilterTableScreen::setupFromQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    model_.setupFromQueryFilter(queryFilter);
    // The count is asked of the model instead of being inferred from the argument, since a query
    // filter need not result in any picks.
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (auto table = tableView()) table->reloadData();
}

void TQKFilterTableScreen::filtersAreNowEmpty(bool empty) {
    // Always after the current turn, so calls take effect in call order.
    runOnMainWhileAlive([empty](TQKFilterTableScreen& screen) { screen.showNamingControls(empty); });
}

// A search can be named only while there are picks. Emptying them also wipes the typed name, so
// that it does not carry over to the next set of picks.
void TQKFilterTableScreen::showNamingControls(bool empty) {
    auto name = nameField();
    if (!name) return;
    name->setEnabled(!empty);
    name->setHidden(empty);
    if (empty) name->setText(std::string());
}

// Runs the work in a later turn of the main queue, or not at all if the screen is gone by then;
// the locked pointer keeps the screen alive while the work runs. It needs the screen to be owned
// by a shared pointer already, so it cannot be called from the constructor.
void TQKFilterTableScreen::runOnMainWhileAlive(std::function<void(TQKFilterTableScreen&)> work) {
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    fnd::DispatchQueue::main()->async([weakSelf, work = std::move(work)] {
        if (auto self = std::static_pointer_cast<TQKFilterTableScreen>(weakSelf.lock())) work(*self);
    });
}

// Text, number, range, yes/no, date and item answers arrive here, as do fixed string entries. The
// naming controls appear only if the model reports that it took the value, whereas the table is
// reloaded in either case. Dimension choices go to the model directly, since they come as a whole
// set.
void TQKFilterTableScreen::addValue(const fnd::Value& value, const fnd::Dictionary& entry) {
    if (model_.addValue(value, entry)) filtersAreNowEmpty(false);
    if (auto table = tableView()) table->reloadData();
}

void TQKFilterTableScreen::clearPicks() {
    // Taken before the model is cleared, because the number of rows to remove can no longer be
    // read from it afterwards.
    const std::size_t count = model_.currentFilters().count();
    if (count == 0) return;
    model_.clear();
    if (auto table = tableView()) {
        std::vector<fnd::IndexPath> rows;
        // Starts at 1 because row 0 survives as the "None" row. With four picks, rows 1, 2 and 3
        // are deleted and row 0 is reloaded, leaving the single row that numberOfRows now reports.
        // With one pick the list is empty and just the reload remains.
        for (std::size_t row = 1; row < count; ++row) rows.push_back(fnd::IndexPath::forRow(row, 1));
        // Deletions and reload form one batch, so the table compares its row count once, after
        // both.
        table->beginUpdates();
        table->deleteRows(rows, ui::TableViewRowAnimation::Automatic);
        table->reloadRows({fnd::IndexPath::forRow(0, 1)}, ui::TableViewRowAnimation::Automatic);
        table->endUpdates();
    }
    filtersAreNowEmpty(true);
}

// Pops to this screen rather than by one step, so that further screens an editor has pushed are
// closed with it.
void TQKFilterTableScreen::popBack() {
    if (auto* navigation = navigationController()) navigation->popTo(this, true);
}

void TQKFilterTableScreen::pushEditor(const std::shared_ptr<ui::ViewController>& editor) {
    if (auto* navigation = navigationController()) navigation->push(editor, true);
}

void TQKFilterTableScreen::selectFilterAtGroup(std::size_t group, std::size_t row) {
    // The hook runs before the entry is looked up, so it is also called for a row without an entry
    // or for an entry that opens no editor.
    willOpenEditor();
    const auto entries = model_.visibleFiltersForGroup(group);
    if (row >= entries.size()) return;
    // This refers to a local list. The editors answer after it is gone, which is why their
    // handlers capture the entry by value.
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
        // A string entry needs no editor: the tap itself picks the value from the configuration,
        // or a null value if none is configured.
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

// Serves both "numericGreater" and "textEntry" entries. The flag selects keyboard and size and
// decides whether the typed text is checked; the pick is a text value in both cases.
void TQKFilterTableScreen::pushNumericControl(const fnd::Dictionary& entry, bool textEntry) {
    auto editor = TQKTextEntryViewController::textEntryViewController();
    editor->setOptions(3);
    // Numbers take the number pad; free text the default keyboard.
    editor->textField()->setKeyboardType(textEntry ? ui::KeyboardType::Default : ui::KeyboardType::NumberPad);
    editor->setEdgeInsets(fnd::EdgeInsets{20, 20, 20, 20});
    editor->setLabel(TQKFilterModel::entryText(entry, "label") + ":");
    editor->setPreferredContentSize(textEntry ? view()->frame().size : preferredContentSize());
    // Set for numbers only, and only if numericDoneOnDismiss() says no; free text keeps the
    // editor's own default.
    if (!textEntry && !numericDoneOnDismiss()) editor->setDisableDoneOnDismiss(true);
    // The editor owns its navigation item and with it the button, so a strong pointer in the
    // button's handler would form a cycle and keep the editor alive.
    std::weak_ptr<TQKTextEntryViewController> weakEditor = editor;
    editor->navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakEditor](ui::BarButtonItem&) {
            if (auto entryScreen = weakEditor.lock()) entryScreen->close();
        }));
    editor->setDonePressedHandler([this, entry, textEntry](TQKTextEntryViewController& done) {
        // A typed text the store cannot match is refused here, with its
        // reason, rather than kept as a filter whose list cannot be read.
        const auto refusal = textEntry ? TQMFilter::typedTextRefusal(done.text()) : std::nullopt;
        // Refused text adds no pick, yet the editor closes all the same. The alert comes after the
        // pop, so that it is not raised from a screen that is about to leave.
        if (!refusal) addValue(fnd::Value(done.text()), entry);
        popBack();
        if (refusal) ui::Alert::alertView("Error", *refusal, std::string("Ok"), {})->show();
    });
    pushEditor(editor);
}

// Two number fields give one pick. Unlike the single-field editor it has no text check, as both
// fields use the number pad.
void TQKFilterTableScreen::pushRangeControl(const fnd::Dictionary& entry) {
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
        // Both ends travel as one text value: a start of 10 and an end of 50 become "10-50".
        // Whatever reads the pick has to split it at the dash.
        addValue(fnd::Value(range.startRange() + "-" + range.endRange()), entry);
        popBack();
    });
    pushEditor(editor);
}

void TQKFilterTableScreen::pushBooleanControl(const fnd::Dictionary& entry) {
    auto editor = TQKTextSelectViewController::selectViewControllerWithStrings(
        {std::string("Yes"), std::string("No")}, [this, entry](const std::string& choice) {
            // The shown text doubles as the answer, so the "Yes" compared here must stay the same
            // as the one in the list above. The pick is stored as a Boolean, not as text.
            addValue(fnd::Value(choice == "Yes"), entry);
            popBack();
        });
    pushEditor(editor);
}

void TQKFilterTableScreen::pushDateControl(const fnd::Dictionary& entry) {
    auto editor = std::make_shared<TQKDateFilterSelectViewController>();
    auto flag = entry.find("showDateOnly");
    // A missing flag counts as false.
    editor->setShowDateOnly(flag != entry.end() && flag->second.boolValue());
    auto options = entry.find("datePickerOptions");
    if (options != entry.end() && options->second.isDictionary()) editor->loadOptions(options->second.dictionary());
    editor->setTitle(filterTableEntryTitle(entry));
    editor->setSelected([this, entry](std::optional<fnd::Date> date, unsigned option) {
        // No date means nothing was picked: the screen returns with the held picks untouched.
        if (!date) return popBack();
        // One Before and one After per entry: a new pick replaces its twin.
        if (const fnd::Array* held = model_.valuesForFilter(entry)) {
            // Walks over a copy, because removeValue changes the very array that held points to.
            // The comparison is by option, not by date: with a Before and an After held, a new
            // Before removes the old one and leaves the After. One removal is enough, since each
            // pick added here replaces its predecessor.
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

void TQKFilterTableScreen::pushDimensionControl(const fnd::Dictionary& entry) {
    const std::string level = model_.dimensionLevelForFieldConfig(entry);
    if (level.empty()) return;
    auto* navigation = navigationController();
    if (!navigation) return;
    // Made at the first dimension tap and reused for later ones, bound to the navigation
    // controller of that moment.
    if (!selectManager_)
        selectManager_ = std::make_shared<TQKDimensionSelectManager>(
            std::static_pointer_cast<ui::NavigationController>(navigation->shared_from_this()));
    // The manager is shared by all dimension entries. Without this reset the members chosen for
    // the previous entry would show up as chosen for this one.
    selectManager_->removeAllSelectedDimensions();
    const fnd::Array* held = model_.valuesForFilter(entry);
    selectManager_->loadSelectedDimensions(held ? std::optional<fnd::Array>(*held) : std::nullopt);
    auto multi = entry.find("multiSelectDisabled");
    selectManager_->setMultiSelectDisabled(multi != entry.end() && multi->second.boolValue());
    // The mere presence of "restrictDimensionLevel" turns drill-down off, whatever its value,
    // whereas "multiSelectDisabled" above is read as a Boolean.
    selectManager_->setDisableDrillDown(entry.count("restrictDimensionLevel") > 0);
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    selectManager_->selectDimensionsForLevels({level}, nullptr, nullptr,
                                              [weakSelf, entry](const DimensionMembers& chosen) {
                                                  auto self = std::static_pointer_cast<TQKFilterTableScreen>(
                                                      weakSelf.lock());
                                                  if (self) self->dimensionSelectionFinished(entry, chosen);
                                              });
}

// Brings the held picks in line with the chosen set by comparing member paths. With A and B held
// and B and C chosen, C is added, A is removed and B is left alone. An empty choice removes
// everything held for the entry.
void TQKFilterTableScreen::dimensionSelectionFinished(const fnd::Dictionary& entry,
                                                               const DimensionMembers& chosen) {
    const fnd::Array* heldNow = model_.valuesForFilter(entry);
    // A copy, since the adds and removes below change the model's own array while the old state is
    // still needed for comparison.
    fnd::Array held = heldNow ? *heldNow : fnd::Array{};
    const auto pathOf = [](const fnd::Value& value) {
        // A held value is either the path itself or a member object; both are reduced to the path
        // so that they can be compared.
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
    // Removal follows the additions, so replacing A with B does not leave the entry without values
    // in between.
    for (const auto& value : held) {
        if (std::find(chosenPaths.begin(), chosenPaths.end(), pathOf(value)) == chosenPaths.end())
            model_.removeValue(value, entry);
    }
    // Picks may have been added, removed or both, so the state is counted once at the end. The
    // model was called directly above to get by with a single table reload.
    filtersAreNowEmpty(model_.currentFilters().count() == 0);
    if (auto table = tableView()) table->reloadData();
}

void TQKFilterTableScreen::pushItemControl(const fnd::Dictionary& entry) {
    auto& functions = TQMFunctionManager::sharedInstance();
    TQMQueryFilter::Ptr filter;
    // A named function takes precedence over the stored default. If it gives no query filter, the
    // picker opens without one; the default is not tried instead.
    if (entry.count("queryFilterFunction")) {
        const fnd::Value name = entry.at("queryFilterFunction");
        filter = functions.executeMethodNamed(name.stringValue()).objectAs<TQMQueryFilter>();
        if (!filter) TQLog("%@ gave no query filter", name);
    } else if (auto stored = entry.find("defaultQueryFilter"); stored != entry.end() && stored->second.isArray()) {
        filter = TQMQueryFilter::initWithArray(stored->second);
    }
    const bool online = itemEditorOnline(entry);
    const std::string itemType = TQKFilterModel::entryText(entry, "itemType");
    const std::string dataFunction = TQKFilterModel::entryText(entry, "dataFunction");
    TQKItemSelectViewController::Ptr picker;
    // Picks the source of the list in order: this one known function, then any other function
    // name, then a relation of the signed-in user, and last all items of the type.
    if (dataFunction == "LeaderboardVisibilityRules") {
        // The host's function lists the positions; without it the list is empty.
        const fnd::Value answer = functions.executeMethodNamed(dataFunction);
        results::Items positions;
        const fnd::Value listed = answer.isDictionary() && answer.dictionary().count("positions")
                                      ? answer.dictionary().at("positions")
                                      : fnd::Value();
        // The answer counts only if it is a dictionary whose "positions" is an array; entries that
        // are not items are skipped. Anything else is logged and the picker opens with an empty
        // list.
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
        // An unknown function name opens no picker. Falling through would list items the
        // configuration did not ask for.
        TQLog("what do I do for %@", dataFunction);
        return;
    } else if (const std::string relation = TQKFilterModel::entryText(entry, "relation"); !relation.empty()) {
        auto manager = TQMDataManager::installedOrSharedInstance();
        picker = TQKItemSelectViewController::initWithItemsWithRelationNamed(
            relation, manager ? manager->getUser() : nullptr, online);
        picker->setQueryFilter(filter);
        picker->setItemType(itemType);
    } else {
        picker = TQKItemSelectViewController::initWithItemsOfType(itemType, filter, online);
    }
    // Held in a member so that it outlives this method: the picker answers later. Opening another
    // item entry replaces it.
    itemPickerActions_ = std::make_shared<TQKFilterItemPickerActions>(
        [this, entry](const std::shared_ptr<TQMItem>& item) { itemPicked(item, entry); });
    picker->setDelegate(itemPickerActions_);
    picker->setPreferredContentSize(view()->frame().size);
    pushEditor(picker);
}

bool TQKFilterTableScreen::itemEditorOnline(const fnd::Dictionary& entry) const {
    // The key's presence is what counts, not its value, and the screen must allow online queries
    // as well.
    return entry.count("useRDSResults") > 0 && performOnlineQueries_;
}

void TQKFilterTableScreen::itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry) {
    // Without an item the picks stay as they are and the screen just returns.
    if (item) addValue(fnd::Value(item), entry);
    popBack();
}

void TQKFilterTableScreen::showEditButton(ui::TableView& table, ui::TableViewCell& cell,
                                                   const fnd::IndexPath& path) {
    ui::View* button = cell.viewWithTag(kEditButtonTag);
    // A reused cell may come from the saved searches and still show its button, so it is hidden
    // before the section is looked at.
    if (button) button->setHidden(true);
    if (path.section() != 2) return;
    if (!button) {
        // A new cell may have no width before its first layout; the table's width and a height of
        // 44 stand in, so that the button does not end up left of the cell.
        const fnd::Size size = cell.bounds().size.width > 0 ? cell.bounds().size
                                                             : fnd::Size{table.bounds().size.width, 44};
        std::weak_ptr<ui::TableView> weakTable = tableView_;
        // A plain pointer is enough: the button is a subview of this cell, so its handler runs
        // while the cell exists. A shared pointer would make cell and button hold each other.
        ui::TableViewCell* owner = &cell;
        std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
        auto made = ButtonTQKExtensions::buttonWithSystemItem(
            ui::SystemItem::Action, fnd::Rect(size.width - kEditButtonWidth, 0, kEditButtonWidth, size.height),
            [weakSelf, weakTable, owner](ui::Button&) {
                // The row the cell shows now: cells are reused as the table scrolls.
                auto self = std::static_pointer_cast<TQKFilterTableScreen>(weakSelf.lock());
                auto shown = weakTable.lock();
                auto at = self && shown ? shown->indexPathForCell(*owner) : std::nullopt;
                if (at && at->section() == 2) self->editSearchAtIndex(at->row());
            });
        made->setTag(kEditButtonTag);
        // Keeps the button at the right edge when the cell gets its final width.
        made->setAutoresizingMask(ui::FlexibleLeftMargin);
        cell.addSubview(made);
        button = made.get();
    }
    // Only the owner may change a search.
    const bool owned = path.row() < savedSearches_.size() && ownsSearch(*savedSearches_[path.row()]);
    // The row check also hides the button on the placeholder row, which has no search behind it.
    button->setHidden(!owned);
}

void TQKFilterTableScreen::editSearchAtIndex(std::size_t row) {
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    auto manager = TQMDataManager::installedOrSharedInstance();
    if (!manager) return;
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // The first argument receives the answer, the second does the lookup of the "search" form. If
    // no form is found or the screen is gone, nothing opens.
    manager->executeAsynchWithCompletionHandler(
        [weakSelf, row](const fnd::Value& found) {
            auto self = std::static_pointer_cast<TQKFilterTableScreen>(weakSelf.lock());
            auto form = found.objectAs<TQMItem>();
            if (self && form) self->pushSearchForm(form, row);
        },
        [manager]() -> fnd::Value {
            auto form = manager->itemOfType("EditDetailForm", "search");
            return form ? fnd::Value(form) : fnd::Value();
        });
}

void TQKFilterTableScreen::pushSearchForm(const std::shared_ptr<TQMItem>& form, std::size_t row) {
    // Checked again because the form arrives later, and the list may have been read anew since the
    // button was pressed.
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    auto search = savedSearches_[row];
    auto editor = TQKEditDetailViewController::editDetailViewController();
    editor->setConfig(form);
    editor->setItem(search);
    editor->setContext(TQMContext::contextWithItem(search));
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // Returns to the list whether or not the edit was completed; the flag is ignored. The weak
    // reference covers a screen that closed before the editor answered.
    editor->setDidComplete([weakSelf](bool, const std::shared_ptr<TQMItem>&) {
        auto self = weakSelf.lock();
        if (auto* navigation = self ? self->navigationController() : nullptr) navigation->pop(true);
    });
    pushEditor(editor);
}

// Empty when there is no data manager or nobody is signed in. Callers that compare ids have to
// rule out the empty text themselves.
std::string TQKFilterTableScreen::signedInUserId() const {
    auto manager = TQMDataManager::installedOrSharedInstance();
    auto user = manager ? manager->getUser() : nullptr;
    return user ? user->valueForKey("userId").stringValue() : std::string();
}

bool TQKFilterTableScreen::ownsSearch(const TQMItem& search) const {
    const std::string owner = search.valueForKey("userId").stringValue();
    // The empty check matters: a search without an owner and a session without a user would both
    // give "" and count as a match.
    return !owner.empty() && owner == signedInUserId();
}

// Replaces the list and leaves one of three states: searches found, none found, or not read. The
// list is emptied first, so a failure leaves no outdated rows behind. Without a data manager it
// counts as empty, not as failed.
void TQKFilterTableScreen::readSavedSearches(const std::vector<std::string>& sortBy) {
    savedSearches_.clear();
    savedSearchesNotRead_ = false;
    auto manager = TQMDataManager::installedOrSharedInstance();
    if (!manager) return;
    // A failed read is no empty list: the section says it could not be read.
    const auto found = manager->allItemsOfTypeOrFailure(TQMSearch::kType, filterTableListFilter(identifier_),
                                                        filterTableSortFields(*manager, sortBy));
    if (!found) {
        TQLogWithFlag(kTQCLogFlagError, "The saved searches of %@ could not be read", identifier_);
        savedSearchesNotRead_ = true;
        return;
    }
    for (const auto& value : *found)
        if (auto search = value.objectAs<TQMItem>()) savedSearches_.push_back(search);
}

void TQKFilterTableScreen::deleteSavedSearch(std::size_t row) {
    if (row >= savedSearches_.size() || !ownsSearch(*savedSearches_[row])) return;
    // Keeps the item alive past its removal from the list. The observer from viewDidLoad re-reads
    // in a later turn of the main queue, so on the main thread row still names the same search
    // when it is erased below.
    auto search = savedSearches_[row];
    // A refused or failed delete keeps the row, and says so.
    auto manager = TQMDataManager::installedOrSharedInstance();
    if (!manager || !manager->transactDeleteWithItem(search)) {
        ui::Alert::alertView("Error", "The search could not be deleted.", std::string("Ok"), {})->show();
        return;
    }
    savedSearches_.erase(savedSearches_.begin() + std::ptrdiff_t(row));
    if (auto table = tableView()) {
        // After the last search the section still has one row, the placeholder, so row 0 is
        // reloaded; in the other case the row goes.
        if (savedSearches_.empty())
            table->reloadRows({fnd::IndexPath::forRow(0, 2)}, ui::TableViewRowAnimation::Automatic);
        else
            table->deleteRows({fnd::IndexPath::forRow(row, 2)}, ui::TableViewRowAnimation::Automatic);
    }
}

std::shared_ptr<TQMQueryFilter> TQKFilterTableScreen::storedQueryFilter(const TQMItem& search) {
    // The criteria may come as JSON text or as an array already parsed. Text is parsed first, and
    // anything that is not an array in the end gives null.
    fnd::Value stored = search.valueForKey("queryFilter");
    if (stored.isString()) stored = fnd::Json::parse(stored.stringValue());
    return stored.isArray() ? TQMQueryFilter::initWithArray(stored) : nullptr;
}

// Makes a new Search item from the picks and the typed name and sets it as the current one.
// Nothing is stored yet: saveCurrentSearch writes it, and persistCurrentSearch remembers its id.
// The not-read mark is left alone, because an unsaved search must not displace one that could not
// be loaded.
void TQKFilterTableScreen::generateSearchFromFilters() {
    auto manager = TQMDataManager::installedOrSharedInstance();
    auto search = manager ? manager->itemInstanceForTypeName(TQMSearch::kType) : nullptr;
    if (!search) {
        TQLogWithFlag(kTQCLogFlagError, "No Search item type: the search is not kept");
        currentSearch_ = nullptr;
        return;
    }
    search->setValueForKey("queryFilter", criteriaText());
    auto name = nameField();
    search->setValueForKey("name", fnd::Value(name ? name->text() : std::string()));
    search->setValueForKey("queryId", fnd::Value(TQMItem::generateId()));
    search->setValueForKey("itemType", fnd::Value(TQKFilterModel::entryText(model_.config(), "type")));
    // Empty when nobody is signed in; ownsSearch then refuses the search, so it can be neither
    // edited nor deleted from the list.
    const std::string user = signedInUserId();
    search->setValueForKey("createdBy", fnd::Value(user));
    search->setValueForKey("userId", fnd::Value(user));
    // readSavedSearches and findSearchNamed both select by this field, so without it the search
    // would not turn up on its own screen.
    search->setValueForKey("useIdentifier", fnd::Value(identifier_));
    currentSearch_ = search;
}

fnd::Value TQKFilterTableScreen::criteriaText() const {
    // No query filter is written as an empty list, "[]", so the field holds JSON text in either
    // case.
    auto queryFilter = model_.currentQueryFilter();
    // Kept as JSON text, the form the store and the server keep it in.
    const auto json = fnd::Json::write(fnd::Value(queryFilter ? queryFilter->JSONArray() : fnd::Array{}));
    return fnd::Value(json.value_or("[]"));
}

void TQKFilterTableScreen::persistCurrentSearch() {
    // The current Search could not be read and the user chose none since: a
    // Search made from "none" would take the place of hers.
    if (currentSearchNotRead_) {
        TQLogWithFlag(kTQCLogFlagError, "The current search of %@ is kept as it was: it could not be read",
                      identifier_);
        return;
    }
    // Only the client id is kept, and loadCurrentSearch fetches the search by it next time.
    // Without a current search the key is removed, so that an earlier choice does not come back.
    auto& defaults = fnd::UserDefaults::standard();
    if (currentSearch_)
        defaults.setObject(filterKey(), fnd::Value(currentSearch_->header()->clientId()));
    else
        defaults.removeObjectForKey(filterKey());
    defaults.synchronize();
}

void TQKFilterTableScreen::loadCurrentSearch() {
    const auto clientId = fnd::UserDefaults::standard().stringForKey(filterKey());
    if (!clientId) return;
    auto manager = TQMDataManager::installedOrSharedInstance();
    // Having no data manager is passed on as "no such search", not as a failed read, so a later
    // persistCurrentSearch is free to clear the id.
    const auto found = manager ? manager->itemOfTypeOrFailure(TQMSearch::kType, *clientId)
                               : std::optional<std::shared_ptr<TQMItem>>(nullptr);
    tookCurrentSearch(found);
}

// The outer optional is empty when the read failed; a null item inside it means the read worked
// but found no such search. The failure sets the mark that stops persistCurrentSearch from
// overwriting the stored id.
void TQKFilterTableScreen::tookCurrentSearch(const std::optional<std::shared_ptr<TQMItem>>& found) {
    currentSearchNotRead_ = !found;
    currentSearch_ = found.value_or(nullptr);
    if (currentSearchNotRead_)
        TQLogWithFlag(kTQCLogFlagError, "The current search of %@ could not be read", identifier_);
}

void TQKFilterTableScreen::choseCurrentSearch(std::shared_ptr<TQMItem> search) {
    currentSearch_ = std::move(search);
    // The user's own choice replaces the search that could not be read, so the stored id may be
    // overwritten again.
    currentSearchNotRead_ = false;
}

void TQKFilterTableScreen::findSearchNamed(
    const std::string& name, std::function<void(const std::optional<std::shared_ptr<TQMItem>>& found)> answer) {
    auto manager = TQMDataManager::installedOrSharedInstance();
    // Answers at once, before this method returns, that there is no such search.
    if (!manager) return answer(nullptr);
    auto lookup = TQMQueryFilter::queryFilter();
    auto byName = TQMFilter::filterWithField("name", name, kFilterTableEquals);
    // Both conditions must hold together, so a search of the same name on another screen is not
    // taken for this one.
    auto named =
        TQMFilter::andFilter({byName, TQMFilter::filterWithField("useIdentifier", identifier_, kFilterTableEquals)});
    lookup->addClauseWithFilters({named});
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // A failed read answers a Boolean false, none a nil, a find its item.
    manager->executeAsynchWithCompletionHandler(
        [weakSelf, name, answer = std::move(answer)](const fnd::Value& found) {
            // Once the screen is gone the answer is not called at all, so callers must not count
            // on it for clean-up.
            if (!weakSelf.lock()) return;
            if (found.isBoolean()) {
                TQLogWithFlag(kTQCLogFlagError, "Unable to look for a search named %@: the read failed", name);
                ui::Alert::alertView("Error", "The search could not be saved.", std::string("Ok"), {})->show();
                // The alert has been shown already; the caller just has to stop saving, and must
                // not read this as "name is free".
                return answer(std::nullopt);
            }
            answer(found.objectAs<TQMItem>());
        },
        [manager, lookup]() -> fnd::Value {
            auto found = manager->allItemsOfTypeOrFailure(
                TQMSearch::kType, lookup, filterTableSortFields(*manager, {"sortOrder", "sort", "name"}));
            if (!found) return fnd::Value(false);
            // If several searches share the name, the first in sort order is answered.
            return found->empty() ? fnd::Value() : found->front();
        });
}

// Called between finding a search of the same name and saving: with the found ids the current
// search overwrites that one instead of becoming a second of its name. Name and criteria stay
// those of the current search.
void TQKFilterTableScreen::takeIdsOf(const TQMItem& found) {
    if (!currentSearch_) return;
    currentSearch_->header()->setClientId(found.header()->clientId());
    currentSearch_->header()->setId(found.header()->id());
}

void TQKFilterTableScreen::saveCurrentSearch(std::function<void(bool saved)> done) {
    auto manager = TQMDataManager::installedOrSharedInstance();
    // A pointer of its own, so that the callback reports on the search being saved even if another
    // one becomes current meanwhile.
    auto search = currentSearch_;
    if (!manager || !search) return done(false);
    // The search may be one read earlier (the current one, or one whose ids
    // it took to overwrite): only what this screen edits, the name and the
    // criteria, goes onto the stored search; the rest (its place in the
    // list, ...) stays as stored. A search not stored yet is written whole.
    search->setValueForKey("queryFilter", criteriaText());
    const fnd::Dictionary changes{{"name", search->valueForKey("name")},
                                  {"queryFilter", search->valueForKey("queryFilter")}};
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    manager->transactChangesToItem(search, changes, [weakSelf, search, done = std::move(done)](bool saved) {
        // The result is handled on the main queue because it changes a member, may show an alert
        // and calls back into the caller.
        fnd::DispatchQueue::main()->async([weakSelf, search, saved, done] {
            // A saved search is the one the user chose.
            if (auto self = std::static_pointer_cast<TQKFilterTableScreen>(weakSelf.lock()); self && saved)
                self->currentSearchNotRead_ = false;
            if (!saved) {
                TQLogWithFlag(kTQCLogFlagError, "Unable to save search %@", search->valueForKey("name"));
                if (weakSelf.lock())
                    ui::Alert::alertView("Error", "The search could not be saved.", std::string("Ok"), {})->show();
            }
            // Runs last, after the mark is updated, so done may call persistCurrentSearch right
            // away. It is skipped if the screen is gone.
            if (weakSelf.lock()) done(saved);
        });
    });
}

}  // namespace tq
