// The login and registration state machine: one step per event, each step
// the first thing not yet done, read from the persisted flags.
#include <cmath>
#include <thread>

#include "core/DeviceIdentifier.h"
#include "core/TQCLog.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/DateFormatter.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/PercentEncoding.h"
#include "foundation/ProcessLock.h"
#include "foundation/RunLoop.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCLoginAsUsersRESTHandler.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCManifestStatusRESTHandler.h"
#include "zelmore/TZCSetPropertiesRESTHandler.h"
#include "zelmore/TZCSetupManifestRESTHandler.h"
#include "zelmore/TZCSwitchUserRESTHandler.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCTokenInfoRESTHandler.h"
#include "zelmore/TZCTokenRESTHandler.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace tq {
namespace {

// Starts a request on the state thread: at once when called there or when
// the thread does not run (start-up), else queued to it.
template <class Handler>
void startOnStateThread(const fnd::ThreadPtr& thread, fnd::Dictionary params = {}) {
    if (thread && thread->isExecuting() && thread->runLoop()) {
        TZCStateHandler::executeOnThread<Handler>(thread, std::move(params));
    } else {
        TZCStateHandler::execute<Handler>(params);
    }
}

// What a host hears when the login stops for want of the login-as list.
constexpr const char* kLoginAsListFailedMessage =
    "The list of users to log in as could not be fetched. Choose your community again to try again.";

std::string itemName(const fnd::Value& item) {
    if (auto object = item.objectAs<fnd::Object>()) return object->valueForKey("name").stringValue();
    return item["data"]["name"].stringValue();
}

bool isEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

}  // namespace

// ---- Delegate and the one step ----

void TZCSyncController::startWithDelegate(std::shared_ptr<TZCZelmoreApplicationDelegate> delegate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        appDelegate_ = std::move(delegate);
    }
    // A start of its own may take the login over once the holder has ended.
    {
        std::lock_guard<std::mutex> lock(refusalMutex_);
        refusedAtStart_.reset();
    }
    const auto refusal = whyLoginIsAnotherProcesss();
    {
        std::lock_guard<std::mutex> lock(refusalMutex_);
        refusedAtStart_ = refusal;
    }
    if (refusal) {
        TQLog("%@", *refusal);
        // The holder may move the store's files and write its marks: nothing
        // is written to them from here.
        if (auto store = TZCSyncThreads::sharedDataManager(); store && !store->dbName().empty())
            store->closeDatabase();
        if (auto host = appDelegate()) {
            host->updateLoginStatusLabel(*refusal, false);
            if (host->implementsLoginHeldByAnotherProcess()) host->loginHeldByAnotherProcess(*refusal);
        }
        return;
    }
    installRequestHosts();
    finishInterruptedChangeOfHands();
    completeStoreOpen();
    startStateThread();
    actOnState();
}

std::string TZCSyncController::loginLockPath() {
    return fnd::FileLocations::libraryDir() + "/login.lock";
}

std::optional<std::string> TZCSyncController::whyLoginIsAnotherProcesss() const {
    {
        // Refused at its start: the lock let go by the holder since is not
        // taken by whatever this process does next.
        std::lock_guard<std::mutex> lock(refusalMutex_);
        if (refusedAtStart_) return refusedAtStart_;
    }
    const auto failure = fnd::ProcessLock::hold(loginLockPath());
    if (!failure) return std::nullopt;
    return "This application is open in another window on the same data, which holds its login: close that "
           "window and start again (" +
           *failure + ")";
}

void TZCSyncController::completeStoreOpen() {
    // A host opens its store before it starts the controller: the steps of
    // that open which read the sync state run now that it is known, on the
    // store's own queue, before the first request and before "registered".
    auto store = TZCSyncThreads::sharedDataManager();
    // A start after the first (a passcode entered again) finds them done,
    // and waits for nothing: the write queue may be running the
    // optimization, which waits for the main queue.
    if (!store || !store->openAwaitsSyncState()) return;
    // The word tables of an older fold are rebuilt by a later step, off the
    // host's thread (a store of 100k rows takes about a second).
    if (const auto& queue = store->asyncWriteQueue())
        queue->sync([store] { store->completeOpenWithSyncState(TQMDataManager::Words::Later); });
    else
        store->completeOpenWithSyncState(TQMDataManager::Words::Later);
}

