/*
 * Tests an item against a list of text conditions joined by "and", returning at the first one that
 * fails.
 */
#include "statements/ConditionArrays.h"

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "foundation/Text.h"

namespace tq {

bool evaluateWithItem(const fnd::Array& conditions, const TQMItem& item) {
    for (const auto& condition : conditions) {
        if (!condition.isDictionary()) return false;
        const fnd::Value comparison = condition["comparison"];
        const fnd::Value field = condition["field"];
        const fnd::Value expected = condition["value"];
        auto missing = [](const fnd::Value& v) { return !v.isString() || v.string().empty(); };
        // An empty expected value counts as missing, so "Equals" with "" is skipped and cannot be
        // used to test for an empty field.
        if (missing(comparison) || missing(field) || missing(expected)) continue;

        const fnd::Value value = item.valueForKey(field.string());
        std::string text;
        if (value.isString())
            text = value.string();
        else if (auto dimension = value.objectAs<TQMDimension>())
            text = dimension->path();
        else
            return false;

        const std::string& name = comparison.string();
        const std::string& wanted = expected.string();
        // Stays true when no branch below knows the name. The field must still have given a text
        // above, or the array has already failed.
        bool holds = true;
        if (name == "Equals")
            holds = fnd::text::equalsIgnoringCase(text, wanted);
        else if (name == "NotEquals")
            holds = !fnd::text::equalsIgnoringCase(text, wanted);
        else if (name == "StartWith")
            holds = text.starts_with(wanted);
        else if (name == "DoesNotStartWith")
            holds = !text.starts_with(wanted);
        if (!holds) return false;
    }
    return true;
}

}  // namespace tq
