#pragma once
// Chooses a grid definition id from a field of an item: a dictionary with
// "field" (a field name) and "conditions" (field value, or a dimension's
// path, to grid definition id). The data grid installs the real chooser at
// start-up; until then every question answers none, so touch actions fall
// back to their own "dataGridDefId".
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQCGridDefinitionChooser {
  public:
    virtual ~TQCGridDefinitionChooser() = default;
    // None when the dictionary, the item or "conditions" is missing, "field"
    // is empty, or the item's value has no entry.
    virtual std::optional<std::string> dataGridDefIdForDataGridDefDict(const fnd::Value& dataGridDefDict,
                                                                       const std::shared_ptr<TQMItem>& item);

    // Never null: the chooser that answers none when nothing is installed.
    static std::shared_ptr<TQCGridDefinitionChooser> shared();
    static void setShared(std::shared_ptr<TQCGridDefinitionChooser> chooser);
};

}  // namespace tq
