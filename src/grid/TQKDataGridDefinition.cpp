/*
 * Reads a grid definition and its column entries, and answers the grid's questions about them
 * without keeping state between calls. Column entries may be dictionaries or objects, so the reads
 * go through entryValue, and most text then through definitionText, which makes empty text count
 * as missing. From there a column becomes a config, a cell value, a sort field or a touch route.
 * Functions are handled in steps: their ids are read from the definition, the items are fetched
 * from the store, and one is chosen by type.
 */
#include "grid/TQKDataGridDefinition.h"

#include <cstdlib>

#include "core/StringHelpers.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMIndex.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Format.h"
#include "foundation/NumberFormatter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"
#include "statements/functions/TQMImageObject.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {
// Joins missing, non-string and empty values into one case, so callers can chain fallbacks with a
// single test.
std::optional<std::string> definitionText(const fnd::Value& value) {
    if (!value.isString() || value.string().empty()) return std::nullopt;
    return value.string();
}

// Amounts of a decimal field read as money in a column: always two fraction
// digits, so 20.5 stands as 20.50 beside 1494.77 (as the report shows them).
fnd::Value gridDecimalText(const TQMItem& row, const std::string& field, fnd::Value value) {
    if (!row.itemSchema()) return value;
    auto schemaField = row.itemSchema()->schemaFieldForField(field);
    // Only fields the row's schema declares as decimal are rewritten; a row without a schema or an
    // unknown field keeps its value as it came.
    if (!schemaField || schemaField->dataType() != "decimal") return value;
    // Statements answer a field's value as text; only a text that is a
    // number through and through is rewritten.
    double number = 0;
    if (value.isNumber()) {
        number = value.doubleValue();
    } else if (value.isString() && !value.string().empty()) {
        char* end = nullptr;
        number = fnd::strtodC(value.string().c_str(), &end);
        // The parse must reach the end of the text. "20.5" is read whole and gets two digits,
        // while "20.5 kg" stops after four characters and is returned unchanged.
        if (end != value.string().c_str() + value.string().size()) return value;
    } else {
        return value;
    }
    // One per thread (a formatter is not thread-safe), in the device locale in
    // force at the call: a host may install its locale after the first grid.
    thread_local const auto formatter = [] {
        auto made = std::make_unique<fnd::NumberFormatter>();
        made->setMinimumFractionDigits(2);
        made->setMaximumFractionDigits(2);
        return made;
    }();
    formatter->setLocale(fnd::Locale::current());
    return fnd::Value(formatter->format(number));
}
}  // namespace

std::string TQKDataGridDefinition::dataGridStyleId(const TQMItem& definition) {
    return definitionText(definition.valueForKey("dataGridStyleId")).value_or(kDefaultStyleId);
}

// Creating has to be asked for by a text: a missing action means no, and so does "none".
bool TQKDataGridDefinition::offersCreate(const TQMItem& definition) {
    const fnd::Value action = definition.valueForKey("createAction");
    return action.isString() && action.string() != "none";
}

fnd::Array TQKDataGridDefinition::columnEntries(const TQMItem& definition) {
    const fnd::Value columns = definition.valueForKey("columns");
    return columns.isArray() ? columns.array() : fnd::Array{};
}

// Lets the other methods read a column entry without knowing whether it is a dictionary or an
// object such as a block item. Any other kind of entry answers with an empty value.
fnd::Value TQKDataGridDefinition::entryValue(const fnd::Value& entry, const std::string& key) {
    if (entry.isDictionary()) return entry[key];
    if (auto object = entry.objectAs<fnd::Object>()) return object->valueForKey(key);
    return {};
}

