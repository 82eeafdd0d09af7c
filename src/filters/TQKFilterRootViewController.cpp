/*
 * Shows a table of configured filters, lets the user collect a list of chosen ones and hands that
 * list to a delegate as TQMFilter objects. loadConfig turns the configuration into sections: a
 * clear row, the current filters, then the offered groups. A tap on an offered row goes through
 * selectRowAtIndexPath to an editor, a picker or an option handler, whose result becomes a
 * dictionary row in the current section. updateDelegate converts those rows into filters, and
 * loadSelectionsFromFilters goes the other way, ending in membersRestored once the dimension
 * members are there. The steps meet in groups_, while selectedDimensions_ has to follow the
 * members its rows hold.
 */
#include "filters/TQKFilterRootViewController.h"

#include <algorithm>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "core/PathHelpers.h"
#include "core/StringHelpers.h"
#include "core/TQCArrayCollection.h"
#include "core/TQCLog.h"
#include "core/TQKDate.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "filters/TQKFilterItemPickerActions.h"
#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKFilterModel.h"
#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKGreySectionHeaderView.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// Comparison codes as TQMFilter takes and returns them. They are plain numbers here, so they have
// to stay in step with the numbering TQMFilter uses.
constexpr unsigned kRootGreaterThan = 0;
constexpr unsigned kRootGreaterOrEqual = 1;
constexpr unsigned kRootLessThan = 2;
constexpr unsigned kRootLikeStart = 5;
constexpr unsigned kRootEquals = 8;
// Options the date editor passes to its callback. They are kept in a row under "filterOption" and
// choose the comparison when updateDelegate reads the row back.
constexpr int kRootOptionBefore = 1;
constexpr int kRootOptionAfter = 2;

// An absent key gives a nil value and adds nothing to the dictionary, so callers can go straight
// on to isArray, isString or isNil without a separate lookup.
fnd::Value rootValue(const fnd::Dictionary& dict, const std::string& key) {
    auto found = dict.find(key);
    return found == dict.end() ? fnd::Value() : found->second;
}

// Compares plain characters, not path segments: "geo/city" begins with "geo", and a text shorter
// than the prefix fails. An empty prefix would match everything, so the callers make sure theirs
// is not empty.
bool rootBeginsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A member that is not a TQMDimension gives an empty level, which matches no declared level in the
// prefix searches.
std::string rootMemberLevel(const DimensionMember& member) {
    auto dimension = std::dynamic_pointer_cast<TQMDimension>(member);
    return dimension ? dimension->valueForKey("level").stringValue() : std::string();
}

}  // namespace

// Answers the table straight from the screen's groups_, with no copy of its own, so a change to
// the rows shows as soon as the table asks again. It holds a plain reference and is usable only
// while the screen lives.
class TQKFilterRootViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKFilterRootViewController& screen) : screen_(screen) {}
    // Names the optional callbacks overridden below; keep the mask and the overrides in step.
    std::uint64_t implements() const override { return NumberOfSections | CanEditRow | CommitEditingStyle; }
    int numberOfSections(ui::TableView&) override { return screen_.groups_ ? int(screen_.groups_->size()) : 0; }
    int numberOfRows(ui::TableView&, int section) override {
        if (!screen_.groups_ || std::size_t(section) >= screen_.groups_->size()) return 0;
        const int rows = int((*screen_.groups_)[std::size_t(section)].filters.size());
        // The current section reports at least one row, so that an empty list has room for the
        // "None" text: 0 rows give max(1, 0) = 1, and 3 rows stay 3. deleteRowAtIndexPath depends
        // on this count.
        return section == kCurrentFiltersSection ? std::max(1, rows) : rows;
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->textLabel().setText(screen_.rowText(path));
        // Reused cells keep their last accessory, so it is reset before the type is looked at. The
        // editing accessory is the one to set because viewDidLoad keeps the table in editing mode.
        cell->setEditingAccessoryType(ui::TableViewCellAccessory::None);
        if (int(path.section()) != kCurrentFiltersSection) {
            // Offered rows of these types get the indicator. Rows of the current section are left
            // out, since a tap on them does nothing.
            static const std::vector<std::string> opening{"dimension", "list", "date", "item", "numericGreater"};
            auto entry = screen_.filterForIndexPath(path);
            const std::string type = entry ? TQKFilterModel::entryText(*entry, "type") : std::string();
            if (std::find(opening.begin(), opening.end(), type) != opening.end())
                cell->setEditingAccessoryType(ui::TableViewCellAccessory::DisclosureIndicator);
        }
        return cell;
    }
    // Editing is allowed for all rows here; editingStyleForRow then decides which of them get a
    // delete control.
    bool canEditRow(ui::TableView&, const fnd::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const fnd::IndexPath& path) override {
        if (style == ui::TableViewCellEditingStyle::Delete) screen_.deleteRowAtIndexPath(path);
    }

  private:
    TQKFilterRootViewController& screen_;
};

// Supplies heights, headers, colours and taps for the table. Like the data source it reads the
// screen through a plain reference, and it passes taps on to selectRowAtIndexPath.
class TQKFilterRootViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKFilterRootViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override {
        return HeightForRow | HeightForHeader | ViewForHeader | WillDisplayCell | DidSelectRow | EditingStyleForRow |
               ShouldIndentWhileEditing;
    }
    double heightForRow(ui::TableView&, const fnd::IndexPath&) override { return 44; }
    // Section 0 holds the clear row and has an empty label, so it takes no header space.
    double heightForHeader(ui::TableView&, int section) override { return section == 0 ? 0 : 22; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int section) override {
        if (!screen_.groups_ || std::size_t(section) >= screen_.groups_->size()) return nullptr;
        const std::string& label = (*screen_.groups_)[std::size_t(section)].label;
        // The cache is created in viewDidLoad; until then, or for a group without a label, there
        // is no header view.
        if (label.empty() || !screen_.sectionHeaderCache_) return nullptr;
        auto header =
            std::dynamic_pointer_cast<TQKGreySectionHeaderView>(screen_.sectionHeaderCache_->reusableViewForIdentifier(
                kHeaderIdentifier));
        if (!header) return nullptr;
        if (auto title = header->titleLabel()) {
            if (auto font = TQKStyleManager::fontForKey("defaultBoldFont")) title->setFont(*font);
            title->setText(label);
        }
        return header;
    }
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const fnd::IndexPath& path) override {
        // Starts from transparent and is applied on each display, so a reused cell loses the tint
        // of the row it showed before.
        gfx::Color background = gfx::Color::rgba(0, 0, 0, 0);
        auto entry = screen_.filterForIndexPath(path);
        // Tints an offered dimension row while the select manager holds a selection for its level.
        // The current section is excluded because its rows are selections themselves.
        if (entry && int(path.section()) != kCurrentFiltersSection && TQKFilterModel::entryText(*entry, "type") == "dimension") {
            const std::string level = TQKFilterModel::entryText(*entry, "level");
            if (!level.empty() && screen_.selectManager_ && screen_.selectManager_->isLevelSelected(level))
                background = gfx::Color::rgba(200.0 / 255.0, 250.0 / 255.0, 212.0 / 255.0, 1);
        }
        cell.setBackgroundColor(background);
        cell.textLabel().setBackgroundColor(background);
        cell.contentView().setBackgroundColor(background);
    }
    // The highlight is removed first, because the tap may push another screen and the row should
    // not still be marked on return.
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        table.deselectRow(path, true);
        screen_.selectRowAtIndexPath(path);
    }
    // The "None" placeholder is a row for the table but not in currentFilters, so the emptiness
    // test keeps the delete control away from it.
    ui::TableViewCellEditingStyle editingStyleForRow(ui::TableView&, const fnd::IndexPath& path) override {
        return int(path.section()) == kCurrentFiltersSection && !screen_.currentFilters().empty()
                   ? ui::TableViewCellEditingStyle::Delete
                   : ui::TableViewCellEditingStyle::None;
    }
    bool shouldIndentWhileEditing(ui::TableView&, const fnd::IndexPath&) override { return false; }

  private:
    TQKFilterRootViewController& screen_;
};

