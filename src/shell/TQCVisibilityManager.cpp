/*
 * Decides whether an item is shown by reducing a visibility value to rules and testing them
 * against the item, the signed-in user's items or the roles in the store. evaluateVisibility sorts
 * the value by shape: a dictionary goes to the hint dispatch, a list to the rules, and a text is
 * parsed and sent round once more. The hint dispatch answers from the store or falls back to the
 * dictionary's own rule list in evaluateRules. The two rule loops combine differently:
 * evaluateRules stops at the first rule that fails, the user rules at the first that matches. The
 * only state kept here between calls is the set of reasons already logged.
 */
#include "shell/TQCVisibilityManager.h"

#include <mutex>
#include <set>
#include <string>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementEvaluator.h"
#include "statements/functions/TQMItemFunctions.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

const fnd::Value& member(const fnd::Value& dict, const char* key) { return dict[key]; }

// A visibility value that is there but cannot be read as rules narrows to
// nothing: hidden, never shown to everyone. Screens evaluate on every
// layout, so each reason is written to the log once per process.
bool hiddenBecause(const char* reason) {
    // Both objects are allocated once and never freed, so a call made while other statics are
    // destroyed at exit still finds them.
    static std::mutex& lock = *new std::mutex;
    static std::set<std::string>& logged = *new std::set<std::string>;
    bool first;
    {
        // insert reports true only for a reason not yet in the set, so of two threads with the
        // same reason just one logs it. The lock is released before the logging call.
        std::lock_guard guard(lock);
        first = logged.insert(reason).second;
    }
    if (first) TQLogWithFlag(kTQCLogFlagWarning, "Visibility hides the item: %@", std::string(reason));
    return false;
}

// A dimension stands for its path, an enumeration member for its element.
fnd::Value comparableFieldValue(const TQMItem& item, const std::string& field) {
    fnd::Value value = item.valueForKey(field);
    if (auto dimension = value.objectAs<TQMDimension>()) return fnd::Value(dimension->path());
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return fnd::Value(enumeration->element());
    return value;
}

// False also for an item without a schema or field map; evaluateRules then takes the field name as
// a statement to evaluate.
bool itemHasField(const TQMItem& item, const std::string& field) {
    const auto& schema = item.itemSchema();
    if (!schema) return false;
    auto fields = schema->fieldsByName();
    return fields && fields->contains(field);
}

// A "type" that is missing or not text counts as no override.
std::optional<std::string> typeOverrideOf(const fnd::Value& rule) {
    const fnd::Value& type = rule["type"];
    return type.isString() ? std::optional<std::string>(type.string()) : std::nullopt;
}

// The item is dereferenced here, so it must not be null; evaluateRules checks that before it
// calls.
bool compareItemField(const std::shared_ptr<TQMItem>& item, const fnd::Value& rule) {
    const std::string field = rule["field"].stringValue();
    return TQMItemFunctions::performComparision(rule["comparison"].stringValue(), comparableFieldValue(*item, field),
                                               rule["value"], TQMItemFunctions::schemaFieldForField(field, item),
                                               typeOverrideOf(rule));
}

// Nil and null both become empty text, which is what the "IsNull" and "NotNull" tests look for.
// The item may be null: evaluateRules also comes this way when it has none.
std::string statementText(const std::shared_ptr<TQMItem>& item, const std::string& statement,
                          const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path) {
    const fnd::Value value = TQMStatementEvaluator::valueForStatement(item, statement, context, path);
    return value.isNilOrNull() ? std::string() : value.stringValue();
}

// The marker counts anywhere in the text, not only at its start.
bool refersToUser(const fnd::Value& value) {
    return value.isString() && value.string().rfind("User.") != std::string::npos;
}

