#pragma once
// The numbers of one stack of a cluster, in filing order, with the group label
// of each. `valuesByLabel` keeps the last number filed under a label.
#include <map>
#include <string>
#include <vector>

namespace tq {

struct TQKPivotReportStack {
    std::string name;
    std::map<std::string, double> valuesByLabel;
    std::vector<double> values;
    std::vector<std::string> labels;  // labels[i] is the group of values[i]
};

}  // namespace tq
