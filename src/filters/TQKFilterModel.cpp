/*
 * Turns the picks of a filter screen into a query filter and back, and words them for display.
 * Picks enter through addValue, which files them under the key of their config entry;
 * currentQueryFilter later walks those keys, and clauseForValues builds the filters according to
 * the entry's "type". Loading runs the other way: setupFromQueryFilter clears the picks, then
 * addFilters and filterValueFromFilter turn each filter into a pick, which goes through addValue
 * as well. The two directions must agree for each type, since a range text or date text written by
 * one is read by the other. Loading also records each field's comparison code, which later shapes
 * dimension filters and row texts.
 */
#include "filters/TQKFilterModel.h"

#include <algorithm>

#include "controls/ItemPickerSources.h"
#include "core/StringHelpers.h"
#include "datamodel/TQMDimension.h"
#include "filters/TQKDateFilterPick.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Calendar.h"
#include "statements/TQMStatementEvaluator.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// These codes share one numbering with TQMFilter: clauseForValues uses them interchangeably with
// the result of comparisonforName, and filterValueFromFilter compares them with a loaded filter's
// comparison(). Changing a number here alone would break both.
constexpr unsigned kFilterModelGreaterThan = 0;
constexpr unsigned kFilterModelGreaterOrEqual = 1;
constexpr unsigned kFilterModelLessThan = 2;
constexpr unsigned kFilterModelLessOrEqual = 3;
constexpr unsigned kFilterModelLikeMatchStart = 5;
constexpr unsigned kFilterModelEquals = 8;
constexpr unsigned kFilterModelIsNull = 10;

std::string filterModelText(const fnd::Dictionary& dict, const std::string& key) {
    return TQKFilterModel::entryText(dict, key);
}

// A missing key counts as false, so flags such as "showDateOnly" may be left out of an entry.
bool filterModelFlag(const fnd::Dictionary& dict, const std::string& key) {
    auto it = dict.find(key);
    return it != dict.end() && it->second.boolValue();
}

// The text a member or enumeration shows the user.
std::string filterModelDisplayText(const fnd::Value& value) {
    // A member without a display text is shown by its path, so its row and friendly value still
    // name something. A value that is neither a member nor an enumeration gives an empty text.
    if (auto member = value.objectAs<TQMDimension>()) {
        std::string display = member->display();
        return display.empty() ? member->path() : display;
    }
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->stringValue();
    return {};
}

std::string filterModelDescription(const fnd::Value& value) {
    if (value.isObject() && value.object()) return value.object()->description();
    return value.stringValue();
}

// The kept range text "lower-upper". The lower bound may be negative; the
// upper bound is everything after the separating "-", so "-20--5" keeps both.
// "-10" has no lower bound and "5-" no upper one; a text without a separator
// is all lower bound. One pass over the text, whatever its length.
std::pair<std::string, std::string> filterModelRangeBounds(const std::string& text) {
    // The search starts after a leading "-", so a sign is not taken for the separator. In "-20--5"
    // it starts at index 1 and finds index 3, giving "-20" and "-5".
    const std::size_t signEnd = !text.empty() && text.front() == '-' ? 1 : 0;
    const std::size_t separator = text.find('-', signEnd);
    // A separator directly after the leading "-" doesn't count as one: "--5" falls through to the
    // next line and gives no lower bound and the upper bound "-5". That is the text
    // filterValueFromFilter makes from an empty lower bound and -5.
    if (separator != std::string::npos && separator > signEnd)
        return {text.substr(0, separator), text.substr(separator + 1)};
    if (signEnd == 1) return {std::string(), text.substr(1)};
    return {text, std::string()};
}

}  // namespace

// A missing key and an empty text look the same to callers; both give an empty string, which they
// treat as "not configured".
std::string TQKFilterModel::entryText(const fnd::Dictionary& entry, const std::string& key) {
    auto it = entry.find(key);
    return it == entry.end() ? std::string() : it->second.stringValue();
}

