#include "OrderPivot.h"

#include <cstdio>

#include "datamodel/TQMItem.h"
#include "grid/TQKPivotReportController.h"
#include "store/TQMDataManager.h"

namespace demo {

namespace {

constexpr const char* kPivotReportType = "PivotReport";
constexpr const char* kPivotReportId = "order-totals";

// "<title>: <label> <sum>, ..." for the first value of the pivot's current level.
std::string pivotLevelText(const tq::TQKPivotReportController& pivot) {
    std::string text = pivot.title() + ":";
    const std::size_t groups =
        pivot.numberOfClusers() > 0 && pivot.numberOfStacks(0) > 0 ? pivot.numberOfIndexes(0, 0) : 0;
    for (std::size_t i = 0; i < groups; ++i) {
        char sum[48];
        std::snprintf(sum, sizeof sum, "%.2f", pivot.value(0, 0, i));
        text += std::string(i == 0 ? " " : ", ") + pivot.labelFor(i) + " " + sum;
    }
    return groups == 0 ? text + " no groups" : text;
}

}  // namespace

std::vector<std::string> orderPivotLines(const std::shared_ptr<tq::TQMDataManager>& store) {
    auto report = store ? store->itemOfType(kPivotReportType, kPivotReportId) : nullptr;
    if (!report) return {std::string("pivot: no PivotReport item \"") + kPivotReportId + "\" in the store"};
    auto pivot = tq::TQKPivotReportController::create(report, nullptr);
    if (pivot->lastError()) return {"pivot: failed: " + pivot->lastError()->description()};
    std::vector<std::string> lines{"pivot: Order totals by " + pivotLevelText(*pivot)};
    if (pivot->maxNumberOfIndexes() == 0) return lines;
    const std::string first = pivot->labelFor(0);
    if (!pivot->subGraph(0, 0, 0)) return lines;
    if (pivot->lastError()) {
        lines.push_back("pivot: the drill-down failed: " + pivot->lastError()->description());
        return lines;
    }
    lines.push_back("pivot: Order totals of status " + first + " by " + pivotLevelText(*pivot));
    return lines;
}

}  // namespace demo