// The two table helpers receive a reference to an object still under construction; they just store
// it and read it later, when the table asks. Code needing shared_from_this waits until
// viewDidLoad, since no shared pointer owns the object yet.
TQKFilterRootViewController::TQKFilterRootViewController(const char* interfaceName)
    : ui::ViewController(interfaceName, fnd::Bundle::framework()),
      dateFormatter_(std::make_unique<fnd::DateFormatter>()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)) {
    // This pattern is for display, in row texts and friendly values. The text a filter compares
    // with comes from TQKFilterModel::storedDateText instead.
    dateFormatter_->setPattern("MM/dd/yyyy");
    registerInterface();
    setup();
}

// Registers a builder for the view under kInterfaceName. The builder fills the owner's table
// through setTableView, which is how tableView() gets a value before viewDidLoad configures it.
void TQKFilterRootViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 400, 1000));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 400, 1000));
        table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(table);
        // An owner of another class still gets the view, but nothing is told about the table.
        if (auto* screen = dynamic_cast<TQKFilterRootViewController*>(owner)) screen->setTableView(table);
        return root;
    });
}

// Read access to the current section that creates nothing: without groups it returns a shared
// empty list, so the reference stays valid in that case too.
const std::vector<fnd::Dictionary>& TQKFilterRootViewController::currentFilters() const {
    static const std::vector<fnd::Dictionary> none;
    return groups_ && groups_->size() > std::size_t(kCurrentFiltersSection)
               ? (*groups_)[std::size_t(kCurrentFiltersSection)].filters
               : none;
}

// Write access to the current section, creating the groups up to it when they are missing, so
// handlers can add rows without a loaded configuration. The reference lasts until groups_ is
// replaced or grows; loadConfig replaces it.
std::vector<fnd::Dictionary>& TQKFilterRootViewController::currentRows() {
    if (!groups_) groups_.emplace();
    while (groups_->size() <= std::size_t(kCurrentFiltersSection)) groups_->push_back({});
    return (*groups_)[std::size_t(kCurrentFiltersSection)].filters;
}

// Returns null without a manager or an item type, and callers treat that as having no schema to
// resolve fields with.
std::shared_ptr<TQMItemSchema> TQKFilterRootViewController::itemSchema() const {
    auto manager = TQMDataManager::installedOrSharedInstance();
    return manager && !itemType_.empty() ? manager->itemSchemaByNameForItemType(itemType_) : nullptr;
}

// Rebuilds the sections from config_. The selection records and the level lookup are cleared even
// when it returns early, whereas groups_ is replaced only after a complete build. A complete build
// starts with an empty current section, so rows chosen before are dropped.
void TQKFilterRootViewController::loadConfig() {
    selectedDimensions_.clear();
    selectedFiltersByGroupLabel_.clear();
    levelToFieldLookUp_.clear();
    if (!itemSchema() || config_.empty()) return;
    std::vector<Group> groups;
    // These two groups come first and in this order. The current filters land at index 1, which
    // kCurrentFiltersSection has to name, and the configured groups start right after it.
    groups.push_back({"", {fnd::Dictionary{{"label", fnd::Value("Clear All Filters")}, {"id", fnd::Value("clearAll")}}}});
    groups.push_back({"Current Filters", {}});
    const fnd::Value configured = rootValue(config_, "filterGroups");
    // Skips a group or an entry that is not a dictionary. A group without usable entries is still
    // added, so its section appears with a header alone.
    const auto addGroup = [&groups](const fnd::Value& group) {
        if (!group.isDictionary()) return;
        Group made{TQKFilterModel::entryText(group.dictionary(), "label"), {}};
        const fnd::Value entries = rootValue(group.dictionary(), "filters");
        if (entries.isArray())
            for (const auto& entry : entries.array())
                if (entry.isDictionary()) made.filters.push_back(entry.dictionary());
        groups.push_back(std::move(made));
    };
    // A non-empty array of groups wins, then a single group dictionary. An empty array falls
    // through to the "filters" lists by kind, and fieldFromDimensionFiltersForLevel repeats this
    // choice, so change both together.
    if (configured.isArray() && !configured.array().empty()) {
        for (const auto& group : configured.array()) addGroup(group);
    } else if (configured.isDictionary()) {
        addGroup(configured);
    } else {
        // Without configured groups, up to two are built here from the "dimension" and "date"
        // lists. Their labels are fixed text, and fieldFromDimensionFiltersForLevel finds the
        // dimension group by its label.
        const fnd::Value filters = rootValue(config_, "filters");
        const fnd::Dictionary byKind = filters.isDictionary() ? filters.dictionary() : fnd::Dictionary{};
        Group dimensions{"Filter By Dimension", {}};
        Group dates{"Filter By Date", {}};
        const fnd::Value dimensionList = rootValue(byKind, "dimension");
        if (dimensionList.isArray()) {
            for (const auto& element : dimensionList.array()) {
                if (!element.isDictionary()) continue;
                fnd::Dictionary entry{{"type", fnd::Value("dimension")}};
                const std::string field = TQKFilterModel::entryText(element.dictionary(), "field");
                if (!field.empty()) entry["field"] = fnd::Value(field);
                std::string level = TQKFilterModel::entryText(element.dictionary(), "level");
                // A configured level takes precedence; otherwise the level declared by the schema
                // field is used. If neither exists the entry carries no level and stays out of
                // levelToFieldLookUp_.
                if (level.empty()) {
                    auto schemaField = schemaFieldForFieldName(field);
                    level = schemaField ? schemaField->dimensionLevel() : std::string();
                }
                if (!level.empty()) entry["level"] = fnd::Value(level);
                dimensions.filters.push_back(std::move(entry));
            }
        }
        const fnd::Value dateList = rootValue(byKind, "date");
        if (dateList.isArray()) {
            for (const auto& element : dateList.array()) {
                if (!element.isDictionary()) continue;
                // Date entries get no label here, so rowText and selectRowAtIndexPath derive one
                // from the field name.
                fnd::Dictionary entry{{"type", fnd::Value("date")}};
                const std::string field = TQKFilterModel::entryText(element.dictionary(), "field");
                if (!field.empty()) entry["field"] = fnd::Value(field);
                dates.filters.push_back(std::move(entry));
            }
        }
        // Empty groups are left out, which moves the next one up. With dates alone, the date group
        // sits at index 2, the one filterDictForFieldName searches.
        if (!dimensions.filters.empty()) groups.push_back(std::move(dimensions));
        if (!dates.filters.empty()) groups.push_back(std::move(dates));
    }
    // Records which field stands for a level, for dimensionsSelected to use. When two entries
    // share a level the later one wins: "geo" with "region" and then "geo" with "area" leaves
    // "area".
    for (const auto& group : groups)
        for (const auto& entry : group.filters) {
            const std::string field = TQKFilterModel::entryText(entry, "field");
            const std::string level = TQKFilterModel::entryText(entry, "level");
            if (!field.empty() && !level.empty()) levelToFieldLookUp_[level] = fnd::Value(field);
        }
    groups_ = std::move(groups);
}

