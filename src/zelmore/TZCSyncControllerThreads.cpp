// Creation of the sync controller, its state thread "Zelmore" with the
// one-second tick, and the work-in-progress bookkeeping of request handlers.
#include "core/TQCLog.h"
#include "core/TQCLogging.h"
#include "datamodel/SyncServices.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "net/HttpClient.h"
#include "net/Reachability.h"
#include "store/TQMChangeNotificationManager.h"
#include "zelmore/SequenceManager.h"
#include "zelmore/TQKEndpoint.h"
#include "zelmore/TQMLoggingAPI.h"
#include "zelmore/TZCHeartbeatHandler.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCManifestStatusRESTHandler.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCTokenRESTHandler.h"

namespace tq {
namespace {

// Sets up the controller, drives its state thread and gives request handlers and the data model
// narrow views of it. The thread's run loop holds a single timer; each firing lets performTasks
// start at most one piece of work, then arms the next timer. Handlers report their start and end
// here, and a thread with one still in progress starts nothing new. Ticks, handlers and
// notification observers share the fields, mostly under mutex_, while the login state has a lock
// of its own. initialize must come before startStateThread, because it creates the thread and
// clears leftover secrets first.
constexpr double kHeartbeatIntervalSeconds = 60;

// What request handlers see of the controller.
class ControllerRequestHost : public TZCStateHandlerHost, public TZCLoginRequestHost {
  public:
    TZCSyncController& c = TZCSyncController::sharedInstance();

    std::optional<std::string> urlBase() const override { return c.urlBase(); }
    std::string connectionType() const override { return c.connectionType(); }
    std::optional<std::string> loginToken() const override { return c.loginToken(); }
    std::optional<std::string> commandGroupId() const override { return c.commandGroupId(); }
    void stateHandlerInitialized(const std::shared_ptr<TZCStateHandler>& h) override {
        c.stateHandlerInitialized(h);
    }
    void stateHandlerDone(const std::shared_ptr<TZCStateHandler>& h) override { c.stateHandlerDone(h); }
    void clearServerError() override { c.clearServerError(); }
    void serverNetworkError(bool switchNow) override { c.serverNetworkError(switchNow); }
    void logoutWithMessage(const std::optional<std::string>& message) override {
        c.logoutWithMessage(message);
    }
    std::uint64_t logoutOfLogin(const std::optional<std::string>& message, std::uint64_t generation) override {
        return c.logoutOfLogin(message, generation);
    }

    void setPingInMS(std::int32_t ms) override { c.setPingInMS(ms); }
    // The mark is set before the controller receives the token, so what the controller logs while
    // taking it falls after the mark. A missing or empty token sets no mark but is still passed
    // on.
    void authenticationSuccessToken(const std::optional<std::string>& token, std::uint64_t generation) override {
        // A login: the feedback mail's log starts here.
        if (token && !token->empty()) TQCLogging::sharedInstance().markLoginStart();
        c.authenticationSuccessToken(token, generation);
    }
    void authenticationError(const std::string& error, const std::string& message,
                             std::uint64_t generation) override {
        c.authenticationError(error, message, generation);
    }
    std::string stringFromAuthScope() const override { return c.stringFromAuthScope(); }
    fnd::Dictionary authScope() const override { return c.authScope(); }
    void setTokenScopeIsSent(bool sent) override { c.setTokenScopeIsSent(sent); }
    void actOnState() override { c.actOnState(); }
    void actOnStateAtNextTick() override { c.actOnStateAtNextTick(); }
    void setTimeToGetLoginStatus(fnd::Date when) override { c.setTimeToGetLoginStatus(when); }
    void manifestReadyWithCount(std::int32_t count) override { c.manifestReadyWithCount(count); }
    void setManifestSetupRequested(bool requested) override { c.setManifestSetupRequested(requested); }
    void setRolesByCommunity(const fnd::Dictionary& roles) override { c.setRolesByCommunity(roles); }
    void loginAsUserListReceived(const std::optional<fnd::Array>& users) override {
        c.loginAsUserListReceived(users);
    }
    void switchUserAnswered(SwitchUserAnswer answer, const std::string& message,
                            std::uint64_t generation) override {
        c.switchUserAnswered(answer, message, generation);
    }
};

// What the data model reads of the sync client.
class ControllerSyncServices : public SyncServices {
  public:
    TZCSyncController& c = TZCSyncController::sharedInstance();

