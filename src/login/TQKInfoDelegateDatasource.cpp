/*
 * Supplies the information popover with its menu rows and carries out what the user chooses there.
 * One object answers as data source and delegate for the popover, and as data source for the sync
 * log, manifest, reconcile and connection screens it creates in setup. Menu rows are given through
 * a configure block, at once or, for the Office365 row, a second time when a store query ends.
 * Logout, reset and switch user share one Yes/No alert; two flags set before it is shown tell the
 * answer which action was asked for. Settings come from the user defaults, and sync state from the
 * shared sync controller and threads.
 */
#include "login/TQKInfoDelegateDatasource.h"

#include <algorithm>

#include "core/Compression.h"
#include "core/TQCLog.h"
#include "core/TQCLogging.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "device/MailService.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Format.h"
#include "foundation/Process.h"
#include "foundation/Locale.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "login/LoginEntryText.h"
#include "login/TQCOffice365ConnectViewController.h"
#include "login/TQKDefaultCalendarScreens.h"
#include "net/Reachability.h"
#include "shell/TQCWebAppViewController.h"
#include "statements/TQMQueryFilter.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "zelmore/TQKEndpoint.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {

namespace {

std::string infoText(const std::string& key) { return TQKLocalizationTool::localizedString(key); }

// A setting that is absent and one that is stored empty both come back as empty text, so callers
// need only test for empty.
std::string infoDefault(const std::string& key) {
    return fnd::UserDefaults::standard().stringForKey(key).value_or(std::string());
}

// Each argument is wrapped in a Value and formatted from an array, so text and numbers can be
// mixed: "%@ %d ms" takes a string and then an integer.
template <class... Args>
std::string infoFormat(std::string_view format, Args&&... args) {
    return fnd::formatPrintf(format, fnd::Array{fnd::Value(std::forward<Args>(args))...});
}

// Title and message are localization keys, looked up here; callers pass the plain English text.
// The alert has no delegate, so closing it triggers nothing in this class.
void infoAlert(const std::string& title, const std::string& message) {
    ui::Alert::alertView(infoText(title), infoText(message), infoText("OK"), {})->show();
}

// The usage-metric record of a confirmed action, written with the metric flag.
void logInfoActionMetric(const char* action) {
    const fnd::Value stamp = TQMDateFunctions::dateInGMTWithTime(fnd::Value(fnd::Clock::current().now()));
    TQLogUXMetric(
        "{\"LogType\":\"%@\",\"Identifier\":\"%@\",\"ArgumentType\":\"%@\",\"ArgumentId\":\"%@\","
        "\"ArgumentRevision\":\"%@\",\"Relationship\":\"%@\",\"DateStamp\":\"%@\"}",
        "/uxMetric/type[Action]", action, "", "", "", "", stamp.stringValue());
}

// The screen gets a navigation controller of its own and is presented from the key window's
// controller, not from the popover, which the callers have already dismissed. With no such
// controller nothing is shown.
void presentInfoPageSheet(const std::shared_ptr<ui::ViewController>& screen) {
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
    if (auto* root = ViewControllerTQKExtensions::keyWindowFirstSubviewController()) root->present(navigation, true);
}

void dismissInfoPopover(TQCInfoViewController& controller, const fnd::IndexPath& path) {
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
    if (auto table = controller.tableView()) {
        // The selection is cleared too, so the chosen row does not stay highlighted in a
        // controller that is kept after its popover closes.
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRow(*selected, true);
    }
    (void)path;
}

}  // namespace

TQKInfoDelegateDatasource::TQKInfoDelegateDatasource() = default;

// The way to make a usable source: setup calls shared_from_this, which works only once a
// shared_ptr owns the object, so it cannot run from the constructor. A source made without create
// has none of its screens.
std::shared_ptr<TQKInfoDelegateDatasource> TQKInfoDelegateDatasource::create() {
    auto source = std::make_shared<TQKInfoDelegateDatasource>();
    source->setup();
    return source;
}