TQKFilterModel::Lookups TQKFilterModel::Lookups::dataManager() {
    Lookups lookups;
    lookups.schemaForType = [](const std::string& type) -> std::shared_ptr<TQMItemSchema> {
        auto manager = TQMDataManager::installedOrSharedInstance();
        return manager ? manager->itemSchemaByNameForItemType(type) : nullptr;
    };
    // Without a manager, a query filter or a schema there is no answer, as the schema supplies
    // both the table name and the wording of the condition. The limit of 1 means that when several
    // rows match, one of them stands for all.
    lookups.firstItem = [](const std::string& type, const TQMQueryFilter::Ptr& queryFilter) -> std::shared_ptr<TQMItem> {
        auto manager = TQMDataManager::installedOrSharedInstance();
        if (!manager || !queryFilter) return nullptr;
        auto schema = manager->itemSchemaByNameForItemType(type);
        if (!schema) return nullptr;
        std::string condition = queryFilter->toSql(schema);
        std::string sql = "select * from " + schema->tableName() + " t";
        // An empty condition must leave out the "where" as well, or the statement would end in a
        // bare keyword.
        if (!condition.empty()) sql += " where " + condition;
        sql += " limit 1";
        auto items = manager->fetchItemsOfType(type, manager->populateCommunityNameForSQLStatement(sql));
        return items.empty() ? nullptr : items.front().objectAs<TQMItem>();
    };
    return lookups;
}

TQKFilterModel::TQKFilterModel(fnd::Dictionary config, Policy policy, Lookups lookups)
    : config_(std::move(config)), policy_(std::move(policy)), lookups_(std::move(lookups)),
      dateFormatter_(std::make_unique<fnd::DateFormatter>()) {
    // A filter's date text is kept in saved searches and read back there,
    // maybe on a device in another language: written in Western digits and
    // the Gregorian calendar, it means the same day on every one.
    dateFormatter_->setLocale(fnd::Locale::posix());
    // filterValueFromFilter parses friendly date texts with this same formatter, so a changed
    // pattern would also change how already saved filters are read.
    dateFormatter_->setPattern("MM/dd/yyyy");
    // The formatter with a time exists only when the policy allows times; dateText checks for it
    // and falls back to the date-only one.
    if (!policy_.dateOnlyText) {
        dateTimeFormatter_ = std::make_unique<fnd::DateFormatter>();
        dateTimeFormatter_->setLocale(fnd::Locale::posix());
        dateTimeFormatter_->setPattern("MM/dd/yyyy hh:mm a");
    }
}

// "key" wins over "field", which lets two entries on the same field keep separate picks. An entry
// with neither as a string has no key, and addValue and removeValue refuse it.
std::optional<std::string> TQKFilterModel::keyForFieldConfig(const fnd::Value& entry) const {
    if (!entry.isDictionary()) return std::nullopt;
    const auto& key = entry["key"];
    if (key.isString()) return key.string();
    const auto& field = entry["field"];
    if (field.isString()) return field.string();
    return std::nullopt;
}

// The first match in group order wins, so a later entry with the same key in different case is not
// reached. Hidden entries are searched too, so a loaded filter on a hidden field still gets its
// configuration.
fnd::Dictionary TQKFilterModel::fieldConfigForKey(const std::string& key) const {
    auto groups = config_.find("filterGroups");
    if (groups != config_.end()) {
        for (const auto& group : groups->second.array()) {
            for (const auto& entry : group["filters"].array()) {
                auto entryKey = keyForFieldConfig(entry);
                if (entryKey && isCaseInsensitiveEqualToString(*entryKey, key)) return entry.dictionary();
            }
        }
    }
    // An unknown key still gets a usable entry. Having no "type" or "comparison", it takes the
    // last branch of clauseForValues and becomes an equals filter on the field named by the key.
    fnd::Dictionary made;
    made["field"] = key;
    return made;
}

std::size_t TQKFilterModel::groupCount() const {
    auto groups = config_.find("filterGroups");
    return groups == config_.end() ? 0 : groups->second.array().size();
}

std::string TQKFilterModel::labelForGroup(std::size_t group) const {
    auto groups = config_.find("filterGroups");
    if (groups == config_.end()) return {};
    return groups->second[group]["label"].stringValue();
}

// Positions in the result count only the visible entries, so they can differ from positions in the
// configured "filters" array.
std::vector<fnd::Dictionary> TQKFilterModel::visibleFiltersForGroup(std::size_t group) const {
    std::vector<fnd::Dictionary> visible;
    auto groups = config_.find("filterGroups");
    if (groups == config_.end()) return visible;
    for (const auto& entry : groups->second[group]["filters"].array()) {
        if (!entry.isDictionary() || entry["hidden"].boolValue()) continue;
        visible.push_back(entry.dictionary());
    }
    return visible;
}

