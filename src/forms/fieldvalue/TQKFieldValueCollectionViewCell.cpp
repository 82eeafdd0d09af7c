/*
 * Shows the fields listed in a form section's config as label and value rows for one item, and
 * writes edits back to that item. The row view asks for a count, which takes a snapshot of the
 * config, and then for one row description per index. The first layout with an item builds the row
 * view and starts the related-item fetches, whose results are kept by row index and reload their
 * row. An edit goes through one write step that also runs the row's "setFields" and tells the
 * delegate which names changed. Dependency and restriction rules from the same config decide which
 * other fields lose their value after a change. Cell state is touched on the main thread, and
 * background work hops back there before using it.
 */
#include "forms/fieldvalue/TQKFieldValueCollectionViewCell.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <mutex>
#include <cmath>

#include "core/ArrayHelpers.h"
#include "core/BackgroundTasks.h"
#include "controls/TQKEmailComposer.h"
#include "controls/TQKKeyPadViewController.h"
#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQKNumber.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "device/UrlOpener.h"
#include "forms/FormKeys.h"
#include "forms/FormSeams.h"
#include "forms/FormSupport.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "foundation/DateFormatter.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "navigation/TQKNavigationViewController.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMItemLanguageParsingExtensions.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/TQMDataManager.h"
#include "uikit/LabelTQKExtensions.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/TQKTouchView.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/TQKInsetLabel.h"

namespace tq {

namespace {

// Failed validation animates a label to this colour, and turnLabelBlack compares against the same
// constant to find the labels it must reset.
const gfx::Color kFieldCellRed = gfx::Color::rgba(1, 0, 0);

// An index past the end or an entry that is not a dictionary gives an empty dictionary, so callers
// read absent keys instead of handling a separate failure.
fnd::Dictionary fieldDictAt(const fnd::Array& fields, std::size_t index) {
    if (index >= fields.size() || !fields[index].isDictionary()) return {};
    return fields[index].dictionary();
}

// A key that is present but holds null counts as absent, so a null "display" or "editable" in a
// config acts as if it had not been written.
bool dictHas(const fnd::Dictionary& dict, const char* key) {
    auto found = dict.find(key);
    return found != dict.end() && !found->second.isNilOrNull();
}

// The shortest decimal text that reads back as the same double.
std::string shortestNumberText(double value) {
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so 64 cannot overflow and the error code needs no check.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The "field" of every dictionary, in list order, whose list under `key`
// (flattened one level for groups) holds the name exactly.
std::vector<std::string> ruleFieldsNaming(const fnd::Array& fields, const char* key, const std::string& name,
                                          bool groups) {
    std::vector<std::string> out;
    for (const auto& entry : fields) {
        if (!entry.isDictionary()) continue;
        const fnd::Dictionary& d = entry.dictionary();
        const std::string field = FormKeys::entryText(d, "field");
        const auto list = FormKeys::list(FormKeys::entry(d, key));
        // A row without a field name cannot be cleared or looked up later, so it is left out even
        // if its rule matches.
        if (field.empty() || !list) continue;
        // With groups, [["a","b"],["c"]] is searched as a, b, c. Without them the list is searched
        // as it stands, so a nested list there matches nothing.
        for (const auto& member : groups ? arrayByFlatteningArrayofArrays(*list) : *list)
            if (member.isString() && member.stringValue() == name) {
                out.push_back(field);
                // One match is enough; going on would list the same row twice when the name stands
                // in two of its groups.
                break;
            }
    }
    return out;
}

}  // namespace

TQKFieldValueCollectionViewCell::TQKFieldValueCollectionViewCell() : TQKEditDetailCollectionViewCell(kReuseIdentifier) {}

TQKFieldValueCollectionViewCell::~TQKFieldValueCollectionViewCell() = default;

// Expects the name without its "h_" prefix; callers strip the two characters first. Case is
// ignored, so "h_ClientID" is tested as "ClientID" and matches "clientId".
bool TQKFieldValueCollectionViewCell::isProtectedHeaderField(const std::string& headerField) {
    static const char* const kProtected[] = {"id",        "clientId",  "revisionId",  "type",
                                             "category",  "community", "action",      "syncStatus",
                                             "createdAt", "createdBy", "updatedAt",   "parent_id",
                                             "parent_type", "parent_fieldName", "parent_sequence"};
    for (const char* name : kProtected)
        if (fnd::text::equalsIgnoringCase(headerField, name)) return true;
    return false;
}

fnd::Value TQKFieldValueCollectionViewCell::fieldsValue() const {
    if (!section()) return {};
    // Read in place: the list is shared, not copied, so a row's lookup does
    // not cost the length of the whole definition.
    const fnd::Value config = section()->valueForKey("config");
    const fnd::Value& list = FormKeys::entry(config.dictionary(), "fields");
    // A "fields" entry that is not a list becomes a nil value, so the code that counts or walks
    // rows never meets another type here.
    return list.isArray() ? list : fnd::Value();
}

// Once a layout pass has taken its snapshot, row counts come from it, so a config that changes
// between passes cannot shift the rows under the view. Before the first pass the section is read
// directly.
fnd::Value TQKFieldValueCollectionViewCell::rowFields() const { return hasLaidOutFields_ ? laidOutFields_ : fieldsValue(); }

std::size_t TQKFieldValueCollectionViewCell::shownFieldCount() const {
    return std::min(rowFields().array().size(), kMaxShownFields);
}

// Returns a capped copy read from the section at the time of the call, not the laid-out snapshot.
// Code that walks every row should call it once and keep the result, as the callers here do.
fnd::Array TQKFieldValueCollectionViewCell::fields() const {
    const fnd::Value list = fieldsValue();
    const fnd::Array& all = list.array();
    // The flag limits the log to one line per cell, since this runs on every edit, validation and
    // rule lookup.
    if (all.size() > kMaxShownFields && !fieldsCutLogged_) {
        fieldsCutLogged_ = true;
        TQLog("FieldValue: the section lists %@ fields; only the first %@ are used",
              static_cast<long long>(all.size()), static_cast<long long>(kMaxShownFields));
    }
    return fnd::Array(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kMaxShownFields)));
}

