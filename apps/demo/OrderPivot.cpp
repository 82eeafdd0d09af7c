#include "OrderPivot.h"

#include <cstdio>

#include "foundation/RunLoop.h"
#include "grid/TQKPivotReportController.h"
#include "store/TQMDataManager.h"
#include "uikit/TQKListNotReadNotice.h"

namespace demo {

namespace {

constexpr const char* kPivotReportType = "PivotReport";
constexpr const char* kPivotReportId = "order-totals";
// How long a level's answer is awaited before the demo gives up on it.
constexpr double kAnswerSeconds = 30;

// Counts the engine's answers: a level is read when it is heard of.
class AnswerCounter : public tq::TQKPivotReportControllerDelegate {
  public:
    void pivotReportDidUpdate(tq::TQKPivotReportController&) override { ++answers; }
    int answers = 0;
};

// Waits for the engine's first answer after `before`; false when none came.
bool awaitAnswer(const AnswerCounter& counter, int before) {
    return fnd::RunLoop::main()->runUntil([&] { return counter.answers > before; }, kAnswerSeconds);
}

// "<title>: <label> <sum>, ..." for the first value of the pivot's current
// level; the notice of a failed read when the level could not be read.
std::string pivotLevelText(const tq::TQKPivotReportController& pivot) {
    std::string text = pivot.title() + ":";
    if (pivot.lastError())
        return text + " " + tq::TQKListNotReadNotice::kText + " (" + pivot.lastError()->description() + ")";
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

std::vector<std::string> pivotReportLines(const tq::TQMItemPtr& report) {
    auto counter = std::make_shared<AnswerCounter>();
    auto pivot = tq::TQKPivotReportController::create(report, counter);
    if (!awaitAnswer(*counter, 0)) return {"pivot: no answer from the pivot engine"};
    std::vector<std::string> lines{"pivot: Order totals by " + pivotLevelText(*pivot)};
    if (pivot->lastError() || pivot->maxNumberOfIndexes() == 0) return lines;
    const std::string first = pivot->labelFor(0);
    const int before = counter->answers;
    if (!pivot->subGraph(0, 0, 0)) return lines;
    if (!awaitAnswer(*counter, before)) {
        lines.push_back("pivot: no answer for the drill-down");
        return lines;
    }
    lines.push_back("pivot: Order totals of status " + first + " by " + pivotLevelText(*pivot));
    return lines;
}

std::vector<std::string> orderPivotLines(const std::shared_ptr<tq::TQMDataManager>& store) {
    auto report = store ? store->itemOfType(kPivotReportType, kPivotReportId) : nullptr;
    if (!report) return {std::string("pivot: no PivotReport item \"") + kPivotReportId + "\" in the store"};
    return pivotReportLines(report);
}

}  // namespace demo