// The entry's own "level" comes first; otherwise the schema of the searched type is asked for the
// field's level. The result is empty when the entry has no field, or when the schema or its field
// is not found.
std::string TQKFilterModel::dimensionLevelForFieldConfig(const fnd::Dictionary& entry) const {
    std::string level = filterModelText(entry, "level");
    if (!level.empty()) return level;
    std::string field = filterModelText(entry, "field");
    if (field.empty() || !lookups_.schemaForType) return level;
    auto schema = lookups_.schemaForType(filterModelText(config_, "type"));
    auto schemaField = schema ? schema->schemaFieldForField(field) : nullptr;
    return schemaField ? schemaField->dimensionLevel() : level;
}

const fnd::Array* TQKFilterModel::valuesForFilter(const fnd::Dictionary& entry) const {
    auto key = keyForFieldConfig(fnd::Value(entry));
    return key ? currentFilters_.valuesForKey(*key) : nullptr;
}

bool TQKFilterModel::addValue(const fnd::Value& value, const fnd::Dictionary& entry) {
    if (listener_.currentSearchDropped) listener_.currentSearchDropped();
    auto key = keyForFieldConfig(fnd::Value(entry));
    if (!key) return false;
    // Read before the add, because afterwards the count can no longer tell whether this was the
    // first pick.
    bool hadValues = currentFilters_.count() > 0;
    if (currentFilters_.addValue(value, *key, true) == TQKIndexedMapArrays::kNotFound) return false;
    if (listener_.valueAdded) listener_.valueAdded(hadValues);
    return true;
}

bool TQKFilterModel::removeValue(const fnd::Value& value, const fnd::Dictionary& entry) {
    auto key = keyForFieldConfig(fnd::Value(entry));
    if (!key) return false;
    const fnd::Array* values = currentFilters_.valuesForKey(*key);
    // Looking for the value first keeps the listener from hearing of a removal that did not
    // happen.
    if (!values || std::find(values->begin(), values->end(), value) == values->end()) return false;
    currentFilters_.removeValue(value, *key);
    // A key emptied here starts again at the end when it gets a value again.
    if (const fnd::Array* left = currentFilters_.valuesForKey(*key); left && left->empty()) {
        currentFilters_.removeValuesForKey(*key);
    }
    // Must follow the removal of an emptied key, so that the count reflects what is really left.
    if (listener_.valueRemoved) listener_.valueRemoved(currentFilters_.count() == 0);
    return true;
}

void TQKFilterModel::clear() {
    currentFilters_.clear();
    if (listener_.picksReset) listener_.picksReset();
}

// filterValueFromFilter reads this text back with doubleValue. One day after the start of 1970 is
// stored as 86400, for example.
std::string TQKFilterModel::storedDateText(fnd::Date date) {
    return fnd::Value(date.timeIntervalSince1970()).stringValue();
}

std::string TQKFilterModel::dateText(fnd::Date date, bool dateOnly) const {
    if (dateOnly || policy_.dateOnlyText || !dateTimeFormatter_) return dateFormatter_->format(date);
    return dateTimeFormatter_->format(date);
}

