/*
 * Supplies the item, dimension, enumeration and user functions that statements call by name, plus
 * comparison and formatting helpers for direct callers. registerIn hands the manager small
 * adapters that unwrap a loosely typed Value with itemOf or dimensionOf and turn a failed unwrap
 * into a fallback result. Comparisons start in performComparision, which settles on a data type
 * and passes the comparison name to the helper for that type; date and text helpers turn the name
 * into an ordering of -1, 0 or 1 for compareDate and compareString. User, account, relationship
 * and employee data is fetched from the shared TQMStatementServices on each call, and nothing is
 * cached here.
 */
#include "statements/functions/TQMItemFunctions.h"

#include <memory>

#include "core/DeCamelCase.h"
#include "core/PathHelpers.h"
#include "core/StringHelpers.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Text.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMQueryFilter.h"
#include "statements/TQMQueryFilterClause.h"
#include "statements/TQMStatementServices.h"

namespace tq {

namespace {

using V = fnd::Value;

// The code TQMFilter takes for equality in the employee lookup. The comparison helpers below work
// with names such as "Equals" instead and do not use it.
constexpr unsigned kEqualsComparisonCode = 8;

// Null when the value holds no item, so callers test the result before using it.
TQMItemPtr itemOf(const V& value) { return value.objectAs<TQMItem>(); }
TQMDimension::Ptr dimensionOf(const V& value) { return value.objectAs<TQMDimension>(); }

// The kind is tested first, so string() is read from text values only.
bool isNonEmptyText(const V& value) { return value.isString() && !value.string().empty(); }

// A name part for "%@ %@": a missing value writes nothing.
std::string namePart(const V& value) {
    if (value.isNilOrNull()) return {};
    return value.isString() ? value.string() : value.stringValue();
}

// The item must not be null. The space is written even when a part is missing: a first name "Ann"
// without a last name gives "Ann ", and two missing names give a single space.
std::string fullName(const TQMItemPtr& item) {
    return namePart(item->valueForKey("firstName")) + " " + namePart(item->valueForKey("lastName"));
}

// A dimension's own text: its display when it has one, else its last member.
std::string dimensionText(const TQMDimension& dimension) {
    return dimension.display().empty() ? dimension.lastMemberValue() : dimension.stringValue();
}

// A position field: a dimension as its path, anything else itself.
V positionField(const std::string& field) {
    const auto position = TQMStatementServices::shared()->getUserPosition();
    if (!position) return {};
    const V value = position->valueForKey(field);
    if (const auto dimension = dimensionOf(value)) return V(dimension->path());
    return value;
}

// -1, 0 or 1 for a comparison name that orders; none for any other.
std::optional<int> orderingFor(const std::string& comparison) {
    if (comparison == "GreaterThan") return 1;
    if (comparison == "LessThan") return -1;
    if (comparison == "Equals") return 0;
    return std::nullopt;
}

// Compares both values in the same type T. Doubles are matched exactly, with no tolerance, and a
// name outside these four, "Contains" included, gives false.
template <typename T>
bool compareNumbers(const std::string& comparison, T a, T b) {
    if (comparison == "GreaterThan") return a > b;
    if (comparison == "LessThan") return a < b;
    if (comparison == "Equals") return a == b;
    if (comparison == "NotEquals") return a != b;
    return false;
}

// An empty part is found at position 0, so every text contains it.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both sides must be dates; otherwise the answer is false, even for "NotEquals". A name that
// orderingFor does not know is compared as "Equals".
bool compareDates(const std::string& comparison, const V& v, const V& w) {
    if (!v.isDate() || !w.isDate()) return false;
    // "NotEquals" has no ordering of its own, so it is the negation of ordering 0.
    if (comparison == "NotEquals") return !TQMItemFunctions::compareDate(v.date(), w.date(), 0);
    return TQMItemFunctions::compareDate(v.date(), w.date(), orderingFor(comparison).value_or(0));
}

// A side that is not a number counts as different: "NotEquals" is then true and every other name
// false, even when both sides are missing. This differs from compareDates, which answers false
// there.
bool compareBooleans(const std::string& comparison, const V& v, const V& w) {
    if (!v.isNumber() || !w.isNumber()) return comparison == "NotEquals";
    if (comparison == "Equals") return v.boolValue() == w.boolValue();
    if (comparison == "NotEquals") return v.boolValue() != w.boolValue();
    return false;
}

// A reference-data value as the caller passes it: a path or an element text;
// a dimension or enumeration object stands for its path or element.
std::string referenceText(const V& value) {
    if (value.isNilOrNull()) return {};
    if (const auto dimension = dimensionOf(value)) return dimension->path();
    if (const auto enumeration = value.objectAs<TQMEnumeration>()) return enumeration->element();
    return value.stringValue();
}

// Compares the reduced texts, so a dimension object and its path as text are equal, and a missing
// value equals an empty text. "Contains" is a plain substring test that ignores level borders:
// "/Geo/USA" contains "/Geo/US". Ordering names give false.
bool compareReferences(const std::string& comparison, const V& v, const V& w) {
    const std::string a = referenceText(v), b = referenceText(w);
    if (comparison == "Equals") return TQMItemFunctions::compareString(a, b, 0);
    if (comparison == "NotEquals") return !TQMItemFunctions::compareString(a, b, 0);
    if (comparison == "Contains") return contains(a, b);
    return false;
}

// The two sides are not treated alike: a missing item value counts as an empty text, while a
// comparison value that is not text makes the result false. A missing item value therefore
// "Equals" "" but does not "Equals" a nil value.
bool compareTexts(const std::string& comparison, const V& v, const V& w) {
    const V item = v.isNilOrNull() ? V(std::string()) : v;
    if (!item.isString() || !w.isString()) return false;
    const std::string &a = item.string(), &b = w.string();
    if (comparison == "NotEquals") return !TQMItemFunctions::compareString(a, b, 0);
    if (comparison == "Contains") return contains(a, b);
    return TQMItemFunctions::compareString(a, b, orderingFor(comparison).value_or(0));
}

// Without leading and trailing spaces and tabs (line ends stay).
std::string trimmedOfBlanks(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // The all-blank case has returned already, so a last non-blank position exists. For "  ab "
    // the first is 2 and the last 3, giving length 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Writes one line per dimension: its text, then its last path level in parentheses, split into
// words by deCamelCase. Every line ends with a line feed, the last one too. A value that is not an
// array gives an empty text.
fnd::Value stringForDimensionPathArray(const V& value) {
    if (!value.isArray()) return V(std::string());
    std::string out;
    for (const auto& dimension : TQMDimension::dimensionsForPaths(value.array())) {
        const std::string level = trimmedOfBlanks(deCamelCase(path::lastLevel(dimension->path()).value_or("")));
        out += dimension->stringValue() + " (" + level + ")\n";
    }
    return V(out);
}

// Accepts a dimension object, which is asked for its parent, or a path text, which is cut at its
// last slash and looked up: "/Geo/US/West" looks up "/Geo/US". A text without a slash, or a lookup
// that finds nothing, gives nil.
fnd::Value parentDimension(const V& value) {
    if (const auto dimension = dimensionOf(value)) {
        const auto parent = dimension->parentDimension();
        return parent ? V(parent) : V();
    }
    if (!value.isString()) return {};
    const auto slash = value.string().rfind('/');
    if (slash == std::string::npos) return {};
    const auto parent = TQMDimension::dimensionForPath(value.string().substr(0, slash));
    return parent ? V(parent) : V();
}

// Falls back from alias to display to path, so a dimension without an alias still yields something
// to show. A value that is not a dimension gives an empty text.
fnd::Value dimensionAlias(const V& value) {
    const auto dimension = dimensionOf(value);
    if (!dimension) return V(std::string());
    const V alias = dimension->valueForKey("alias");
    if (isNonEmptyText(alias)) return alias;
    if (!dimension->display().empty()) return V(dimension->display());
    return V(dimension->path());
}

// Chooses the naming field by the item's header type. "N/A" stands for a non-item or an unlisted
// type only; for Account, Goal and Group the field value is returned as it is, so a missing name
// stays missing.
fnd::Value displayValue(const V& value) {
    const auto item = itemOf(value);
    if (!item) return V("N/A");
    const std::string type = item->header()->type();
    if (type == "Account") return item->valueForKey("name");
    if (type == "Contact" || type == "User") return V(fullName(item));
    if (type == "Goal") return item->valueForKey("goalName");
    if (type == "Group") return item->valueForKey("groupName");
    return V("N/A");
}

// Takes the account's id as text and formats the first entry of its addresses only. The fixed
// message covers a non-text id, an unknown account and an absent or empty address list; a first
// entry that is not an item gives an empty text instead.
fnd::Value formattedAddressByAccountId(const V& value) {
    const auto account =
        value.isString() ? TQMStatementServices::shared()->itemOfTypeWithId("Account", value.string()) : nullptr;
    const V addresses = account ? account->valueForKey("addresses") : V();
    if (addresses.isArray() && !addresses.array().empty())
        return V(TQMItemFunctions::fullAddressOnMutipleLines(itemOf(addresses.array().front())));
    return V("No Address Available");
}

}  // namespace

// Stores each function under the text given here, which is the name used to look it up. The
// lambdas capture nothing, so they depend on no object's lifetime. The answer for an unsuitable
// argument differs per function (the value itself, nil, an empty text or "N/A"), so check it
// before reusing one adapter for another.
void TQMItemFunctions::registerIn(TQMFunctionManager& m) {
    // Enumerations and dimensions.
    m.registerFunction1("enumerationElement", [](const V& v) {
        // Anything but an enumeration passes through unchanged, so a value that is already an
        // element text can be given as well.
        const auto enumeration = v.objectAs<TQMEnumeration>();
        return enumeration ? V(enumeration->element()) : v;
    });
    m.registerFunction1("enumerationDisplay", [](const V& v) {
        const auto enumeration = v.objectAs<TQMEnumeration>();
        return enumeration ? V(enumeration->display()) : v;
    });
    m.registerFunction1("dimensionDisplay", [](const V& v) {
        const auto dimension = dimensionOf(v);
        return dimension && !dimension->display().empty() ? V(dimension->display()) : V("N/A");
    });
    m.registerFunction1("dimensionPath", [](const V& v) {
        const auto dimension = dimensionOf(v);
        return dimension ? V(dimension->path()) : V();
    });
    m.registerFunction1("dimensionLastChildMemberValue", [](const V& v) {
        // Nil and null part ways here: nil gives an empty text, while null is neither a dimension
        // nor a string and ends as nil.
        if (v.isNil()) return V(std::string());
        if (const auto dimension = dimensionOf(v)) return V(dimension->lastMemberValue());
        return v.isString() ? V(path::value(v.string())) : V();
    });
    m.registerFunction1("parentDimension", parentDimension);
    m.registerFunction1("dimensionAlias", dimensionAlias);
    m.registerFunction1("stringForDimensionPathArray", stringForDimensionPathArray);

    // Items.
    m.registerFunction1("baseItemId", [](const V& v) { return baseItemId(itemOf(v)); });
    m.registerFunction1("baseItemClientId", [](const V& v) {
        const auto item = itemOf(v);
        const auto base = item ? item->baseItem() : nullptr;
        return base ? V(base->header()->clientId()) : V();
    });
    m.registerFunction1("primaryValue", [](const V& v) {
        const auto item = itemOf(v);
        return item ? V(item->primaryKey()) : V();
    });
    m.registerFunction1("displayValue", displayValue);
    m.registerFunction1("formattedAddressByAccountId", formattedAddressByAccountId);
    m.registerFunction1("fullAddressOnMutipleLines",
                        [](const V& v) { return V(fullAddressOnMutipleLines(itemOf(v))); });
    // An id that is not text, such as a number, is turned into text first, because the lookup
    // takes a string.
    m.registerFunction1("toEmployeeNameForUserId", [](const V& v) {
        if (v.isNilOrNull()) return V(std::string());
        return V(toEmployeeNameForUserId(v.isString() ? v.string() : v.stringValue()));
    });

    // The signed-in user.
    m.registerFunction0("getSystemUserPositionType", [] { return positionField("positionType"); });
    m.registerFunction0("getSystemUserOrgPath", [] { return positionField("orgPath"); });
    m.registerFunction0("userLanguage", [] {
        const auto language = TQMStatementServices::shared()->getSystemUserLanguage();
        return language ? V(*language) : V();
    });
}

// Finds the schema field for a plain name in the item's own schema, or for a relation name in the
// schema of the item type at the relationship's other end. Null means no item, relationship,
// store, schema or field was found.
std::shared_ptr<TQMSchemaField> TQMItemFunctions::schemaFieldForField(const std::string& name,
                                                                      const TQMItemPtr& item) {
    if (!item) return nullptr;
    if (containsRelation(name)) {
        // Splits at the last dot, so the relationship part may itself hold dots: "a.b.c" gives
        // relationship "a.b" and field "c".
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) return nullptr;
        const auto relationship = TQMStatementServices::shared()->relationshipSchemaNamed(name.substr(0, dot));
        const auto store = StoreServices::shared();
        if (!relationship || !store) return nullptr;
        const auto schema = store->itemSchemaByNameForItemType(relationship->otherType(item->header()->type()));
        return schema ? schema->fieldsByName()->find(name.substr(dot + 1)) : nullptr;
    }
    const auto& schema = item->itemSchema();
    return schema ? schema->fieldsByName()->find(name) : nullptr;
}

// A non-empty typeOverride wins over the field's data type. With neither, the type stays empty,
// matches no branch and the result is false, as for an unlisted type. The item value is the left
// side: type "int", "GreaterThan", 5 and 3 gives true.
bool TQMItemFunctions::performComparision(const std::string& comparison, const fnd::Value& itemValue,
                                          const fnd::Value& comparisonValue,
                                          const std::shared_ptr<TQMSchemaField>& field,
                                          const std::optional<std::string>& typeOverride) {
    std::string type;
    if (typeOverride && !typeOverride->empty())
        type = *typeOverride;
    else if (field)
        type = field->dataType();
    const V &v = itemValue, &w = comparisonValue;
    if (type == "date") return compareDates(comparison, v, w);
    if (type == "boolean") return compareBooleans(comparison, v, w);
    if (type == "dimension" || type == "enumeration") return compareReferences(comparison, v, w);
    if (type == "decimal") return compareNumbers(comparison, v.doubleValue(), w.doubleValue());
    if (type == "int") return compareNumbers(comparison, v.integerValue(), w.integerValue());
    if (type == "string" || type == "refnum") return compareTexts(comparison, v, w);
    return false;
}

// The comparison argument is the expected ordering of a against b: 1 for later, -1 for earlier, 0
// for the same. Any other number gives false.
bool TQMItemFunctions::compareDate(const fnd::Date& a, const fnd::Date& b, int comparison) {
    const int ordering = a > b ? 1 : (a < b ? -1 : 0);
    return ordering == comparison;
}

bool TQMItemFunctions::compareString(const std::string& a, const std::string& b, int comparison) {
    const int result = fnd::text::compareLiteral(a, b);
    // Reduces the result to its sign, since the test below needs exactly -1, 0 or 1.
    const int ordering = result > 0 ? 1 : (result < 0 ? -1 : 0);
    return ordering == comparison;
}

// Tells whether the two items are linked through the relationship's field pairs. Pairs without a
// field, or without a value in the other item, are skipped; the remaining ones must all match and
// there must be at least one. With other values (null, "7") and item values ("3", "7"), the first
// pair is skipped, the second matches and the result is true. If every pair is skipped, it is
// false.
bool TQMItemFunctions::isItem(const TQMItemPtr& item, const TQMItemPtr& other,
                              const std::shared_ptr<TQMRelationshipSchema>& relationship) {
    if (!item || !other || !relationship) return false;
    bool result = false;
    for (std::size_t i = 0; i < relationship->countOfFields(); ++i) {
        const auto field = relationship->fieldAtIndex(i, item->header()->type(), *other);
        const V x = relationship->fieldValueAtIndex(i, *other);
        if (!field || x.isNilOrNull()) continue;
        const V y = relationship->fieldValueAtIndex(i, *item);
        // Values are compared as text, so the two items may hold the same key in different kinds
        // of value. One missing or differing value settles the answer.
        if (y.isNilOrNull() || y.stringValue() != x.stringValue()) return false;
        result = true;
    }
    return result;
}

// Returns SQL text to be placed in a statement, not the bare id. A base item with an id gives a
// quoted literal; one without gives a subselect that finds h_id by client id when the statement
// runs. Nil means no base item, no schema or a name part that is not a plain identifier.
fnd::Value TQMItemFunctions::baseItemId(const TQMItemPtr& item) {
    const auto base = item ? item->baseItem() : nullptr;
    if (!base) return {};
    const std::string id = base->header()->id();
    if (!id.empty()) return V(sqlStringLiteral(id));
    // Community and category come from the item's own schema, the type from the base item. With
    // "c", "d" and "Account" the table is c_d_Account.
    const auto& schema = item->itemSchema();
    if (!schema) return {};
    const std::string type = base->header()->type();
    // The table name is written bare, so each part must be a plain identifier.
    if (!isValidIdentifierPart(schema->community()) || !isValidIdentifierPart(schema->category()) ||
        !isValidIdentifierPart(type))
        return {};
    return V("(select h_id from " + schema->community() + "_" + schema->category() + "_" + type +
             " where h_clientId = " + sqlStringLiteral(base->header()->clientId()) + ")");
}

std::string TQMItemFunctions::fullAddressOnMutipleLines(const TQMItemPtr& address) {
    if (!address) return {};
    std::string out;
    for (const char* field : {"addressLine1", "addressLine2", "addressLine3", "city"}) {
        const V value = address->valueForKey(field);
        if (isNonEmptyText(value)) out += value.string() + ",";
    }
    out += "\n";
    // Skips a field that holds no dimension or one whose text is empty; dimensionText then chooses
    // between display and last member.
    const auto appendDimension = [&](const char* field) {
        const auto dimension = dimensionOf(address->valueForKey(field));
        if (dimension && !dimension->stringValue().empty()) out += dimensionText(*dimension);
    };
    appendDimension("region");
    const V postalCode = address->valueForKey("postalCode");
    if (isNonEmptyText(postalCode)) out += postalCode.string() + ",";
    appendDimension("country");
    return out;
}

// Looks up the Employee items whose userId equals the given id and names the first. Without a
// match the id itself is returned, so the caller still has something to show. An empty id returns
// before any query is made.
std::string TQMItemFunctions::toEmployeeNameForUserId(const std::string& userId) {
    if (userId.empty()) return {};
    const auto clause = std::make_shared<TQMQueryFilterClause>();
    // Filters are not added to the query directly: the filter goes into a clause, and the clause
    // into the query filter.
    clause->addFilter(TQMFilter::initWithField("userId", V(userId), kEqualsComparisonCode, false));
    const auto queryFilter = TQMQueryFilter::queryFilter();
    queryFilter->addClause(clause);
    const auto employees = TQMStatementServices::shared()->allItemsOfType("Employee", queryFilter, false);
    const auto employee = employees.empty() ? nullptr : itemOf(employees.front());
    return employee ? fullName(employee) : userId;
}

}  // namespace tq