void TZCSyncController::setAppDelegate(std::shared_ptr<TZCZelmoreApplicationDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    appDelegate_ = std::move(delegate);
}

std::shared_ptr<TZCZelmoreApplicationDelegate> TZCSyncController::appDelegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return appDelegate_;
}

namespace {
// Set while a state step runs on this thread: a step that leads to another
// queues it instead of calling it back inside itself.
thread_local bool stateStepRunning = false;
}  // namespace

void TZCSyncController::actOnState() {
    // One step at a time, on the state thread once it runs. Called from a
    // step itself, the next step runs on the next turn of the thread's
    // queue: however often a step leads to another, the stack does not grow.
    // The logins counted so far: a step that runs after another began
    // leaves its credentials to that login's own step.
    // Another process holds the login of the folder: no step here.
    if (!fnd::ProcessLock::holds(loginLockPath()) && whyLoginIsAnotherProcesss()) return;
    const std::uint64_t askedAt = loginsEnded_;
    auto stateThread = thread();
    const bool inline_ = stateThread && fnd::Thread::current() == stateThread && !stateStepRunning;
    if (stateThread && stateThread->isExecuting() && !inline_) {
        auto loop = stateThread->runLoop();
        while (!loop && stateThread->isExecuting()) {
            std::this_thread::yield();
            loop = stateThread->runLoop();
        }
        if (loop) {
            loop->perform([this, askedAt] { actOnStateNow(askedAt); });
            return;
        }
    }
    actOnStateNow(askedAt);
}

void TZCSyncController::reportProgress(const std::string& message) {
    if (auto delegate = appDelegate()) delegate->registeringWithMessage(message, false, 0);
}

void TZCSyncController::askForCredentials() {
    auto delegate = appDelegate();
    if (!delegate) return;
    delegate->authenticateWithMessage(
        authenticationMessage(), !manifestSetupRequested(), true,
        [this](const std::string& user, const std::string& password) { credentialsEntered(user, password); });
}

void TZCSyncController::credentialsEntered(const std::string& user, const std::string& password) {
    if (serverIsReachable()) {
        authenitcateUsername(user, password);
        return;
    }
    showServerIsNotReachableInfoAlert();
    if (auto delegate = appDelegate()) delegate->updateLoginStatusLabel("", true);
}

