#pragma once
// The numbers of one pivot value (a chart series): its stacks in order of
// first appearance and the position of each by name.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "grid/TQKPivotReportStack.h"

namespace tq {

struct TQKPivotReportCluster {
    std::string name;
    std::vector<TQKPivotReportStack> stacks;
    std::map<std::string, std::int64_t> stackIndexes;

    // Files `value` under `indexVal` in the stack named `stackName`, making
    // the stack when it is new. A repeated label is appended again.
    void appendStackValue(const std::string& stackName, const std::string& indexVal, double value);
};

}  // namespace tq
