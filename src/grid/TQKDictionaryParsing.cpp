/*
 * Picks a grid definition id by looking up a value of the tapped item in the dictionary's
 * conditions. The shell reaches this choice through the chooser object that install() registers,
 * which forwards straight to the static method and keeps no state.
 */
#include "grid/TQKDictionaryParsing.h"

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "shell/TQCGridDefinitionChooser.h"

namespace tq {

namespace {
// The shell's seam, answered by the choice below.
class DictionaryParsingChooser : public TQCGridDefinitionChooser {
  public:
    std::optional<std::string> dataGridDefIdForDataGridDefDict(const fnd::Value& dataGridDefDict,
                                                               const std::shared_ptr<TQMItem>& item) override {
        return TQKDictionaryParsing::dataGridDefIdForDataGridDefDict(dataGridDefDict, item);
    }
};
}  // namespace

std::optional<std::string> TQKDictionaryParsing::dataGridDefIdForDataGridDefDict(
    const fnd::Value& dataGridDefDict, const std::shared_ptr<TQMItem>& item) {
    if (!dataGridDefDict.isDictionary()) return std::nullopt;
    const fnd::Value& conditions = dataGridDefDict["conditions"];
    const fnd::Value& field = dataGridDefDict["field"];
    if (!item || !conditions.isDictionary() || !field.isString() || field.string().empty()) return std::nullopt;
    fnd::Value value = item->valueForKey(field.string());
    // A dimension is replaced by its path before the text check; otherwise it would fail that
    // check and give no id. With conditions {"/A/B": "grid7"}, a dimension whose path is /A/B
    // yields grid7.
    if (auto dimension = value.objectAs<TQMDimension>()) value = fnd::Value(dimension->path());
    if (!value.isString()) return std::nullopt;
    const fnd::Value& chosen = conditions[value.string()];
    if (!chosen.isString()) return std::nullopt;
    return chosen.string();
}

void TQKDictionaryParsing::install() {
    TQCGridDefinitionChooser::setShared(std::make_shared<DictionaryParsingChooser>());
}

}  // namespace tq