std::shared_ptr<TQKDataGridColumnConfig> TQKDataGridDefinition::configForColumnEntry(const fnd::Value& entry) {
    // configFromItem reads by key; a block item entry is read through its fields.
    fnd::Value readable = entry;
    // Copies just the keys configFromItem reads. A key it starts to read later has to be added to
    // this list too, or object entries will lack it while dictionaries have it.
    if (!entry.isDictionary()) {
        fnd::Dictionary keys;
        for (const char* key : {"label", "Label", "field", "superColumnLabel", "width", "sortDisabled",
                                "numericHighlighting", "type"})
            keys[key] = entryValue(entry, key);
        readable = fnd::Value(keys);
    }
    auto config = TQKDataGridColumnConfig::configFromItem(readable);
    const fnd::Value alignment = entryValue(entry, "textAlignment");
    // configFromItem leaves alignment and text colour unset, so they are filled here; a column
    // without them is centred, with white(0) text on a white(1) background.
    config->setTextAlignment(static_cast<long long>(TQKStyleManager::textAlignmentFromString(
        alignment.isString() ? std::optional<std::string>(alignment.string()) : std::nullopt,
        gfx::TextAlignment::Center)));
    const fnd::Value textColor = entryValue(entry, "textColor");
    config->setTextColor(
        TQKStyleManager::colorFromString(textColor.isString() ? textColor.string() : "", gfx::Color::white(0)));
    const fnd::Value background = entryValue(entry, "backgroundColor");
    config->setBackgroundColor(
        TQKStyleManager::colorFromString(background.isString() ? background.string() : "", gfx::Color::white(1)));
    return config;
}

// The first of image, statement and field that the entry fills decides the cell. An image entry
// whose name is empty or finds no picture gives an empty cell and does not fall through to the
// statement.
fnd::Value TQKDataGridDefinition::valueForRow(const TQMItemPtr& row, const fnd::Value& entry) {
    if (!row) return {};
    if (auto image = definitionText(entryValue(entry, "image"))) {
        const std::string name = TQMStatementEvaluator::valueForStatement(row, *image).stringValue();
        auto bundle = fnd::Bundle::main();
        if (name.empty() || !bundle) return {};
        auto found = gfx::Image::named(name, *bundle);
        return found ? TQMImageObject::valueWithImage(*found) : fnd::Value();
    }
    // A statement's result is shown as it comes; the two-digit decimal form applies only to
    // columns given by field.
    if (auto statement = definitionText(entryValue(entry, "statement")))
        return TQMStatementEvaluator::valueForStatement(row, *statement);
    if (auto field = definitionText(entryValue(entry, "field")))
        return gridDecimalText(*row, *field, TQMStatementEvaluator::valueForStatement(row, *field));
    return {};
}

std::string TQKDataGridDefinition::editKind(const fnd::Value& entry) {
    return definitionText(entryValue(entry, "edit")).value_or("");
}

// An editable column is not highlighted; a column without an "edit" text is.
bool TQKDataGridDefinition::shouldHighlightColumn(const fnd::Value& entry) { return editKind(entry).empty(); }

// Writes one paragraph per column, label first, with the value as evaluated: no decimal formatting
// and no images. A column without a value still gets its line, so the text keeps the order and
// number of the columns.
std::string TQKDataGridDefinition::popUpDetailText(const TQMItemPtr& row, const fnd::Array& columns) {
    std::string text;
    for (const auto& entry : columns) {
        const fnd::Value label = entryValue(entry, "label");
        auto statement = definitionText(entryValue(entry, "statement"));
        if (!statement) statement = definitionText(entryValue(entry, "field"));
        const fnd::Value value =
            row && statement ? TQMStatementEvaluator::valueForStatement(row, *statement) : fnd::Value();
        text += fnd::formatPrintf("%@ : %@ \n\n", fnd::Array{label, value});
    }
    return text;
}

// The column's own action wins over the one shared by the whole grid. With neither, the empty
// value returned makes touchRoute answer None.
fnd::Value TQKDataGridDefinition::touchActionForColumn(const TQMItem& definition, const fnd::Value& entry) {
    const fnd::Value own = entryValue(entry, "touchAction");
    if (own.isDictionary()) return own;
    const fnd::Value shared = definition.valueForKey("touchAction");
    return shared.isDictionary() ? shared : fnd::Value();
}

