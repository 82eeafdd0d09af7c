#pragma once
// The demo's pivot: the synced "PivotReport" item "order-totals" (Order
// totals by status, then by customer) run by the pivot engine over the local
// store, printed at the top level and after drilling into its first status.
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"

namespace tq {
class TQMDataManager;
}

namespace demo {

// The lines to print: "pivot: <title>: <label> <sum>, ..." at the top level,
// then the same for the first group's drill-down; one line naming the cause
// when the report cannot be run.
std::vector<std::string> orderPivotLines(const std::shared_ptr<tq::TQMDataManager>& store);

// The same lines for a pivot report item, each level printed once the
// engine has answered it (its statement runs off the main thread): a level
// whose statement or request failed is printed as the list screens show a
// failed read, "pivot: <title>: The list could not be read." with the
// cause, never as "no groups". Runs the main run loop meanwhile.
std::vector<std::string> pivotReportLines(const tq::TQMItemPtr& report);

}  // namespace demo
