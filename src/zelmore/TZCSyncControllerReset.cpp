// Tear-down of the sync controller's state: log-out, device reset, the
// unreachable alert, and the hooks of the screens above the sync client.
#include "core/TQCLog.h"
#include "core/TQCLogging.h"
#include "datamodel/TQKLocalizationTool.h"
#include "foundation/Bundle.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace tq {
namespace {

std::mutex& hooksMutex() {
    static std::mutex mutex;
    return mutex;
}

TZCSyncController::AlertPresenter& alertPresenter() {
    // Never destroyed: the library's threads may use it past the end of main.
    static TZCSyncController::AlertPresenter& presenter = *new TZCSyncController::AlertPresenter();
    return presenter;
}

std::function<void()>& popoverDismisser() {
    static std::function<void()> dismisser;
    return dismisser;
}

std::string localized(const std::string& key) {
    return TQKLocalizationTool::localizedString(key);
}

}  // namespace

void TZCSyncController::setAlertPresenter(AlertPresenter presenter) {
    std::lock_guard<std::mutex> lock(hooksMutex());
    alertPresenter() = std::move(presenter);
}

void TZCSyncController::setPopoverDismisser(std::function<void()> dismisser) {
    std::lock_guard<std::mutex> lock(hooksMutex());
    popoverDismisser() = std::move(dismisser);
}

void TZCSyncController::showServerIsNotReachableInfoAlert() {
    const std::string title = localized("Server Not Reachable!");
    const std::string message =
        localized("Server is not reachable. Please check your internet connection and try again.");
    const std::string button = localized("OK");
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        presenter = alertPresenter();
    }
    // Logged as a warning too: a host without a presenter, or reading its
    // console, hears it.
    TQLogWithFlag(kTQCLogFlagWarning, "%@: %@", title, message);
    if (presenter) presenter(title, message, button);
}

void TZCSyncController::presentAlert(const std::string& title, const std::string& message) {
    AlertPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        presenter = alertPresenter();
    }
    TQLogWithFlag(kTQCLogFlagWarning, "%@: %@", localized(title), message);
    if (presenter) presenter(localized(title), message, localized("OK"));
}

bool TZCSyncController::logoutWithMessage(const std::optional<std::string>& message) {
    bool cleared = false;
    logoutOfLogin(message, 0, &cleared);
    return cleared;
}

std::uint64_t TZCSyncController::logoutOfLogin(const std::optional<std::string>& message,
                                               std::uint64_t generation, bool* clearedOut) {
    // A login as another user ends with the login: the next one is the
    // credentialed user's own, or another's, never under his name.
    recordStoreOwnerIfUnrecorded();
    // The names, the end of the session and the end of a choice under way
    // come into force as one (changeLoginState), read and written under
    // the login state's lock: a token answer applied meanwhile is either
    // written before and ended here, or dropped at its write. Nothing asked
    // for under the login that ends is applied after it; a login ended
    // already (credentials typed since) is left as it stands.
    bool cleared = false;
    std::uint64_t began = 0;
    {
        const auto lock = lockLoginState();
        if (!TZCLoginFence::isCurrent(generation)) {
            TQLog("A 401 of a login that has ended logs nobody out");
            if (clearedOut) *clearedOut = true;
            return 0;
        }
        began = TZCLoginFence::raise();
        LoginState next = loginState();
        if (next.credentialedUser && !next.credentialedUser->empty()) {
            next.user = next.credentialedUser;
            next.credentialedUser.reset();
        }
        next.token.reset();
        next.password.reset();
        next.choice.reset();
        cleared = changeLoginState(next);
    }
    // Its socket, opened with its token, goes with it.
    TZCSyncSocketHandler::sharedInstance()->closeSocket();
    // The web sessions' cookies end with the token, as at a change of hands.
    endWebSessions();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginAsUserList_.reset();
    }
    loginAsUserListRequested_ = false;
    loginAsUserListReceived_ = false;
    std::function<void()> dismiss;
    {
        std::lock_guard<std::mutex> lock(hooksMutex());
        dismiss = popoverDismisser();
    }
    if (dismiss) dismiss();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        authenticationMessage_ = message && !message->empty() ? *message : "";
    }
    // What this user did is not the feedback mail of whoever logs in next.
    TQCLogging::sharedInstance().markLoginStart();
    setTokenScopeIsSent(false);
    // No status is asked for without a token: the next manifest set-up sets it.
    setTimeToGetLoginStatus(std::nullopt);
    if (auto delegate = appDelegate(); delegate && delegate->implementsUserHasLoggedOut())
        delegate->userHasLoggedOut();
    actOnState();
    if (clearedOut) *clearedOut = cleared;
    return began;
}