// Looks for an equal name first and for a name that contains the text second, both ignoring case.
// The order matters: with fields "itemType" and "type", asking for "type" must find the second,
// although the first also contains it.
std::optional<fnd::Dictionary> TQKFieldValueCollectionViewCell::fieldDictForFieldAtFieldName(const std::string& name) const {
    const fnd::Array all = fields();
    for (const auto& entry : all)
        if (entry.isDictionary() && fnd::text::equalsIgnoringCase(FormKeys::entryText(entry.dictionary(), "field"), name))
            return entry.dictionary();
    for (const auto& entry : all)
        if (entry.isDictionary() && fnd::text::containsIgnoringCase(FormKeys::entryText(entry.dictionary(), "field"), name))
            return entry.dictionary();
    return std::nullopt;
}

// Matches the name exactly, case included, unlike fieldDictForFieldAtFieldName. The result is a
// freshly built description, so changing it does not affect the row on screen.
std::shared_ptr<TQKFieldValueConfig> TQKFieldValueCollectionViewCell::configForFieldAtFieldName(const std::string& name) {
    const fnd::Array all = fields();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].isDictionary() && FormKeys::entryText(all[i].dictionary(), "field") == name) return configForIndex(i);
    return nullptr;
}

// Drops a leading relation that is composite to its extends relation. If "ext" is such a relation,
// "ext.owner.name" becomes "owner.name"; a path without a dot, or one whose first part is unknown,
// comes back unchanged.
std::string TQKFieldValueCollectionViewCell::correctRelation(const std::string& relation) {
    const auto dot = relation.find('.');
    if (dot == std::string::npos) return relation;
    const std::string first = relation.substr(0, dot);
    const auto schemas = TQMDataManager::installedOrSharedInstance()->relationshipSchemas();
    auto found = schemas.find(first);
    if (found == schemas.end() || !found->second || !found->second->isCompositeToExtendsRelation()) return relation;
    std::string out = relation;
    const std::string prefix = first + ".";
    // Searching again from the start after each erase also removes later repeats, and the loop
    // ends because each erase shortens the text.
    for (auto at = out.find(prefix); at != std::string::npos; at = out.find(prefix)) out.erase(at, prefix.size());
    return out;
}

// Built on first use and kept for the cell, so dates from statements and dates read straight from
// fields share one short date and time style.
fnd::DateFormatter& TQKFieldValueCollectionViewCell::shortDateFormatter() {
    if (!shortDateFormatter_) {
        shortDateFormatter_ = std::make_unique<fnd::DateFormatter>();
        shortDateFormatter_->setDateStyle(fnd::DateFormatter::Style::Short);
        shortDateFormatter_->setTimeStyle(fnd::DateFormatter::Style::Short);
    }
    return *shortDateFormatter_;
}

// Turns a statement's result into row text by the type of the value alone, with no schema to
// consult. A nil value or a type not handled here gives none, which configForIndex may replace
// with the picker placeholder.
std::optional<std::string> TQKFieldValueCollectionViewCell::displayText(const fnd::Value& value) {
    if (value.isString()) return value.stringValue();
    if (value.isDate()) return shortDateFormatter().format(value.date());
    // Booleans show as their integer value here, while valueForFieldDict shows a boolean field
    // through TQKNumber::boolString.
    if (value.isBoolean() || value.isInteger()) return std::to_string(value.integerValue());
    if (value.isNumber()) return shortestNumberText(value.doubleValue());
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->stringValue();
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->stringValue();
    if (auto item = value.objectAs<TQMItem>()) return item->primaryString();
    return std::nullopt;
}

// Reads the field from the item and formats it. The value's own type decides first; the schema's
// data type is consulted only for what is left, mainly numbers and unset values. Without an item
// or a schema field there is no text.
std::optional<std::string> TQKFieldValueCollectionViewCell::valueForFieldDict(const fnd::Dictionary& dict) {
    if (!item()) return std::nullopt;
    const std::string name = FormKeys::entryText(dict, "field");
    auto field = FormSupport::schemaFieldForName(*item(), name);
    if (!field) return std::nullopt;
    const fnd::Value value = item()->valueForKey(name);
    if (value.isString()) return value.stringValue();
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->stringValue();
    if (auto dimension = value.objectAs<TQMDimension>()) return dimension->stringValue();
    if (value.isDate()) return shortDateFormatter().format(value.date());
    const std::string type = field->dataType();
    // An unset or non-numeric value is formatted as 0 here and in the two number cases below, so
    // these types do not fall through to none.
    if (fnd::text::equalsIgnoringCase(type, "boolean")) return TQKNumber::boolString(value.isNumber() ? value.doubleValue() : 0);
    if (fnd::text::equalsIgnoringCase(type, "int"))
        return TQKNumber::stringForKeypadFormat(value.isNumber() ? value.doubleValue() : 0,
                                                static_cast<int>(TQKKeyPadViewController::formatForString(
                                                    FormKeys::entryText(dict, "format"), TQKKeyPadViewController::WholeNumber)));
    if (fnd::text::equalsIgnoringCase(type, "decimal"))
        return TQKNumber::stringForKeypadFormat(value.isNumber() ? value.doubleValue() : 0,
                                                static_cast<int>(TQKKeyPadViewController::formatForString(
                                                    FormKeys::entryText(dict, "format"), TQKKeyPadViewController::Decimal)));
    return std::nullopt;
}

