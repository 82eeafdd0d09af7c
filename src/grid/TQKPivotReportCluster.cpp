/*
 * Files a value under a stack name and label, creating stacks on first use.
 */
#include "grid/TQKPivotReportCluster.h"

namespace tq {

void TQKPivotReportCluster::appendStackValue(const std::string& stackName, const std::string& indexVal, double value) {
    auto found = stackIndexes.find(stackName);
    if (found == stackIndexes.end()) {
        // The map's size is read before the insertion, so the stored position matches where
        // push_back puts the new stack.
        found = stackIndexes.emplace(stackName, static_cast<std::int64_t>(stackIndexes.size())).first;
        TQKPivotReportStack stack;
        stack.name = stackName;
        stacks.push_back(std::move(stack));
    }
    auto& stack = stacks[static_cast<std::size_t>(found->second)];
    stack.valuesByLabel[indexVal] = value;
    stack.values.push_back(value);
    stack.labels.push_back(indexVal);
}

}  // namespace tq