bool TZCSyncController::reset() {
    // Another process holds the login of the folder: its store, settings,
    // secrets and logs are its own, and nothing of them goes from here.
    if (auto refusal = whyLoginIsAnotherProcesss()) {
        TQLogWithFlag(kTQCLogFlagError, "The device is not reset: %@", *refusal);
        return false;
    }
    // Whatever is still being applied finishes first; nothing asked for
    // before the reset is applied after it, and no socket outlives it.
    TZCLoginFence::raiseWaitingForData();
    TZCSyncSocketHandler::sharedInstance()->closeSocket();
    // The session and a choice under way end first, in one write: a kill in
    // the middle of the reset leaves no token to act with.
    bool cleared = false;
    // The name the password was typed for (the credentialed user's, when
    // acting as another user): only the two together are kept.
    std::optional<std::string> userName, password;
    {
        const auto lock = lockLoginState();
        LoginState ended = loginState();
        userName = loginName(ended);
        if (!ended.passwordFor || sameLoginName(ended.passwordFor, userName)) password = ended.password;
        ended.token.reset();
        ended.choice.reset();
        cleared = changeLoginState(ended);
    }
    // The losses and repair schedule in memory are the old store's: none
    // may be written into the settings that follow.
    if (auto threads = TZCSyncThreads::shared()) threads->forgetLostItems();
    cleared = removeNonDefaultSettings() && cleared;
    // The log tells of the data and searches that go now.
    TQCLogging::sharedInstance().clearLogFiles();
    auto delegate = appDelegate();
    const bool keep = delegate && delegate->shouldKeepUsernameAndPasswordAfterReset().value_or(false);
    {
        // What the settings kept, or the name and password read above when
        // the host keeps them, as one change of the state: a password stays
        // only under the name it was typed for.
        const auto lock = lockLoginState();
        LoginState after = loginState();
        if (keep) {
            after.user = userName;
            after.credentialedUser.reset();
            after.password = password;
            after.passwordFor = userName;
        }
        if (after.password && !sameLoginName(loginName(after), userName)) after.password.reset();
        changeLoginState(after);
    }
    if (keep) {
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setBool("noAutoLogin", true);
        defaults.synchronize();
    }
    cleared = clearSecrets({"zelmoreLoginToken"}) && cleared;
    endWebSessions();
    setItemsSyncedSize(0);
    setItemsTotalSize(0);
    setCommunityName(std::nullopt);
    setTokenScopeIsSent(false);
    setZelmoreHasSynced(false);
    setOptimizeComplete(false);
    setManifestSetupComplete(false);
    setManifestSetupRequested(false);
    setTimeToGetLoginStatus(std::nullopt);
    if (delegate && delegate->implementsDeviceWillBeReset()) delegate->deviceWillBeReset();
    // The store this run opened, and the host's by its name when this run
    // has not opened it yet (a reset at launch): every file of either goes.
    auto store = TQMDataManager::sharedInstance();
    const std::string opened = store->dbName();
    store->removeStoreFiles(opened);
    if (const std::string named = delegate ? delegate->dbName() : std::string(); named != opened)
        store->removeStoreFiles(named);
    return cleared;
}

}  // namespace tq
