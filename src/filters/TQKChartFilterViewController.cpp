/*
 * Shows a chart's filters as a table built from a configuration dictionary and keeps the chosen
 * values in `varDict_` under the name each entry gives. The groups under "filterGroups" become
 * table sections after a first one, which holds a single reset row. Choosing a row opens the
 * picker its type calls for; the pick is written to `varDict_` and the table reloads, since one
 * value can show or hide other rows. Done hands the dictionary to the delegate. The static
 * functions need no screen: they compute defaults and turn the variables into JSON and back.
 */
#include "filters/TQKChartFilterViewController.h"

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/PathHelpers.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "filters/TQKFilterItemPickerActions.h"
#include "filters/TQKFilterModel.h"
#include "filters/TQKMonthSelectorViewController.h"
#include "foundation/Bundle.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr unsigned kChartLikeStart = 5;
// Written as the "type" header of a stored member and matched on reading. With another text,
// members already stored would be taken for ordinary items.
constexpr const char* kChartDimensionType = "Dimension";

// The org paths of the positions that can limit members: a position without
// one, or with an empty one, limits to nothing (an empty path would match
// every member).
std::vector<std::string> usableOrgPaths(const fnd::Array& positions) {
    std::vector<std::string> paths;
    for (const auto& value : positions) {
        auto position = value.objectAs<TQMItem>();
        // Entries that are not items are skipped, so the result can be shorter than the list of
        // positions, or empty.
        if (!position) continue;
        fnd::Value orgPath = position->valueForKey("orgPath");
        // The path may be held as a dimension or as plain text; reducing the dimension to its path
        // lets one test below serve both.
        if (auto dimension = orgPath.objectAs<TQMDimension>()) orgPath = fnd::Value(dimension->path());
        if (orgPath.isString() && !orgPath.string().empty()) paths.push_back(orgPath.string());
    }
    return paths;
}

// A missing key gives a nil value and adds nothing to the dictionary, so callers can go straight
// on to isArray() or isDictionary().
fnd::Value chartValue(const fnd::Dictionary& dict, const std::string& key) {
    auto found = dict.find(key);
    return found == dict.end() ? fnd::Value() : found->second;
}

// Every entry of every group, in order.
std::vector<fnd::Dictionary> chartEntries(const fnd::Dictionary& config) {
    std::vector<fnd::Dictionary> entries;
    const fnd::Value groups = chartValue(config, "filterGroups");
    if (!groups.isArray()) return entries;
    for (const auto& group : groups.array()) {
        // A group that is no dictionary yields nil here, fails the array test and is skipped
        // without stopping the others.
        const fnd::Value filters = group.isDictionary() ? chartValue(group.dictionary(), "filters") : fnd::Value();
        if (!filters.isArray()) continue;
        for (const auto& entry : filters.array())
            if (entry.isDictionary()) entries.push_back(entry.dictionary());
    }
    return entries;
}

}  // namespace

// Answers the table's questions about content by reading the screen's configuration afresh on each
// call, so it holds no copy that could go stale. It refers to the screen without owning it and
// must not be called once the screen is gone.
class TQKChartFilterViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKChartFilterViewController& screen) : screen_(screen) {}
    // The flags name the optional methods overridden below; keep the two in step.
    std::uint64_t implements() const override { return NumberOfSections | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override {
        const fnd::Value groups = chartValue(screen_.config_, "filterGroups");
        // Section 0 is the reset row, so group n sits in section n + 1: three groups give four
        // sections.
        return 1 + (groups.isArray() ? int(groups.array().size()) : 0);
    }
    int numberOfRows(ui::TableView&, int section) override {
        // Section 0 has to be answered first, because section - 1 would wrap to a huge
        // std::size_t.
        return section == 0 ? 1 : int(screen_.entriesOfGroup(std::size_t(section - 1)).size());
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        // Set on every call, since a dequeued cell can still carry the text of another row.
        cell->textLabel().setText(screen_.rowText(path));
        return cell;
    }
    bool canEditRow(ui::TableView&, const fnd::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const fnd::IndexPath&) override {}

  private:
    TQKChartFilterViewController& screen_;
};