void TQKInfoDelegateDatasource::setup() {
    dateFormatter_.setDateStyle(fnd::DateFormatter::Style::Short);
    dateFormatter_.setTimeStyle(fnd::DateFormatter::Style::Medium);
    syncLogViewController_ = std::make_shared<TQCSyncLogViewController>();
    // This source owns the screen, and the screen keeps only a weak reference back, so the two
    // form no cycle. The shared log may keep the screen longer than this source lives; its data
    // source then reads as null, which the screen checks for.
    syncLogViewController_->setDatasource(std::static_pointer_cast<TQCSyncLogViewControllerDataSource>(shared_from_this()));
    manifestViewController_ = std::make_shared<TQCDeviceManifestViewController>();
    manifestViewController_->setDatasource(
        std::static_pointer_cast<TQCDeviceManifestViewControllerDataSource>(shared_from_this()));
    reconcileViewController_ = std::make_shared<TQCReconcileManifestViewController>();
    reconcileViewController_->setDatasource(
        std::static_pointer_cast<TQCReconcileViewControllerDataSource>(shared_from_this()));
    connectionInfoViewController_ = std::make_shared<TQCConnectionInfoViewController>();
    connectionInfoViewController_->setDatasource(
        std::static_pointer_cast<TQCConnectionInfoViewControllerDataSource>(shared_from_this()));
    if (auto calendars = TQKDefaultCalendarScreens::shared())
        defaultCalendarViewController_ = calendars->makeDefaultCalendarViewController();
}

std::shared_ptr<TQCInfoViewController> TQKInfoDelegateDatasource::makeInfoViewController(unsigned disabledOptions) {
    auto source = create();
    // The mask is set before the popover learns of the source, so no row can be asked for under
    // the default options.
    source->setDisabledPopoverItemOptions(disabledOptions);
    auto popover = std::make_shared<TQCInfoViewController>();
    popover->setDatasource(source);
    popover->setDelegate(source);
    // The local reference to the source ends with this function. The companion slot gives the
    // popover a reference to keep, tying the source's life to the popover's.
    popover->setRetainedCompanion(source);
    return popover;
}

// ---- Menu

int TQKInfoDelegateDatasource::numberOfSectionsForInfoViewController(TQCInfoViewController&) { return 2; }

int TQKInfoDelegateDatasource::numberOfOptionsInSection(int section, TQCInfoViewController&) {
    if (section == 0) return 5;
    if (section == 1) return 6;
    return 0;
}

// Picks the row's entry, then drops it if its bit is in the disabled mask; otherwise configure is
// called once with the screen, text, flags and width. A row with no entry, or a disabled one,
// returns without calling configure, so the caller must not count on an answer.
void TQKInfoDelegateDatasource::infoViewControllerForIndexPath(TQCInfoViewController&, const fnd::IndexPath& path,
                                                               ConfigureBlock configure) {
    struct Entry {
        unsigned bit;  // 0: always shown
        std::string text;
        unsigned flags;
        std::shared_ptr<ui::ViewController> screen;
        float width;
    };
    const auto section = path.section();
    const auto row = path.row();
    std::optional<Entry> entry;
    if (section == 0) {
        switch (row) {
            case 0: {
                const auto& info = fnd::Bundle::main()->infoDictionary();
                // A key missing from the bundle's dictionary gives empty text, so the version line
                // is still built, with a gap in that place.
                auto value = [&](const char* key) {
                    auto it = info.find(key);
                    return it == info.end() ? std::string() : it->second.stringValue();
                };
                entry = Entry{0,
                              infoFormat("%@ %@ (%@)", infoText("Version"), value("CFBundleShortVersionString"),
                                         value("CFBundleVersion")),
                              kTQCInfoOptionEnabled, nullptr, 0};
                break;
            }
            case 1: entry = Entry{kManageAccount, infoText("Manage My Account"), 7, nullptr, 0}; break;
            case 2: entry = Entry{kSendFeedback, infoText("Send Feedback"), 7, nullptr, 0}; break;
            case 3:
                entry = Entry{kConnectionInfo, infoText("Connection Info"), 5, connectionInfoViewController_, 500};
                break;
            case 4:
                // This row is answered twice: now with a placeholder whose flags are 0, and again
                // from the query with flags 7. It returns before the mask test below, so the
                // disabled options do not touch it. The block is moved only after its first use
                // here.
                configure(nullptr, infoText("Loading Office365 connection status"), 0, 0);
                queryOffice365Status(std::move(configure));
                return;
            default: break;
        }
    } else if (section == 1) {
        switch (row) {
            case 0: entry = Entry{kSync, infoText("Sync"), 5, syncLogViewController_, 500}; break;
            case 1:
                entry = Entry{kReconcileManifest, infoText("Reconcile Manifest"), 7, reconcileViewController_, 500};
                break;
            case 2: entry = Entry{kViewManifest, infoText("View Manifest"), 5, manifestViewController_, 525}; break;
            case 3:
                entry = Entry{kSelectedCalendar, "Selected Calendar", 5, defaultCalendarViewController_, 340};
                break;
            default: break;
        }
    }
    // An entry whose bit is 0 passes any mask, since 0 & mask is 0; that keeps the version line in
    // place. For the others one shared bit is enough to hide the row.
    if (!entry || (entry->bit & disabledOptions_)) return;
    configure(entry->screen, entry->text, entry->flags, entry->width);
}