// Builds the description of one row in a fixed order: editability, names and label, value, then
// row type and placeholder. An index beyond the shown rows gives null. It only reads state, so it
// can be called again whenever a row must be redrawn.
std::shared_ptr<TQKFieldValueConfig> TQKFieldValueCollectionViewCell::configForIndex(std::size_t index) {
    if (index >= shownFieldCount()) return nullptr;
    const fnd::Dictionary d = fieldDictAtIndex(index);
    auto config = TQKFieldValueConfig::fieldValueConfig();
    // The default from TQKFieldValueConfig stands unless the row states its own value; reading a
    // missing key as false would make every silent row read-only.
    if (dictHas(d, "editable")) config->editable = FormKeys::truthy(FormKeys::entry(d, "editable"));
    config->field = FormKeys::entryText(d, "field");
    config->label = FormKeys::entryText(d, "label");
    config->restrictDimensionLevel = FormKeys::entryText(d, "restrictDimensionLevel");
    config->parentField = FormKeys::entryText(d, "parentField");
    // Comes after the "editable" entry so that it wins: a row for "h_clientId" stays read-only
    // even when its config says it is editable.
    if (config->field.rfind("h_", 0) == 0 && isProtectedHeaderField(config->field.substr(2))) config->editable = false;
    if (config->label.empty() && !config->field.empty()) config->label = wordsFromCamelCase(config->field);
    // The star is added after the fallback label, so derived labels get it too, and only while
    // editing, when the user can act on it.
    if (FormKeys::truthy(FormKeys::entry(d, "required")) && editing()) config->label = "*" + config->label;

    const auto& it = item();
    auto field = it ? FormSupport::schemaFieldForName(*it, config->field) : nullptr;
    const bool related = !FormKeys::entryText(d, "relation").empty();
    const std::string type = field ? field->dataType() : std::string();
    std::optional<std::string> value;
    // Without an item there is nothing to evaluate; the empty branch keeps the later ones from
    // using a null item and leaves the value unset.
    if (!it) {
    } else if (!related && dictHas(d, "display")) {
        // "display" has two meanings: on a row without a relation it is evaluated on this item, on
        // a row with one it is evaluated on the related item, further down. It takes precedence
        // over "statement".
        value = displayText(FormSupport::valueForStatement(it, FormKeys::entryText(d, "display")));
    } else if (dictHas(d, "statement")) {
        value = displayText(FormSupport::valueForStatement(it, FormKeys::entryText(d, "statement")));
    } else if (fnd::text::equalsIgnoringCase(type, "date") && FormKeys::truthy(FormKeys::entry(d, "showDateOnly"))) {
        value = TQMDateFunctions::toShortDate(it->valueForKey(config->field)).stringValue();
    } else if (related) {
        const std::string display = FormKeys::entryText(d, "display");
        if (!display.empty()) {
            // The related item arrives later through storeFetched, which reloads the row. Until
            // then the value stays unset.
            auto found = itemsByIndex_.find(index);
            if (found != itemsByIndex_.end()) value = displayText(FormSupport::valueForStatement(found->second, display));
        } else {
            value = valueForFieldDict(d);
        }
    } else {
        value = valueForFieldDict(d);
    }
    config->value = value;

    static const char* const kPickerTypes[] = {"date", "dimension", "refnum", "boolean", "decimal", "int", "enumeration"};
    bool picker = false;
    for (const char* pickerType : kPickerTypes) picker = picker || fnd::text::equalsIgnoringCase(type, pickerType);
    // A name that the schema does not know and that has no relation can only be shown. It returns
    // before the placeholder step, so an empty label row does not ask the user to select
    // something.
    if (!field && !related) {
        config->type = TQKFieldValueConfig::kTypeLabel;
        return config;
    }
    if (picker) {
        config->type = TQKFieldValueConfig::kTypePicker;
    } else {
        // Reached by other schema types, such as phone or email, and by relation rows. A relation
        // row without a field of its own has nothing to type into, so it becomes a picker.
        config->type = config->field.empty() ? TQKFieldValueConfig::kTypePicker : TQKFieldValueConfig::kTypeText;
    }
    // The prompt appears only while editing is enabled; a read-only picker without a value shows
    // empty text instead.
    if (config->type == TQKFieldValueConfig::kTypePicker && (!config->value || config->value->empty()))
        config->value = editDisabled_ ? std::string() : std::string(kPleaseSelect);
    return config;
}

// Only marks the cell; the rows are brought up to date in layoutSubviews on the next pass, so
// several calls in a row cost one layout.
void TQKFieldValueCollectionViewCell::refresh() { setNeedsLayout(); }

// The height is 0 until initialLayout has created the row view, so a size asked for before the
// first layout with an item is not final.
fnd::Size TQKFieldValueCollectionViewCell::sizeNeeded() const {
    auto view = fieldValueView_.lock();
    return {bounds().width(), view ? static_cast<double>(view->heightNeeded()) : 0.0};
}

// The base class sizes first and this result then replaces it, keeping the origin. Swapping the
// two would let the base size win.
void TQKFieldValueCollectionViewCell::sizeToFit() {
    ui::CollectionViewCell::sizeToFit();
    const fnd::Rect f = frame();
    setFrame({f.origin, sizeNeeded()});
}

void TQKFieldValueCollectionViewCell::setEditing(bool editing) {
    TQKEditDetailCollectionViewCell::setEditing(editing);
    // Kept as the opposite of the editing flag; configForIndex reads it for the placeholder and
    // layoutSubviews passes it on to the row view.
    editDisabled_ = !editing;
}