void TZCSyncController::actOnStateNow(std::uint64_t askedAt) {
    const bool outer = !stateStepRunning;
    stateStepRunning = true;
    struct StepEnd {
        bool outer;
        ~StepEnd() {
            if (outer) stateStepRunning = false;
        }
    } stepEnd{outer};
    // This step stands for one a failure left due at the next tick.
    stateStepDue_ = false;
    auto delegate = appDelegate();
    const auto stateThread = thread();

    // 1. Credentials.
    if (!tokenValid()) {
        const bool noAutoLogin = fnd::UserDefaults::standard().boolForKey("noAutoLogin");
        bool held = false;
        {
            // Read with the count under one lock: credentials typed after
            // this step was asked for (a logout's, say) came with their own
            // step, which sends them; sent here too they would go twice.
            const auto lock = lockLoginState();
            held = passwordLogin().has_value();
            if (held && loginsEnded_ != askedAt) {
                TQLog("Credentials typed since this step was asked for go with their own step");
                return;
            }
            // A step asked for once they were typed, besides their own, finds
            // their request under way: they go out once.
            const std::pair<std::uint64_t, std::uint64_t> request{loginsEnded_, TZCLoginFence::current()};
            if (held && !noAutoLogin) {
                if (passwordRequestUnderWay_ == request) {
                    TQLog("A token request for the credentials held is under way");
                    return;
                }
                passwordRequestUnderWay_ = request;
            }
            // A password typed for another name than the one in force ends.
            LoginState state = loginState();
            if (!held && state.password && state.passwordFor &&
                !sameLoginName(state.passwordFor, loginName(state))) {
                TQLog("The password held was typed for another name: it is not sent");
                state.password.reset();
                changeLoginState(state);
            }
        }
        if (held && !noAutoLogin) {
            startOnStateThread<TZCTokenRESTHandler>(stateThread, {{"grantType", fnd::Value("password")}});
        } else {
            askForCredentials();
        }
        return;
    }
    // 2. Token information. A failed read of the communities held asks the
    // server for none: the step comes again at the next tick.
    const auto stored = availableCommunitiesOrFailure();
    if (!stored) {
        TQLog("The communities held could not be read: the login goes on at the next tick");
        actOnStateAtNextTick();
        return;
    }
    const fnd::Array& communities = *stored;
    if (communities.empty()) {
        startOnStateThread<TZCTokenInfoRESTHandler>(stateThread);
        return;
    }
    // 3. Community choice.
    if (isEmpty(communityName())) {
        if (communities.size() == 1) {
            communitySelected(itemName(communities.front()));
        } else if (delegate) {
            delegate->selectCommunity();
        }
        return;
    }
    // The host's types that waited for the community the login names
    // (a new install's first login) get their tables under it now, before
    // the host is told it is registered.
    if (auto store = TZCSyncThreads::sharedDataManager(); store && store->holdsSchemasForTheirCommunity()) {
        if (const auto& queue = store->asyncWriteQueue())
            queue->sync([store] { store->registerSchemasHeldForTheirCommunity(); });
        else
            store->registerSchemasHeldForTheirCommunity();
    }
    // 4-6. Login-as user.
    if (userHasLoginAsAbility() && isEmpty(credentialedUserId())) {
        // A list asked for under a login that has ended (credentials typed
        // again meanwhile) never comes: its answer is dropped.
        const bool awaitedOfEndedLogin = loginAsUserListRequested_ && !loginAsUserListReceived_ &&
                                         !TZCLoginFence::isCurrent(loginAsUserListAskedUnder_);
        if (!loginAsUserListRequested_ || awaitedOfEndedLogin) {
            loginAsUserListRequested_ = true;
            loginAsUserListAskedUnder_ = TZCLoginFence::current();
            reportProgress("Requesting LoginAs user list...");
            startOnStateThread<TZCLoginAsUsersRESTHandler>(
                stateThread, {{"community", fnd::Value(communityName().value_or(""))}});
        } else if (!loginAsUserListReceived_) {
            TQLog("Still awaiting LoginAs user list... nothing to do...");
        } else if (delegate && delegate->implementsSelectLoginAsUser()) {
            delegate->selectLoginAsUser();
        } else {
            // A host that offers no choice gets what the choice's first row
            // offers: the signed-in user himself.
            const std::string self = zelmoreUserName().value_or("");
            TQLog("The host offers no choice of a user to log in as: the login goes on as %@", self);
            reportProgress("Logging in as " + self + "...");
            loginAsUserSelected(self);
        }
        return;
    }
    // 7. Device properties.
    if (!tokenScopeIsSent()) {
        reportProgress("Registering your device with the server...");
        startOnStateThread<TZCSetPropertiesRESTHandler>(stateThread);
        return;
    }
    // 8, 9. Manifest.
    if (manifestRequired()) {
        if (!manifestSetupRequested()) {
            setManifestSetupRequested(true);
            reportProgress("The server is preparing your data...");
            startOnStateThread<TZCSetupManifestRESTHandler>(stateThread);
            return;
        }
        if (!manifestSetupComplete()) {
            setZelmoreHasSynced(false);
            setOptimizeComplete(false);
            reportProgress("The server is preparing your data...");
            startOnStateThread<TZCManifestStatusRESTHandler>(stateThread);
            return;
        }
    }
    // 10. Download start.
    DataThreadHooks hooks;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hooks = dataThreadHooks_;
    }
    const bool getItemsRunning = hooks.getItemsThreadIsExecuting && hooks.getItemsThreadIsExecuting();
    if (!getItemsRunning && !requestToStartGetItemsThread_) {
        requestToStartGetItemsThread_ = true;
        if (hooks.startDataThreads) hooks.startDataThreads();
        if (zelmoreHasSynced())
            actOnState();
        else
            notifyInitialSyncProgress();
        return;
    }
    // 11. Initial download.
    if (!zelmoreHasSynced()) {
        TQLog("Still syncing... nothing to do...");
        return;
    }
    // 12. Optimisation.
    if (!optimizeComplete()) {
        reportProgress("Success! We are now optimizing your data.");
        Optimizer optimizer;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            optimizer = optimizer_;
        }
        auto task = [this, optimizer] {
            auto status = [this](const std::string& message, float progress) {
                if (auto d = appDelegate()) d->registeringWithMessage(message, false, progress);
            };
            auto done = [this] {
                setOptimizeComplete(true);
                actOnState();
            };
            // Without an optimizer of the host's, the store's own runs: the
            // first download's indexes, views, words, dimensions and roles.
            if (optimizer)
                optimizer(status, done);
            else if (auto store = TZCSyncThreads::sharedDataManager())
                store->optimizeDataWithCompletedBlock(done, status);
            else
                done();
        };
        // The queue of the store it optimizes, the one the open completed on.
        auto store = TZCSyncThreads::sharedDataManager();
        if (auto queue = store ? store->asyncWriteQueue() : nullptr)
            queue->async(task);
        else
            task();
        return;
    }
    // 12b. The word tables of an older fold (the first start after an
    // update), rebuilt on the store's write queue with their progress; the
    // host hears "registered" once they are, and word searches wait
    // meanwhile. Once per start, however it ended: a failure leaves the
    // tables to the next open.
    if (wordRebuild_ != WordRebuild::Done) {
        if (wordRebuild_ == WordRebuild::Running) {
            TQLog("Still rebuilding the word lookup tables... nothing to do...");
            return;
        }
        auto store = TZCSyncThreads::sharedDataManager();
        if (store && store->wordLookupsAwaitRebuild()) {
            auto status = [this](const std::string& message, float progress) {
                if (auto d = appDelegate()) d->registeringWithMessage(message, false, progress);
            };
            if (auto queue = store->asyncWriteQueue()) {
                wordRebuild_ = WordRebuild::Running;
                queue->async([this, store, status] {
                    store->regenerateWordLookupsOfAnOlderFold(status);
                    wordRebuild_ = WordRebuild::Done;
                    actOnState();
                });
                return;
            }
            store->regenerateWordLookupsOfAnOlderFold(status);
        }
        wordRebuild_ = WordRebuild::Done;
    }
    // 13. Registered.
    TQLog("All done!");
    if (delegate) delegate->registered();
}