// Looks up the user's Office365 service in the local store and reports the row's final text. The
// completion captures only the configure block, so it does not need this source to be alive when
// the results come.
void TQKInfoDelegateDatasource::queryOffice365Status(ConfigureBlock configure) {
    auto store = TQMDataManager::sharedInstance();
    if (!store) return;
    auto filter = TQMQueryFilter::queryFilterAndFilters(
        {TQMFilter::filterWithField("service", fnd::Value("Office365"), TQMFilter::comparisonforName("Equals")),
         TQMFilter::filterWithField("userId", fnd::Value(infoDefault("zelmoreUserName")),
                                    TQMFilter::comparisonforName("Equals"))});
    // The two status values go into a clause of their own. One status cannot equal both, so adding
    // them to the and-list above would match nothing.
    filter->addClauseWithFilters(
        {TQMFilter::filterWithField("status", fnd::Value("Connected"), TQMFilter::comparisonforName("Equals")),
         TQMFilter::filterWithField("status", fnd::Value("Refreshed"), TQMFilter::comparisonforName("Equals"))});
    store->allItemsOfType(
        "ConnectedService", filter, {}, false,
        [configure = std::move(configure)](const std::shared_ptr<TQMSearchResultsStatic>& results) {
            std::string text = infoText("Connect to my Office365 account");
            const fnd::Array items = results ? results->allItems() : fnd::Array();
            // Only a single match counts as connected. No match, several matches or a null result
            // all keep the text that offers to connect.
            if (items.size() == 1) {
                if (auto item = items[0].objectAs<TQMItem>()) {
                    // A synced service without its account's name says so
                    // plainly rather than "(null)".
                    const std::string account = loginEntryText(item->valueForKey("serviceUserId"));
                    text = account.empty() ? infoText("Connected to Office365")
                                           : infoFormat("Connected to %@ Office365", account);
                }
            }
            configure(nullptr, text, 7, 0);
        });
}

void TQKInfoDelegateDatasource::infoViewControllerConnectionInfo(TQCInfoViewController&, ConnectionInfoBlock block) {
    auto& sync = TZCSyncController::sharedInstance();
    // The block is called before this returns, with the figures the sync controller holds now. A
    // delay of 40 gives "Internet Delay: 40 ms" where the label is not translated.
    block(infoFormat("%@ %d ms", infoText("Internet Delay:"), sync.pingInMS()),
          infoFormat("%@ %@", infoText("Connection Quality:"), sync.pingDescription()));
}

// ---- Choices