// Checks the rows and returns true when none fails. For each failing row it appends a line to the
// message, keeping what is already there, and colours the label red; it goes on after a failure so
// the user sees the full list at once.
bool TQKFieldValueCollectionViewCell::editDetailViewController(TQKEditDetailViewController*, const std::string&,
                                                               std::string& message) {
    auto view = fieldValueView_.lock();
    // Editing ends before values are read, so text the view hands over at that moment is on the
    // item when the checks run.
    if (view) view->endEditing();
    const fnd::Array all = fields();
    bool answer = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!all[i].isDictionary()) continue;
        const fnd::Dictionary& d = all[i].dictionary();
        // A row that its config marks read-only is skipped, because the user could not correct it.
        if (dictHas(d, "editable") && !FormKeys::truthy(FormKeys::entry(d, "editable"))) continue;
        const std::string field = FormKeys::entryText(d, "field");
        const fnd::Value v = field.empty() || !item() ? fnd::Value() : item()->valueForKey(field);
        const bool emptyText = v.isString() && v.stringValue().empty();
        bool fails = false;
        if (FormKeys::truthy(FormKeys::entry(d, "required"))) {
            // A required relation row counts as filled only while a related item is held for its
            // index; a value in its own field is not enough.
            const bool relationMissing = !FormKeys::entryText(d, "relation").empty() && !itemsByIndex_.count(i);
            // Null counts as missing only for a row that names a field, since a row without one
            // reads as null by construction. Zero and false are values and pass.
            fails = relationMissing || (!field.empty() && v.isNilOrNull()) || emptyText;
        }
        if (!field.empty() && item()) {
            // Validation rules run for optional rows too, so a row that is not required can still
            // fail.
            const auto rules = FormKeys::list(FormKeys::entry(d, "validate"));
            if (rules && !TQMItemLanguageParsingExtensions::isFieldValueValid(*item(), field, *rules)) fails = true;
        }
        if (!fails) continue;
        // Uses the label as written in the config, without the star that configForIndex adds, and
        // falls back to the field name.
        const std::string label = d.count("label") && FormKeys::entry(d, "label").isString() ? FormKeys::entryText(d, "label") : field;
        message += "\n* " + label;
        if (view)
            if (auto labelView = view->labelAtIndex(i)) LabelTQKExtensions::animateTextToColor(labelView, kFieldCellRed, 0);
        answer = false;
    }
    return answer;
}

// Null and empty text count as no value, while 0 and false count as one. The dependency rules rest
// on this definition.
bool TQKFieldValueCollectionViewCell::fieldHasValue(const std::string& field) const {
    if (!item() || field.empty()) return false;
    const fnd::Value v = item()->valueForKey(field);
    return !v.isNilOrNull() && !(v.isString() && v.stringValue().empty());
}

// Returns true when the dependencies are met, the reverse of what the name suggests. Groups are
// joined by "and", members of a group by "or". With [["a","b"],["c"]] and only a filled, the first
// group passes (1 missing of 2), the second does not (1 of 1), so the result is false and the
// block gets [["b"],["c"]]. With no groups it is true.
bool TQKFieldValueCollectionViewCell::dependenciesNotMet(const fnd::Array& groups, const DependencyBlock& block) {
    bool met = true;
    std::vector<std::vector<std::string>> missing;
    for (const auto& group : groups) {
        const fnd::Array members = FormKeys::list(group).value_or(fnd::Array{});
        std::vector<std::string> without;
        for (const auto& member : members) {
            // A member that is not text becomes an empty name, which fieldHasValue reports as
            // unfilled.
            const std::string name = member.isString() ? member.stringValue() : std::string();
            if (!fieldHasValue(name)) without.push_back(name);
        }
        // At least one member must be filled. An empty group is never met, because 0 < 0 is false.
        met = met && without.size() < members.size();
        // Unfilled members are collected even from a group that passes, so a non-empty list does
        // not by itself mean failure; the block must look at its first argument.
        if (!without.empty()) missing.push_back(std::move(without));
    }
    if (block) block(met, missing);
    return met;
}

// Uses the same label the row shows, star included while editing, so the message can be matched to
// the screen. A field without a row gets words made from its name.
std::string TQKFieldValueCollectionViewCell::labelForRuleField(const std::string& field) {
    if (auto row = configForFieldAtFieldName(field)) return row->label;
    return wordsFromCamelCase(field);
}

// Joins members with "or" and groups with "and", in line with how dependenciesNotMet judges them:
// [["a","b"],["c"]] reads as "A or B and C" when those are the labels.
std::string TQKFieldValueCollectionViewCell::messageForFieldGroups(const std::vector<std::vector<std::string>>& groups) {
    std::string message = "You must specify a value for the following fields: ";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) message += " and ";
        for (std::size_t m = 0; m < groups[g].size(); ++m) {
            if (m > 0) message += " or ";
            message += labelForRuleField(groups[g][m]);
        }
    }
    return message;
}

// Finds direct dependents only; clearDependents follows the chain further.
std::vector<std::string> TQKFieldValueCollectionViewCell::fieldNamesThatDependOnFieldName(const std::string& name) const {
    return ruleFieldsNaming(fields(), "dependencies", name, true);
}

// The changed field's new value must already be on the item, since the dependents are judged
// against it. The name starts out as visited, so a cycle of rules cannot clear the field the user
// just changed.
void TQKFieldValueCollectionViewCell::clearFieldsThatDependOnFieldName(const std::string& name) {
    std::vector<std::string> visited{name};
    clearDependents(name, visited);
}

// Clears depth first. If b depends on a and c on b, emptying a leaves b unmet and clears it, and
// the nested call then finds c unmet and clears it as well. Values are set directly on the item,
// without a delegate call from here.
void TQKFieldValueCollectionViewCell::clearDependents(const std::string& name, std::vector<std::string>& visited) {
    if (!item()) return;
    for (const auto& dependent : fieldNamesThatDependOnFieldName(name)) {
        // Rules may form a cycle; skipping names already cleared is what ends the recursion.
        if (std::find(visited.begin(), visited.end(), dependent) != visited.end()) continue;
        const auto dict = fieldDictForFieldAtFieldName(dependent);
        const fnd::Array groups =
            dict ? FormKeys::list(FormKeys::entry(*dict, "dependencies")).value_or(fnd::Array{}) : fnd::Array{};
        // True means the dependencies still hold, for instance because another member of the group
        // is filled, so this field keeps its value and its own dependents are left alone.
        if (dependenciesNotMet(groups, nullptr)) continue;
        visited.push_back(dependent);
        // Must come before the recursive call, which checks the next level against the emptied
        // value.
        item()->setValueForKey(dependent, fnd::Value());
        clearDependents(dependent, visited);
    }
}

// "restrictions" is a flat list of names, so it is searched without the flattening that
// "dependencies" needs.
std::vector<std::string> TQKFieldValueCollectionViewCell::fieldNamesThatRestrictOnFieldName(const std::string& name) const {
    return ruleFieldsNaming(fields(), "restrictions", name, false);
}