// Adds one or more filters per value to the given clause and returns that same clause; a null
// clause starts a new one. Passing the clause in lets several keys share it. The entry's "type"
// picks the branch, and an unknown or missing type is handled by the last one.
TQMQueryFilterClause::Ptr TQKFilterModel::clauseForValues(const fnd::Array& values, const fnd::Dictionary& entry,
                                                          TQMQueryFilterClause::Ptr clause) const {
    if (!clause) clause = std::make_shared<TQMQueryFilterClause>();
    const std::string type = filterModelText(entry, "type");
    const std::string field = filterModelText(entry, "field");
    const std::string label = filterModelText(entry, "label");
    auto comparisonName = entry.find("comparison");
    // Only the last branch uses this code; the typed branches set their own. A "comparison" that
    // is missing or not a string means equals.
    const unsigned comparison = comparisonName == entry.end() || !comparisonName->second.isString()
                                    ? kFilterModelEquals
                                    : TQMFilter::comparisonforName(comparisonName->second.string());
    const bool dateOnly = filterModelFlag(entry, "showDateOnly");

    for (const auto& value : values) {
        if (type == "numericGreater") {
            clause->setTable(filterModelText(entry, "tableAlias"));
            auto filter = TQMFilter::filterWithField(field, value, kFilterModelGreaterOrEqual);
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        } else if (type == "numericRange") {
            auto [lower, upper] = filterModelRangeBounds(value.stringValue());
            // Both bounds go into one AND filter, with the upper bound as its first sub filter.
            // The clause ORs its filters, so for "10-20" two separate filters, at least 10 or at
            // most 20, would let every number through.
            auto filter = TQMFilter::andFilterWithField(field, fnd::Value(lower), kFilterModelGreaterOrEqual);
            filter->add(TQMFilter::filterWithField(field, fnd::Value(upper), kFilterModelLessOrEqual));
            clause->setTable(filterModelText(entry, "tableAlias"));
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        } else if (type == "dimension") {
            auto recorded = comparisonsByField_.find(field);
            // A code recorded from a loaded filter is kept, so loading and rebuilding preserves
            // how the member was compared. Fields that were never loaded match from the start of
            // the path.
            unsigned code = recorded == comparisonsByField_.end() ? kFilterModelLikeMatchStart : recorded->second;
            fnd::Value member = value;
            // A pick may be a plain path text; it is resolved to its member here so that the
            // filter and its friendly value are made the same way for both forms.
            if (value.isString()) member = fnd::Value(TQMDimension::dimensionForPath(value.string()));
            auto filter = TQMFilter::initWithField(field, member, code, false);
            filter->setFriendlyValue(filterModelDisplayText(member));
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        } else if (type == "enumeration") {
            auto filter = TQMFilter::filterWithField(field, value, kFilterModelEquals);
            filter->setFriendlyValue(filterModelDisplayText(value));
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        } else if (type == "textEntry") {
            auto typed = TQMFilter::filterWithField(field, value, kFilterModelLikeMatchStart);
            typed->setValueIsTyped(true);
            clause->addFilter(typed);
        } else if (type == "date") {
            auto pick = value.objectAs<TQKDateFilterPick>();
            // Values that are not date picks are skipped, adding no filter.
            if (!pick) continue;
            const bool wholeDays = dateOnly || policy_.dateWholeDaysAlways;
            auto calendar = fnd::Calendar::current();
            fnd::Date instant = pick->date();
            unsigned code = kFilterModelGreaterThan;
            if (pick->isBefore()) {
                code = kFilterModelLessThan;
                if (wholeDays) instant = calendar.startOfDay(instant);
            } else if (wholeDays) {
                // "After" a day means after all of it: a pick on March 5 at 14:30 compares with
                // the start of March 6. Adding a calendar day instead of 86400 seconds keeps the
                // result at midnight when the clocks change.
                instant = calendar.dateByAdding(fnd::Calendar::Day, 1, calendar.startOfDay(instant))
                              .value_or(instant);
            }
            auto filter = TQMFilter::initWithField(field, fnd::Value(storedDateText(instant)), code, false);
            // The friendly value words the picked date, not the shifted instant. An "after March
            // 5" filter that compares with March 6 therefore still shows March 5, and loads back
            // as March 5 instead of moving on a day with each round trip.
            filter->setFriendlyValue(dateText(pick->date(), dateOnly));
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        } else if (type == "boolean") {
            if (value.boolValue()) {
                auto yes = TQMFilter::filterWithField(field, fnd::Value("1"), kFilterModelEquals);
                yes->setFriendlyValue("YES");
                clause->addFilter(yes);
            } else {
                auto no = TQMFilter::filterWithField(field, fnd::Value("0"), kFilterModelEquals);
                no->setFriendlyValue("NO");
                clause->addFilter(no);
                // A row with no value counts as No too. This filter joins the one for "0" in the
                // same OR clause, so either matches.
                auto none = TQMFilter::filterWithField(field, fnd::Value(), kFilterModelIsNull);
                none->setFriendlyValue(policy_.nullFriendlyValue);
                clause->addFilter(none);
            }
        } else {
            auto item = value.objectAs<TQMItem>();
            const std::string itemField = filterModelText(entry, "itemField");
            if (item) {
                // When the item's field holds a dimension member, the filter compares with the
                // member's path and shows its display text. Other fields are worded as a statement
                // over the item below.
                if (auto member = item->valueForKey(itemField).objectAs<TQMDimension>()) {
                    auto filter = TQMFilter::filterWithField(field, fnd::Value(member->path()), comparison);
                    filter->setDisplayLabel(label);
                    filter->setFriendlyValue(filterModelDisplayText(fnd::Value(member)));
                    clause->addFilter(filter);
                    continue;
                }
            }
            // A pick that is not an item is used as it is. This covers plain values and "item"
            // picks for which loading found no item, so those rebuild with their original value.
            fnd::Value filterValue =
                item ? fnd::Value(TQMStatementEvaluator::valueForStatementBasic(item, itemField)) : value;
            auto filter = TQMFilter::filterWithField(field, filterValue, comparison);
            filter->setDisplayLabel(label);
            clause->addFilter(filter);
        }
    }
    return clause;
}