void TQKInfoDelegateDatasource::infoViewControllerDidSelectOptionText(TQCInfoViewController& controller,
                                                                      const std::string&, const fnd::IndexPath& path) {
    // Only rows of the first section act here, and of those only 1, 2 and 4. The row numbers must
    // stay in step with the switch in infoViewControllerForIndexPath, because the option's text is
    // ignored.
    if (path.section() != 0) return;
    switch (path.row()) {
        case 1:
            LRPopoverManager::sharedManager()->dismissCurrentPopoverController(true);
            openAccountPage();
            break;
        case 2:
            dismissInfoPopover(controller, path);
            sendFeedback();
            break;
        case 4:
            dismissInfoPopover(controller, path);
            connectOffice365();
            break;
        default: break;
    }
}

// Opens the password page of the authentication server in a web sheet. The end point is a
// dictionary with the page's url and the parameters to post, among them this app's server as
// "host:port" for the callback. A missing or empty base address is logged and no sheet opens.
void TQKInfoDelegateDatasource::openAccountPage() {
    const auto base = fnd::UserDefaults::standard().stringForKey("authenticationServerUrl");
    if (!base || base->empty()) {
        TQLogWithFlag(kTQCLogFlagError, "No authenticationServerUrl is set; the account page cannot open");
        return;
    }
    auto web = std::make_shared<TQCWebAppViewController>();
    web->setWorkflowURL(true);
    fnd::Dictionary params;
    params["callbackUrl"] = fnd::Value(infoFormat("%@:%@", infoDefault("zelmoreServerHost"), infoDefault("zelmoreServerPort")));
    fnd::Dictionary endPoint;
    endPoint["url"] = fnd::Value(infoFormat("%@/password", *base));
    endPoint["postParams"] = fnd::Value(std::move(params));
    web->setEndPoint(fnd::Value(std::move(endPoint)));
    presentInfoPageSheet(web);
}