// Returns a copy of the entry, or nothing for a path out of range. The "None" placeholder is such
// a path: its row 0 is not below the size 0, and callers rely on getting nothing for it.
std::optional<fnd::Dictionary> TQKFilterRootViewController::filterForIndexPath(const fnd::IndexPath& path) const {
    if (!groups_ || path.section() >= groups_->size()) return std::nullopt;
    const auto& entries = (*groups_)[path.section()].filters;
    if (path.row() >= entries.size()) return std::nullopt;
    return entries[path.row()];
}

// Takes the part after the last slash and splits it into words, so for "address/homeCity" just
// "homeCity" is used. An empty field gives no label.
std::optional<std::string> TQKFilterRootViewController::labelForFieldName(const std::string& field) {
    if (field.empty()) return std::nullopt;
    const auto slash = field.rfind('/');
    return wordsFromCamelCase(slash == std::string::npos ? field : field.substr(slash + 1));
}

// Prefers the label written in the configuration and falls back to one made from the field name.
std::optional<std::string> TQKFilterRootViewController::labelForFieldFromFilterGroup(const std::string& field) const {
    if (auto entry = filterDictForFieldName(field)) {
        const std::string label = TQKFilterModel::entryText(*entry, "label");
        if (!label.empty()) return label;
    }
    return labelForFieldName(field);
}

// Finds the configured entry for a field by exact match, the first one winning. Callers need it
// for the label, item type and type that a bare filter does not carry.
std::optional<fnd::Dictionary> TQKFilterRootViewController::filterDictForFieldName(const std::string& field) const {
    if (field.empty() || !groups_) return std::nullopt;
    // Only the first configured group is searched.
    const std::size_t first = kCurrentFiltersSection + 1;
    if (groups_->size() <= first) return std::nullopt;
    for (const auto& entry : (*groups_)[first].filters)
        if (TQKFilterModel::entryText(entry, "field") == field) return entry;
    return std::nullopt;
}

// An entry also covers the levels below its own: with an entry level "geo", the level "geo/city"
// gets that entry's label. The first match in the section decides, even when its label is empty.
std::optional<std::string> TQKFilterRootViewController::labelForDimensionLevel(const std::string& level,
                                                                               std::size_t section) const {
    if (!groups_ || section >= groups_->size()) return std::nullopt;
    for (const auto& entry : (*groups_)[section].filters) {
        const std::string entryLevel = TQKFilterModel::entryText(entry, "level");
        if (!entryLevel.empty() && rootBeginsWith(level, entryLevel)) return TQKFilterModel::entryText(entry, "label");
    }
    return std::nullopt;
}

// Tries the sections in order and passes over a match with an empty label. Rows of the current
// section carry no level, so they cannot match here.
std::optional<std::string> TQKFilterRootViewController::labelForDimensionLevel(const std::string& level) const {
    if (!groups_) return std::nullopt;
    for (std::size_t section = 0; section < groups_->size(); ++section) {
        auto label = labelForDimensionLevel(level, section);
        if (label && !label->empty()) return label;
    }
    return std::nullopt;
}

// Splits a field of exactly two parts and calls the block once, before returning. "a/b" gives "a"
// and "b"; "abc" and "a/b/c" give no parts; "a/" gives "a" and an empty text, so callers still
// check for emptiness.
void TQKFilterRootViewController::parseFieldString(
    const std::string& text,
    const std::function<void(const std::optional<std::string>&, const std::optional<std::string>&)>& block) {
    const auto slash = text.find('/');
    if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos)
        return block(std::nullopt, std::nullopt);
    block(text.substr(0, slash), text.substr(slash + 1));
}

// Resolves a plain name in the item's own schema. A name with a slash is resolved in two steps:
// the first part must be a block field, and the second is looked up in the schema of that block's
// type.
TQMSchemaFieldPtr TQKFilterRootViewController::schemaFieldForFieldName(const std::string& field) const {
    auto schema = itemSchema();
    if (!schema || field.empty()) return nullptr;
    if (field.find('/') == std::string::npos) return schema->schemaFieldForField(field);
    TQMSchemaFieldPtr found;
    // The lambda may capture locals by reference because parseFieldString runs it before
    // returning. Each failed step leaves found null, which is the answer for an unresolved field.
    parseFieldString(field, [&](const std::optional<std::string>& block, const std::optional<std::string>& sub) {
        if (!block || !sub || block->empty() || sub->empty()) return;
        auto blockField = schema->schemaFieldForField(*block);
        if (!blockField || blockField->blockType().empty()) return;
        auto manager = TQMDataManager::installedOrSharedInstance();
        auto blockSchema = manager ? manager->itemSchemaByNameForItemType(blockField->blockType()) : nullptr;
        if (blockSchema) found = blockSchema->schemaFieldForField(*sub);
    });
    return found;
}

// Goes from a member to a field: the first dimension field whose declared level begins the
// member's level. Which one comes first depends on the order of the schema's entries. A member
// without a level finds none, as empty declared levels are skipped.
TQMSchemaFieldPtr TQKFilterRootViewController::schemaFieldForDimension(const DimensionMember& dimension) const {
    auto schema = itemSchema();
    auto fields = schema ? schema->fieldsByName() : nullptr;
    if (!fields) return nullptr;
    const std::string level = rootMemberLevel(dimension);
    for (const auto& [name, field] : fields->entries()) {
        (void)name;
        if (field && field->isDimension() && !field->dimensionLevel().empty() &&
            rootBeginsWith(level, field->dimensionLevel()))
            return field;
    }
    return nullptr;
}

// Works on the current rows and leaves the offered entries alone. For "list" the element type must
// match as well, so a call with "list" and no element type removes nothing; for other types the
// element type is ignored.
void TQKFilterRootViewController::removeAllFiltersOfType(const std::string& type,
                                                         const std::optional<std::string>& elementType) {
    auto& rows = currentRows();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const fnd::Dictionary& row) {
                                  if (TQKFilterModel::entryText(row, "type") != type) return false;
                                  if (type != "list") return true;
                                  return elementType && TQKFilterModel::entryText(row, "listElementType") == *elementType;
                              }),
               rows.end());
}