TQMQueryFilter::Ptr TQKFilterModel::currentQueryFilter() const {
    // Clause key to clause, in the order the clause keys first appear.
    std::vector<std::pair<std::string, TQMQueryFilterClause::Ptr>> clauses;
    for (const auto& key : currentFilters_.allKeys()) {
        const fnd::Array* values = currentFilters_.valuesForKey(key);
        // A key without values must not create a clause, since it would add a condition with no
        // filters in it.
        if (!values || values->empty()) continue;
        fnd::Dictionary entry = fieldConfigForKey(key);
        std::string clauseKey = filterModelText(entry, "clauseKey");
        // Entries without a "clauseKey" get a clause of their own. Two entries that share one are
        // ORed together: picks under keys "a" and "b" with the same clause key end up in one
        // clause.
        if (clauseKey.empty()) clauseKey = key;
        auto found = std::find_if(clauses.begin(), clauses.end(), [&](const auto& c) { return c.first == clauseKey; });
        if (found == clauses.end()) {
            clauses.emplace_back(clauseKey, clauseForValues(*values, entry, nullptr));
        } else {
            found->second = clauseForValues(*values, entry, found->second);
        }
    }
    auto queryFilter = TQMQueryFilter::queryFilter();
    for (const auto& [clauseKey, clause] : clauses) queryFilter->addClause(clause);
    return queryFilter;
}

fnd::Value TQKFilterModel::filterValueFromFilter(const TQMFilter& filter, const fnd::Dictionary& entry) const {
    const std::string type = filterModelText(entry, "type");
    const fnd::Value& value = filter.value();
    if (type == "numericGreater") return value;
    if (type == "numericRange") {
        // The upper bound is the first sub filter, where clauseForValues puts it. Bounds 10 and 20
        // give "10-20"; without a sub filter the text is "10-", which reads back as a lower bound
        // only.
        fnd::Value upper = filter.subFilters().empty() ? fnd::Value() : filter.subFilters().front()->value();
        return fnd::Value(value.stringValue() + "-" + upper.stringValue());
    }
    if (type == "item") {
        if (value.objectAs<TQMItem>()) return value;
        if (lookups_.firstItem && !value.isNilOrNull()) {
            // The filter holds the value of the item's "itemField", so the item is looked up by
            // that field to give the row something to word. If none is found, the raw value stays
            // as the pick.
            auto queryFilter = TQMQueryFilter::queryFilterOrFilters(
                {TQMFilter::filterWithField(filterModelText(entry, "itemField"), value, kFilterModelEquals)});
            if (auto item = lookups_.firstItem(filterModelText(entry, "itemType"), queryFilter)) {
                return fnd::Value(item);
            }
        }
        return value;
    }
    if (type == "dimension") {
        if (value.objectAs<TQMDimension>()) return value;
        auto member = TQMDimension::dimensionForPath(value.stringValue());
        // A path that names no member gives nil, which makes addFilters leave the pick out.
        return member ? fnd::Value(member) : fnd::Value();
    }
    if (type == "enumeration") {
        if (value.objectAs<TQMEnumeration>()) return value;
        auto enumeration = TQMEnumeration::enumerationNamed(dimensionLevelForFieldConfig(entry), value.stringValue());
        return enumeration ? fnd::Value(enumeration) : fnd::Value();
    }
    if (type == "date") {
        std::optional<fnd::Date> date;
        // The friendly text is tried first because it holds the day the user picked, while the
        // stored value may have been moved to the next midnight. The stored seconds serve when the
        // text is empty or can't be parsed.
        if (!filter.friendlyValue().empty()) date = dateFormatter_->parse(filter.friendlyValue());
        if (!date) date = fnd::Date::fromTimeIntervalSince1970(value.doubleValue());
        int option = filter.comparison() == kFilterModelLessThan ? TQKDateFilterPick::kBefore
                                                                  : TQKDateFilterPick::kAfter;
        return fnd::Value(TQKDateFilterPick::pick(*date, option));
    }
    if (type == "boolean") return fnd::Value(value.boolValue());
    return value;
}

