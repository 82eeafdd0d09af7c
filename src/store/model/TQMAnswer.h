#pragma once
// One answer to one question (item type "Answer"); what it holds depends on
// its answer type, a path of the family "Data", level "answerType".
#include <optional>
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

namespace answertype {
inline constexpr const char* kOnePointSlider = "/Data/answerType[OnePointSlider]";
inline constexpr const char* kMultiSelectButtons = "/Data/answerType[MultiSelectButtons]";
inline constexpr const char* kRadioList = "/Data/answerType[RadioList]";
inline constexpr const char* kYesNo = "/Data/answerType[YesNo]";
inline constexpr const char* kMultiSelectDimensions = "/Data/answerType[MultiSelectDimensions]";
inline constexpr const char* kRadioDimensionsList = "/Data/answerType[RadioDimensionsList]";
inline constexpr const char* kFreeFormText = "/Data/answerType[FreeFormText]";
}  // namespace answertype

class TQMAnswer : public TQMItem {
public:
    TQMAnswer() : TQMItem(nullptr) {}
    std::string className() const override { return "TQMAnswer"; }

    // The answer's display text by its type; nullopt when it has none.
    std::optional<std::string> stringValue() const;
    // Puts the question's default value into the answer when the answer's
    // field for its type is still empty; true when it did.
    bool setDefaults(const TQMItem& question);
};

}  // namespace tq
