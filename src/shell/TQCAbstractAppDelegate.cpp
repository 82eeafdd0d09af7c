/*
 * Takes the application from launch to a running sync client. didFinishLaunching sets up logging,
 * carries out a pending data reset, registers for push messages and calls initializeApp, which
 * makes the window, opens the store, installs the services shared by the libraries and queues the
 * upgrade on the store. When the upgrade is done and the device passcode check passes, the sync
 * controller starts with this object as its delegate. The flag uprgaded_ links the two halves:
 * until it is set, becoming active does not ask for the passcode. The object must be owned by a
 * shared_ptr, because launch calls shared_from_this().
 */
#include "shell/TQCAbstractAppDelegate.h"

#include <cstdlib>

#include "core/TQCDBZelmoreLogWriter.h"
#include "core/TQCLog.h"
#include "core/TQCLogging.h"
#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMIndex.h"
#include "foundation/Bundle.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Process.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "net/ResponseCache.h"
#include "results/StoreMakers.h"
#include "results/TQMFunctionRunner.h"
#include "shell/TQCGadgetAction.h"
#include "shell/TQCShellStatementServices.h"
#include "statements/TQMFunctionManager.h"
#include "store/TQMDataManager.h"
#include "ui/Appearance.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/TQCSyncLog.h"
#include "zelmore/TQCUpgradeSupport.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {

namespace {

// Answers empty text when there is no main bundle or the key is missing, so callers need no check
// of their own.
std::string infoText(const char* key) {
    auto bundle = fnd::Bundle::main();
    if (!bundle) return {};
    auto it = bundle->infoDictionary().find(key);
    return it == bundle->infoDictionary().end() ? std::string() : it->second.stringValue();
}

// On the main thread the block has run when this returns; from another thread it is only queued,
// so the caller must not rely on its effect.
void onMainThreadNow(std::function<void()> block) {
    if (fnd::Thread::isMainThread())
        block();
    else
        fnd::DispatchQueue::main()->async(std::move(block));
}

// What the user reads when the store discarded changes never sent or
// filters kept on the device: how many, whose, and that they are gone. The
// owner is named when its text reads as an identity.
std::string unsentChangesDiscardedText(const fnd::Value& lost) {
    // A missing list or a value of another type counts as 0, so an incomplete notification still
    // gives a readable text.
    const auto sizeOf = [&lost](const char* key) {
        return lost[key].isArray() ? lost[key].array().size() : 0;
    };
    const std::size_t count = sizeOf("clientIds"), filters = sizeOf("filterKeys");
    std::string who;
    // For user "amy", credentialed user "bob" and community "north" this gives " as amy (logged in
    // by bob) in north". The part in brackets is left out when both users are the same.
    const auto owner = TZCSyncController::identityOfText(lost["owner"].stringValue());
    if (owner && !owner->user.empty()) {
        who = " as " + owner->user;
        if (!owner->credentialedUser.empty() && owner->credentialedUser != owner->user)
            who += " (logged in by " + owner->credentialedUser + ")";
        if (!owner->community.empty()) who += " in " + owner->community;
    } else {
        who = " by an earlier login";
    }
    const std::string filterText =
        filters == 1 ? std::string("1 filter") : std::to_string(filters) + " filters";
    // With filters alone the text must not speak of unsent changes, so it ends here: "1 filter
    // kept on this device by an earlier login was deleted and is lost."
    if (count == 0 && filters > 0)
        return filterText + " kept on this device" + who +
               (filters == 1 ? " was deleted and is lost." : " were deleted and are lost.");
    // A count of 0 gets here only when there are no filters either, and the text then says
    // "Changes" without a number. With 2 changes and 1 filter it starts "2 changes made on this
    // device" and adds ", and 1 filter had been kept on this device for that login".
    std::string text = count == 0   ? std::string("Changes")
                       : count == 1 ? std::string("1 change")
                                    : std::to_string(count) + " changes";
    text += " made on this device" + who + " had not been sent to the server";
    if (filters > 0) text += ", and " + filterText + " had been kept on this device for that login";
    return text + ". They were deleted and are lost.";
}

}  // namespace