// Builds the whole feedback message without showing anything; sendFeedback copies it into the
// composer. Whatever cannot be found out is left empty or keeps its default wording, so a missing
// store, user or server address does not stop the mail.
dev::Mail TQKInfoDelegateDatasource::feedbackMail() {
    dev::Mail mail;
    const fnd::Value config = TQKEndpoint::feedBackEmailConfig();
    mail.subject = config["subject"].isString() ? config["subject"].string() : kDefaultFeedbackSubject;
    // A configured list wins even when it is empty or holds no text, and the mail then starts
    // without recipients. The stored default address is read only when the configuration has no
    // list at all.
    if (config["toRecipients"].isArray()) {
        for (const auto& recipient : config["toRecipients"].array())
            if (recipient.isString()) mail.toRecipients.push_back(recipient.string());
    } else if (auto fallback = fnd::UserDefaults::standard().stringForKey(kFeedbackRecipientKey);
               fallback && !fallback->empty()) {
        mail.toRecipients.push_back(*fallback);
    }

    auto& sync = TZCSyncController::sharedInstance();
    std::string userName, email;
    if (auto store = TQMDataManager::sharedInstance()) {
        if (auto user = store->getUser()) {
            userName = user->valueForKey("name").stringValue();
            email = user->valueForKey("primaryEmail").stringValue();
        }
    }
    std::string connection = "No Connection";
    switch (net::Reachability::forInternetConnection()->status()) {
        case net::Reachability::kReachableViaWiFi: connection = "WiFi"; break;
        case net::Reachability::kReachableViaWWAN: connection = "Cellular"; break;
        default: break;
    }
    // Stays "Not Reachable" unless the sync address exists, parses, names a host and that host
    // answers as reachable. The host is tested before the reachability object is made, so no
    // lookup is made for an empty name.
    std::string serverStatus = "Not Reachable";
    if (auto url = sync.url()) {
        if (auto parsed = fnd::Url::make(*url);
            parsed && !parsed->host().empty() && net::Reachability::withHostName(parsed->host())->isReachable())
            serverStatus = "Reachable";
    }
    const auto& info = fnd::Bundle::main()->infoDictionary();
    auto infoValue = [&](const char* key) {
        auto it = info.find(key);
        return it == info.end() ? std::string() : it->second.stringValue();
    };
    std::string facts = infoFormat(
        "<br><br><hr><br>%@ version %@ (%@) on %@ running iOS %@<br><br><b>Device ID:</b> %@<br><br>"
        "<b>User Name:</b> %@<br><b>User Id:</b> %@<br><b>Email:</b> %@<br><b>Server address:</b> %@:%@<br>"
        "<b>Community:</b> %@<br><b>Connection type:</b> %@<br><b>Server Status:</b> %@<br><br>%@",
        infoValue("CFBundleDisplayName"), infoValue("CFBundleShortVersionString"), infoValue("CFBundleVersion"),
        fnd::DeviceInfo::current().machine(), fnd::DeviceInfo::current().systemVersion(),
        infoDefault("zelmoreCustomDeviceId"), userName, infoDefault("zelmoreUserName"), email,
        infoDefault("zelmoreServerHost"), infoDefault("zelmoreServerPort"), sync.communityName().value_or(""),
        connection, serverStatus, "");
    // With no name from the store, the full name saved in the defaults is added at the end, so the
    // mail can still say who sent it. The "User Name" line above stays empty in that case.
    if (userName.empty()) {
        if (auto fullName = fnd::UserDefaults::standard().stringForKey("fullName"); fullName && !fullName->empty())
            facts += infoFormat("<br><br>User Name: %@", *fullName);
    }
    mail.body =
        "<b>User mobile number:</b> <br><b>User physical location:</b> <br><b>What was observed:</b> <br>"
        "<b>What was expected:</b> <br><b>What was the environment (WiFi / cellular):</b> <br>"
        "<b>Reference \u2013 tap steps, screen prints etc.:</b> " +
        facts;
    mail.isHTML = true;

    // The error log files are joined in the order given and compressed as one, so the mail carries
    // a single attachment. If compression fails, the mail goes out without it.
    fnd::Data joined;
    for (const auto& file : TQCLogging::sharedInstance().errorLogData()) joined.insert(joined.end(), file.begin(), file.end());
    if (auto zipped = gzipDeflate(joined))
        mail.attachments.push_back(dev::MailAttachment{std::move(*zipped), "application/gzip", "errorLog.gz"});
    return mail;
}

void TQKInfoDelegateDatasource::sendFeedback() {
    // Whether mail can be sent is settled first, so the log files are read and compressed only
    // when there is a composer to put them in.
    auto composer = ui::MailComposeController::canSendMail() ? ui::MailComposeController::create() : nullptr;
    if (!composer) {
        infoAlert("No Mail Account", "Please set up an Email account in order to send feedback.");
        return;
    }
    dev::Mail mail = feedbackMail();
    composer->setSubject(std::move(mail.subject));
    composer->setToRecipients(std::move(mail.toRecipients));
    composer->setMessageBody(std::move(mail.body), mail.isHTML);
    // Subject, body and attachments are moved out of the local mail, which is not used again; the
    // log data is not copied a second time on its way to the composer.
    for (auto& attachment : mail.attachments)
        composer->addAttachment(std::move(attachment.data), std::move(attachment.mimeType),
                                std::move(attachment.fileName));
    composer->setDelegate(std::static_pointer_cast<ui::MailComposeControllerDelegate>(shared_from_this()));
    TQLog("Presending Feedback");
    if (auto* root = ViewControllerTQKExtensions::keyWindowFirstSubviewController()) root->present(composer, true);
}

// Sent, saved, cancelled or failed, the composer is closed the same way; result and error are not
// looked at. It is dismissed through the key window's controller, the one that presented it.
void TQKInfoDelegateDatasource::didFinish(ui::MailComposeController&, ui::MailComposeResult,
                                          const std::optional<fnd::Error>&) {
    if (auto* root = ViewControllerTQKExtensions::keyWindowFirstSubviewController()) root->dismiss(true);
}

