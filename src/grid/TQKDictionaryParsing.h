#pragma once
// Chooses the grid definition a touch action opens by a value of the tapped
// item: a "dataGridDef" dictionary names the item's `field` and maps its
// values (a dimension by its path) in `conditions` to grid definition ids.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQKDictionaryParsing {
  public:
    // None without a dictionary, an item, `conditions` or a non-empty
    // `field`, or when the item's value has no entry. The value itself is
    // looked up: a number or Boolean never matches a text key.
    static std::optional<std::string> dataGridDefIdForDataGridDefDict(const fnd::Value& dataGridDefDict,
                                                                      const std::shared_ptr<TQMItem>& item);

    // Makes this the shell's grid-definition chooser (called at start-up).
    static void install();
};

}  // namespace tq