// ---- Events ----

bool TZCSyncController::willRequestAuthenticationOnStartup() const {
    if (tokenValid()) return false;
    return !passwordLogin();
}

bool TZCSyncController::tokenValid() const {
    const auto token = loginToken();
    return token && token->size() > 1;
}

void TZCSyncController::authenitcateUsername(const std::string& user, const std::string& password) {
    recordStoreOwnerIfUnrecorded();
    // The store is claimed when the token comes: nothing is forgotten for
    // credentials the server has not taken yet. A new login ends any choice
    // still noted.
    bool heldToken = false;
    {
        const auto lock = lockLoginState();
        // Another login: an answer to a request of the one before is not
        // applied to it.
        TZCLoginFence::raise();
        // It ends the login before even when the password typed equals the
        // one held: a token answer of that login still in its claim is
        // dropped at its write, never held under the names typed now.
        ++loginsEnded_;
        LoginState next = loginState();
        // The password goes under the name typed with it: acting as another
        // user goes on only when the credentialed user typed his own name.
        if (isEmpty(next.credentialedUser) || !fnd::text::equalsIgnoringAsciiCase(*next.credentialedUser, user)) {
            next.user = user;
            next.credentialedUser.reset();
        }
        next.password = password;
        next.passwordFor = user;
        next.choice.reset();
        // A token still held (a prompt answered after the login went on)
        // ends with the login before: the names typed act only once their
        // own password has its token.
        heldToken = next.token.has_value();
        next.token.reset();
        changeLoginState(next);
    }
    if (heldToken) {
        // Its socket, opened with that token, goes with it, and the host
        // hears the login end, as at a logout: what it keeps of that login
        // (the roles its user acted with) decides nothing of the next.
        TZCSyncSocketHandler::sharedInstance()->closeSocket();
        if (auto delegate = appDelegate(); delegate && delegate->implementsUserHasLoggedOut())
            delegate->userHasLoggedOut();
    }
    actOnState();
}