// Passes layout and selection to the screen. Like the data source it refers to the screen without
// owning it, so it must not outlive its use by that screen.
class TQKChartFilterViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKChartFilterViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override {
        return HeightForRow | WillDisplayCell | DidSelectRow | EditingStyleForRow | ShouldIndentWhileEditing;
    }
    double heightForRow(ui::TableView&, const fnd::IndexPath& path) override { return screen_.rowHeight(path); }
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const fnd::IndexPath& path) override {
        // A row without height is hidden too. Setting the flag both ways matters: a reused cell
        // that was hidden must show again for a visible row.
        cell.setHidden(screen_.rowHeight(path) == 0);
    }
    void didSelectRow(ui::TableView&, const fnd::IndexPath& path) override { screen_.selectRowAtIndexPath(path); }
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const fnd::IndexPath&) override {
        return ui::TableViewCellEditingStyle::Delete;
    }
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }

  private:
    TQKChartFilterViewController& screen_;
};

// The two table helpers receive `*this` while the screen is still being built. That works because
// their constructors only keep the reference; they must not call the screen there.
TQKChartFilterViewController::TQKChartFilterViewController(fnd::Dictionary config, std::string identifier)
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      config_(std::move(config)),
      identifier_(std::move(identifier)),
      dateFormatter_(std::make_unique<fnd::DateFormatter>()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    dateFormatter_->setPattern("MMM yyyy");
    registerInterface();
}

// Registers a builder under the screen's interface name. The builder runs later with the object
// that loads the interface, and passes the table on only when that owner is this kind of screen.
void TQKChartFilterViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 400, 1000));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 400, 1000));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        if (auto* screen = dynamic_cast<TQKChartFilterViewController*>(owner)) screen->setTableView(table);
        return root;
    });
}

// --- variables without the screen

fnd::Value TQKChartFilterViewController::defaultValue(const std::string& text,
                                                      const StatementValue& valueForStatement) {
    // "now()" is answered here and never reaches the callback. Any other text goes to the callback
    // first, and a nil answer or a missing callback leaves the text itself as the value: "West"
    // without a callback stays "West".
    if (text == "now()") return fnd::Value(fnd::Date::now());
    fnd::Value answer = valueForStatement ? valueForStatement(text) : fnd::Value();
    return answer.isNil() ? fnd::Value(text) : answer;
}

// Works on an empty dictionary with the same default rule as setDefaults(). When two entries share
// a name the later one decides: a default "x" followed by an entry of that name without a default
// leaves the name out.
fnd::Dictionary TQKChartFilterViewController::defaultsFromConfig(const fnd::Dictionary& config,
                                                                 const StatementValue& valueForStatement) {
    fnd::Dictionary defaults;
    for (const auto& entry : chartEntries(config)) {
        const std::string name = TQKFilterModel::entryText(entry, "name");
        const std::string text = TQKFilterModel::entryText(entry, "default");
        if (!text.empty())
            defaults[name] = defaultValue(text, valueForStatement);
        else
            defaults.erase(name);
    }
    return defaults;
}

