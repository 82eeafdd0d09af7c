#pragma once
// The demo's pivot: the synced "PivotReport" item "order-totals" (Order
// totals by status, then by customer) run by the pivot engine over the local
// store, printed at the top level and after drilling into its first status.
#include <memory>
#include <string>
#include <vector>

namespace tq {
class TQMDataManager;
}

namespace demo {

// The lines to print: "pivot: <title>: <label> <sum>, ..." at the top level,
// then the same for the first group's drill-down; one line naming the cause
// when the report cannot be run.
std::vector<std::string> orderPivotLines(const std::shared_ptr<tq::TQMDataManager>& store);

}  // namespace demo
