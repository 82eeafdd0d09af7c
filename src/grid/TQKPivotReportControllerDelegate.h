#pragma once
// What a pivot report's host hears: new numbers have been filed (or a fetch
// ended without any), so the chart should be redrawn.
namespace tq {

class TQKPivotReportController;

class TQKPivotReportControllerDelegate {
  public:
    virtual ~TQKPivotReportControllerDelegate() = default;
    virtual void pivotReportDidUpdate(TQKPivotReportController& controller) = 0;
};

}  // namespace tq
