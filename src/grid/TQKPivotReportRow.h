#pragma once
// One row level of a pivot report: the field its groups come from, how the
// groups are ordered, and the title shown while the report is at that level.
#include <memory>
#include <optional>
#include <string>

#include "datamodel/TQMEnumeration.h"

namespace tq {

struct TQKPivotReportRow {
    std::string field;
    std::shared_ptr<TQMEnumeration> sortBy;        // element "value": by the values, else by the field
    std::shared_ptr<TQMEnumeration> sortOrdering;  // element "Descending": descending, else ascending
    std::optional<std::string> title;
};

}  // namespace tq