// Builds the text from the label, or from the field name when the label is empty, followed by the
// value. A label "Quantity" with the value "5" gives "Quantity: 5". A missing entry in the current
// section is the placeholder and reads "None".
std::string TQKFilterRootViewController::rowText(const fnd::IndexPath& path) const {
    auto entry = filterForIndexPath(path);
    if (!entry) return int(path.section()) == kCurrentFiltersSection ? std::string("None") : std::string();
    std::string label = TQKFilterModel::entryText(*entry, "label");
    if (label.empty()) label = labelForFieldName(TQKFilterModel::entryText(*entry, "field")).value_or(std::string());
    const fnd::Value value = rootValue(*entry, "value");
    // Clear and option rows have no value and show their label alone.
    if (value.isNil()) return label;
    if (value.isString()) return label + ": " + value.stringValue();
    // Joined by a space and no colon, because the label of a date row already holds one, as in
    // "Created: Before".
    if (value.isDate()) return label + " " + dateFormatter_->format(value.date());
    if (value.isObject() && !dimensionMemberPath(value.object()).empty())
        return label + ": " + dimensionMemberDisplay(value.object());
    // Any other value: a number shows as its text.
    return label + ": " + value.stringValue();
}

// Before the view is loaded there is no table and nothing happens; the rows are read when the
// table first asks for them.
void TQKFilterRootViewController::reloadTable() {
    if (auto table = tableView()) table->reloadData();
}

void TQKFilterRootViewController::updateContentSize() {
    setPreferredContentSize(fnd::Size{400, 1000});
}

// Closes a surrounding popover, reports the rows, then dismisses the screen itself. This is where
// edits are reported; apart from clearAll, the handlers only change rows.
void TQKFilterRootViewController::donePressed() {
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    updateDelegate();
    dismiss(true);
}

// Pops to this screen and not by one step, so further screens pushed on top of an editor or picker
// go as well.
void TQKFilterRootViewController::popBack() {
    if (auto* navigation = navigationController()) navigation->popTo(this, true);
}

// Creates the manager once. With a navigation controller present it is given that controller;
// otherwise it is made without one. Later calls keep what the first one made.
void TQKFilterRootViewController::ensureSelectManager() {
    if (selectManager_) return;
    auto* navigation = navigationController();
    selectManager_ = navigation ? std::make_shared<TQKDimensionSelectManager>(
                                      std::static_pointer_cast<ui::NavigationController>(navigation->shared_from_this()))
                                : std::make_shared<TQKDimensionSelectManager>();
}

// Sends a tap to the handler for the entry's type. Rows of the current section, paths without an
// entry and types not listed do nothing.
void TQKFilterRootViewController::selectRowAtIndexPath(const fnd::IndexPath& path) {
    if (int(path.section()) == kCurrentFiltersSection) return;
    auto found = filterForIndexPath(path);
    if (!found) return;
    const fnd::Dictionary& entry = *found;
    if (TQKFilterModel::entryText(entry, "id") == "clearAll") return clearAll();
    const std::string type = TQKFilterModel::entryText(entry, "type");
    const std::string field = TQKFilterModel::entryText(entry, "field");
    std::string label = TQKFilterModel::entryText(entry, "label");
    if (label.empty() && !field.empty()) label = labelForFieldName(field).value_or(std::string());
    if (type == "numericGreater") return pushNumericEntry(entry, label);
    // These types share the dimension selection. A list goes there only when its elements are
    // dimensions; a list of another kind falls through with no action.
    if (type == "enumeration" || type == "dimension" ||
        (type == "list" && TQKFilterModel::entryText(entry, "listElementType") == "dimension")) {
        std::string level = TQKFilterModel::entryText(entry, "level");
        // Same fallback as in loadConfig, needed again because entries from configured groups are
        // copied without having their level filled in.
        if (level.empty()) {
            auto schemaField = schemaFieldForFieldName(field);
            level = schemaField ? schemaField->dimensionLevel() : std::string();
        }
        return pushDimensionSelection(entry, level, path.section());
    }
    if (type == "date") return pushDateEntry(entry, label);
    if (type == "item") return pushItemPicker(entry);
    if (type == "filters") return pickOption(entry, path.section());
}

// Reports at once instead of waiting for Done. The rows are cleared before updateDelegate runs, so
// the delegate receives empty lists, which is how it learns that nothing is filtered.
void TQKFilterRootViewController::clearAll() {
    currentRows().clear();
    selectedDimensions_.clear();
    if (selectManager_) selectManager_->removeAllSelectedDimensions();
    reloadTable();
    updateContentSize();
    updateDelegate();
}

// Opens a text editor for the number and adds a row when it finishes. The value is kept as the
// typed text; no conversion to a number takes place here.
void TQKFilterRootViewController::pushNumericEntry(const fnd::Dictionary& entry, const std::string& label) {
    auto editor = TQKTextEntryViewController::textEntryViewController();
    editor->setOptions(3);
    editor->textField()->setKeyboardType(ui::KeyboardType::NumberPad);
    editor->setEdgeInsets(fnd::EdgeInsets{20, 20, 20, 20});
    editor->setLabel(label + ":");
    editor->setPreferredContentSize(preferredContentSize());
    // The editor owns the button through its navigation item, so a strong capture would form a
    // cycle and keep the editor alive.
    std::weak_ptr<TQKTextEntryViewController> weakEditor = editor;
    editor->navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakEditor](ui::BarButtonItem&) {
            if (auto entryScreen = weakEditor.lock()) entryScreen->close();
        }));
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // Entry and label are captured by value, since the references passed in end with this call
    // while the handler runs later. The weak screen pointer turns a late finish into no action.
    editor->setDonePressedHandler([weakSelf, entry, label](TQKTextEntryViewController& done) {
        auto self = std::static_pointer_cast<TQKFilterRootViewController>(weakSelf.lock());
        if (!self) return;
        // Every completed entry adds a row, an empty text too.
        self->currentRows().push_back(fnd::Dictionary{{"type", rootValue(entry, "type")},
                                                      {"field", rootValue(entry, "field")},
                                                      {"label", fnd::Value(label)},
                                                      {"value", fnd::Value(done.text())}});
        self->popBack();
        self->reloadTable();
    });
    if (auto* navigation = navigationController()) navigation->push(editor, true);
}

// Opens the member selection for one level. The section is carried into the callback so that
// labels are looked up in the group that was tapped.
void TQKFilterRootViewController::pushDimensionSelection(const fnd::Dictionary& entry, const std::string& level,
                                                         std::size_t section) {
    ensureSelectManager();
    // The manager is emptied and refilled from selectedDimensions_ because deleting a row updates
    // that list and not the manager. Without this step, a deleted member would come up as still
    // selected.
    selectManager_->removeAllSelectedDimensions();
    selectManager_->loadSelectedDimensions(dimensionMembersArray(selectedDimensions_));
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    auto screen = selectManager_->selectDimensionsForLevels(
        {level}, nullptr, nullptr, [weakSelf, entry, section](const DimensionMembers& chosen) {
            if (auto self = std::static_pointer_cast<TQKFilterRootViewController>(weakSelf.lock()))
                self->dimensionsSelected(entry, section, chosen);
        });
    if (screen) screen->setTitle(path::displayForLevel(level));
}