TQKDataGridDefinition::TouchRoute TQKDataGridDefinition::touchRoute(const fnd::Value& touchAction) {
    if (!touchAction.isDictionary()) return TouchRoute::None;
    const fnd::Value& action = touchAction["action"];
    // Tested before the count, because an action with "popUpDetail" as its single key would
    // otherwise be taken for a named action.
    if (action.isString() && action.string() == "popUpDetail") return TouchRoute::PopUpDetail;
    // A dictionary with one key is a bare name; further keys make it a full touch action. So
    // {action: open} is routed as NamedAction, and the same with a second key as TouchAction.
    if (touchAction.count() == 1) return TouchRoute::NamedAction;
    return TouchRoute::TouchAction;
}

// Keeps the order of the definition. Entries that are not items or have no functionId are skipped,
// so the result can be shorter than the list and its positions do not match.
std::vector<std::string> TQKDataGridDefinition::functionIds(const TQMItem& definition) {
    std::vector<std::string> ids;
    const fnd::Value functions = definition.valueForKey("functions");
    if (!functions.isArray()) return ids;
    for (const auto& entry : functions.array()) {
        auto item = entry.objectAs<TQMItem>();
        if (!item) continue;
        if (auto id = definitionText(item->valueForKey("functionId"))) ids.push_back(*id);
    }
    return ids;
}

TQMItemPtr TQKDataGridDefinition::chooseFunction(const std::vector<TQMItemPtr>& candidates,
                                                 const std::string& functionType, bool fallBackToFirst) {
    for (const auto& candidate : candidates)
        if (candidate && TQMFunction::functionTypeOf(*candidate) == functionType) return candidate;
    // Without a match the caller decides: the first candidate if a fallback is wanted, otherwise
    // null.
    if (fallBackToFirst && !candidates.empty()) return candidates.front();
    return nullptr;
}

// Matches by dimension instead of by text, and without a match falls back to the first candidate,
// with no switch to turn that off.
TQMItemPtr TQKDataGridDefinition::chooseFunction(const std::vector<TQMItemPtr>& candidates,
                                                 const TQMDimension& functionType) {
    for (const auto& candidate : candidates) {
        if (!candidate) continue;
        const fnd::Value type = candidate->valueForKey("functionType");
        auto dimension = type.objectAs<TQMDimension>();
        // The type may be stored as a path text instead of a dimension object; it is resolved
        // first so that both forms compare alike.
        if (!dimension && type.isString() && !type.string().empty())
            dimension = TQMDimension::dimensionForPath(type.string());
        if (dimension && dimension->isEqualToDimension(functionType)) return candidate;
    }
    return candidates.empty() ? nullptr : candidates.front();
}

std::vector<TQMItemPtr> TQKDataGridDefinition::functionItems(TQMDataManager& store,
                                                             const std::vector<std::string>& ids) {
    std::vector<TQMItemPtr> out;
    if (ids.empty()) return out;
    // No value from this lookup is treated as nothing found, and the query by functionId below
    // still gets its chance.
    fnd::Array found = store.itemsOfType(TQMFunction::kType, ids, false).value_or(fnd::Array());
    for (const auto& value : store.allItemsOfType(TQMFunction::kType, TQMFunction::queryFilterForFunctionIds(ids), {},
                                                  nullptr, false))
        found.push_back(value);
    // Restores the order of the ids, whatever order the two lookups answered in. The first match
    // ends the inner loop, so a function found by both lookups is added once per id, and an id
    // without a match is left out.
    for (const auto& id : ids)
        for (const auto& value : found)
            if (auto function = value.objectAs<TQMItem>();
                function && (function->header()->id() == id || function->valueForKey("functionId").stringValue() == id)) {
                out.push_back(function);
                break;
            }
    return out;
}