// Items and members become dictionaries with a type header, which configFromJSONData() uses to
// tell them apart.
std::optional<fnd::Data> TQKChartFilterViewController::configToJSONData(const fnd::Dictionary& vars) {
    fnd::Dictionary json;
    for (const auto& [name, value] : vars) {
        if (auto item = value.objectAs<TQMItem>()) {
            json[name] = item->toJSONSeralizableObject();
        } else if (auto member = value.objectAs<TQMDimension>()) {
            // A member in the item form, so that it reads back as a member.
            json[name] = fnd::Value(fnd::Dictionary{
                {"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value(kChartDimensionType)}})},
                {"data", fnd::Value(fnd::Dictionary{{"path", fnd::Value(member->path())},
                                                    {"display", fnd::Value(member->display())}})}});
        } else if (value.isDate()) {
            // Dates become seconds since 1970: one minute past the epoch is stored as 60, and 60
            // reads back as that same moment.
            json[name] = fnd::Value(value.date().timeIntervalSince1970());
        } else {
            json[name] = value;
        }
    }
    return TQMJsonSerialization::serializeJsonObjectToData(fnd::Value(json));
}

// Gives nullopt when the data does not parse to a dictionary, which callers can tell from an empty
// set of variables.
std::optional<fnd::Dictionary> TQKChartFilterViewController::configFromJSONData(const fnd::Data& data) {
    const fnd::Value parsed = TQMJsonSerialization::parseJsonData(data);
    if (!parsed.isDictionary()) return std::nullopt;
    fnd::Dictionary vars;
    auto manager = TQMDataManager::installedOrSharedInstance();
    for (const auto& [name, value] : parsed.dictionary()) {
        // Starts from the parsed value, so whatever cannot be restored below stays as it was read:
        // a member whose path is not found, an item type without an instance, a plain text.
        fnd::Value restored = value;
        if (value.isDictionary()) {
            const fnd::Value headers = chartValue(value.dictionary(), "headers");
            const std::string type = headers.isDictionary() ? TQKFilterModel::entryText(headers.dictionary(), "type") : std::string();
            if (type == kChartDimensionType) {
                const fnd::Value fields = chartValue(value.dictionary(), "data");
                const std::string path = fields.isDictionary() ? TQKFilterModel::entryText(fields.dictionary(), "path") : std::string();
                if (auto member = TQMDimension::dimensionForPath(path)) restored = fnd::Value(member);
            } else if (!type.empty() && manager) {
                // Reached only with a data manager; without one, item dictionaries stay
                // dictionaries.
                if (auto item = manager->itemInstanceForTypeName(type)) {
                    item->setDataFromDictionary(value.dictionary());
                    restored = fnd::Value(item);
                }
            }
        } else if (value.isInteger() || value.isDouble() || value.isDecimal()) {
            // The stored form keeps dates as numbers: every number reads as one.
            restored = fnd::Value(fnd::Date::fromTimeIntervalSince1970(value.doubleValue()));
        }
        vars[name] = restored;
    }
    return vars;
}

// --- the screen

void TQKChartFilterViewController::store(const std::string& name, fnd::Value value) {
    // The dictionary is optional, so the first write has to create it.
    if (!varDict_) varDict_.emplace();
    (*varDict_)[name] = std::move(value);
}

// Serves both the first load and the reset row. Only names found in the configuration are touched;
// other variables the host put into the dictionary stay.
void TQKChartFilterViewController::setDefaults() {
    if (!varDict_) varDict_.emplace();
    auto delegate = delegate_.lock();
    // The function holds the locked delegate, so the delegate lives through the whole loop.
    // Without a delegate an empty function is passed, and defaultValue() falls back to the literal
    // text.
    const StatementValue ask = delegate ? StatementValue([delegate](const std::string& statement) {
        return delegate->valueForStatement(statement);
    })
                                        : StatementValue();
    for (const auto& entry : chartEntries(config_)) {
        const std::string name = TQKFilterModel::entryText(entry, "name");
        const std::string text = TQKFilterModel::entryText(entry, "default");
        if (!text.empty()) {
            (*varDict_)[name] = defaultValue(text, ask);
        } else {
            varDict_->erase(name);
            // An item variable keeps its readable text under a second key, such as "owner" and
            // "ownerDisplay". Both go, or the row would still show the old choice.
            varDict_->erase(name + "Display");
        }
    }
}

// Erases the variables named in the entry's "clear" list. Names that hold no value are harmless,
// and without a list or a dictionary nothing happens.
void TQKChartFilterViewController::clearValues(const fnd::Dictionary& entry) {
    const fnd::Value names = chartValue(entry, "clear");
    if (!names.isArray() || !varDict_) return;
    for (const auto& name : names.array()) varDict_->erase(name.stringValue());
}

// The conditions are joined by "and": the first one that fails hides the row. Without a list of
// conditions the row is visible.
bool TQKChartFilterViewController::visibilityCheck(const fnd::Value& conditions) const {
    if (!conditions.isArray()) return true;
    for (const auto& condition : conditions.array()) {
        // A condition with any comparison other than "Equals" is passed over, so it cannot hide
        // the row.
        if (!condition.isDictionary() || TQKFilterModel::entryText(condition.dictionary(), "comparison") != "Equals") continue;
        const std::string wanted = TQKFilterModel::entryText(condition.dictionary(), "value");
        const fnd::Value held =
            varDict_ ? chartValue(*varDict_, TQKFilterModel::entryText(condition.dictionary(), "field")) : fnd::Value();
        // Stays false when the variable has no value, so a row that depends on an unset variable
        // is hidden. For example, wanted "West" against held "East" or nil gives false, and
        // rowHeight() then returns 0.
        bool equal = false;
        if (auto member = held.objectAs<TQMDimension>())
            equal = member->isEqualToString(wanted);
        else if (!held.isNil() && !held.isDate())  // a date never equals a text
            equal = held.stringValue() == wanted;
        if (!equal) return false;
    }
    return true;
}

// Rows count only the entries that are dictionaries. The row count and the lookup by index path
// both use this list, so they agree even when the configuration holds other values in between.
std::vector<fnd::Dictionary> TQKChartFilterViewController::entriesOfGroup(std::size_t group) const {
    std::vector<fnd::Dictionary> entries;
    const fnd::Value groups = chartValue(config_, "filterGroups");
    // A group that is out of range or malformed gives no rows, but its section remains, because
    // sections are counted from the raw list.
    if (!groups.isArray() || group >= groups.array().size() || !groups.array()[group].isDictionary()) return entries;
    const fnd::Value filters = chartValue(groups.array()[group].dictionary(), "filters");
    if (filters.isArray())
        for (const auto& entry : filters.array())
            if (entry.isDictionary()) entries.push_back(entry.dictionary());
    return entries;
}

// Undoes the section shift: section 2, row 0 is the first entry of group 1. The reset row and
// paths past the end give nullopt.
std::optional<fnd::Dictionary> TQKChartFilterViewController::entryForIndexPath(const fnd::IndexPath& path) const {
    if (path.section() == 0) return std::nullopt;
    const auto entries = entriesOfGroup(path.section() - 1);
    if (path.row() >= entries.size()) return std::nullopt;
    return entries[path.row()];
}

// An empty result means that there is nothing to show; rowText() turns it into "N/A".
std::string TQKChartFilterViewController::shownValue(const fnd::Dictionary& entry) const {
    const std::string name = TQKFilterModel::entryText(entry, "name");
    const std::string type = TQKFilterModel::entryText(entry, "type");
    const fnd::Value value = varDict_ ? chartValue(*varDict_, name) : fnd::Value();
    // An item's stored value is the field the filter needs, not necessarily a readable one, so the
    // row shows the text kept beside it.
    if (type == "item") return varDict_ ? TQKFilterModel::entryText(*varDict_, name + "Display") : std::string();
    // A variable without a value reads "N/A", a month too.
    if (value.isNil()) return std::string();
    if (type == "monthYear") {
        // A month may also be held as a number, which is read as seconds since 1970.
        const fnd::Date date = value.isDate() ? value.date() : fnd::Date::fromTimeIntervalSince1970(value.doubleValue());
        const std::string text = dateFormatter_->format(date);
        TQLog("Chart Filters: Row %@ - %@", fnd::Value(date), text);
        return text;
    }
    if (auto member = value.objectAs<TQMDimension>()) return member->stringValue();
    if (value.isDate()) return dateFormatter_->format(value.date());
    return value.stringValue();
}

std::string TQKChartFilterViewController::rowText(const fnd::IndexPath& path) const {
    if (path.section() == 0) return "Clear All Filters";
    auto entry = entryForIndexPath(path);
    if (!entry) return std::string();
    std::string label = TQKFilterModel::entryText(*entry, "label");
    // An entry without a label is named after its "field", split into words.
    if (label.empty()) label = wordsFromCamelCase(TQKFilterModel::entryText(*entry, "field"));
    const std::string shown = shownValue(*entry);
    // An entry labelled "Region" reads "Region: West" with that value and "Region: N/A" without
    // one.
    return label + ": " + (shown.empty() ? std::string("N/A") : shown);
}

// Hidden rows keep their place and only lose their height, so index paths go on matching the
// configuration. A path without an entry gets the normal height.
double TQKChartFilterViewController::rowHeight(const fnd::IndexPath& path) const {
    if (path.section() == 0) return kRowHeight;
    auto entry = entryForIndexPath(path);
    return entry && !visibilityCheck(chartValue(*entry, "visibility")) ? 0 : kRowHeight;
}

// Reloads the whole table rather than one row, because the new value can change the visibility of
// others.
void TQKChartFilterViewController::popToRootAndReload() {
    if (auto* navigation = navigationController()) navigation->popToRoot(true);
    if (auto table = tableView()) table->reloadData();
}

void TQKChartFilterViewController::selectRowAtIndexPath(const fnd::IndexPath& path) {
    if (path.section() == 0) {
        // Goes back to the configured defaults: variables with a default get it again, and the
        // configuration's others are erased.
        setDefaults();
        if (auto table = tableView()) table->reloadData();
        return;
    }
    auto found = entryForIndexPath(path);
    if (!found) return;
    const fnd::Dictionary entry = *found;
    // The listed variables go at once, also when the user backs out.
    clearValues(entry);
    // Decides which picker opens. A type not handled below opens nothing, though the listed
    // variables have already been cleared.
    const std::string type = TQKFilterModel::entryText(entry, "type");
    const std::string name = TQKFilterModel::entryText(entry, "name");
    auto* navigation = navigationController();
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // The picker callbacks reach the screen through this weak pointer, so a pick that arrives
    // after the screen is gone does nothing. The cast is valid because the pointer was taken from
    // this very object.
    const auto self = [weakSelf] { return std::static_pointer_cast<TQKChartFilterViewController>(weakSelf.lock()); };
    if (type == "values") {
        std::vector<TQKTextSelectViewController::Row> rows;
        const fnd::Value values = chartValue(entry, "values");
        if (values.isArray())
            for (const auto& value : values.array()) rows.emplace_back(value.stringValue());
        auto list = TQKTextSelectViewController::selectViewControllerWithStrings(
            std::move(rows), [self, name](const std::string& chosen) {
                if (auto screen = self()) {
                    screen->store(name, fnd::Value(chosen));
                    screen->popToRootAndReload();
                }
            });
        if (navigation) navigation->push(list, true);
    } else if (type == "monthYear") {
        auto months = std::make_shared<TQKMonthSelectorViewController>();
        // Opens the picker on the month now held, or with nil when there is none. This is read
        // after the clearing above, so an entry that clears its own variable starts without a
        // month.
        months->loadDate(varDict_ ? chartValue(*varDict_, name) : fnd::Value());
        months->setDidSelectDate([self, name](fnd::Date date) {
            auto screen = self();
            if (!screen) return;
            screen->store(name, fnd::Value(date));
            TQLog("Chart Filters: Selected %@ - %@", fnd::Value(date), screen->dateFormatter_->format(date));
            screen->popToRootAndReload();
        });
        if (navigation) navigation->push(months, true);
    } else if (type == "dimension") {
        pushDimensionControl(entry, [self, name](const DimensionMember& member) {
            auto screen = self();
            if (!screen) return;
            // No member leaves the old value in place; the screen still returns to the table.
            if (member) screen->store(name, fnd::Value(member));
            screen->popToRootAndReload();
        });
    } else if (type == "item") {
        auto picker = TQKItemSelectViewController::initWithItemsOfType(TQKFilterModel::entryText(entry, "itemType"), nullptr, false);
        // Held in a member so that the actions live on after this method returns; choosing another
        // item row replaces them.
        itemPickerActions_ = std::make_shared<TQKFilterItemPickerActions>(
        [this, entry](const std::shared_ptr<TQMItem>& item) { itemPicked(item, entry); });
        picker->setDelegate(itemPickerActions_);
        picker->setPreferredContentSize(view()->frame().size);
        if (navigation) navigation->push(picker, true);
    }
}

// Stores two values from one item: "itemField" is what the variable means, "itemDisplay" is what
// shownValue() prints. They must be written together, or the row would describe another item.
// Without an item both stay as they were.
void TQKChartFilterViewController::itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry) {
    if (item) {
        const std::string name = TQKFilterModel::entryText(entry, "name");
        store(name, item->valueForKey(TQKFilterModel::entryText(entry, "itemField")));
        store(name + "Display", item->valueForKey(TQKFilterModel::entryText(entry, "itemDisplay")));
    }
    // Returns to this screen itself, whereas the other pickers go back to the navigation root.
    if (auto* navigation = navigationController()) navigation->popTo(this, true);
    if (auto table = tableView()) table->reloadData();
}