// Takes the chosen members as the full new selection, not an addition: the old dimension rows are
// removed and one row is added per member.
void TQKFilterRootViewController::dimensionsSelected(const fnd::Dictionary& entry, std::size_t section,
                                                     const DimensionMembers& chosen) {
    selectedDimensions_ = chosen;
    // A member's row can have the type "dimension" or "list", depending on its schema field, so
    // both kinds are removed before the rows are rebuilt.
    removeAllFiltersOfType("dimension");
    removeAllListFilterOfElementType("dimension");
    for (const auto& member : chosen) {
        const std::string level = rootMemberLevel(member);
        const std::string label = labelForDimensionLevel(level, section).value_or(std::string());
        std::string field;
        // Finds the field in three steps: the exact level, a declared level that begins it, then
        // the field of the tapped entry. With "geo" declared for "region", a member of level
        // "geo/city" has no exact key, matches "geo" and gets "region".
        if (auto exact = levelToFieldLookUp_.find(level); exact != levelToFieldLookUp_.end()) {
            field = exact->second.stringValue();
        } else {
            for (const auto& [declared, declaredField] : levelToFieldLookUp_)
                if (rootBeginsWith(level, declared)) {
                    field = declaredField.stringValue();
                    break;
                }
        }
        if (field.empty()) field = TQKFilterModel::entryText(entry, "field");
        auto schemaField = schemaFieldForFieldName(field);
        // The row type comes from the schema and not from the tapped entry, because the member may
        // belong to another field. Without a schema field the type is empty, and updateDelegate
        // makes no filter from such a row.
        std::string type = schemaField ? schemaField->dataType() : std::string();
        auto parent = schemaField ? schemaField->parent() : nullptr;
        // A "path" field inside a Dimension stands for the dimension itself. Its own data type
        // would not lead updateDelegate to the dimension branch, so the type is replaced.
        if (schemaField && schemaField->name() == "path" && parent && parent->type() == "Dimension") type = "dimension";
        // The row holds the same member object as selectedDimensions_. updateDelegate takes the
        // path from it, and deleteRowAtIndexPath uses it to find the member to drop.
        currentRows().push_back(fnd::Dictionary{
            {"type", fnd::Value(type)},
            {"field", fnd::Value(field)},
            {"label", fnd::Value(label)},
            {"listElementType", fnd::Value(schemaField ? schemaField->listElementType() : std::string())},
            {"value", fnd::Value(member)}});
    }
    reloadTable();
}

// Opens the date editor and stores its date with the chosen option in a row. The option is written
// twice: in the label for the user and under "filterOption" for updateDelegate.
void TQKFilterRootViewController::pushDateEntry(const fnd::Dictionary& entry, const std::string& label) {
    auto editor = std::make_shared<TQKDateFilterSelectViewController>();
    if (rootValue(entry, "showDateOnly").boolValue()) editor->setShowDateOnly(true);
    const fnd::Value options = rootValue(entry, "datePickerOptions");
    if (options.isDictionary()) editor->loadOptions(options.dictionary());
    editor->setTitle(label);
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    editor->setSelected([weakSelf, entry, label](std::optional<fnd::Date> date, unsigned option) {
        auto self = std::static_pointer_cast<TQKFilterRootViewController>(weakSelf.lock());
        if (!self) return;
        const std::string field = TQKFilterModel::entryText(entry, "field");
        // Without a date the row is kept with a nil value. It then shows its label alone, and
        // updateDelegate skips it.
        fnd::Dictionary row{{"type", rootValue(entry, "type")},
                            {"field", fnd::Value(field)},
                            {"label", fnd::Value(label + (option == kRootOptionBefore ? ": Before" : ": After"))},
                            {"value", date ? fnd::Value(*date) : fnd::Value()},
                            {"filterOption", fnd::Value(option)}};
        // A field holds one date row: it replaces any row of that field.
        auto& rows = self->currentRows();
        auto same = std::find_if(rows.begin(), rows.end(), [&](const fnd::Dictionary& held) {
            return std::any_of(held.begin(), held.end(), [&](const auto& pair) {
                return pair.second.isString() && pair.second.stringValue() == field;
            });
        });
        // Writing over the found row keeps its place in the list, so changing a date does not move
        // it to the end.
        if (same != rows.end())
            *same = std::move(row);
        else
            rows.push_back(std::move(row));
        self->popBack();
        self->reloadTable();
    });
    if (auto* navigation = navigationController()) navigation->push(editor, true);
}

void TQKFilterRootViewController::pushItemPicker(const fnd::Dictionary& entry) {
    auto picker = TQKItemSelectViewController::initWithItemsOfType(TQKFilterModel::entryText(entry, "itemType"), nullptr, false);
    // Kept in a member so that the delegate object outlives this call; opening another picker
    // replaces it.
    itemPickerActions_ = std::make_shared<TQKFilterItemPickerActions>(
        [this, entry](const std::shared_ptr<TQMItem>& item) { itemPicked(item, entry); });
    picker->setDelegate(itemPickerActions_);
    picker->setPreferredContentSize(view()->frame().size);
    if (auto* navigation = navigationController()) navigation->push(picker, true);
}

// Adds a row for the picked item and returns to this screen. A null item adds no row but still
// returns.
void TQKFilterRootViewController::itemPicked(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& entry) {
    if (item) {
        const std::string field = TQKFilterModel::entryText(entry, "field");
        // Two texts are read from the item: one to show and one to compare. If "Summary" yields
        // "Blue shelf" and "itemField" yields "S17", the row shows "Blue shelf" while the filter
        // tests for "S17".
        const std::string summary = TQMStatementEvaluator::valueForStatementBasic(item, TQKFilterModel::entryText(entry, "Summary"));
        const std::string value = TQMStatementEvaluator::valueForStatementBasic(item, TQKFilterModel::entryText(entry, "itemField"));
        // The text to compare goes first in "filters", where updateDelegate takes the front
        // element. The configured entry follows it.
        currentRows().push_back(fnd::Dictionary{
            {"type", fnd::Value("item")},
            {"field", fnd::Value(field)},
            {"value", fnd::Value(summary)},
            {"listElementType", fnd::Value(TQKFilterModel::entryText(entry, "listElementType"))},
            {"label", fnd::Value(labelForFieldFromFilterGroup(field).value_or(std::string()))},
            {"filters", fnd::Value(fnd::Array{fnd::Value(value), fnd::Value(entry)})}});
    }
    popBack();
    reloadTable();
    updateContentSize();
}