TQCAbstractAppDelegate::~TQCAbstractAppDelegate() = default;

// Asks for the instance just to have it created; the result is not needed.
void TQCAbstractAppDelegate::functionManagerSharedInstance() { (void)TQMFunctionManager::sharedInstance(); }

// Removes both role entries together and synchronizes at once, so they do not outlast the login.
void TQCAbstractAppDelegate::userHasLoggedOut() {
    fnd::UserDefaults::standard().removeObjectForKey("credentialedRoles");
    fnd::UserDefaults::standard().removeObjectForKey("credentialedRolesFor");
    fnd::UserDefaults::standard().synchronize();
}

void TQCAbstractAppDelegate::deviceWillBeReset() {
    fnd::UserDefaults::standard().removeObjectForKey("credentialedRoles");
    fnd::UserDefaults::standard().removeObjectForKey("credentialedRolesFor");
    fnd::UserDefaults::standard().synchronize();
}

// ---- Launch

bool TQCAbstractAppDelegate::didFinishLaunching() {
    const std::string label = infoText("CFBundleName");
    // Logging is set up first so that the reset and the launch steps below can already write to
    // it.
    TQCLogging::sharedInstance().setupLogging(label.empty() ? "tqkit" : label, TQCDBZelmoreLogWriter::sharedInstance());
    (void)TQCSyncLog::sharedInstance();
    // A pending reset has its turn before initializeApp opens the store.
    checkForAppReset();
    uprgaded_ = false;
    active_ = false;
    auto& push = dev::PushService::shared();
    // The receiver is set before registering, so that it is in place when the answer to the
    // registration arrives.
    push.setReceiver(std::static_pointer_cast<dev::PushReceiver>(shared_from_this()));
    push.registerTypes(dev::PushService::kTypeAlert | dev::PushService::kTypeBadge | dev::PushService::kTypeSound);
    push.registerForRemoteNotifications();
    initializeApp();
    ui::Application::shared().setIdleTimerDisabled(false);
    return true;
}

void TQCAbstractAppDelegate::checkForAppReset() {
    auto& defaults = fnd::UserDefaults::standard();
    if (!defaults.boolForKey("resetDataOnNextLaunch")) return;
    // The flag is cleared and saved before the reset starts; otherwise a reset that ended the
    // process would be repeated at every launch.
    defaults.setBool("resetDataOnNextLaunch", false);
    defaults.synchronize();
    auto& controller = TZCSyncController::sharedInstance();
    // The normal start, which also hands over the delegate, comes much later, so the controller is
    // given it here before the reset.
    controller.setAppDelegate(shared_from_this());
    controller.reset();
}

void TQCAbstractAppDelegate::initializeApp() {
    auto& device = fnd::DeviceInfo::current();
    TQLog("Application: %@", infoText("CFBundleName"));
    TQLog("Build Version: %@", infoText("CFBundleShortVersionString"));
    TQLog("Device Name: %@", device.name());
    TQLog("Device UUID: %@", device.vendorIdentifier());
    TQLog("Device Model: %@", device.model());
    TQLog("OS Version: %@", device.systemVersion());
    verifyOSVersion();

    // The window starts with an empty controller as its root; showRoot replaces it later.
    window_ = std::make_shared<ui::Window>(ui::Screen::main().bounds());
    ui::setRootViewController(*window_, std::make_shared<ui::ViewController>());

    auto store = TQMDataManager::sharedInstance();
    store->setModelClassPrefix(classPrefix());
    // Without a database the launch stops here: the window is not made visible, no services are
    // installed, and neither the upgrade nor the sync is queued.
    if (!store->openDatabaseWithName(dbName())) {
        TQLog("CRITICAL! Database could not be opened!");
        return;
    }
    functionManagerSharedInstance();
    createExtraIndexes();
    if (usesDefaultStyle()) initDefaultStyle();
    window_->makeKeyAndVisible();
    installLibraryServices();

    // The queued block holds the delegate weakly, so waiting work does not keep it alive; if it is
    // gone by then, the block does nothing.
    std::weak_ptr<TQCAbstractAppDelegate> weakSelf = shared_from_this();
    store->executeAsynch([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // The upgrade reports its progress through the sync controller's delegate.
        TZCSyncController::sharedInstance().setAppDelegate(self);
        TQCUpgradeSupport::upgradeToCurrentVersion();
        // Set after the upgrade has returned, so that didBecomeActive does not ask for the
        // passcode while the upgrade is running.
        self->uprgaded_ = true;
        if (self->validateDevicePasscode(kPasscodePrompt)) self->startSyncController();
    });
}