// The signed-in user's value for a text holding "User.", else the value as
// given. Nothing when there is no user, or the user's value is nil, blank
// text, or a list or object (no one value an item's field could equal or
// differ from: compared, it would let a "NotEquals" rule hold for every item).
fnd::Value resolvedRuleValue(const fnd::Value& value) {
    if (!refersToUser(value)) return value;
    // The last marker decides, and 5 is the length of "User.": "User.region" has it at 0 and reads
    // the field "region", while "User.a.User.b" reads "b".
    const auto at = value.string().rfind("User.");
    auto user = TQMDataManager::sharedInstance()->getUser();
    fnd::Value own = user ? user->valueForKey(value.string().substr(at + 5)) : fnd::Value();
    const bool blank =
        own.isString() && own.string().find_first_not_of(" \t\r\n") == std::string::npos;
    if (own.isNilOrNull() || blank || own.isArray() || own.isDictionary()) return fnd::Value();
    return own;
}

// "Role" gives the stored roles without asking for a user; the other kinds need one and give an
// empty list without it. An unknown kind is empty too, so a rule naming it can match nothing.
fnd::Array userItemsOfKind(const std::string& kind) {
    auto store = TQMDataManager::sharedInstance();
    if (kind == "Role") return store->allItemsOfType("Role");
    auto user = store->getUser();
    if (kind == "User") return user ? fnd::Array{fnd::Value(user)} : fnd::Array{};
    if (!user) return {};
    std::string relation;
    if (kind == "Position") relation = "UserToPosition";
    if (kind == "ItemEntitlementEdge") relation = "UserToPosition.PositionToItemEntitlementEdge";
    if (relation.empty()) return {};
    auto results = store->itemsWithRelationNamed(relation, user, nullptr);
    return results ? results->allItems() : fnd::Array{};
}

}  // namespace

bool TQCVisibilityManager::evaluateVisibility(const fnd::Value& visibility, const ItemPtr& item) {
    return evaluateVisibility(visibility, item, nullptr, nullptr, false);
}

bool TQCVisibilityManager::evaluateVisibility(const fnd::Value& visibility, const ItemPtr& item,
                                              const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path,
                                              bool invert) {
    // A dictionary brings its own "invertVisibility"; the invert flag, context and path passed in
    // here are not handed on to it.
    if (visibility.isDictionary()) return shouldLoadItemBasedOnHint(item, visibility);
    if (visibility.isArray()) return evaluateRules(visibility, item, context, path, invert);
    if (visibility.isNilOrNull()) return shouldLoadItemForDict(item, fnd::Value());
    // Definitions often carry the list or hint as its JSON text: it decides
    // exactly as the value it holds.
    if (visibility.isString()) {
        // Only a list or a dictionary is sent round again, so the recursion ends after one step. A
        // text holding a bare number or another text falls through to hidden.
        const fnd::Value parsed = TQMJsonSerialization::parseJsonString(visibility);
        if (parsed.isArray() || parsed.isDictionary()) return evaluateVisibility(parsed, item, context, path, invert);
    }
    return hiddenBecause("a visibility value that is neither a rule list nor a hint dictionary");
}

bool TQCVisibilityManager::evaluateRules(const fnd::Value& rules, const ItemPtr& item) {
    return evaluateRules(rules, item, nullptr, nullptr, false);
}