// Adds the row for a ready-made option whose filters are written in the configuration. The section
// must be valid, which selectRowAtIndexPath ensures by finding the entry first.
void TQKFilterRootViewController::pickOption(const fnd::Dictionary& entry, std::size_t section) {
    const fnd::Value filters = rootValue(entry, "filters");
    if (!filters.isArray() || filters.array().empty() || !groups_) return;
    const std::string groupLabel = (*groups_)[section].label;
    const std::string label = TQKFilterModel::entryText(entry, "label");
    if (auto recorded = selectedFiltersByGroupLabel_.find(groupLabel);
        recorded != selectedFiltersByGroupLabel_.end() && recorded->second.stringValue() == label)
        return;
    // One option at a time, whichever group it came from.
    removeAllFiltersOfType("filters");
    selectedFiltersByGroupLabel_[groupLabel] = fnd::Value(label);
    // The configured list is stored as it is and turned into filters when reporting. The row has
    // no value, so the table shows just the label.
    currentRows().push_back(
        fnd::Dictionary{{"type", fnd::Value("filters")}, {"label", fnd::Value(label)}, {"filters", filters}});
    reloadTable();
}

// Removes a current row together with the state that mirrors it. The placeholder is refused by the
// range check, since its row 0 is not below an empty list's size.
void TQKFilterRootViewController::deleteRowAtIndexPath(const fnd::IndexPath& path) {
    if (int(path.section()) != kCurrentFiltersSection) return;
    auto& rows = currentRows();
    if (path.row() >= rows.size()) return;
    const fnd::Dictionary row = rows[path.row()];
    const fnd::Value value = rootValue(row, "value");
    // Drops the member from the selection too; otherwise the next dimension selection would start
    // with it chosen and bring its row back.
    if (value.isObject())
        selectedDimensions_.erase(
            std::remove(selectedDimensions_.begin(), selectedDimensions_.end(), value.object()),
            selectedDimensions_.end());
    const std::string label = TQKFilterModel::entryText(row, "label");
    // Forgets the option recorded under this label, since pickOption returns early while it is
    // recorded and the option could not be picked again.
    for (auto it = selectedFiltersByGroupLabel_.begin(); it != selectedFiltersByGroupLabel_.end(); ++it)
        if (it->second.isString() && it->second.stringValue() == label) {
            // The erase invalidates the iterator, so the loop has to end here.
            selectedFiltersByGroupLabel_.erase(it);
            break;
        }
    rows.erase(rows.begin() + std::ptrdiff_t(path.row()));
    if (auto table = tableView()) {
        // The animation must agree with numberOfRows. Going from 2 rows to 1 is a real removal,
        // but after the last one the table still counts 1, the placeholder, so that row is
        // reloaded to read "None" instead of being deleted.
        if (rows.empty())
            table->reloadRows({path}, ui::TableViewRowAnimation::Automatic);
        else
            table->deleteRows({path}, ui::TableViewRowAnimation::Automatic);
    }
}

// Translates the current rows into filters and passes on the whole set, not the changes. Rows
// whose type or value fits no branch are left out of the report, though they stay in the table.
// Without a living delegate nothing is built.
void TQKFilterRootViewController::updateDelegate() {
    auto delegate = delegate_.lock();
    if (!delegate) return;
    std::vector<TQMFilter::Ptr> filters;
    DimensionMembers dimensions;
    for (const auto& row : currentFilters()) {
        const std::string type = TQKFilterModel::entryText(row, "type");
        const std::string field = TQKFilterModel::entryText(row, "field");
        const fnd::Value value = rootValue(row, "value");
        // The comparison includes the number itself, despite the type's name: a typed "5" asks for
        // 5 or more.
        if (type == "numericGreater") {
            filters.push_back(TQMFilter::filterWithField(field, value, kRootGreaterOrEqual));
        } else if (type == "item" && !value.isNil()) {
            // The row's value is the display text, so the filter takes the first held element,
            // where itemPicked and loadSelectionsFromFilters put the text to compare.
            const fnd::Value held = rootValue(row, "filters");
            const fnd::Value itemValue = held.isArray() && !held.array().empty() ? held.array().front() : fnd::Value();
            filters.push_back(TQMFilter::filterWithField(field, itemValue, kRootEquals));
        } else if ((type == "dimension" || (type == "list" && TQKFilterModel::entryText(row, "listElementType") == "dimension")) &&
                   value.isObject()) {
            // Compares the start of the path, so members below the chosen one match too:
            // "geo/east" also takes in "geo/east/north".
            auto filter = TQMFilter::initWithField(field, fnd::Value(dimensionMemberPath(value.object())),
                                                   kRootLikeStart, false);
            // A friendly value the filter already has is kept; the member's display text fills in
            // for an empty one.
            if (filter->friendlyValue().empty()) filter->setFriendlyValue(dimensionMemberDisplay(value.object()));
            filters.push_back(filter);
            // Members are reported in a list of their own as well, so the delegate gets the
            // objects and not just their paths.
            dimensions.push_back(value.object());
        } else if (type == "date" && value.isDate()) {
            const fnd::Value option = rootValue(row, "filterOption");
            if (option.isNil() || field.empty()) continue;
            TQMFilter::Ptr filter;
            // The stored date form, so the filter compares with stored dates.
            if (option.intValue() == kRootOptionBefore) {
                // Strictly less than the start of the picked day, so that day itself is not
                // included in "Before".
                filter = TQMFilter::initWithField(
                    field, fnd::Value(TQKFilterModel::storedDateText(TQKDate::dateWithStartOfDayTime(value.date()))),
                    kRootLessThan, false);
            } else if (option.intValue() == kRootOptionAfter) {
                // Strictly greater than the end of the picked day, so "After" leaves that day out
                // as well. Using the start here would let most of the day through.
                filter = TQMFilter::initWithField(
                    field, fnd::Value(TQKFilterModel::storedDateText(TQKDate::dateWithEndOfDayTime(value.date()))),
                    kRootGreaterThan, false);
            } else {
                // A row without a usable option makes no filter; zero is logged, other unknown
                // numbers are passed over silently.
                if (option.intValue() == 0) TQLog("Date Filter with no filter specified");
                continue;
            }
            // Formats the picked date and not the boundary: for "After" the boundary is the next
            // midnight and would read as the following day.
            filter->setFriendlyValue(dateFormatter_->format(value.date()));
            filter->setDisplayLabel(TQKFilterModel::entryText(row, "label"));
            filters.push_back(filter);
        } else if (type == "filters") {
            const fnd::Value held = rootValue(row, "filters");
            if (!held.isArray()) continue;
            for (const auto& element : held.array()) {
                // Elements come in two forms: TQMFilter objects from loadSelectionsFromFilters go
                // out unchanged, while dictionaries from the configuration, as pickOption stores
                // them, are converted below.
                if (auto ready = element.objectAs<TQMFilter>()) {
                    filters.push_back(ready);
                } else if (element.isDictionary()) {
                    auto filter = TQMFilter::initWithDict(element.dictionary());
                    filter->setDisplayLabel(TQKFilterModel::entryText(row, "label"));
                    // The keyword is resolved at each report and not when the option is picked, so
                    // a relative date is worked out from the moment of reporting.
                    auto date = TQKDate::dateFromKeyword(TQKFilterModel::entryText(element.dictionary(), "modifier"));
                    filter->setValue(date ? fnd::Value(TQKFilterModel::storedDateText(*date)) : fnd::Value());
                    if (date) filter->setFriendlyValue(dateFormatter_->format(*date));
                    filters.push_back(filter);
                }
            }
        }
    }
    delegate->filterRootViewControllerDidSelectDimensionsAndFilters(*this, dimensions, filters);
}