// Returns true when the filter was split into its sub filters, and false otherwise, even when a
// pick was added. Callers can't use the result to tell whether anything was loaded.
bool TQKFilterModel::addFilters(const TQMFilter::Ptr& filter) {
    if (!filter) return false;
    // Recorded before the value is resolved, so the code is kept even if no pick follows. When
    // several filters name the same field, the last one visited wins.
    comparisonsByField_[filter->field()] = filter->comparison();
    fnd::Dictionary entry = fieldConfigForKey(filter->field());
    // A numeric range must stay whole, as its sub filter is the upper bound and not a pick of its
    // own.
    if (!filter->subFilters().empty() && filterModelText(entry, "type") != "numericRange") {
        for (const auto& sub : filter->subFilters()) addFilters(sub);
        return true;
    }
    fnd::Value value = filterValueFromFilter(*filter, entry);
    if (!value.isNil()) addValue(value, entry);
    return false;
}

// A null query filter simply leaves the picks empty. The listener hears picksReset first, then the
// usual calls of addValue for each loaded value, so the screen must be ready for these during a
// load.
void TQKFilterModel::setupFromQueryFilter(const TQMQueryFilter::Ptr& queryFilter) {
    clear();
    if (!queryFilter) return;
    for (const auto& filter : queryFilter->allFilters()) addFilters(filter);
}

std::string TQKFilterModel::displayForValue(const fnd::Value& value, const std::string& key) const {
    fnd::Dictionary entry = fieldConfigForKey(key);
    const std::string type = filterModelText(entry, "type");
    std::string label = filterModelText(entry, "label");
    // Entries made up for unknown keys have no label, so the key itself is turned into words.
    if (label.empty()) label = wordsFromCamelCase(key);

    std::string text;
    auto pick = value.objectAs<TQKDateFilterPick>();
    // The order of these tests matters: a boolean is recognised by the entry's type before the
    // value is looked at, and the last branch takes whatever no earlier one could word.
    if (type == "boolean") {
        text = label + ": " + (value.boolValue() ? "Yes" : "No");
    } else if (value.objectAs<TQMDimension>() || value.objectAs<TQMEnumeration>()) {
        text = label + ": " + filterModelDisplayText(value);
    } else if (type == "date" && pick) {
        text = label + " " + (pick->isBefore() ? "Before" : "After") + ": " +
               dateText(pick->date(), filterModelFlag(entry, "showDateOnly"));
    } else if (auto item = value.objectAs<TQMItem>()) {
        // An item is worded by the entry's "Summary" statement alone, without the label in front.
        text = TQMStatementEvaluator::valueForStatementBasic(item, filterModelText(entry, "Summary"));
    } else if (value.isArray()) {
        std::string joined;
        for (const auto& element : value.array()) {
            if (!joined.empty()) joined += ", ";
            joined += filterModelDescription(element);
        }
        text = label + ": " + joined;
    } else {
        text = label + ": " + filterModelDescription(value);
    }
    // Looked up by "field", not by the pick's key, because addFilters records codes under field
    // names. Fields without a loaded filter get no comparison sign.
    auto recorded = comparisonsByField_.find(filterModelText(entry, "field"));
    if (recorded != comparisonsByField_.end()) {
        text += " ( " + TQMFilter::sqlCompareStringForComparison(recorded->second) + " )";
    }
    return text;
}

}  // namespace tq