void TZCSyncController::authenticationError(const std::string&, const std::string& message,
                                            std::uint64_t generation) {
    {
        // Checked and the token ended under the login state's lock, as a
        // token answer is written.
        const auto lock = lockLoginState();
        if (!TZCLoginFence::isCurrent(generation)) {
            TQLog("A refusal of an ended login's credentials is dropped");
            return;
        }
        setLoginToken(std::nullopt);
    }
    auto delegate = appDelegate();
    if (!delegate) return;
    delegate->authenticateWithMessage(
        message, true, true,
        [this](const std::string& user, const std::string& password) { credentialsEntered(user, password); });
}

void TZCSyncController::authenticationSuccessToken(const std::optional<std::string>& token,
                                                   std::uint64_t generation) {
    // The answer belongs to the login in force when its request started: a
    // logout or another login since (the login generation raised before it
    // arrives, or a login ended before its write) drops it. Its own claim
    // may raise the generation and change the community: neither ends it.
    std::uint64_t arrivedAt = 0;
    {
        const auto lock = lockLoginState();
        if (!TZCLoginFence::isCurrent(generation)) {
            TQLog("A token answer of an ended login is dropped");
            return;
        }
        arrivedAt = loginsEnded_;
    }
    const auto stillCurrent = [this, arrivedAt] {
        if (loginsEnded_ == arrivedAt) return true;
        TQLog("A token answer of an ended login is dropped");
        return false;
    };
    // Before anything goes out with the new token, the store is this
    // login's: another identity's rows and changes are set aside first.
    if (token && !token->empty()) {
        if (auto refusal = claimStoreForCurrentLogin()) {
            // The device is the store owner's again, as after its logout:
            // nothing may act under the refused name meanwhile.
            {
                const auto lock = lockLoginState();
                if (!stillCurrent()) return;
                LoginState names = loginState();
                const auto mark = TZCSyncThreads::sharedDataManager()->storeOwner();
                if (const auto owner = mark ? identityOfText(*mark) : std::nullopt) {
                    names.user = owner->credentialedUser.empty() ? owner->user : owner->credentialedUser;
                    names.credentialedUser.reset();
                }
                refuseLogin(names, *refusal);
            }
            actOnState();
            return;
        }
    }
    // A new token is a new login: a choice noted before it is over.
    {
        const auto lock = lockLoginState();
        if (!stillCurrent()) return;
        LoginState next = loginState();
        next.token = token;
        next.choice.reset();
        changeLoginState(next);
    }
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("devicePasscodeValidatedAt", fnd::Value(fnd::Clock::current().now()));
    defaults.synchronize();
    actOnState();
}

void TZCSyncController::refuseLogin(LoginState names, const std::string& message) {
    // The login that would have taken another identity's store goes, and
    // the store stays its owner's. Without the password the next step is
    // the prompt, with the reason: the refusal is not tried again by itself.
    // Written under the login state's lock; the caller runs the next step
    // once it has let the lock go, for that step may wait for the host.
    const auto lock = lockLoginState();
    TQLog("Login refused: %@", message);
    names.token.reset();
    names.password.reset();
    names.choice.reset();
    changeLoginState(names);
    setTokenScopeIsSent(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        authenticationMessage_ = message;
    }
}