// Sets up what needs a loaded view: the header cache, the table and the Done button. Rows may
// already exist by then, because loadSelectionsFromFilters can run before the view is loaded.
void TQKFilterRootViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setPreferredContentSize(fnd::Size{400, 0});
    ensureSelectManager();
    sectionHeaderCache_ = std::make_unique<TQCReusableViewCache>();
    TQKGreySectionHeaderView::registerInterface();
    // The factory builds headers from the interface registered just above, and TableActions asks
    // the cache for them under the same identifier.
    sectionHeaderCache_->registerViewClass([] { return TQKGreySectionHeaderView::fromInterface(); },
                                           kHeaderIdentifier);
    if (auto table = tableView()) {
        table->registerCell(kCellIdentifier, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        });
        // The table stays in editing mode so that current rows show their delete control.
        // Selection during editing has to be allowed as well, or taps would not reach
        // didSelectRow.
        table->setEditing(true);
        table->setAllowsSelectionDuringEditing(true);
        table->setBackgroundView(nullptr);
        table->setBackgroundColor(gfx::Color::white(1));
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }
    if (!itemType_.empty()) setTitle(itemType_ + " " + TQKLocalizationTool::localizedString("Filter"));
    // The button belongs to this screen's own navigation item, so a strong capture would keep the
    // screen alive through itself.
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<TQKFilterRootViewController>(weakSelf.lock()))
                self->donePressed();
        }));
    // Covers a restore that began before the view existed: loadSelectionsFromFilters could not
    // show the overlay then. membersRestored removes it.
    if (isLoadingSelection_) TQCLoadingViewManager::sharedInstance().loadingViewInView(view());
    updateContentSize();
}

void TQKFilterRootViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        NavigationControllerTQKExtensions::setLightContentStyleColor(
            *navigation, TQKStyleManager::colorForKey("defaultModalHeaderColor", gfx::Color::white(1)));
    // Shrunk by a point and restored on appearing, so a popover takes the size again.
    const fnd::Size size = preferredContentSize();
    // With 400 by 1000 this sets 399 by 999, and viewDidAppear puts 400 by 1000 back. Setting an
    // unchanged size would give no change to react to.
    setPreferredContentSize(fnd::Size{size.width - 1, size.height - 1});
}

void TQKFilterRootViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    updateContentSize();
}

// --- restoring reported filters

std::string TQKFilterRootViewController::valueDisplayForItemFilter(const TQMFilter& filter) const {
    // Turns a stored value back into readable text by looking up the item it came from. The raw
    // value is returned when the entry, manager, item type, item or summary is missing, so the
    // caller gets a text in those cases too.
    const std::string raw = filter.value().stringValue();
    auto entry = filterDictForFieldName(filter.field());
    auto manager = TQMDataManager::installedOrSharedInstance();
    if (!entry || !manager || TQKFilterModel::entryText(*entry, "itemType").empty()) return raw;
    auto lookup = TQMQueryFilter::queryFilter();
    // Searches "itemField" for the filter's value, the reverse of itemPicked, which read that
    // field from the item. If several items match, the first gives the text.
    lookup->addClauseWithFilters(
        {TQMFilter::filterWithField(TQKFilterModel::entryText(*entry, "itemField"), filter.value(), filter.comparison())});
    const fnd::Array items = manager->allItemsOfType(TQKFilterModel::entryText(*entry, "itemType"), lookup, {}, nullptr, false);
    auto item = items.empty() ? nullptr : items.front().objectAs<TQMItem>();
    if (!item) return raw;
    const std::string text = TQMStatementEvaluator::valueForStatementBasic(item, TQKFilterModel::entryText(*entry, "Summary"));
    return text.empty() ? raw : text;
}

// Finds the configured field for a level by exact match, the last matching entry winning. It
// answers only for groups built from the "filters" lists; with configured groups the caller falls
// back to the schema field's name.
std::optional<std::string> TQKFilterRootViewController::fieldFromDimensionFiltersForLevel(
    const std::string& level) const {
    if (!groups_) return std::nullopt;
    const fnd::Value configured = rootValue(config_, "filterGroups");
    // Mirrors the branch choice in loadConfig, so a configured group that happens to be labelled
    // "Filter By Dimension" is not searched.
    if ((configured.isArray() && !configured.array().empty()) || configured.isDictionary()) return std::nullopt;
    std::optional<std::string> field;
    for (const auto& group : *groups_) {
        if (group.label != "Filter By Dimension") continue;
        for (const auto& entry : group.filters) {
            const fnd::Value entryLevel = rootValue(entry, "level");
            if (entryLevel.isString() && entryLevel.stringValue() == level) field = TQKFilterModel::entryText(entry, "field");
        }
    }
    return field;
}

