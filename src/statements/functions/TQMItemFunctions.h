#pragma once
// The library's item, dimension and comparison functions: schema fields of
// field names (also across a relationship), typed comparisons of an item's
// value with a rule's value, whether two items are related, the parts of
// dimension and enumeration values, SQL that identifies an item's base item,
// display texts for the common item types and the signed-in user's position
// fields.
//
// The comparison operations are called directly by the visibility rules;
// comparison names are "GreaterThan", "LessThan", "Equals", "NotEquals" and
// "Contains". Store reads go through the statement services.
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tq {

class TQMFunctionManager;
class TQMRelationshipSchema;
class TQMSchemaField;

class TQMItemFunctions {
  public:
    static void registerIn(TQMFunctionManager& manager);

    // The item's own field of that name, or, for "relation.field", the field
    // of the type across the named relationship; nil when any step finds
    // nothing.
    static std::shared_ptr<TQMSchemaField> schemaFieldForField(const std::string& name, const TQMItemPtr& item);
    // Compares the item value with the rule's value by the override type when
    // it is a non-empty text, else by the field's data type. Texts compared
    // as "int" are read as their 64-bit integer value.
    static bool performComparision(const std::string& comparison, const fnd::Value& itemValue,
                                   const fnd::Value& comparisonValue,
                                   const std::shared_ptr<TQMSchemaField>& field,
                                   const std::optional<std::string>& typeOverride);
    // YES when the ordering of a against b is c (1 later, -1 earlier, 0 same).
    static bool compareDate(const fnd::Date& a, const fnd::Date& b, int comparison);
    // The same over texts, case-sensitive, canonically equivalent texts equal.
    static bool compareString(const std::string& a, const std::string& b, int comparison);
    // YES when at least one join position compared and every compared one matched.
    static bool isItem(const TQMItemPtr& item, const TQMItemPtr& other,
                       const std::shared_ptr<TQMRelationshipSchema>& relationship);

    // An SQL value for the server id of the item's base item: its quoted id,
    // or a sub-select of the id by its client id; nil without a base item.
    static fnd::Value baseItemId(const TQMItemPtr& item);
    // Address lines and city each followed by ",", a line end, then region,
    // postal code (with ",") and country.
    static std::string fullAddressOnMutipleLines(const TQMItemPtr& address);
    // "first last" of the Employee with that user id, else the id itself.
    static std::string toEmployeeNameForUserId(const std::string& userId);
};

}  // namespace tq
