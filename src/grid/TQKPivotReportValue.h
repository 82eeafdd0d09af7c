#pragma once
// One value of a pivot report: the field that is aggregated and the SQL
// aggregate (the summation's element) that does it. The field also names the
// value's cluster.
#include <memory>
#include <string>

#include "datamodel/TQMEnumeration.h"

namespace tq {

struct TQKPivotReportValue {
    std::string field;
    std::shared_ptr<TQMEnumeration> summation;
};

}  // namespace tq