    std::optional<std::string> communityName() const override { return c.communityName(); }
    bool awaitsCommunity() const override {
        // Read once into a local, so both tests below judge the same value even if another thread
        // changes the name in between.
        const auto community = c.communityName();
        return !community || community->empty();
    }
    bool zelmoreHasSynced() const override { return c.zelmoreHasSynced(); }
    bool requiresOldstyleWordlookup() const override { return c.requiresOldstyleWordlookup(); }
    std::optional<std::string> credentialedUserId() const override { return c.credentialedUserId(); }
    std::optional<std::string> zelmoreUserName() const override { return c.zelmoreUserName(); }
    std::optional<std::string> loginToken() const override { return c.loginToken(); }
    std::optional<std::string> serverName() const override {
        // An identity with an empty server is reported as having none, so callers need to test
        // only for nullopt.
        auto server = c.currentIdentity().server;
        return server.empty() ? std::nullopt : std::optional<std::string>(std::move(server));
    }
    std::optional<std::string> whyStoreIsNotSignedInIdentitys(
        const std::optional<std::string>& ownerMark) const override {
        return c.whyStoreIsNotSignedInIdentitys(ownerMark);
    }
    // Number sequences are handed out by their own manager, not the controller.
    std::optional<std::string> nextValueBase36String(const std::string& name) override {
        return SequenceManager::nextValueBase36String(name);
    }
    std::optional<std::string> endPointForName(const std::string& name) const override {
        const fnd::Value endpoint = TQKEndpoint::endPointForName(name);
        if (!endpoint.isString()) return std::nullopt;
        return endpoint.string();
    }
};

// Looks for the key "Community" under either part: {"deletes": {"Community": ...}} gives true.
// Only the key counts, so an empty set under it is a mention too, and a part that is not a
// dictionary is passed over.
bool mentionsCommunity(const fnd::Value& changes) {
    for (const char* part : {"changes", "deletes"}) {
        const fnd::Value& set = changes[part];
        if (set.isDictionary() && set.dictionary().count("Community")) return true;
    }
    return false;
}

}  // namespace

// Creates only the queue. The rest of the setup is in initialize, which resetForTesting runs again
// on the same object.
TZCSyncController::TZCSyncController()
    : disasterServerQueue_(fnd::DispatchQueue::concurrent("com.tarvexlabs.tq.tzDisasterQueue")) {}

void TZCSyncController::initialize() {
    net::HttpClient::shared().clearSessionCookiesAndCredentials();
    declareCredentialAddresses(this);
    auto& center = fnd::NotificationCenter::defaultCenter();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reachabilityForLocalWiFi_ = net::Reachability::forLocalWiFi();
        // Created but not started: startStateThread does that, so the clean-up at the end of this
        // method can finish before the first tick.
        thread_ = fnd::Thread::create("Zelmore", [this] { zelmoreMain(); });
        // A marker rather than a real time: heartbeatDue answers true while it stands, whatever
        // lastPingMonotonic_ holds, so the first idle tick sends a heartbeat.
        timeOfLastPing_ = fnd::Date::distantPast();
        authenticationMessage_ = "";
    }
    communityObserver_ = center.addObserver(kTQMItemsChangeNotification, fnd::Value(), nullptr,
                                            [this](const fnd::Notification& note) {
                                                if (!mentionsCommunity(note.object)) return;
                                                std::lock_guard<std::mutex> lock(mutex_);
                                                // The cache is dropped and the generation raised
                                                // under one lock, so a holder of the lock never sees
                                                // one without the other.
                                                cachedCommunities_.reset();
                                                ++communitiesGeneration_;
                                            });
    auto reachability = net::Reachability::forInternetConnection();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reachability_ = reachability;
    }
    reachabilityObserver_ = center.addObserver(net::kReachabilityChangedNotification, fnd::Value(), nullptr,
                                               [this](const fnd::Notification&) { reachabilityChanged(); });
    // Started only after the observer is registered, so a change posted right away is not missed.
    reachability->startNotifier();
    setDeviceIdIfNotSet();
    // Before the settings defaults (which fill empty keys) and before the
    // state thread can send anything with a token a logout left on disk.
    finishClearingSecrets(true);
    // Then a change of the login state a kill cut short is made whole, before
    // anything reads a name (a record noted as still to clear went above).
    finishLoginStateChange();
    registerDefaultsFromSettingsBundle();
    loadServerURLs();
}

void TZCSyncController::stopThreadsForTesting() {
    // thread() copies the pointer and releases mutex_ before the join. A tick still running takes
    // that mutex, so joining with it held could wait forever.
    if (auto stateThread = thread()) stateThread->stopAndJoinForTesting();
}

