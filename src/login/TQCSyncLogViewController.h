#pragma once
// The sync client's running log (newest line first) with the times of the
// last sync and a button that asks for a manual sync. What the last-sync line
// says and what the button does are the data source's. From its first load
// the screen is the shared sync log's delegate (held strongly by the log),
// so it follows every line also while not shown; a screen loaded later takes
// the log over. The text follows the log once per turn of the main queue,
// however many lines arrived in it: a burst of lines costs one refresh, not
// one for each line.
//
// Its interface "TQCSyncLogViewController" in the framework bundle is built
// in code, 500 x 480 (points):
//   caption "Last Sync - "   (10, 10, 100, 24), anchored on its centre
//   last-sync label          (110, 6, 250, 44), two lines
//   Perform Sync button      (370, 10, 120, 36)
//   log text                 (10, 60, 480, 410), read-only
// Main thread only.
#include <atomic>
#include <memory>
#include <string>

#include "foundation/DateFormatter.h"
#include "ui/controllers/ViewController.h"
#include "zelmore/TQCSyncLog.h"

namespace ui {
class Button;
class TextView;
}  // namespace ui

namespace tq {

class TQCAnchoredLabel;
class TQCSyncLogViewController;

class TQCSyncLogViewControllerDataSource {
  public:
    using TimesBlock = std::function<void(std::optional<fnd::Date> start, std::optional<fnd::Date> end)>;
    virtual ~TQCSyncLogViewControllerDataSource() = default;
    virtual void syncLogViewControllerTimesForLastSync(TQCSyncLogViewController& screen, TimesBlock block) = 0;
    virtual std::string syncLabelTextForSyncLogViewController(TQCSyncLogViewController& screen) = 0;
    virtual void syncLogViewControllerDidPressSyncButton(TQCSyncLogViewController& screen, ui::Button& button) = 0;
};

class TQCSyncLogViewController : public ui::ViewController, public TQCSyncLogDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQCSyncLogViewController";

    TQCSyncLogViewController();
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void performSyncButtonPressed(ui::Button& button);
    void syncLogWasUpdated(TQCSyncLog& log) override;

    std::shared_ptr<TQCSyncLogViewControllerDataSource> datasource() const { return datasource_.lock(); }
    void setDatasource(std::weak_ptr<TQCSyncLogViewControllerDataSource> d) { datasource_ = std::move(d); }
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool dirty) { isDirty_ = dirty; }

    std::shared_ptr<TQCAnchoredLabel> lastSyncLabel() const { return lastSyncLabel_.lock(); }
    std::shared_ptr<TQCAnchoredLabel> lastSyncStaticLabel() const { return lastSyncStaticLabel_.lock(); }
    std::shared_ptr<ui::Button> performSyncButton() const { return performSyncButton_.lock(); }
    std::shared_ptr<ui::TextView> logTextView() const { return logTextView_.lock(); }
    const fnd::DateFormatter* dateFormatter() const { return dateFormatter_.get(); }

  private:
    struct Outlets {
        std::shared_ptr<TQCAnchoredLabel> lastSyncLabel, lastSyncStaticLabel;
        std::shared_ptr<ui::Button> performSyncButton;
        std::shared_ptr<ui::TextView> logTextView;
    };
    void connectOutlets(const Outlets& outlets);
    void showLastSyncText();
    // Sets the text from the log as it is now.
    void showLog();

    std::atomic<bool> isDirty_{false};
    bool showQueued_ = false;
    std::weak_ptr<TQCSyncLogViewControllerDataSource> datasource_;
    std::weak_ptr<TQCAnchoredLabel> lastSyncLabel_, lastSyncStaticLabel_;
    std::weak_ptr<ui::Button> performSyncButton_;
    std::weak_ptr<ui::TextView> logTextView_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
};

}  // namespace tq
