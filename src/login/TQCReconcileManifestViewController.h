#pragma once
// Starts a manifest reconciliation in the sync client and shows the messages
// its event logger reports, each with the time it arrived; the same message
// again only moves its entry's time. The messages come from the server's
// answers (one per type it asks about), so the log is bounded: it keeps the
// newest kMaximumEntries entries, each message cut as a sync log line is
// (TQCSyncLog::boundedLine), and its text is set once per turn of the main
// queue however many messages arrived in it. A label shows when the last
// reconciliation completed ("reconcileTime"). From its first load the screen
// is the event logger's delegate (held weakly); a screen loaded later takes
// the logger over.
//
// Its interface "TQCReconcileManifestViewController" in the framework bundle
// is built in code, 500 x 480 (points):
//   last-reconciled label   (10, 10, 300, 30), anchored on its centre
//   button                  (330, 8, 160, 36), titled "Reconcile Now"
//   log text                (10, 56, 480, 414), read-only
// Main thread only.
#include <deque>
#include <memory>
#include <string>

#include "foundation/DateFormatter.h"
#include "ui/controllers/ViewController.h"
#include "zelmore/TZCReconcileManifestEventLogger.h"

namespace ui {
class Button;
class TextView;
}  // namespace ui

namespace tq {

class TQCAnchoredLabel;
class TQCReconcileManifestViewController;

// Kept for the opener; the screen calls none of it.
class TQCReconcileViewControllerDataSource {
  public:
    using TimesBlock = std::function<void(std::optional<fnd::Date> start, std::optional<fnd::Date> end)>;
    virtual ~TQCReconcileViewControllerDataSource() = default;
    virtual void syncReconcileViewControllerTimesForLastReconcile(TQCReconcileManifestViewController& screen,
                                                                  TimesBlock block) = 0;
    virtual std::string syncLabelTextForReconcileViewController(TQCReconcileManifestViewController& screen) = 0;
    virtual void syncReconcileViewControllerDidPressSyncButton(TQCReconcileManifestViewController& screen,
                                                               ui::Button& button) = 0;
};

class TQCReconcileManifestViewController : public ui::ViewController,
                                           public TZCReconcileManifestEventLoggerDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQCReconcileManifestViewController";
    static constexpr std::size_t kMaximumEntries = 1000;

    TQCReconcileManifestViewController();
    static void registerInterface();

    void viewDidLoad() override;
    // Empties the log and starts a reconciliation (another one when one runs).
    void onStartReconcilePressed(ui::Button& button);
    void reconcileManifestEventLoggerDidLogMessage(TZCReconcileManifestEventLogger& logger,
                                                   const std::string& message) override;

    std::shared_ptr<TQCReconcileViewControllerDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCReconcileViewControllerDataSource> d) { datasource_ = std::move(d); }
    std::shared_ptr<ui::TextView> logTextView() const { return logTextView_.lock(); }
    std::shared_ptr<ui::Button> reconcileButton() const { return reconcileButton_.lock(); }
    std::shared_ptr<TQCAnchoredLabel> labelLastReconciled() const { return labelLastReconciled_.lock(); }

  private:
    struct Entry {
        std::string time, message;
    };
    // Sets the text of the entries, once for every message of this turn.
    void showEntries();

    std::deque<Entry> entries_;
    bool showQueued_ = false;
    std::weak_ptr<TQCReconcileViewControllerDataSource> datasource_;
    std::weak_ptr<ui::TextView> logTextView_;
    std::weak_ptr<ui::Button> reconcileButton_;
    std::weak_ptr<TQCAnchoredLabel> labelLastReconciled_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
};

}  // namespace tq