void TQCAbstractAppDelegate::installLibraryServices() {
    results::registerStoreMakers();
    // Data functions (live lists, server reads) run through the results' runner.
    results::registerFunctionRunner();
    TZCSyncThreads::installInSyncController();
    // The logger holds its delegate weakly; the process-wide sync log is kept here.
    static const auto syncLog = std::shared_ptr<TQCSyncLog>(&TQCSyncLog::sharedInstance(), [](TQCSyncLog*) {});
    // The shared pointer to the sync log has a deleter that does nothing, because the singleton is
    // not the pointer's to destroy. Being static, it keeps the logger's weak reference valid after
    // this method returns.
    TZCSyncEventLogger::sharedInstance().setDelegate(syncLog);
    TZCSyncController::setPopoverDismisser([] {
        onMainThreadNow([] { LRPopoverManager::sharedManager()->dismissCurrentPopoverController(false); });
    });
    TZCSyncController::setAlertPresenter(
        [](const std::string& title, const std::string& message, const std::string& button) {
            // Queued even when called on the main thread, so the presenter returns before the
            // alert shows. The texts are captured by value because the references may be gone when
            // the block runs.
            fnd::DispatchQueue::main()->async([title, message, button] {
                ui::Alert::alertView(title, message, button, {})->show();
            });
        });
    // The store posts it on the main queue.
    fnd::NotificationCenter::defaultCenter().addObserver(
        weak_from_this(), TQMDataManager::kUnsentChangesDiscardedNotification, [](const fnd::Notification& n) {
            ui::Alert::alertView("Unsent Changes Deleted", unsentChangesDiscardedText(n.object), "OK", {})->show();
        });
    // The new services wrap those installed before. The type check keeps a second call from
    // wrapping the shell's own services again.
    auto previous = TQMStatementServices::shared();
    if (!std::dynamic_pointer_cast<TQCShellStatementServices>(previous))
        TQMStatementServices::setShared(std::make_shared<TQCShellStatementServices>(previous));
}

// Compares the leading number of the version text: "6.1.3" reads as 6.1 and is too low, "10.2"
// passes. Showing the alert does not end the process; clickedButton does so when its button is
// pressed, and recognizes the alert by osVersionAlert_.
void TQCAbstractAppDelegate::verifyOSVersion() {
    const double version = fnd::strtodC(fnd::DeviceInfo::current().systemVersion().c_str());
    if (version >= 7.0) return;
    TQLog("iOS Version is too low. Alerting user and exiting.");
    auto bundle = TQKLocalizationTool::currentBundle();
    // Without a localization bundle the key itself, which is the English text, is shown.
    auto text = [&bundle](const std::string& key) { return bundle ? bundle->localizedString(key, "") : key; };
    osVersionAlert_ = ui::Alert::alertView(text("iOS Compatbility"), text("This application requires iOS 7.0 or greater."),
                                           text("Exit"), {},
                                           std::static_pointer_cast<ui::AlertDelegate>(shared_from_this()));
    osVersionAlert_->show();
}

