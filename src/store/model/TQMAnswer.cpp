/*
 * Turns an answer's typed fields into display text and fills an empty answer from its question's
 * default. Both methods branch on the answer's own "answerType", not the question's, so that field
 * must be set first: without it no default is applied, and the text comes from whichever field
 * holds a value.
 */
#include "store/model/TQMAnswer.h"

#include "core/TQKNumber.h"
#include "datamodel/TQMDimension.h"

namespace tq {

namespace {
std::string answerDimensionText(const fnd::Value& value) {
    auto dimension = value.objectAs<TQMDimension>();
    return dimension ? dimension->stringValue() : std::string();
}
}  // namespace

// Slider, radio-list and yes/no answers end in their own branch: when their field is empty the
// result is nullopt, even if another field holds a value.
std::optional<std::string> TQMAnswer::stringValue() const {
    const std::string type = valueForKey("answerType").stringValue();
    const fnd::Value decimal = valueForKey("answerDecimal");
    const fnd::Value selection = valueForKey("answerSelection");
    const fnd::Value dimension = valueForKey("answerDimension");
    if (type == answertype::kOnePointSlider) {
        if (decimal.isNilOrNull()) return std::nullopt;
        return TQKNumber::decimalString(decimal.doubleValue());
    }
    // Elements "a" and "b" give "[a,b]"; no elements give "[]", not nullopt.
    if (type == answertype::kMultiSelectButtons || type == answertype::kMultiSelectDimensions) {
        std::string text = "[";
        bool first = true;
        for (const auto& element : valueForKey("answerMultiSelection").array()) {
            if (!first) text += ",";
            text += element.isString() ? element.string() : element.description();
            first = false;
        }
        return text + "]";
    }
    if (type == answertype::kRadioList || type == answertype::kYesNo) {
        if (selection.isNilOrNull()) return std::nullopt;
        return selection.stringValue();
    }
    if (type == answertype::kRadioDimensionsList && dimension.objectAs<TQMDimension>())
        return answerDimensionText(dimension);
    // Reached by free text, by unknown types and by a dimension list whose value is not a
    // TQMDimension. The order decides when several fields are set: selection 'x' wins over integer
    // 3, and integer 3 over decimal 2.5.
    if (selection.isString() && !selection.string().empty()) return selection.string();
    if (const fnd::Value number = valueForKey("answerInt"); !number.isNilOrNull())
        return TQKNumber::intString(number.doubleValue());
    if (!decimal.isNilOrNull()) return TQKNumber::decimalString(decimal.doubleValue());
    if (dimension.objectAs<TQMDimension>()) return answerDimensionText(dimension);
    return std::nullopt;
}

bool TQMAnswer::setDefaults(const TQMItem& question) {
    const fnd::Value defaultValue = question.valueForKey("defaultValue");
    if (!defaultValue.isString() || defaultValue.string().empty()) return false;
    const std::string& text = defaultValue.string();
    const std::string type = valueForKey("answerType").stringValue();
    if (type == answertype::kOnePointSlider) {
        if (!valueForKey("answerDecimal").isNilOrNull()) return false;
        setValueForKey("answerDecimal", fnd::Value(fnd::Value(text).floatValue()));
        return true;
    }
    if (type == answertype::kMultiSelectButtons || type == answertype::kRadioList || type == answertype::kYesNo) {
        const fnd::Value selection = valueForKey("answerSelection");
        // An empty text counts as unset here, while the decimal and dimension fields count as
        // unset just when nil or null.
        if (selection.isString() && !selection.string().empty()) return false;
        setValueForKey("answerSelection", fnd::Value(text));
        return true;
    }
    if (type == answertype::kMultiSelectDimensions || type == answertype::kRadioDimensionsList) {
        if (!valueForKey("answerDimension").isNilOrNull()) return false;
        setValueForKey("answerDimension", fnd::Value(TQMDimension::dimensionForPath(text)));
        return true;
    }
    return false;
}

}  // namespace tq