// Without inversion the answer is true when no rule fails, and invert flips it at each ordinary
// return: if the second of two field rules fails, the result is false, or true when inverted. A
// list that cannot be read and a missing user value are exceptions and give false either way.
bool TQCVisibilityManager::evaluateRules(const fnd::Value& rules, const ItemPtr& item,
                                         const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path,
                                         bool invert) {
    if (rules.isString()) {
        // Only a list is accepted from the text here; a hint dictionary in it is not followed and
        // ends up hidden.
        const fnd::Value parsed = TQMJsonSerialization::parseJsonString(rules);
        if (parsed.isArray()) return evaluateRules(parsed, item, context, path, invert);
    }
    if (!rules.isArray()) return hiddenBecause("a rule list that is neither a list nor JSON text of one");
    for (const auto& given : rules.array()) {
        // Works on a copy, because the "value" entry is replaced below and the caller's list must
        // stay as it was.
        fnd::Value rule = given;
        if (rule.isDictionary() && rule.contains("value")) {
            // Must be asked before the value is replaced, since the resolved value no longer tells
            // that it came from the user.
            const bool usersOwn = refersToUser(rule["value"]);
            rule.set("value", resolvedRuleValue(rule["value"]));
            // A rule on the user's own value narrows: without that value it
            // holds for no item, whatever its comparison.
            // Inverted or not: a missing value cannot say whom to show.
            if (usersOwn && rule["value"].isNil()) return false;
        }

        const std::string function = member(rule, "function").stringValue();
        if (!function.empty()) {
            auto& functions = TQMFunctionManager::sharedInstance();
            // Only the presence of "args" matters: the function then gets the item as its
            // argument, not what "args" holds.
            const fnd::Value result = rule.contains("args")
                                          ? functions.executeMethodNamedWithArgument(function, fnd::Value(item))
                                          : functions.executeMethodNamed(function);
            // A numeric result decides the whole list at once and later rules are not read: 1
            // gives true and 0 false, the reverse when inverted. Any other result leaves the
            // decision to the rules that follow.
            if (result.isNumber()) return result.boolValue() != invert;
            continue;
        }
        const fnd::Value& field = member(rule, "field");
        const fnd::Value& value = member(rule, "value");
        const std::string comparison = member(rule, "comparison").stringValue();
        // Both entries are needed for a comparison; a rule without a "value" can still be a null
        // test further down.
        if (!field.isNil() && !value.isNil()) {
            bool holds;
            if (item && itemHasField(*item, field.stringValue())) {
                holds = compareItemField(item, rule);
            } else {
                // Without such a field on the item, the name is evaluated as a statement and
                // compared as text. Only "NotEquals" is told apart here; other comparisons test
                // equality. A statement giving "A" against the value "A" holds, but fails under
                // "NotEquals".
                const bool equal = statementText(item, field.stringValue(), context, path) == value.stringValue();
                holds = comparison == "NotEquals" ? !equal : equal;
            }
            if (!holds) return invert;
            continue;
        }
        if (comparison == "IsNull" || comparison == "NotNull") {
            const bool empty = statementText(item, field.stringValue(), context, path).empty();
            // The rule fails when the wish and the finding differ: "IsNull" on the text "x"
            // compares true with false and fails, "NotNull" on the same text compares false with
            // false and holds.
            if ((comparison == "IsNull") != empty) return invert;
        }
    }
    return !invert;
}

bool TQCVisibilityManager::shouldLoadItemForDict(const ItemPtr& item, const fnd::Value& dict) {
    return shouldLoadItemForDict(item, dict, nullptr, nullptr);
}

bool TQCVisibilityManager::shouldLoadItemForDict(const ItemPtr& item, const fnd::Value& dict,
                                                 const std::shared_ptr<TQMContext>& context,
                                                 const TQMItemPathPtr& path) {
    const fnd::Value& visibility = dict["visibility"];
    // Absence is answered before "invertVisibility" is read, so an inverted dictionary without a
    // list still shows the item.
    if (visibility.isNilOrNull()) return true;
    return evaluateRules(visibility, item, context, path, dict["invertVisibility"].boolValue());
}

bool TQCVisibilityManager::shouldLoadItemForFieldItem(const ItemPtr& item, const ItemPtr& fieldItem) {
    const fnd::Value visibility = fieldItem ? fieldItem->valueForKey("visibility") : fnd::Value();
    if (visibility.isNilOrNull() || visibility.isString()) return true;
    // Wrapped in a dictionary without "invertVisibility", so the rules are evaluated as they
    // stand, never inverted.
    return shouldLoadItemForDict(item, fnd::Value(fnd::Dictionary{{"visibility", visibility}}));
}

bool TQCVisibilityManager::shouldLoadItemBasedOnHint(const ItemPtr& item, const fnd::Value& dict) {
    if (!dict.isDictionary()) return shouldLoadItemForDict(item, dict);
    const std::string hint = dict["visibilityHint"].stringValue();
    if (hint == "role") return doesRoleAllowForItem(item);
    if (hint == "roleType") return doesContainRoleTypeForDict(dict);
    if (hint == "user") return shouldLoadItemBasedOnUser(dict);
    // Reached with no hint or an unknown one: the dictionary's rule list decides.
    return shouldLoadItemForDict(item, dict);
}