// Looks at the first entry alone: if that one is not a dictionary the answer is none, even when
// later entries would do.
std::optional<fnd::Dictionary> TQKFieldValueCollectionViewCell::firstSelectionForFieldName(const std::string& name) const {
    const auto dict = fieldDictForFieldAtFieldName(name);
    if (!dict) return std::nullopt;
    const auto selections = FormKeys::list(FormKeys::entry(*dict, "selections"));
    if (!selections || selections->empty() || !(*selections)[0].isDictionary()) return std::nullopt;
    return (*selections)[0].dictionary();
}

// Calls the block in the order of the names and, within a name, in the order of its selections.
// The type test is a case-insensitive "contains", so one entry whose type text holds several type
// names serves each of them.
void TQKFieldValueCollectionViewCell::iterateSelectionsForItemType(
    const std::string& itemType, const std::vector<std::string>& names,
    const std::function<void(const std::string&, const fnd::Dictionary&)>& block) const {
    for (const auto& name : names) {
        const auto dict = fieldDictForFieldAtFieldName(name);
        if (!dict) continue;
        for (const auto& entry : FormKeys::list(FormKeys::entry(*dict, "selections")).value_or(fnd::Array{})) {
            if (!entry.isDictionary()) continue;
            if (fnd::text::containsIgnoringCase(FormKeys::entryText(entry.dictionary(), "type"), itemType))
                block(name, entry.dictionary());
        }
    }
}

std::optional<std::string> TQKFieldValueCollectionViewCell::selectionFieldNameForFieldName(const std::string& name,
                                                                                         const std::string& itemType) const {
    std::optional<std::string> out;
    // Each match overwrites the one before, so the last matching selection decides. No match gives
    // none, while a match without a "field" entry gives empty text.
    iterateSelectionsForItemType(itemType, {name},
                                 [&out](const std::string&, const fnd::Dictionary& entry) { out = FormKeys::entryText(entry, "field"); });
    return out;
}

// Builds one clause for each name that has a usable value, holding one filter for each matching
// selection. For names a and b, both filled, with two matching selections on a and one on b, the
// result has two clauses, with two filters and one. Without a usable value the result is null, not
// an empty filter.
std::shared_ptr<TQMQueryFilter> TQKFieldValueCollectionViewCell::queryFilterForRestrictions(
    const std::vector<std::string>& names, const std::string& itemType) const {
    std::vector<std::pair<std::string, std::vector<TQMFilter::Ptr>>> groups;
    iterateSelectionsForItemType(itemType, names, [&](const std::string& name, const fnd::Dictionary& entry) {
        if (!item()) return;
        fnd::Value value = item()->valueForKey(name);
        // An enumeration is compared by its element, so it is replaced before the test below,
        // which lets only non-empty text through.
        if (auto enumeration = value.objectAs<TQMEnumeration>()) value = fnd::Value(enumeration->element());
        if (!value.isString() || value.stringValue().empty()) return;
        auto filter = TQMFilter::initWithField(FormKeys::entryText(entry, "field"), value, 8, false);
        // A name's further selections must join its existing clause. A linear search keeps the
        // clauses in the order of the names, which a sorted map would not.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end()) group = groups.insert(groups.end(), {name, {}});
        group->second.push_back(filter);
    });
    if (groups.empty()) return nullptr;
    std::vector<TQMQueryFilterClause::Ptr> clauses;
    for (const auto& group : groups) clauses.push_back(TQMQueryFilterClause::initWithFilterArray(group.second));
    return TQMQueryFilter::initWithQueryFilterClauses(clauses);
}

// Tests whether the value of each field restricted by this name still exists under the present
// restrictions, and clears those that do not. It works in three stages: read the item and build
// filters, query in tasks, then clear on the main thread. The cell must already be owned by a
// shared pointer.
void TQKFieldValueCollectionViewCell::clearFieldsThatRestrictOnFieldName(
    const std::string& name, const std::string& fromType, std::function<void(const std::vector<std::string>&)> completion) {
    const auto started = std::chrono::steady_clock::now();
    // Everything the tasks need is read here, on the main thread; the tasks
    // touch only the store and the shared list.
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> toClear;
    };
    auto shared = std::make_shared<Shared>();
    std::vector<AsyncTask> tasks;
    const auto schema = item() ? item()->itemSchema() : nullptr;
    const auto byName = schema ? schema->fieldsByName() : nullptr;
    for (const auto& restricted : fieldNamesThatRestrictOnFieldName(name)) {
        if (!item()) break;
        const fnd::Value value = item()->valueForKey(restricted);
        // An empty field has nothing to invalidate, so no query is spent on it.
        if (value.isNilOrNull()) continue;
        const auto schemaField = byName ? byName->find(restricted) : nullptr;
        const std::string enumerationName = schemaField ? schemaField->dimensionLevel() : std::string();
        const std::string typeField = selectionFieldNameForFieldName(restricted, fromType).value_or(std::string());
        std::shared_ptr<TQMQueryFilter> typeFilter;
        if (!fromType.empty()) {
            const auto dict = fieldDictForFieldAtFieldName(restricted);
            std::vector<std::string> ownRestrictions;
            if (dict)
                for (const auto& r : FormKeys::list(FormKeys::entry(*dict, "restrictions")).value_or(fnd::Array{}))
                    if (r.isString()) ownRestrictions.push_back(r.stringValue());
            // Built from the restricted field's own restrictions, so the query takes account of
            // the other fields it depends on and not just the one that changed.
            typeFilter = queryFilterForRestrictions(ownRestrictions, fromType);
        }
        fnd::Value element = value;
        if (auto enumeration = value.objectAs<TQMEnumeration>()) element = fnd::Value(enumeration->element());
        auto elementFilter = TQMQueryFilter::withFilter(TQMFilter::initWithField("element", element, 8, true));
        // Everything is captured by value: the task can run after this method has returned, and
        // the raw filter pointers it passes on stay valid only because the capture owns the
        // filters.
        tasks.push_back([shared, restricted, enumerationName, typeField, typeFilter, elementFilter,
                         fromType](std::function<void()> done) {
            const auto found = TQMEnumeration::enumerationsNamedFromTypeFromField(
                enumerationName, elementFilter.get(), fromType, typeField, typeFilter.get());
            // No match means the present value is no longer one of the allowed choices. Tasks may
            // finish together, hence the lock around the shared list.
            if (found.empty()) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->toClear.push_back(restricted);
            }
            // Has to run whether or not something was found, because the final step waits for each
            // task to report.
            done();
        });
    }
    // The tasks hold the cell weakly, so a running query does not keep a closed form alive.
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf =
        std::static_pointer_cast<TQKFieldValueCollectionViewCell>(shared_from_this());
    performConcurrentAsyncTasks(tasks, [weakSelf, shared, started, completion] {
        fnd::DispatchQueue::main()->async([weakSelf, shared, started, completion] {
            auto self = weakSelf.lock();
            // If the cell is gone, nothing is cleared and the completion is not called, so callers
            // must not depend on it for cleanup.
            if (!self) return;
            std::vector<std::string> cleared;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                cleared = shared->toClear;
            }
            const fnd::Array all = self->fields();
            for (const auto& field : cleared) {
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (all[i].isDictionary() && FormKeys::entryText(all[i].dictionary(), "field") == field) {
                        // The related item kept for the row goes too; otherwise a relation row
                        // would go on showing the old item's text and still pass the required
                        // check.
                        self->itemsByIndex_.erase(i);
                        break;
                    }
                if (self->item()) self->item()->setValueForKey(field, fnd::Value());
            }
            // Runs after the item has been updated, and also with an empty list when nothing had
            // to be cleared. The names come in the order the queries finished, not in row order.
            if (completion) completion(cleared);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            TQLog("\tCleared %lu Fields in %f seconds", static_cast<unsigned long>(cleared.size()), seconds);
        });
    });
}