// The thread is joined first, so no tick runs while the fields are cleared. The observers go
// before initialize adds new ones, or each notification would be handled twice. The new thread is
// left unstarted.
void TZCSyncController::resetForTesting() {
    stopThreadsForTesting();
    auto& center = fnd::NotificationCenter::defaultCenter();
    center.removeObserver(communityObserver_);
    center.removeObserver(reachabilityObserver_);
    if (reachability_) reachability_->stopNotifier();
    setLoginTokenReadHookForTesting(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        appDelegate_.reset();
        rolesByCommunity_.clear();
        loginAsUserList_.reset();
        cachedCommunities_.reset();
        optimizer_ = nullptr;
        connectionType_.clear();
        commandGroupId_.reset();
        reachability_.reset();
        stateTimer_.reset();
        stateTickTask_ = nullptr;
        // Entries are keyed by the thread's address. One left over could be counted against a new
        // thread created at the same address and keep it idle.
        workingStateHandlers_.clear();
        timeToGetLoginStatus_.reset();
        dataThreadHooks_ = {};
        getItemsStartTime_.reset();
    }
    loginAsUserListRequested_ = false;
    loginAsUserListReceived_ = false;
    activeServer_ = 0;
    networkFailureCount_ = 0;
    serverReachable_ = false;
    pingInMS_ = 0;
    syncRequested_ = false;
    requestToStartGetItemsThread_ = false;
    wordRebuild_ = WordRebuild::NotYet;
    stateStepDue_ = false;
    {
        // The handlers dropped above never end: as in a new process, no
        // token request is under way.
        const auto lock = lockLoginState();
        passwordRequestUnderWay_.reset();
    }
    // The barrier waits for work already on the queue and runs alone, so the hosts are not cleared
    // under a reader there, and the clearing is done before initialize runs.
    disasterServerQueue_->barrierSync([this] { serverHosts_.clear(); });
    TZCHeartbeatHandler::reset();
    initialize();
}

// One object stands behind both host interfaces. The hosts forward to sharedInstance(), not to the
// object this is called on.
void TZCSyncController::installRequestHosts() {
    auto requestHost = std::make_shared<ControllerRequestHost>();
    TZCStateHandler::setHost(requestHost);
    TZCLoginRequestHost::setShared(requestHost);
    SyncServices::setShared(std::make_shared<ControllerSyncServices>());
    // The metric upload sends with this controller's settings.
    TQMLoggingAPI::sharedInstance();
}

fnd::ThreadPtr TZCSyncController::thread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
}

void TZCSyncController::startStateThread() {
    if (auto stateThread = thread(); stateThread && !stateThread->isExecuting()) stateThread->start();
}

void TZCSyncController::zelmoreMain() {
    // The first timer is armed before the loop takes over the thread, since after that only the
    // timer's own callback re-arms it here.
    scheduleRunLoopWithInterval(scheduleInterval());
    if (auto loop = fnd::RunLoop::current()) loop->run();
}

// The next timer is armed only after the step has run, so steps do not overlap and their spacing
// is the interval plus the work: with 1 s and a step of 0.4 s, they start 1.4 s apart. The
// interval is asked for anew each time.
void TZCSyncController::scheduleRunLoopWithInterval(double seconds) {
    std::shared_ptr<fnd::Object> previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(stateTimer_);
    }
    // When called from the callback below, this is the timer now firing; previous keeps it alive
    // until the method returns.
    if (auto timer = std::dynamic_pointer_cast<fnd::Timer>(previous)) timer->invalidate();
    auto timer = fnd::Timer::scheduled(seconds, false, [this](fnd::Timer&) {
        performTasks();
        scheduleRunLoopWithInterval(scheduleInterval());
    });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stateTimer_ = timer;
    }
    // Despite its name this marks a re-armed timer, not a finished sync: it is posted before the
    // first step and also after steps that did nothing.
    fnd::NotificationCenter::defaultCenter().post("SyncDidCompleteNotification");
}

// The order of the checks is the priority, and a job passed over stays due. With a heartbeat and a
// state step both due, the heartbeat goes out now and stateStepDue_ stays set for a later tick.
void TZCSyncController::performTasks() {
    // Comes before the check for work in progress, so it is tried on every tick, even while a
    // handler keeps the thread busy.
    finishClearingSecrets(false);
    if (workingStateHandlerCount(fnd::Thread::current()) > 0) return;
    auto& clock = fnd::Clock::current();
    const double moment = clock.monotonic();
    if (heartbeatDue(moment)) {
        // Noted as the heartbeat starts, not when it is answered, so a slow or failed one does not
        // make the next due at the following tick.
        setTimeOfLastPing(clock.now());
        TZCStateHandler::execute<TZCHeartbeatHandler>();
        return;
    }
    // Read and cleared in one step before acting, so a request made while actOnState runs is kept
    // for a later tick. Clearing it afterwards would lose that request.
    if (stateStepDue_.exchange(false)) {
        actOnState();
        return;
    }
    if (loginStatusDue(moment)) {
        // Moved ahead as it goes out: an answer that sets no time of its own
        // (a state it does not know) waits like any other, not one tick.
        setTimeToGetLoginStatus(fnd::Date(clock.now().timeIntervalSince1970() +
                                          TZCSetupManifestRESTHandler::kStatusDelaySeconds));
        TZCStateHandler::execute<TZCManifestStatusRESTHandler>();
        return;
    }
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied under the lock and run outside it, so the task may itself call setStateTickTask
        // without blocking on mutex_.
        task = stateTickTask_;
    }
    if (task) task();
}

