#pragma once
// What the information popover offers and what its choices do: the menu
// (version, account page, feedback mail, connection information, Office 365
// status, sync log, reconciliation, device manifest, default calendar), the
// connection lines, and the confirmed Log Out, Reset and Switch User.
//
// Every screen that presents the popover makes one instance and keeps it;
// the host's disabled-options mask is read then. The confirmations act only
// on an explicit "Yes" (index 1): "No" is the cancel button, so a cancel from
// the system or dismissAllAlertViews changes nothing. Reset writes its metric
// line, flushes the log and ends the process.
//
// The Office 365 row reads "Connected to <account> Office365" for the user's
// one connected service, "Connected to Office365" when the service has no
// account name in text, else "Connect to my Office365 account".
//
// Main thread only, except where a completion says otherwise.
#include <memory>
#include <optional>
#include <string>

#include "foundation/DateFormatter.h"
#include "login/TQCConnectionInfoViewController.h"
#include "login/TQCDeviceManifestViewController.h"
#include "login/TQCInfoViewController.h"
#include "login/TQCReconcileManifestViewController.h"
#include "login/TQCSyncLogViewController.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/MailComposeController.h"

namespace tq {

class TQKInfoDelegateDatasource : public TQCInfoViewControllerDataSource,
                                  public TQCInfoViewControllerDelegate,
                                  public TQCSyncLogViewControllerDataSource,
                                  public TQCConnectionInfoViewControllerDataSource,
                                  public TQCReconcileViewControllerDataSource,
                                  public TQCDeviceManifestViewControllerDataSource,
                                  public ui::AlertDelegate,
                                  public ui::MailComposeControllerDelegate,
                                  public std::enable_shared_from_this<TQKInfoDelegateDatasource> {
  public:
    // Bits of disabledPopoverItemOptions.
    enum Option : unsigned {
        kManageAccount = 1,
        kSendFeedback = 2,
        kConnectionInfo = 4,
        kSync = 8,
        kReconcileManifest = 16,
        kViewManifest = 32,
        kSelectedCalendar = 64,
    };
    // The support mailbox used when neither the community nor the settings
    // name a recipient is a deployment setting: "feedbackEmailRecipient".
    static constexpr const char* kFeedbackRecipientKey = "feedbackEmailRecipient";
    static constexpr const char* kDefaultFeedbackSubject = "Tarvex Quorvelin Feedback";

    // Use create(): the second screens need the instance as their data source.
    TQKInfoDelegateDatasource();
    // A new instance with its second screens made and wired.
    static std::shared_ptr<TQKInfoDelegateDatasource> create();

    // A popover wired to a new instance that it keeps alive, for presenters
    // that hold only the popover.
    static std::shared_ptr<TQCInfoViewController> makeInfoViewController(unsigned disabledPopoverItemOptions);

    unsigned disabledPopoverItemOptions() const { return disabledOptions_; }
    void setDisabledPopoverItemOptions(unsigned mask) { disabledOptions_ = mask; }
    bool logoutAlert() const { return logoutAlert_; }
    bool switchUserAlert() const { return switchUserAlert_; }
    const std::shared_ptr<TQCSyncLogViewController>& syncLogViewController() const { return syncLogViewController_; }
    const std::shared_ptr<TQCReconcileManifestViewController>& reconcileViewController() const {
        return reconcileViewController_;
    }
    const std::shared_ptr<TQCDeviceManifestViewController>& manifestViewController() const {
        return manifestViewController_;
    }
    const std::shared_ptr<TQCConnectionInfoViewController>& connectionInfoViewController() const {
        return connectionInfoViewController_;
    }
    const std::shared_ptr<ui::ViewController>& defaultCalendarViewController() const {
        return defaultCalendarViewController_;
    }

    // ---- Popover data source
    int numberOfSectionsForInfoViewController(TQCInfoViewController& controller) override;
    int numberOfOptionsInSection(int section, TQCInfoViewController& controller) override;
    void infoViewControllerForIndexPath(TQCInfoViewController& controller, const fnd::IndexPath& path,
                                        ConfigureBlock configure) override;
    void infoViewControllerConnectionInfo(TQCInfoViewController& controller, ConnectionInfoBlock block) override;

    // ---- Popover delegate
    void infoViewControllerDidSelectOptionText(TQCInfoViewController& controller, const std::string& text,
                                               const fnd::IndexPath& path) override;
    void infoViewControllerLogoutButtonPressed(TQCInfoViewController& controller, ui::Button& button) override;
    void infoViewControllerResetButtonPressed(TQCInfoViewController& controller, ui::Button& button) override;
    void infoViewControllerSwitchUserButtonPressed(TQCInfoViewController& controller, ui::Button& button) override;

    // ---- Sync log screen: the last sync's times, and a manual sync (only
    // when the server is reachable) with an overlay over the button until it
    // completes.
    void syncLogViewControllerTimesForLastSync(TQCSyncLogViewController& screen,
                                               TQCSyncLogViewControllerDataSource::TimesBlock block) override;
    std::string syncLabelTextForSyncLogViewController(TQCSyncLogViewController& screen) override;
    void syncLogViewControllerDidPressSyncButton(TQCSyncLogViewController& screen, ui::Button& button) override;

    // ---- Reconciliation screen: it draws its times and its button's work
    // from the reconciliation controller, so these do nothing.
    void syncReconcileViewControllerTimesForLastReconcile(TQCReconcileManifestViewController&,
                                                          TQCReconcileViewControllerDataSource::TimesBlock) override {}
    std::string syncLabelTextForReconcileViewController(TQCReconcileManifestViewController&) override { return {}; }
    void syncReconcileViewControllerDidPressSyncButton(TQCReconcileManifestViewController&, ui::Button&) override {}

    // ---- Device manifest: the store's types; per type, counted on the
    // store's background queue: all rows of a block type, only server-confirmed
    // items ("h_id" set) of any other type, and the newest update.
    std::vector<std::string> itemTypesForDeviceManifestViewController(TQCDeviceManifestViewController&) override;
    std::vector<std::string> blockTypesForDeviceManifestViewController(TQCDeviceManifestViewController&) override;
    void deviceManifestViewControllerInfoDictForItemType(TQCDeviceManifestViewController& screen,
                                                         const std::string& type, InfoBlock block) override;
    // Refreshes unless a pass runs or the last refresh is under 200 s old.
    void deviceManifestViewControllerViewWillAppear(TQCDeviceManifestViewController& screen, bool animated) override;

    // ---- Confirmation answers
    void clickedButton(ui::Alert& alert, int index) override;

    // ---- Feedback composer: whatever the user did, the composer goes away.
    unsigned implements() const override { return ui::MailComposeControllerDelegate::DidFinish; }
    void didFinish(ui::MailComposeController& controller, ui::MailComposeResult result,
                   const std::optional<fnd::Error>& error) override;

    // ---- Connection information: "<host>:<port>/tz/1/<community>/device/command"
    // with blanks as "%20" and apostrophes as "%92" in the community ("root"
    // when none). Missing host or port: an alert and none.
    std::optional<std::string> urlForConnectionInfo();
    std::optional<std::string> urlForConnectionInfoViewController(TQCConnectionInfoViewController&) override {
        return urlForConnectionInfo();
    }

    // The feedback draft: subject, recipients, HTML body with the device and
    // account facts, and the newest log files gzipped as "errorLog.gz".
    static dev::Mail feedbackMail();

  private:
    void openAccountPage();
    void sendFeedback();
    void connectOffice365();
    void queryOffice365Status(ConfigureBlock configure);
    void confirm(const std::string& title, const std::string& message);
    void setup();

    unsigned disabledOptions_ = 0;
    bool logoutAlert_ = false;
    bool switchUserAlert_ = false;
    fnd::DateFormatter dateFormatter_;
    std::shared_ptr<TQCSyncLogViewController> syncLogViewController_;
    std::shared_ptr<TQCConnectionInfoViewController> connectionInfoViewController_;
    std::shared_ptr<TQCReconcileManifestViewController> reconcileViewController_;
    std::shared_ptr<TQCDeviceManifestViewController> manifestViewController_;
    std::shared_ptr<ui::ViewController> defaultCalendarViewController_;
};

}  // namespace tq