void TQKFieldValueCollectionViewCell::initialLayout() {
    // Set before the work below, which forces layout and calls the delegate; a layout pass
    // triggered from there must not start a second setup.
    hasDoneInitialLayout_ = true;
    auto view = fieldValueView_.lock();
    // Only a weak reference is kept, as the view hierarchy owns the row view once it is added.
    if (!view) {
        auto made = std::make_shared<TQKFieldValueView>(fnd::Rect{0, 0, bounds().width(), 0});
        addSubview(made);
        fieldValueView_ = made;
        view = made;
    }
    view->setDrawerMode(drawerMode());
    view->setDelegate(std::static_pointer_cast<TQKFieldValueCollectionViewCell>(shared_from_this()));
    view->pairInsets = {10, 5, 10, 5};
    view->labelInsets = {0, 0.5, 0, 0.5};
    view->contentInsets = {10, 10, 10, 10};
    view->valueUnderlineColor = gfx::Color::white(2.0 / 3.0);
    view->valueUnderlineWidth = 1.0f;
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view->setEditDisabled(editDisabled_);
    view->setEditing(editing());
    view->setFrame({0, 0, bounds().width(), bounds().height()});
    // Layout is forced now because the height read just below depends on rows that are already
    // laid out.
    view->layoutIfNeeded();
    view->setNeedsLayout();
    view->layoutSubviews();
    // Recorded before the delegate is told, so the comparison in layoutSubviews does not report
    // the same height a second time.
    previousHeightNeeded_ = view->heightNeeded();
    if (auto d = delegate()) d->collectionViewCellDidChangeSizeNeeded(*this, sizeNeeded(), false);
    // Fetches start once the rows exist, so a result has a row to reload. As the setup runs behind
    // a flag, they are not repeated on each layout.
    const fnd::Array all = fields();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].isDictionary()) prefetch(i, all[i].dictionary());
}

// Call on the main thread. A null result keeps an item stored earlier but still reloads the row.
void TQKFieldValueCollectionViewCell::storeFetched(std::size_t index, const std::shared_ptr<TQMItem>& fetched) {
    if (fetched) itemsByIndex_[index] = fetched;
    if (auto view = fieldValueView_.lock()) view->reloadFieldValueAtIndex(index);
}