// Falls back to the header id, the other of the two ids that functionItems accepts for a match.
std::string TQKDataGridDefinition::functionIdOf(const TQMItem& function) {
    const std::string id = function.valueForKey("functionId").stringValue();
    return id.empty() ? function.header()->id() : id;
}

std::shared_ptr<TQMFunction> TQKDataGridDefinition::functionRunner() {
    std::shared_ptr<TQMFunction> runner;
    // A registered class under one of the prefixes replaces the plain runner. If the name is
    // unknown, or the object made is not a TQMFunction, the cast leaves null and the base class is
    // used.
    if (auto name = fnd::ClassRegistry<fnd::Object>::shared().lookupWithPrefixes(TQMFunction::kType,
                                                                                 {"TQK", "TQC", "TQM", "TRS"}))
        runner = std::dynamic_pointer_cast<TQMFunction>(fnd::ClassRegistry<fnd::Object>::shared().make(*name));
    return runner ? runner : std::make_shared<TQMFunction>();
}

// Builds the grid's standing filter and fills it in from the host item. Null means the definition
// sets no filter; without a host item the filter values stay as written.
std::shared_ptr<TQMQueryFilter> TQKDataGridDefinition::baseFilter(const TQMItem& definition,
                                                                  const TQMItemPtr& hostItem) {
    const fnd::Value queryFilter = definition.valueForKey("queryFilter");
    if (!queryFilter.isArray() || queryFilter.array().empty()) return nullptr;
    auto base = TQMQueryFilter::initWithArray(queryFilter);
    if (!base || !hostItem) return base;
    auto path = TQMItemPath::pathWithItem(hostItem);
    for (const auto& filter : base->allFilters()) {
        if (!filter->value().isString()) continue;
        const fnd::Value resolved =
            TQMStatementEvaluator::valueForStatementUsingPath(hostItem, filter->value().string(), path);
        // Each text value is tried as a statement on the host item, but replaced only by a result
        // that is not empty. A value that yields nothing stays as the literal to compare with.
        if (!resolved.isNilOrNull() && !resolved.stringValue().empty()) filter->setValue(resolved);
    }
    return base;
}

// Leads from a column title back to the field to sort by. The first column that matches ends the
// search, even if it has no field; the empty result then makes blockRowsIndex return no index.
std::string TQKDataGridDefinition::sortFieldForLabel(const fnd::Array& columns, const std::string& label,
                                                     bool camelCaseLabels) {
    for (const auto& entry : columns) {
        const fnd::Value columnLabel = entryValue(entry, "label");
        const std::string text = columnLabel.isString() ? columnLabel.string() : std::string();
        if (text == label || (camelCaseLabels && wordsFromCamelCase(text) == label)) {
            const fnd::Value field = entryValue(entry, "field");
            return field.isString() ? field.string() : std::string();
        }
    }
    return {};
}

std::optional<std::string> TQKDataGridDefinition::defaultSortLabel(const fnd::Array& columns) {
    if (columns.empty()) return std::nullopt;
    // Goes through the config so that its label fallbacks apply: a first column with only a field
    // is named by the words of that field. No columns gives no value, while an unnamed first
    // column gives "".
    return configForColumnEntry(columns.front())->label().value_or("");
}

// Offers an index only for block rows sorted by a known field that is not a dimension; in the
// other cases it returns null.
std::shared_ptr<TQMIndex> TQKDataGridDefinition::blockRowsIndex(const TQMItemSchema& blockSchema,
                                                               const std::string& sortField) {
    if (sortField.empty() || blockSchema.category() != "block") return nullptr;
    const auto field = blockSchema.schemaFieldForField(sortField);
    if (!field || field->fieldType() == kFieldDimension) return nullptr;
    // The parent fields come first and the sort field after them, so the rows of one parent lie
    // together in sort order, with h_clientId settling ties.
    return TQMIndex::initWithCategory(blockSchema.category(), blockSchema.type(),
                                      {"parent_id", "parent_type", "parent_fieldName", sortField, "h_clientId"});
}

}  // namespace tq