// Only a permission answer of exactly 1 allows the item. Without an item or header there is no
// type to ask about, and the answer is false.
bool TQCVisibilityManager::doesRoleAllowForItem(const ItemPtr& item) {
    if (!item || !item->header()) return false;
    return TQMDataManager::sharedInstance()->permissionsForType(item->header()->type()) == 1;
}

bool TQCVisibilityManager::doesContainRoleTypeForDict(const fnd::Value& dict) {
    const fnd::Value& roleType = dict["roleType"];
    // With no role named there is nothing to look up, and the answer is false even for
    // "NotEquals".
    if (roleType.isNilOrNull()) return false;
    // A read that failed tells neither way: nothing is shown on it.
    const auto found = TQMDataManager::sharedInstance()->itemOfTypeOrFailure("Role", roleType.stringValue(), false);
    if (!found) return false;
    // Two levels are told apart: an empty result means the read failed, a null pointer inside it
    // means the read worked and found no such Role.
    const bool exists = *found != nullptr;
    return dict["comparison"].stringValue() == "NotEquals" ? !exists : exists;
}

// One match is enough: the first rule that holds for one of its items returns !invert, and invert
// is returned when none does. With user items holding "A" and "B" and a rule asking for "B", the
// first item misses and the second ends the search with true, or false when inverted.
bool TQCVisibilityManager::shouldLoadItemBasedOnUser(const fnd::Value& dict) {
    fnd::Value rules = dict["visibility"];
    if (rules.isNilOrNull()) return true;
    // Only a list, given or as JSON text, says whom to show; an empty one
    // shows everyone, anything else that is there shows no one.
    if (!rules.isArray()) {
        if (!rules.isString()) return hiddenBecause("a user-rule list that is neither a list nor text");
        rules = TQMJsonSerialization::parseJsonString(rules);
        if (!rules.isArray()) return hiddenBecause("a user-rule list whose text is not a JSON list");
    }
    // Returns before "invertVisibility" is read, so inversion does not turn an empty list into
    // hidden.
    if (rules.array().empty()) return true;
    const bool invert = dict["invertVisibility"].boolValue();
    for (const auto& rule : rules.array()) {
        const std::string function = rule["function"].stringValue();
        if (!function.empty()) {
            const fnd::Value result = TQMFunctionManager::sharedInstance().executeMethodNamed(function);
            // Unlike in evaluateRules, a zero decides nothing here: it is one rule without a
            // match, and the next may still match.
            if (result.isNumber() && result.boolValue()) return !invert;
            continue;
        }
        // A rule lacking either entry is passed over and so cannot count as a match.
        if (rule["field"].isNil() || rule["value"].isNil()) continue;
        const std::string field = rule["field"].stringValue();
        for (const auto& value : userItemsOfKind(rule["itemType"].stringValue())) {
            auto userItem = value.objectAs<TQMItem>();
            if (!userItem) continue;
            if (TQMItemFunctions::performComparision(rule["comparison"].stringValue(),
                                                     comparableFieldValue(*userItem, field), rule["value"],
                                                     TQMItemFunctions::schemaFieldForField(field, userItem),
                                                     typeOverrideOf(rule)))
                return !invert;
        }
    }
    return invert;
}

std::shared_ptr<TQMDefinition> TQCVisibilityManager::templateDefForItem(const ItemPtr& item) {
    if (!item || !item->header()) return nullptr;
    auto definitions = TQMDataManager::sharedInstance()->definitionsByNameForDefinitionType("templateDef");
    if (!definitions) return nullptr;
    const std::string type = item->header()->type();
    // std::map walks the definitions in name order.
    for (const auto& [name, definition] : *definitions) {
        if (!definition || definition->valueForKey("itemType").stringValue() != type) continue;
        const fnd::Value match = definition->valueForKey("itemMatch");
        // Ends the search instead of moving on, so definitions later in name order are not tried.
        // Without this check a nil match would read as no rules at all and hold for the item.
        if (match.isNilOrNull()) return nullptr;
        // "itemMatch" has the form of a visibility rule list, so wrapping it under that key lets
        // the same rules decide, without inversion.
        if (shouldLoadItemForDict(item, fnd::Value(fnd::Dictionary{{"visibility", match}}))) return definition;
    }
    return nullptr;
}

}  // namespace tq