void TQCAbstractAppDelegate::createExtraIndexes() {
    auto store = TQMDataManager::sharedInstance();
    // Null entries in the application's list are skipped.
    for (const auto& index : applicationIndexes())
        if (index) store->addIndexToBeCreatedLater(index);
}

// Copies the fonts and colours of the style manager into the process-wide appearance.
// initializeApp calls it before the window becomes visible, and just for applications that use the
// default style.
void TQCAbstractAppDelegate::initDefaultStyle() {
    auto& look = ui::Appearance::shared();
    const auto labelFont = TQKStyleManager::fontForKey("labelFont");
    look.label.font = labelFont;
    look.buttonTitle.font = TQKStyleManager::fontForKey("buttonFont");
    look.tableCells[""].textLabel.font = labelFont;
    look.textField.font = labelFont;
    look.textView.font = labelFont;
    look.segmentedTitle.font = TQKStyleManager::fontForKey("segmentedControlFont");
    look.segmentedTint = TQKStyleManager::colorForKey("defaultColor");
    const auto searchTint = TQKStyleManager::colorForKey("globalSearchBarTintColor");
    look.searchBarTint = searchTint;
    look.searchBarBackgroundColor = searchTint;
    look.tableSeparatorColor = TQKStyleManager::colorForKey("defaultTableViewSeparatorColor");
    look.tableSeparatorStyle = 1;  // single line
    look.barButtonTint = gfx::Color::white(1);
    look.navigationBarBarTint = TQKStyleManager::colorForKey("defaultModalHeaderColor");
    // Gives the title a white colour and leaves its font unset.
    look.navigationBarTitle = ui::TextLook{std::nullopt, gfx::Color::white(1)};
}

void TQCAbstractAppDelegate::startSyncController() {
    TZCSyncController::sharedInstance().startWithDelegate(shared_from_this());
}

// ---- Life cycle

void TQCAbstractAppDelegate::didBecomeActive() {
    active_ = true;
    net::CookieStore::shared().setAcceptPolicy(net::CookieStore::kAcceptAlways);
    // Skipped until the upgrade has ended, because the block queued by initializeApp makes the
    // same check before it starts the sync.
    if (uprgaded_) validateDevicePasscode(kPasscodePrompt);
}

void TQCAbstractAppDelegate::willTerminate() { TQLog("Application exiting"); }

// Drops the cached responses first to free memory, then logs a usage record; an empty record is
// not logged.
void TQCAbstractAppDelegate::didReceiveMemoryWarning() {
    net::ResponseCache::removeAll();
    const std::string record = TQCGadgetAction::usageMetricRecord("/uxMetric/type[WARNING]",
                                                                  "/Data/Warning[IOSLowMemory]", "", "", "", "");
    if (!record.empty()) TQLogUXMetric("%@", record);
}

// Tells the alerts apart by address, which is why both are kept as members. On the remote
// notification's alert, button 1 handles the user info stored last and any other button just
// closes it.
void TQCAbstractAppDelegate::clickedButton(ui::Alert& alert, int index) {
    if (remoteAlertView_ && &alert == remoteAlertView_.get()) {
        if (index == 1) handleRemoteNotification(lastRemoteUserInfo_);
        return;
    }
    // The system-version alert: its one button ends the process.
    if (osVersionAlert_ && &alert == osVersionAlert_.get() && index == 0) fnd::Process::exit(1);
}

void TQCAbstractAppDelegate::makeKeyAndVisible() {
    if (window_) window_->makeKeyAndVisible();
}

// Ignored before the window exists or for a null controller, so the current root stays in place.
void TQCAbstractAppDelegate::showRoot(const std::shared_ptr<ui::ViewController>& controller) {
    if (window_ && controller) ui::setRootViewController(*window_, controller);
}

}  // namespace tq