void TQKInfoDelegateDatasource::connectOffice365() {
    // A community without a "cloudConnect" end point has nothing to connect to, so the user gets
    // an alert and the connect screen is not created.
    if (TQKEndpoint::endPointForName("cloudConnect").isNilOrNull()) {
        ui::Alert::alertView("Error", "This community is not set up to connect to Office 365.", infoText("OK"), {})
            ->show();
        return;
    }
    presentInfoPageSheet(std::make_shared<TQCOffice365ConnectViewController>());
}

// ---- Sync log

void TQKInfoDelegateDatasource::syncLogViewControllerTimesForLastSync(TQCSyncLogViewController&,
                                                                      TQCSyncLogViewControllerDataSource::TimesBlock block) {
    auto threads = TZCSyncThreads::shared();
    // The block is called before this returns, and either time may be empty. The end is passed on
    // as recorded, even if it is earlier than the start; syncLabelTextForSyncLogViewController is
    // the one that sorts that out.
    block(threads ? threads->timeOfLastSync() : std::nullopt, threads ? threads->timeLastSyncEnded() : std::nullopt);
}

// Gives two lines, start and end, for the label, or "Not Available" when the client has not synced
// or no start is known. A start is found only through threads, so past that check threads cannot
// be null.
std::string TQKInfoDelegateDatasource::syncLabelTextForSyncLogViewController(TQCSyncLogViewController&) {
    auto threads = TZCSyncThreads::shared();
    const auto start = threads ? threads->timeOfLastSync() : std::nullopt;
    if (!TZCSyncController::sharedInstance().zelmoreHasSynced() || !start) return infoText("Not Available");
    auto end = threads->timeLastSyncEnded();
    // An end before the start belongs to the sync before: one is running.
    if (end && *end < *start) end.reset();
    auto written = [&](const std::optional<fnd::Date>& date) {
        return date ? dateFormatter_.format(*date) : infoText("N/A");
    };
    return infoFormat("%@ %@\n%@ %@", infoText("Started:"), written(start), infoText("Ended:"), written(end));
}

void TQKInfoDelegateDatasource::syncLogViewControllerDidPressSyncButton(TQCSyncLogViewController&,
                                                                        ui::Button& button) {
    // Being offline is tested before the loading view goes up, so the early return leaves no
    // spinner behind on the button.
    if (!TZCSyncController::sharedInstance().serverReachable()) {
        infoAlert("Oops!", "You can't perform a manual sync while you're offline!");
        return;
    }
    auto threads = TZCSyncThreads::shared();
    if (!threads) return;
    auto host = std::static_pointer_cast<ui::View>(button.shared_from_this());
    // The loading view goes up before the sync is requested. Its removal is always queued on the
    // main queue, so even a request that completes at once cannot remove it before it is there.
    TQCLoadingViewManager::sharedInstance().loadingViewInView(host, 0.5f);
    // A sync can outlast the screen. The weak reference lets the button go meanwhile, and the
    // completion then has nothing to clean up.
    std::weak_ptr<ui::View> weakButton = host;
    threads->requestSyncWithCompletionHandler([weakButton](bool) {
        // The completion may come on a sync thread.
        fnd::DispatchQueue::main()->async([weakButton] {
            if (auto button = weakButton.lock()) TQCLoadingViewManager::sharedInstance().removeLoadingViewInView(button);
        });
    });
}

// ---- Device manifest

std::vector<std::string> TQKInfoDelegateDatasource::itemTypesForDeviceManifestViewController(
    TQCDeviceManifestViewController&) {
    auto store = TQMDataManager::sharedInstance();
    return store ? store->allItemTypes() : std::vector<std::string>{};
}

