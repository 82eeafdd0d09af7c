#pragma once
// Whether a part of a screen is shown for an item, from a visibility value
// of a definition:
// - a list of rules that must all hold ("field"/"value"/"comparison",
//   "function" with optional "args", "IsNull"/"NotNull"); a "value" holding
//   "User." reads the signed-in user's field named after the last "User.",
//   and such a rule hides the item (inverted or not) when there is no user
//   item or its value is nil, blank, a list or an object (a rule with
//   nothing else to test holds, as before);
// - a hint dictionary: "visibilityHint" "role" (the item's type writeable),
//   "roleType" (a Role of that id exists, or with "NotEquals" does not),
//   "user" (rules over the user's own items, given as a list or JSON text),
//   or a "visibility" rule list with "invertVisibility";
// - a text: the JSON list or hint dictionary it holds, decided exactly as
//   that value (surrounding whitespace allowed); a rule list given as text
//   is read the same way;
// - none (nil or null), or an empty list: shown;
// - anything else present (a number, a text holding no list or hint, a "visibility" rule list that
//   is not a list, user rules that are not a list or JSON text of one):
//   hidden, the reason logged as a warning once per process.
// Every call reads the item, the store and the defaults afresh.
#include <memory>

#include "foundation/Value.h"
#include "statements/TQMItemPath.h"

namespace tq {

class TQMContext;
class TQMDefinition;
class TQMItem;

class TQCVisibilityManager {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    static bool shouldLoadItemBasedOnHint(const ItemPtr& item, const fnd::Value& dict);
    static bool shouldLoadItemBasedOnUser(const fnd::Value& dict);
    // The field item's "visibility": none or a text shows the item.
    static bool shouldLoadItemForFieldItem(const ItemPtr& item, const ItemPtr& fieldItem);
    static bool shouldLoadItemForDict(const ItemPtr& item, const fnd::Value& dict);
    static bool shouldLoadItemForDict(const ItemPtr& item, const fnd::Value& dict,
                                      const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path);
    // The form screens' entry point.
    static bool evaluateVisibility(const fnd::Value& visibility, const ItemPtr& item);
    static bool evaluateVisibility(const fnd::Value& visibility, const ItemPtr& item,
                                   const std::shared_ptr<TQMContext>& context, const TQMItemPathPtr& path,
                                   bool invert);
    static bool evaluateRules(const fnd::Value& rules, const ItemPtr& item);
    static bool evaluateRules(const fnd::Value& rules, const ItemPtr& item, const std::shared_ptr<TQMContext>& context,
                              const TQMItemPathPtr& path, bool invert);
    // Whether a Role of the dict's "roleType" is stored ("NotEquals": is
    // not); false when the roles could not be read, whichever it asks.
    static bool doesContainRoleTypeForDict(const fnd::Value& dict);
    static bool doesRoleAllowForItem(const ItemPtr& item);
    // The "templateDef" definition for the item's type whose "itemMatch"
    // holds, trying the definitions in name order; none when a definition
    // of the type has no "itemMatch" or none matches.
    static std::shared_ptr<TQMDefinition> templateDefForItem(const ItemPtr& item);

    TQCVisibilityManager() = delete;
};

}  // namespace tq