void TZCSyncController::communitySelected(const std::string& community) {
    recordStoreOwnerIfUnrecorded();
    auto stateLock = lockLoginState();
    const LoginState before = loginState();
    const std::uint64_t readAt = loginsEnded_;
    LoginState next = before;
    if (tokenValid()) next.choice = choiceBefore(before, false);
    next.community = community.empty() ? std::nullopt : std::optional<std::string>(community);
    changeLoginState(next);
    stateLock.unlock();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loginAsUserList_.reset();
    }
    loginAsUserListRequested_ = false;
    loginAsUserListReceived_ = false;
    setUserHasLoginAsAbility(checkRolesForLoginAsAbility());
    // Another community is another identity: its own store, device
    // properties naming it, and a manifest of its own.
    if (tokenValid()) {
        if (auto refusal = claimStoreForCurrentLogin()) {
            stateLock.lock();
            if (loginsEnded_ == readAt) {
                // The names before the choice come back over what stands now.
                LoginState back = loginState();
                back.user = before.user;
                back.credentialedUser = before.credentialedUser;
                back.community = before.community;
                refuseLogin(back, *refusal);
            } else {
                TQLog("A refused choice of a login that has ended writes nothing back");
            }
            stateLock.unlock();
            setUserHasLoginAsAbility(checkRolesForLoginAsAbility());
            actOnState();
            return;
        }
        forgetNamesBeforeChoice();
    }
    actOnState();
}

void TZCSyncController::loginAsUserListReceived(const std::optional<fnd::Array>& users) {
    if (users) {
        std::lock_guard<std::mutex> lock(mutex_);
        loginAsUserList_ = users;
        loginAsUserListReceived_ = true;
    } else {
        loginAsUserListRequested_ = true;
        TQLogWithFlag(kTQCLogFlagWarning, "%@", kLoginAsListFailedMessage);
        reportProgress(kLoginAsListFailedMessage);
    }
    actOnState();
}

void TZCSyncController::loginAsUserSelected(const std::string& userId) {
    recordStoreOwnerIfUnrecorded();
    auto stateLock = lockLoginState();
    const LoginState before = loginState();
    const std::uint64_t readAt = loginsEnded_;
    // The switch is this login's: asked for now, it is not sent after a
    // logout that runs before the state thread takes it.
    const std::uint64_t askedUnder = TZCLoginFence::current();
    LoginState next = before;
    next.choice = choiceBefore(before, tokenScopeIsSent());
    next.credentialedUser = before.user;
    next.user = userId;
    changeLoginState(next);
    stateLock.unlock();
    if (!tokenScopeIsSent()) {
        // The chosen user goes with the device properties, which the new
        // identity's store sends next. A store that cannot change hands
        // keeps the real user, who hears why and chooses again.
        if (auto refusal = claimStoreForCurrentLogin()) {
            stateLock.lock();
            const bool current = loginsEnded_ == readAt;
            if (current) {
                LoginState back = loginState();
                back.user = before.user;
                back.credentialedUser.reset();
                back.choice.reset();
                changeLoginState(back);
            }
            stateLock.unlock();
            if (current) presentAlert("Switch User", *refusal);
        }
        forgetNamesBeforeChoice();
        actOnState();
        return;
    }
    // The store changes hands once the server took the switch.
    startOnStateThread<TZCSwitchUserRESTHandler>(
        thread(), {{"loginGeneration", fnd::Value(static_cast<long long>(askedUnder))}});
    notifyInitialSyncProgress();
}