std::vector<std::string> TQKInfoDelegateDatasource::blockTypesForDeviceManifestViewController(
    TQCDeviceManifestViewController&) {
    auto store = TQMDataManager::sharedInstance();
    auto types = store ? store->allBlockTypes() : std::vector<std::string>{};
    // One locale for the whole sort: read once, not at every comparison.
    const auto locale = fnd::Locale::current();
    // Only a result below zero counts as "before", which gives std::sort the strict order it
    // needs. Names that differ only in case may compare as equal, and their order among themselves
    // is then not fixed.
    std::sort(types.begin(), types.end(), [&locale](const std::string& a, const std::string& b) {
        return fnd::text::compareLocalizedCaseInsensitive(a, b, locale) < 0;
    });
    return types;
}

// Collects the count and last update of one item type for the manifest. The second lambda does the
// store work and its result is handed to the first, which unwraps the dictionary for the caller.
// Without a store the block is not called.
void TQKInfoDelegateDatasource::deviceManifestViewControllerInfoDictForItemType(TQCDeviceManifestViewController&,
                                                                               const std::string& type,
                                                                               InfoBlock block) {
    auto store = TQMDataManager::sharedInstance();
    if (!store) return;
    // The work holds the store weakly, so a queued count does not keep a store alive that has been
    // closed in the meantime.
    std::weak_ptr<TQMDataManager> weakStore = store;
    store->executeAsynchWithCompletionHandler(
        [block = std::move(block)](const fnd::Value& info) { block(info.dictionary()); },
        [weakStore, type]() -> fnd::Value {
            // These are the answers for a store that is gone or a type without a schema: a count
            // of 0 and "N/A". The entry is marked loaded in those cases too, so the caller gets a
            // complete row either way.
            fnd::Dictionary info{{"count", fnd::Value(0)}, {"loaded", fnd::Value(true)}, {"updatedAt", fnd::Value("N/A")}};
            auto store = weakStore.lock();
            const auto schema = store ? store->itemSchemaByNameForItemType(type) : nullptr;
            if (!schema) return fnd::Value(std::move(info));
            long count = 0;
            if (schema->isBlock()) {
                count = store->executeCountForItemsOfType(type);
            } else {
                // Only what the server has confirmed: local, unsent items have no server id.
                const unsigned isNotNull = 11;
                count = store->executeCountForItemsOfType(
                    type, TQMQueryFilter::queryFilterAndFilters({TQMFilter::filterWithField("h_id", fnd::Value(), isNotNull)}));
            }
            info["count"] = fnd::Value::int64(count);
            if (const auto last = store->executeLastUpdateForItemsOfType(type)) {
                double seconds = fnd::Value(*last).doubleValue();
                // Update times come in seconds or milliseconds, and size tells them apart:
                // 1700000000000 is above 1e11 and becomes 1700000000, while 1700000000 is left as
                // it is.
                if (seconds > 1e11) seconds /= 1000;  // milliseconds
                const fnd::Value text = TQMDateFunctions::toShortDateWithTime(fnd::Value(fnd::Date(seconds)));
                // A date that cannot be written keeps the "N/A" set above, so the row does not
                // show a blank.
                if (!text.stringValue().empty()) info["updatedAt"] = text;
            }
            return fnd::Value(std::move(info));
        });
}

void TQKInfoDelegateDatasource::deviceManifestViewControllerViewWillAppear(TQCDeviceManifestViewController& screen,
                                                                           bool) {
    const double now = fnd::Clock::current().now().timeIntervalSince1970();
    // Reappearing reloads the manifest only when no load is running and the last one is over 200
    // seconds old: after 150 seconds the old rows stay, after 201 they are fetched again. A
    // refresh time below 1000 counts as never refreshed.
    if (!screen.isLoading() && (screen.lastRefreshTime() < 1000 || now - screen.lastRefreshTime() > 200))
        screen.refresh();
}

// ---- Confirmations

void TQKInfoDelegateDatasource::confirm(const std::string& title, const std::string& message) {
    // "No" is the cancel button: only an explicit "Yes" acts.
    auto alert = ui::Alert::alertView(title, message, std::string("No"), {infoText("Yes")},
                                      std::static_pointer_cast<ui::AlertDelegate>(shared_from_this()));
    alert->show();
}