// Makes the manager once and keeps it. The navigation controller found at that first call is the
// one it goes on using, so a later change of controller has no effect here.
void TQKChartFilterViewController::ensureSelectManager() {
    if (selectManager_) return;
    auto* navigation = navigationController();
    selectManager_ = navigation ? std::make_shared<TQKDimensionSelectManager>(
                                      std::static_pointer_cast<ui::NavigationController>(navigation->shared_from_this()))
                                : std::make_shared<TQKDimensionSelectManager>();
}

// Prepares the shared select manager for one entry in a fixed order: limit, level, empty
// selection, then the screen. The manager is reused between entries, so each of these must be set
// anew every time.
void TQKChartFilterViewController::pushDimensionControl(const fnd::Dictionary& entry,
                                                        std::function<void(const DimensionMember&)> didSelect) {
    ensureSelectManager();
    auto manager = TQMDataManager::installedOrSharedInstance();
    // With this setting the entry offers only members below the user's own positions, one path
    // filter for each usable position.
    const bool underUsersPositions = TQKFilterModel::entryText(entry, "parentDimension") == "usersOrgPath";
    bool noUsablePosition = false;
    if (underUsersPositions) {
        std::vector<TQMFilter::Ptr> underPositions;
        for (const auto& orgPath : usableOrgPaths(manager ? manager->getUserPositions() : fnd::Array{}))
            underPositions.push_back(TQMFilter::filterWithField("path", fnd::Value(orgPath), kChartLikeStart));
        // A clause without filters matches nothing: the limit then offers no
        // member rather than falling away and offering every one.
        auto clause = TQMQueryFilterClause::initWithFilterArray(underPositions);
        clause->setTable("t");
        auto queryFilter = TQMQueryFilter::queryFilter();
        queryFilter->addClause(clause);
        selectManager_->setQueryFilter(queryFilter);
        noUsablePosition = underPositions.empty();
    } else {
        // Removes the limit an earlier entry may have left on the shared manager, which would
        // otherwise narrow this one too.
        selectManager_->setQueryFilter(nullptr);
    }
    // The level is looked up in three places: "level", then "dimensionLevel", then the schema
    // field named like the variable in the item type the configuration gives. The first that is
    // not empty wins.
    std::string level = TQKFilterModel::entryText(entry, "level");
    if (level.empty()) level = TQKFilterModel::entryText(entry, "dimensionLevel");
    const std::string name = TQKFilterModel::entryText(entry, "name");
    if (level.empty() && !name.empty() && manager) {
        auto schema = manager->itemSchemaByNameForItemType(TQKFilterModel::entryText(config_, "type"));
        auto field = schema ? schema->schemaFieldForField(name) : nullptr;
        if (field) level = field->dimensionLevel();
    }
    // Drops what was chosen for an earlier entry, so that it does not appear as selected here.
    selectManager_->removeAllSelectedDimensions();
    auto screen = selectManager_->selectDimensionForLevel(
        level, nullptr, [didSelect = std::move(didSelect)](const DimensionMember& member) {
            if (didSelect) didSelect(member);
        });
    if (!screen) return;
    screen->setTitle(path::displayForLevel(level));
    // Tells the user why the list is empty when no position gave a usable path.
    if (noUsablePosition) screen->setPathText(kNoPositionText);
}