// Starts up to two lookups for a row, one by the type and id that "fault" points to and one along
// "relation"; both deliver to the same index through storeFetched. The item must be set, which
// layoutSubviews checks before the setup that leads here.
void TQKFieldValueCollectionViewCell::prefetch(std::size_t index, const fnd::Dictionary& dict) {
    auto store = TQMDataManager::installedOrSharedInstance();
    std::weak_ptr<TQKFieldValueCollectionViewCell> weakSelf =
        std::static_pointer_cast<TQKFieldValueCollectionViewCell>(shared_from_this());
    if (auto fault = FormKeys::dictionary(FormKeys::entry(dict, "fault"))) {
        const fnd::Value type = item()->valueForKey(FormKeys::entryText(*fault, "itemTypeField"));
        const fnd::Value id = item()->valueForKey(FormKeys::entryText(*fault, "itemIdField"));
        if (type.isString() && !type.stringValue().empty() && !id.isNilOrNull()) {
            if (!store->itemSchemaByNameForItemType(type.stringValue())) {
                TQLog("FieldValue: no schema for fault type %@; row %@ keeps its placeholder", type.stringValue(),
                      static_cast<long long>(index));
            } else {
                // Raised here and lowered in the main-queue block, so the counter needs no lock.
                // If the cell is gone by then, the counter is gone with it.
                ++pendingFetches_;
                auto done = [weakSelf, index](const std::shared_ptr<TQMItem>& fetched) {
                    fnd::DispatchQueue::main()->async([weakSelf, index, fetched] {
                        auto self = weakSelf.lock();
                        if (!self) return;
                        --self->pendingFetches_;
                        self->storeFetched(index, fetched);
                    });
                };
                // Both branches end in the same handler, so the hop to the main queue and the
                // counting are identical for the local store and the remote service.
                if (performLocalQueries()) {
                    store->itemOfType(type.stringValue(), id.stringValue(), true,
                                      std::function<void(const std::shared_ptr<TQMItem>&)>(done));
                } else {
                    results::TQMDataManagerRDS::itemFromRDSofType(
                        store, type.stringValue(), id.stringValue(), true,
                        [done](const std::shared_ptr<TQMItem>& found, bool, const std::optional<fnd::Error>&) {
                            done(found);
                        });
                }
            }
        }
    }
    const std::string relation = FormKeys::entryText(dict, "relation");
    if (relation.empty()) return;
    const std::string field = FormKeys::entryText(dict, "field");
    // A relation row with a field of its own has nothing to fetch while that field is empty. A row
    // without a field goes on, since the relation alone determines the item.
    if (!field.empty() && item()->valueForKey(field).isNilOrNull()) return;
    const std::string corrected = correctRelation(relation);
    auto base = item()->baseItem();
    if (performLocalQueries()) {
        ++pendingFetches_;
        store->itemWithRelationNamed(corrected, base, [weakSelf, index](const std::shared_ptr<TQMItem>& found) {
            fnd::DispatchQueue::main()->async([weakSelf, index, found] {
                auto self = weakSelf.lock();
                if (!self) return;
                --self->pendingFetches_;
                self->storeFetched(index, found);
            });
        });
        return;
    }
    // This path does not use pendingFetches_; its entry in collectors_ marks the fetch as running
    // instead.
    auto result = results::TQMDataManagerRDS::itemsFromRDSWithRelationNamed(store, corrected, base, nullptr,
                                                                            std::string("h_clientId"), false, true);
    if (!result) return;
    auto collector = results::TQMSearchResultsCollector::collect(
        result, [weakSelf, index](results::TQMSearchResultsCollector& done, const std::optional<results::Items>& items) {
            // Used only to find the entry in collectors_ by address and not dereferenced in the
            // later block, so it does no harm if the collector has gone by then.
            const results::TQMSearchResultsCollector* identity = &done;
            // A failed fetch ends the field with the first row read before it, if any.
            const results::Items rows = items ? *items : done.allValues();
            std::shared_ptr<TQMItem> first;
            if (!rows.empty()) first = rows.front();
            fnd::DispatchQueue::main()->async([weakSelf, index, identity, first] {
                auto self = weakSelf.lock();
                if (!self) return;
                // Dropping the collector here, in a later main-queue turn, avoids destroying it
                // inside its own callback. It also means the entry has been added below before it
                // is looked for, even if the callback comes at once.
                std::erase_if(self->collectors_, [identity](const auto& c) { return c.get() == identity; });
                self->storeFetched(index, first);
            });
        });
    // This reference keeps the collector alive until its rows have arrived.
    collectors_.push_back(collector);
}

void TQKFieldValueCollectionViewCell::layoutSubviews() {
    TQKEditDetailCollectionViewCell::layoutSubviews();
    // A cell can be laid out before it has an item. Nothing is built then, and the first pass with
    // an item does the setup.
    if (!item()) return;
    if (!hasDoneInitialLayout_) initialLayout();
    auto view = fieldValueView_.lock();
    if (!view) return;
    view->setEditDisabled(editDisabled_);
    // A switch of mode changes labels, placeholders and so possibly the height; laying out at once
    // lets the measurement below see the new rows.
    if (view->editing() != editing()) {
        view->setEditing(editing());
        view->layoutSubviews();
    }
    view->setFrame(bounds());
    view->layoutSubviews();
    const fnd::Size needed = sizeNeeded();
    // Compared as float, the type the last height is stored in. Reporting only real changes
    // matters, since the delegate may answer with a new layout, which would otherwise report again
    // without end.
    if (static_cast<float>(needed.height) != previousHeightNeeded_) {
        previousHeightNeeded_ = static_cast<float>(needed.height);
        if (auto d = delegate()) d->collectionViewCellDidChangeSizeNeeded(*this, needed, false);
    }
}

// The view has to ask for the count before it asks for rows, because this call replaces the
// snapshot that the row lookups are based on.
std::size_t TQKFieldValueCollectionViewCell::numberOfFieldsForFieldValueView(TQKFieldValueView&) {
    // A synced config is parsed from its text at every read: one reading
    // serves the whole pass, and the rows it shows, until the next pass.
    laidOutFields_ = fieldsValue();
    hasLaidOutFields_ = true;
    return shownFieldCount();
}

std::shared_ptr<TQKFieldValueConfig> TQKFieldValueCollectionViewCell::configForFieldAtIndex(TQKFieldValueView&,
                                                                                           std::size_t index) {
    return configForIndex(index);
}

void TQKFieldValueCollectionViewCell::fieldViewDidChangeValue(TQKFieldValueView&, const std::optional<std::string>& value,
                                                              std::size_t index) {
    // No value from the view is written as a nil value, which clears the field instead of storing
    // empty text.
    writeValue(value ? fnd::Value(*value) : fnd::Value(), index);
}

// Touches the label only if it is red now, so a label in another colour keeps it. A missing view
// or label is ignored.
void TQKFieldValueCollectionViewCell::turnLabelBlack(std::size_t index) {
    auto view = fieldValueView_.lock();
    auto label = view ? view->labelAtIndex(index) : nullptr;
    if (label && label->textColor() == kFieldCellRed) LabelTQKExtensions::animateTextToColor(label, gfx::Color::white(0), 0);
}