void TZCSyncController::setStateTickTask(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    stateTickTask_ = std::move(task);
}

// Files the handler under the calling thread. stateHandlerDone must run on the same thread, or the
// entry stays and performTasks on this thread starts nothing more.
void TZCSyncController::stateHandlerInitialized(const std::shared_ptr<TZCStateHandler>& handler) {
    auto current = fnd::Thread::current();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workingStateHandlers_[current.get()].insert(handler);
    }
    TQLog("%@ is setting command in progress on thread %@", handler->className(), current->name());
}

void TZCSyncController::stateHandlerDone(const std::shared_ptr<TZCStateHandler>& handler) {
    auto current = fnd::Thread::current();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = workingStateHandlers_.find(current.get());
        if (it != workingStateHandlers_.end()) it->second.erase(handler);
    }
    // However it ended (answered, failed, never sent), a token request is no
    // longer under way: the next step may send the credentials held.
    if (std::dynamic_pointer_cast<TZCTokenRESTHandler>(handler)) {
        // Taken after mutex_ has been released: the two locks are not nested here, so this method
        // imposes no order between them.
        const auto lock = lockLoginState();
        passwordRequestUnderWay_.reset();
    }
    TQLog("%@ is setting command not in progress on thread %@", handler->className(), current->name());
}

std::size_t TZCSyncController::workingStateHandlerCount(const fnd::ThreadPtr& thread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = workingStateHandlers_.find(thread.get());
    return it == workingStateHandlers_.end() ? 0 : it->second.size();
}

std::optional<fnd::Date> TZCSyncController::timeToGetLoginStatus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeToGetLoginStatus_;
}

void TZCSyncController::setTimeToGetLoginStatus(const std::optional<fnd::Date>& when) {
    auto& clock = fnd::Clock::current();
    // Turns the wall-clock time into a monotonic one, so later clock changes do not shift it. With
    // monotonic 500, now 1000 and when 1015, it is due at 515. A time already past is due at once;
    // for null the 0 is unused, as loginStatusDue checks the date first.
    const double due = when ? clock.monotonic() + when->timeIntervalSince(clock.now()) : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    timeToGetLoginStatus_ = when;
    loginStatusDueMonotonic_ = due;
}

bool TZCSyncController::loginStatusDue(double monotonic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeToGetLoginStatus_ && monotonic >= loginStatusDueMonotonic_;
}

// The comparison is strict: after a ping at monotonic 100, 160 is not yet due but 160.5 is.
bool TZCSyncController::heartbeatDue(double monotonic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeOfLastPing_ == fnd::Date::distantPast() ||
           monotonic - lastPingMonotonic_ > kHeartbeatIntervalSeconds;
}

fnd::Date TZCSyncController::timeOfLastPing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timeOfLastPing_;
}

void TZCSyncController::setTimeOfLastPing(fnd::Date when) {
    auto& clock = fnd::Clock::current();
    // Places the ping on the monotonic clock by its age: with monotonic 500, now 1000 and when
    // 990, it counts as sent at 490, so the next is due just after 550.
    const double moment = clock.monotonic() - clock.now().timeIntervalSince(when);
    std::lock_guard<std::mutex> lock(mutex_);
    timeOfLastPing_ = when;
    lastPingMonotonic_ = moment;
}

// Replaces the hooks as a whole, so a reader holding the lock never sees old and new ones mixed.
void TZCSyncController::setDataThreadHooks(DataThreadHooks hooks) {
    std::lock_guard<std::mutex> lock(mutex_);
    dataThreadHooks_ = std::move(hooks);
}

std::optional<fnd::Date> TZCSyncController::getItemsStartTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return getItemsStartTime_;
}

void TZCSyncController::setGetItemsStartTime(const std::optional<fnd::Date>& when) {
    std::lock_guard<std::mutex> lock(mutex_);
    getItemsStartTime_ = when;
}

}  // namespace tq