// Turns reported filters back into current rows. Date rows are added during the first pass,
// options and other values after it, and dimension members last, in membersRestored, since their
// objects have to be fetched by path.
void TQKFilterRootViewController::loadSelectionsFromFilters(const std::vector<TQMFilter::Ptr>& filters) {
    // The groups must exist first, because option labels and field entries are looked up in them
    // below.
    if (!groups_) loadConfig();
    std::vector<std::string> optionLabels;
    std::map<std::string, std::string> optionGroups;
    if (groups_)
        for (const auto& group : *groups_)
            for (const auto& entry : group.filters) {
                const std::string label = TQKFilterModel::entryText(entry, "label");
                if (TQKFilterModel::entryText(entry, "type") != "filters" || label.empty()) continue;
                if (std::find(optionLabels.begin(), optionLabels.end(), label) == optionLabels.end())
                    optionLabels.push_back(label);
                // If two groups offer the same label, the later group is the one recorded for it.
                optionGroups[label] = group.label;
            }
    fnd::Array memberPaths;
    std::map<std::string, TQMSchemaFieldPtr> schemaFieldByPath;
    TQCArrayCollection optionFilters;
    TQCArrayCollection otherFilters;
    for (const auto& filter : filters) {
        if (!filter) continue;
        auto schemaField = schemaFieldForFieldName(filter->field());
        const bool headerDate = filter->field() == "h_processedAt";
        // Skips fields the schema does not know, except the header date, and whole blocks. From
        // here on a filter that is not the header date has a schema field, which the branches
        // below rely on when they use it unchecked.
        if ((!headerDate && !schemaField) || (schemaField && (schemaField->isBlock() || schemaField->isListOfBlocks())))
            continue;
        // The order of the branches matters. Members go by path, and option labels are tested
        // before dates, so that a date filter belonging to an option returns as that option and
        // not as a date row.
        if (schemaField && (schemaField->isDimension() || schemaField->isDimensionList() ||
                            schemaField->fieldType() == kFieldEnumeration)) {
            const std::string path = filter->value().stringValue();
            memberPaths.push_back(fnd::Value(path));
            // Remembers the field for each path, as the fetched members come back without it. For
            // two filters with the same path the later field is kept.
            schemaFieldByPath[path] = schemaField;
        } else if (std::find(optionLabels.begin(), optionLabels.end(), filter->displayLabel()) != optionLabels.end()) {
            // Filters with the same label are collected under it, so an option made of several
            // filters comes back as one row.
            optionFilters.addObject(fnd::Value(filter), filter->displayLabel());
        } else if (!headerDate && fnd::text::lowercase(schemaField->dataType()) != "date") {
            otherFilters.addObject(fnd::Value(filter),
                                   labelForFieldFromFilterGroup(filter->field()).value_or(std::string()));
        } else {
            const double seconds = filter->value().doubleValue();
            // An "After" filter holds the end of its day, the next midnight:
            // the row keeps a moment of the day itself, so that the next
            // report gives the same end of day again.
            const bool after = filter->comparison() == kRootGreaterThan;
            // Counting days from zero, an "After" boundary of 172800 becomes 172799, the last
            // second of the second day, whose end is again 172800. A "Before" boundary of 86400 is
            // the start of its own day and needs no shift.
            const fnd::Date date = fnd::Date::fromTimeIntervalSince1970(after ? seconds - 1 : seconds);
            currentRows().push_back(fnd::Dictionary{
                {"type", fnd::Value("date")},
                {"field", fnd::Value(filter->field())},
                {"label", fnd::Value(filter->displayLabel() + ": ")},
                {"value", fnd::Value(date)},
                {"filterOption", fnd::Value(after ? kRootOptionAfter : kRootOptionBefore)}});
        }
    }
    for (const auto& [label, held] : optionFilters.mutableDictionary()) {
        if (!held.isArray() || held.array().empty()) continue;
        // Records the option under its group as pickOption does, so a restored option counts as
        // picked.
        selectedFiltersByGroupLabel_[optionGroups[label]] = fnd::Value(label);
        currentRows().push_back(
            fnd::Dictionary{{"type", fnd::Value("filters")}, {"label", fnd::Value(label)}, {"filters", held}});
    }
    for (const auto& [key, held] : otherFilters.mutableDictionary()) {
        (void)key;
        if (!held.isArray()) continue;
        for (const auto& value : held.array()) {
            auto filter = value.objectAs<TQMFilter>();
            if (!filter) continue;
            // For an item this is its summary; without an item type in the entry it is the raw
            // value, which the dimension branch below uses as a path.
            const std::string text = valueDisplayForItemFilter(*filter);
            auto entry = filterDictForFieldName(filter->field());
            if (!entry) {
                // Without a configured entry the row type is unknown, so no row is made and the
                // filter will be absent from the next report.
                TQLog("No filter entry for %@: its filter is not restored", filter->field());
                continue;
            }
            const std::string field = filter->field();
            const std::string entryType = TQKFilterModel::entryText(*entry, "type");
            if (entryType == "dimension") {
                auto member = TQMDimension::dimensionForPath(text);
                if (!member) {
                    TQLog("No member %@: its filter is not restored", text);
                    continue;
                }
                // The empty label makes rowText fall back to a name derived from the field.
                currentRows().push_back(fnd::Dictionary{{"type", fnd::Value("dimension")},
                                                        {"field", fnd::Value(field)},
                                                        {"value", fnd::Value(member)},
                                                        {"label", fnd::Value(std::string())},
                                                        {"listElementType", fnd::Value(std::string())}});
            } else if (entryType == "numericGreater") {
                // A number comes back as a number row, reported as at first.
                currentRows().push_back(fnd::Dictionary{{"type", fnd::Value("numericGreater")},
                                                        {"field", fnd::Value(field)},
                                                        {"label", rootValue(*entry, "label")},
                                                        {"value", fnd::Value(filter->value().stringValue())}});
            } else {
                // Has the same shape as a row from itemPicked: readable text as the value, and the
                // raw value first in "filters", so the next report compares with the original
                // value.
                currentRows().push_back(fnd::Dictionary{
                    {"type", fnd::Value("item")},
                    {"field", fnd::Value(field)},
                    {"value", fnd::Value(text)},
                    {"label", fnd::Value(labelForFieldFromFilterGroup(field).value_or(std::string()))},
                    {"filters", fnd::Value(fnd::Array{filter->value(), fnd::Value(*entry)})}});
            }
        }
    }
    // Set before the request, so that membersRestored can clear it however soon the answer comes.
    isLoadingSelection_ = true;
    // A view already loaded shows the overlay until the members are in.
    if (isViewLoaded()) TQCLoadingViewManager::sharedInstance().loadingViewInView(view());
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    // Called with an empty list of paths too, since membersRestored is what clears the loading
    // state and reloads the table for the other restored rows. The map is captured by value
    // because the local one ends with this call.
    TQMDimension::dimensionsForPaths(memberPaths, [weakSelf, schemaFieldByPath](std::vector<TQMDimension::Ptr> members) {
        if (auto self = std::static_pointer_cast<TQKFilterRootViewController>(weakSelf.lock()))
            self->membersRestored(members, schemaFieldByPath);
    });
}

// Second half of the restore: takes over the fetched members as the selection, adds their rows and
// ends the loading state.
void TQKFilterRootViewController::membersRestored(const std::vector<std::shared_ptr<TQMDimension>>& members,
                                                  const std::map<std::string, TQMSchemaFieldPtr>& schemaFieldByPath) {
    selectedDimensions_.assign(members.begin(), members.end());
    // The view may not be loaded yet, in which case viewDidLoad has not created the manager.
    // Filling it here lets the offered rows show their tint.
    ensureSelectManager();
    selectManager_->loadSelectedDimensions(dimensionMembersArray(selectedDimensions_));
    for (const auto& member : members) {
        if (!member) continue;
        // Members are matched to their fields by path, so one whose path was not requested gets no
        // row.
        auto recorded = schemaFieldByPath.find(member->path());
        if (recorded == schemaFieldByPath.end() || !recorded->second) continue;
        const auto& schemaField = recorded->second;
        // Takes the configured label for the level first, then a name made from the schema field.
        std::string label = labelForDimensionLevel(member->valueForKey("level").stringValue()).value_or(std::string());
        if (label.empty()) label = labelForFieldName(schemaField->name()).value_or(std::string());
        const std::string field =
            fieldFromDimensionFiltersForLevel(schemaField->dimensionLevel()).value_or(schemaField->name());
        currentRows().push_back(fnd::Dictionary{{"type", fnd::Value("dimension")},
                                                {"field", fnd::Value(field)},
                                                {"label", fnd::Value(label)},
                                                {"value", fnd::Value(member)}});
    }
    // Cleared whether or not the view is loaded, so a view loaded later does not put up an overlay
    // that nothing would remove.
    isLoadingSelection_ = false;
    if (isViewLoaded()) {
        TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(view());
        reloadTable();
        updateContentSize();
    }
}

}  // namespace tq