// The delegate receives a copy, or an empty dictionary when no variables exist, so changes it
// makes do not reach the screen. Nothing here closes the screen.
void TQKChartFilterViewController::donePressed() {
    if (auto delegate = delegate_.lock())
        delegate->chartFilterViewControllerDidSelectFilterValues(*this, varDict_ ? *varDict_ : fnd::Dictionary{});
}

void TQKChartFilterViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // A dictionary the host set before the view loads is kept as it is.
    if (!varDict_) {
        // Only a missing dictionary is filled with defaults. One the host set to empty counts as
        // set and stays empty.
        varDict_.emplace();
        setDefaults();
    }
    // Inside a navigation controller the size has to be asked for on that container; alone, the
    // screen asks for itself.
    if (auto* navigation = navigationController())
        navigation->setPreferredContentSize(fnd::Size{400, 1000});
    else
        setPreferredContentSize(fnd::Size{400, 1000});
    // The screen holds the button through its navigation item, so a strong pointer in the handler
    // would form a cycle and keep the screen alive.
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<TQKChartFilterViewController>(weakSelf.lock()))
                self->donePressed();
        }));
    if (auto table = tableView()) {
        // Registered before the data source is attached, so that the identifier is known when
        // cellForRow() first dequeues a cell.
        table->registerCell(kCellIdentifier, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        });
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }
    ensureSelectManager();
}

}  // namespace tq