// The one path for a row's edit: reset the error colour, set the field, apply "setFields", then
// notify the delegate once. Rows without a field name have no place to store a value and are
// ignored.
void TQKFieldValueCollectionViewCell::writeValue(const fnd::Value& value, std::size_t index) {
    const fnd::Array all = fields();
    if (index >= all.size() || !item()) return;
    const fnd::Dictionary d = fieldDictAt(all, index);
    const std::string field = FormKeys::entryText(d, "field");
    if (field.empty()) return;
    // Clearing a field leaves its label red, because an empty value may be the very thing
    // validation complained about.
    if (!value.isNilOrNull() && !(value.isString() && value.stringValue().empty())) turnLabelBlack(index);
    // A form never rewrites who an item is; such rows are read-only, and a
    // write that reaches here anyway is dropped.
    if (field.rfind("h_", 0) == 0 && isProtectedHeaderField(field.substr(2))) return;
    item()->setValueForKey(field, value);
    std::vector<std::string> modified{field};
    // Only this row's own pick is its related item; it is used once.
    std::shared_ptr<TQMItem> picked;
    if (auto found = relatedItems_.find(index); found != relatedItems_.end()) {
        picked = found->second;
        // Removed even when the row has no "setFields"; a pick left behind would be taken for the
        // source of a later, unrelated edit of the same row.
        relatedItems_.erase(found);
    }
    if (auto set = FormKeys::list(FormKeys::entry(d, "setFields"))) {
        // Without a pick, the "setFields" statements are evaluated against the item itself, and no
        // path is passed. With one, the path runs from the item to the picked item.
        const auto related = picked ? picked : item();
        std::shared_ptr<TQMItemPath> path;
        if (picked) path = TQMItemPath::pathWithArray({item(), picked});
        const auto names = TQMItemLanguageParsingExtensions::setKeyValuesFromSet(item(), *set, related, path);
        modified.insert(modified.end(), names.begin(), names.end());
    }
    // Sent after the writes, so the delegate sees the finished item. The list starts with the
    // edited field, followed by the names that "setFields" changed.
    if (auto d2 = delegate()) d2->collectionViewCellDidModifyItem(*this, item(), modified);
}

void TQKFieldValueCollectionViewCell::fieldViewDidChangeFirstResponder(TQKFieldValueView&,
                                                                       const std::shared_ptr<ui::View>& responder) {
    auto d = delegate();
    // The callback is optional for delegates, so support is asked for before the call.
    if (d && d->implementsDidChangeFirstResponder()) d->collectionViewCellDidChangeFirstResponder(*this, responder);
}

// Handles a tap on a value. A "touchAction" in the config takes over completely; otherwise the
// field's data type decides, and types other than the four below do nothing.
void TQKFieldValueCollectionViewCell::fieldViewFieldValueWasTapped(TQKFieldValueView&, TQKTouchView& overlay,
                                                                   const std::shared_ptr<TQKFieldValueConfig>& config,
                                                                   std::size_t index) {
    const fnd::Array all = fields();
    if (index >= all.size() || !item()) return;
    const fnd::Dictionary d = fieldDictAt(all, index);
    // The text acted on is the one the row shows, so a "display" or "statement" entry also
    // determines the address or number that is used.
    const std::string value = config && config->value ? *config->value : std::string();
    if (auto touch = FormKeys::dictionary(FormKeys::entry(d, "touchAction"))) {
        // A copy, because the entries added below belong to this tap alone and must not end up in
        // the section's config.
        fnd::Dictionary action = *touch;
        if (auto form = TQKNavigationViewController::sharedInstance()->currentDetailformPtr())
            if (auto function = form->currentFunctionItem()) {
                const fnd::Value type = function->valueForKey("functionType");
                // Set over an entry of the same name in the config, but only if the open function
                // has a type; otherwise the configured one stays.
                if (!type.isNilOrNull()) action["functionType"] = type;
            }
        action["item"] = fnd::Value(item());
        // The touched value is the sender: an action presents from it.
        TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(
            action, item(), fnd::Value(TQKObjectHolder::with(overlay.shared_from_this())));
        return;
    }
    const auto& schema = item()->itemSchema();
    auto field = schema && schema->fieldsByName() ? schema->fieldsByName()->find(FormKeys::entryText(d, "field")) : nullptr;
    // Without a schema field there is no type to act on, and without text there is nothing to
    // open, mail or dial.
    if (!field || value.empty()) return;
    const std::string type = field->dataType();
    if (fnd::text::equalsIgnoringCase(type, "twitter")) {
        // The synced value is one query value, so it cannot change the target.
        auto url = fnd::Url::make("twitter://user?screen_name=" + fnd::percentEscape(value, "!*'();:@&=+$,/?%#[]"));
        // When no installed app takes this scheme, the tap has no effect; there is no fallback to
        // a web page.
        if (url && dev::UrlOpener::shared().canOpen(*url)) dev::UrlOpener::shared().open(*url);
    } else if (fnd::text::equalsIgnoringCase(type, "linkedin")) {
        // The value is escaped as for the other link, so a "/" or "?" inside it stays part of the
        // profile id and does not start a new part of the address.
        auto url = fnd::Url::make("linkedin://#profile/" + fnd::percentEscape(value, "!*'();:@&=+$,/?%#[]"));
        if (url && dev::UrlOpener::shared().canOpen(*url)) dev::UrlOpener::shared().open(*url);
    } else if (fnd::text::equalsIgnoringCase(type, "email")) {
        // From the navigation shell when it is on screen, else from the window's root.
        ui::ViewController* presenter = TQKNavigationViewController::sharedInstance().get();
        // A view controller whose view is not in a window cannot present another one, so the
        // window's root takes its place. isViewLoaded is asked first because reading the view
        // could load it.
        if (!presenter->isViewLoaded() || !presenter->view()->window())
            presenter = ViewControllerTQKExtensions::windowRootViewController();
        auto composer = TQKEmailComposer::composer();
        composer->setToRecipients(std::vector<std::string>{value});
        // There may be no root controller either, in which case the composer is not shown.
        if (presenter) composer->presentFromViewController(presenter->shared_from_this());
    } else if (fnd::text::equalsIgnoringCase(type, "phone")) {
        TQLog("About to dial %@", value);
        // Dialling depends on a call service being supplied through FormSeams; without one the tap
        // is only logged.
        if (auto calls = FormSeams::calls()) calls->directCallWithNumber(value);
    }
}

}  // namespace tq
