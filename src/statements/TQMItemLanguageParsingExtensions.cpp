/*
 * Applies lists of dictionary entries to an item: one group of methods writes or clears fields,
 * the other answers whether the values it reads are acceptable. The shorter setKeyValuesFromSet
 * overloads supply a null context or a one-item path and end in the five-argument one, which does
 * the work. Entries act on the live item in order, and malformed ones are skipped, not reported.
 * Nothing is kept between calls.
 */
#include "statements/TQMItemLanguageParsingExtensions.h"

#include <algorithm>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "statements/TQKMatchField.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMStatementEvaluator.h"

namespace tq {

namespace {
// Anything but a string reads as empty, so a numeric field name counts as no name.
std::string keyValueText(const fnd::Value& entry, const char* key) {
    const fnd::Value& v = entry[key];
    return v.isString() ? v.string() : std::string();
}
}  // namespace

std::vector<std::string> TQMItemLanguageParsingExtensions::setKeyValuesFromSet(
    const TQMItemPtr& item, const fnd::Array& keyValueSet, const TQMItemPtr& relatedItem,
    const std::shared_ptr<TQMContext>& context, const std::shared_ptr<TQMItemPath>& path) {
    std::vector<std::string> changed;
    if (!item || !relatedItem) return changed;
    for (const auto& entry : keyValueSet) {
        if (!entry.isDictionary()) continue;
        const std::string field = keyValueText(entry, "field");
        if (field.empty()) continue;
        const fnd::Value& value = entry["value"];
        const fnd::Value& statement = entry["statement"];
        // Tested before the general value branch, which would otherwise look for a key called $now
        // on the related item.
        if (value.isString() && value.string() == "$now") {
            item->setValueForKey(field, fnd::Value(fnd::Clock::current().now()));
            changed.push_back(field);
        } else if (!value.isNilOrNull()) {
            // The value names a key of the related item and is not itself stored: {"field": "a",
            // "value": "b"} sets a to the related item's b. A nil there leaves the field untouched
            // and unreported. An entry that also has a statement never reaches it, because value
            // is tried first.
            const fnd::Value x = relatedItem->valueForKey(value.stringValue());
            if (x.isNil()) continue;
            item->setValueForKey(field, x);
            changed.push_back(field);
        } else if (!statement.isNilOrNull()) {
            const std::string text = statement.stringValue();
            const fnd::Value x = context ? TQMStatementEvaluator::valueForStatement(relatedItem, text, context, path)
                                         : TQMStatementEvaluator::valueForStatementUsingPath(relatedItem, text, path);
            const auto schema = item->itemSchema();
            const auto schemaField = schema ? schema->fieldsByName()->find(field) : nullptr;
            if (schemaField && schemaField->isListOfRefNum()) {
                // A reference list grows instead of being overwritten: with [r1, r2], a result of
                // r3 stores [r1, r2, r3], while r2 or an empty string changes nothing and is not
                // reported. A current value that is no array starts a new list.
                const fnd::Value current = item->valueForKey(field);
                fnd::Array list = current.isArray() ? current.array() : fnd::Array{};
                if (!x.isString() || x.string().empty()) continue;
                if (std::find(list.begin(), list.end(), x) != list.end()) continue;
                list.push_back(x);
                item->setValueForKey(field, fnd::Value(list));
                changed.push_back(field);
            } else {
                // Unlike the value branch, a nil result is passed on as well, and the field is
                // reported as changed.
                item->setValueForComplexKey(x, field);
                changed.push_back(field);
            }
        }
    }
    return changed;
}

std::vector<std::string> TQMItemLanguageParsingExtensions::setKeyValuesFromSet(
    const TQMItemPtr& item, const fnd::Array& keyValueSet, const TQMItemPtr& relatedItem,
    const std::shared_ptr<TQMItemPath>& path) {
    return setKeyValuesFromSet(item, keyValueSet, relatedItem, nullptr, path);
}

std::vector<std::string> TQMItemLanguageParsingExtensions::setKeyValuesFromSet(const TQMItemPtr& item,
                                                                               const fnd::Array& keyValueSet) {
    // Being its own source lets entries chain: b from a, followed by c from b, leaves c with the
    // value of a.
    return setKeyValuesFromSet(item, keyValueSet, item, nullptr, TQMItemPath::pathWithItem(item));
}

void TQMItemLanguageParsingExtensions::clearKeyValuesFromSet(const TQMItemPtr& item, const fnd::Array& keyValueSet) {
    if (!item) return;
    for (const auto& entry : keyValueSet) {
        if (!entry.isDictionary()) continue;
        const std::string field = keyValueText(entry, "field");
        if (!field.empty()) item->setValueForKey(field, fnd::Value());
    }
}

bool TQMItemLanguageParsingExtensions::isFieldValueValid(const TQMItem& item, const std::string& fieldName,
                                                         const fnd::Array& rules) {
    const fnd::Value a = item.valueForKey(fieldName);
    for (const auto& rule : rules) {
        if (!rule.isDictionary()) continue;
        const std::string type = keyValueText(rule, "type");
        const fnd::Value b = item.valueForKey(keyValueText(rule, "field"));
        if (!a.isDate() || !b.isDate()) continue;
        // Positive when a is the later date. With a at 10:00 and b at 09:00 it is 3600, which
        // breaks lessThanDate and satisfies greaterThanDate; equal dates give 0 and pass both.
        const double difference = a.date().timeIntervalSince(b.date());
        if (type == "lessThanDate" && difference > 0) return false;
        if (type == "greaterThanDate" && difference < 0) return false;
    }
    return true;
}

bool TQMItemLanguageParsingExtensions::matchesCriteriaForMatchFields(
    const TQMItem& item, const std::vector<std::shared_ptr<TQKMatchField>>& matchFields) {
    for (const auto& matchField : matchFields) {
        // A null match field is ignored, so it does not narrow the test.
        if (!matchField) continue;
        fnd::Value input = item.valueForKey(matchField->field());
        if (const auto dimension = input.objectAs<TQMDimension>()) {
            input = fnd::Value(dimension->path());
        } else if (const auto enumeration = input.objectAs<TQMEnumeration>()) {
            input = fnd::Value(enumeration->element());
        }
        if (!matchField->matchesAnyValuesEntryForInput(input)) return false;
    }
    return true;
}

}  // namespace tq