void TQKInfoDelegateDatasource::infoViewControllerLogoutButtonPressed(TQCInfoViewController&, ui::Button&) {
    // Each of the three handlers sets both flags, so nothing is left over from an alert answered
    // with "No". Logout and switch user each set their own; reset is the case where both are
    // false.
    logoutAlert_ = true;
    switchUserAlert_ = false;
    // A client that has not synced gets no logout question.
    if (!TZCSyncController::sharedInstance().zelmoreHasSynced()) return;
    confirm("Logout", "Logout from application?");
}

void TQKInfoDelegateDatasource::infoViewControllerResetButtonPressed(TQCInfoViewController&, ui::Button&) {
    logoutAlert_ = false;
    switchUserAlert_ = false;
    confirm("Reset",
            "Are you sure you want to reset the application? If you reset the application it may take \u201d30\u201c "
            "minutes to reload all your data. Tap Yes to Reset and No to cancel Reset.");
}

void TQKInfoDelegateDatasource::infoViewControllerSwitchUserButtonPressed(TQCInfoViewController&, ui::Button&) {
    logoutAlert_ = false;
    switchUserAlert_ = true;
    confirm("Switch User",
            "Are you sure you want to Switch Users? If you switch users it may take \u201d30\u201c minutes to reload "
            "all your data. Tap Yes to Switch Users and No to cancel.");
}

// Runs the action the flags name, once the user has agreed. Whichever it is, its metric is logged
// and the logs are flushed before the session or the process ends.
void TQKInfoDelegateDatasource::clickedButton(ui::Alert&, int index) {
    // "No" is the cancel button at index 0 and "Yes" the only other one, at 1, so any other index
    // leaves everything as it was.
    if (index != 1) return;
    LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false);
    auto& sync = TZCSyncController::sharedInstance();
    // A logout's record is the login's that ends: written, and sent with
    // what waits, while its token is still in force.
    if (switchUserAlert_) {
        logInfoActionMetric("/Data/action[Logout]");
        TQCLogging::sharedInstance().flushLogs();
        sync.switchLoginAsUser();
    } else if (logoutAlert_) {
        logInfoActionMetric("/Data/action[Logout]");
        TQCLogging::sharedInstance().flushLogs();
        sync.logoutWithMessage(std::nullopt);
    } else {
        sync.reset();
        // The reset's metric line would be lost if the process ended first.
        logInfoActionMetric("/Data/action[Reset]");
        TQCLogging::sharedInstance().flushLogs();
        // The process ends here, so nothing placed after this call would run, and whatever must
        // survive a reset has to be written before it.
        fnd::Process::exit(-1);
    }
}

// ---- Connection information

std::optional<std::string> TQKInfoDelegateDatasource::urlForConnectionInfo() {
    const std::string host = infoDefault("zelmoreServerHost");
    const std::string port = infoDefault("zelmoreServerPort");
    if (host.empty()) {
        infoAlert("Error", "Host Name is not set! Please check settings.");
        return std::nullopt;
    }
    if (port.empty()) {
        infoAlert("Error", "Port is not set! Please check settings.");
        return std::nullopt;
    }
    std::string community = TZCSyncController::sharedInstance().communityName().value_or("");
    // An unset community and an empty one are both addressed as "root", so the path does not end
    // up with an empty segment.
    if (community.empty()) community = "root";
    std::string escaped;
    for (char c : community) {
        if (c == ' ')
            escaped += "%20";
        else if (c == '\'')
            escaped += "%92";
        else
            escaped += c;
    }
    // Host "h", port "443" and no community give "h:443/tz/1/root/device/command". The host
    // setting is used as stored, so a scheme appears only if the setting has one.
    const std::string text = infoFormat("%@:%@/tz/%@/%@/device/command", host, port, "1", escaped);
    if (!fnd::Url::make(text)) return std::nullopt;
    return text;
}

}  // namespace tq