void TZCSyncController::switchUserAnswered(SwitchUserAnswer answer, const std::string& message,
                                           std::uint64_t generation) {
    // The answer belongs to the login that asked: a logout or another login
    // since its arrival (a 401 of the same request logs out before this
    // call) ended that login, and nothing of it is written or shown to the
    // next. Checked under the login state's lock, as a token answer is.
    const auto answersItsLogin = [generation] {
        if (TZCLoginFence::isCurrent(generation)) return true;
        TQLog("A Switch User answer of an ended login is dropped");
        return false;
    };
    if (answer == SwitchUserAnswer::Accepted) {
        // The server's session is the chosen user's already: a store that
        // cannot change hands ends the login, so that nothing of that user
        // lands in the previous identity's store.
        std::uint64_t readAt = 0;
        {
            const auto lock = lockLoginState();
            if (!answersItsLogin()) return;
            readAt = loginsEnded_;
        }
        if (auto refusal = claimStoreForCurrentLogin()) {
            {
                const auto lock = lockLoginState();
                // A logout during the claim ended that login already.
                if (loginsEnded_ != readAt) return;
                LoginState names = loginState();
                if (!isEmpty(names.credentialedUser)) {
                    names.user = names.credentialedUser;
                    names.credentialedUser.reset();
                }
                refuseLogin(names, *refusal);
            }
            actOnState();
            return;
        }
        forgetNamesBeforeChoice();
        actOnState();
        return;
    }
    // Refused, the server's session is still the one before; unknown, it
    // may be either user's. The device goes back to the credentialed user,
    // whose store is in place, and offers the list again, saying why; a
    // session of unknown user ends first, so nothing goes out in it.
    {
        const auto lock = lockLoginState();
        if (!answersItsLogin()) return;
        TQLog("Switch User %@: %@", answer == SwitchUserAnswer::Refused ? "refused" : "not answered", message);
        LoginState next = loginState();
        if (!isEmpty(next.credentialedUser)) {
            next.user = next.credentialedUser;
            next.credentialedUser.reset();
        }
        next.choice.reset();
        if (answer == SwitchUserAnswer::Unknown)
            endLoginOfUnknownSession(next);
        else
            changeLoginState(next);
    }
    presentAlert("Switch User", message);
    actOnState();
}

void TZCSyncController::switchLoginAsUser() {
    recordStoreOwnerIfUnrecorded();
    auto stateLock = lockLoginState();
    const LoginState before = loginState();
    const std::uint64_t readAt = loginsEnded_;
    LoginState next = before;
    next.choice = choiceBefore(before, false);
    next.user = before.credentialedUser;
    next.credentialedUser.reset();
    changeLoginState(next);
    stateLock.unlock();
    if (auto refusal = claimStoreForCurrentLogin()) {
        // The store of the user acted as stays in use, with that user: the
        // switch is refused, and says why.
        stateLock.lock();
        const bool current = loginsEnded_ == readAt;
        if (current) {
            LoginState back = loginState();
            back.user = before.user;
            back.credentialedUser = before.credentialedUser;
            back.choice.reset();
            changeLoginState(back);
        }
        stateLock.unlock();
        if (current) presentAlert("Switch User", *refusal);
        actOnState();
        return;
    }
    forgetNamesBeforeChoice();
    setOptimizeComplete(false);
    setZelmoreHasSynced(false);
    setManifestSetupComplete(false);
    loginAsUserListReceived_ = false;
    loginAsUserListRequested_ = false;
    actOnState();
}

void TZCSyncController::manifestReadyWithCount(std::int32_t count) {
    setManifestSetupComplete(true);
    setTimeToGetLoginStatus(std::nullopt);
    setItemsTotalSize(count);
    setZelmoreRegistered(true);
    notifyInitialSyncProgress();
    syncRequested_ = true;
    actOnState();
}

void TZCSyncController::notifyInitialSyncProgress() {
    const auto report = initialSyncProgress(getItemsStartTime(), fnd::Clock::current().now());
    if (auto delegate = appDelegate())
        delegate->registeringWithMessage(report.message, true, report.progress);
}

TZCSyncController::InitialSyncProgress TZCSyncController::initialSyncProgress(
    const std::optional<fnd::Date>& start, fnd::Date now) const {
    InitialSyncProgress report{"Syncing...", 0.5f};
    const std::int32_t total = itemsTotalSize();
    if (total == 0) return report;
    report.progress = static_cast<float>(itemsSyncedSize()) / static_cast<float>(total);
    // Elapsed time as a negative interval; none without a start.
    const double elapsed = start ? start->timeIntervalSince(now) : 0;
    // With no progress yet the estimate is undefined; say nothing of it.
    if (report.progress == 0) return report;
    const double remaining = elapsed - elapsed / static_cast<double>(report.progress);
    if (std::isfinite(remaining) && remaining > 0) {
        fnd::DateFormatter formatter;
        formatter.setDateStyle(fnd::DateFormatter::Style::None);
        formatter.setTimeStyle(fnd::DateFormatter::Style::Short);
        report.message += "\n Syncing will complete about: " + formatter.format(now.byAdding(remaining));
    }
    return report;
}

