#pragma once
// Small declarative lists that fill and test an item's fields:
// - key-value sets copy a related item's values (or a statement's value over
//   it) into the item; each entry is {"field", "value" | "statement"}, and
//   "value" "$now" writes the clock's present time;
// - date rules ({"field", "type": "lessThanDate" | "greaterThanDate"}) say
//   that a date field must not lie after, or before, another;
// - match fields say which values the item's fields must hold.
// The item passed first is the one filled or tested.
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMContext;
class TQMItemPath;
class TQKMatchField;

class TQMItemLanguageParsingExtensions {
  public:
    // The names of the fields set, in entry order. Without a set or a related
    // item nothing changes. Statements run over the related item with the
    // context and path when a context is given, else with the path and the
    // application's context.
    static std::vector<std::string> setKeyValuesFromSet(const TQMItemPtr& item, const fnd::Array& keyValueSet,
                                                        const TQMItemPtr& relatedItem,
                                                        const std::shared_ptr<TQMContext>& context,
                                                        const std::shared_ptr<TQMItemPath>& path);
    static std::vector<std::string> setKeyValuesFromSet(const TQMItemPtr& item, const fnd::Array& keyValueSet,
                                                        const TQMItemPtr& relatedItem,
                                                        const std::shared_ptr<TQMItemPath>& path);
    // The item is its own related item, on a path holding only itself.
    static std::vector<std::string> setKeyValuesFromSet(const TQMItemPtr& item, const fnd::Array& keyValueSet);
    // Removes the value of every entry's field (entries without one are skipped).
    static void clearKeyValuesFromSet(const TQMItemPtr& item, const fnd::Array& keyValueSet);

    // False at the first broken date rule; rules of other types, or whose
    // values are not both dates, pass.
    static bool isFieldValueValid(const TQMItem& item, const std::string& fieldName, const fnd::Array& rules);
    // True when every match field accepts the item's value (a dimension as
    // its path, an enumeration as its element); true for none.
    static bool matchesCriteriaForMatchFields(const TQMItem& item,
                                              const std::vector<std::shared_ptr<TQKMatchField>>& matchFields);
};

}  // namespace tq