// ---- Device properties and roles ----

fnd::Dictionary TZCSyncController::authScope() const {
    fnd::Dictionary scope;
    auto& defaults = fnd::UserDefaults::standard();
    auto put = [&scope](const char* key, const std::optional<std::string>& value) {
        if (value) scope[key] = fnd::Value(*value);
    };
    put("community", communityName());
    put("deviceId", defaults.stringForKey("zelmoreCustomDeviceId"));
    put("deviceNotificationToken", defaults.stringForKey("deviceNotificationToken"));
    auto bundle = fnd::Bundle::main();
    if (bundle && !bundle->infoValue("CFBundleIdentifier").isNil())
        put("applicationName", bundle->bundleIdentifier());
    put("hardwareName", fnd::DeviceInfo::current().name());
    put("hardwareId", uniqueDeviceIdentifier());
    if (credentialedUserId()) put("loginAsUserId", zelmoreUserName());
    return scope;
}

std::string TZCSyncController::stringFromAuthScope() const {
    std::string text;
    for (const auto& [key, value] : authScope())
        text += key + "=" + fnd::percentEscape(value.stringValue(), "!*'();:@&=+$,/?%#[]") + " ";
    return text;
}

bool TZCSyncController::roleAllowsLoginAs(const fnd::Value& role) {
    const fnd::Value& gadgets = role["data"]["includeGadgets"];
    if (gadgets.isString()) return gadgets.string().find("\"LoginAs") != std::string::npos;
    if (gadgets.isArray()) {
        for (const auto& gadget : gadgets.array())
            if (gadget.isString() && gadget.string().find("LoginAs") != std::string::npos) return true;
    }
    return false;
}

bool TZCSyncController::checkRolesForLoginAsAbility() const {
    const fnd::Dictionary roles = rolesByCommunity();
    auto it = roles.find(communityName().value_or(""));
    if (it == roles.end() || !it->second.isArray()) return false;
    for (const auto& role : it->second.array())
        if (roleAllowsLoginAs(role)) return true;
    return false;
}

bool TZCSyncController::manifestRequired() const {
    auto delegate = appDelegate();
    return delegate ? delegate->manifestRequired().value_or(true) : true;
}

bool TZCSyncController::requiresOldstyleWordlookup() const {
    auto delegate = appDelegate();
    return delegate ? delegate->requiresOldstyleWordlookup().value_or(false) : false;
}

fnd::Dictionary TZCSyncController::rolesByCommunity() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rolesByCommunity_;
}

void TZCSyncController::setRolesByCommunity(const fnd::Dictionary& roles) {
    std::lock_guard<std::mutex> lock(mutex_);
    rolesByCommunity_ = roles;
}

std::optional<fnd::Array> TZCSyncController::loginAsUserList() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loginAsUserList_;
}

std::string TZCSyncController::authenticationMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return authenticationMessage_;
}

void TZCSyncController::setOptimizer(Optimizer optimizer) {
    std::lock_guard<std::mutex> lock(mutex_);
    optimizer_ = std::move(optimizer);
}

fnd::Array TZCSyncController::availableCommunities() { return availableCommunitiesOrFailure().value_or(fnd::Array{}); }

std::optional<fnd::Array> TZCSyncController::availableCommunitiesOrFailure() {
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cachedCommunities_) return *cachedCommunities_;
        generation = communitiesGeneration_;
    }
    auto store = TQMDataManager::sharedInstance();
    fnd::Array communities;
    if (store->itemSchemaByNameForItemType("Community")) {
        auto read = store->allItemsOfTypeOrFailure("Community");
        // A failed read is not "no community": nothing is kept, and the
        // next call reads again.
        if (!read) return std::nullopt;
        communities = std::move(*read);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A Community change during the read may have come after the rows were
    // read: then the list is not kept, and the next call reads again.
    if (communitiesGeneration_ == generation) cachedCommunities_ = communities;
    return communities;
}

}  // namespace tq
