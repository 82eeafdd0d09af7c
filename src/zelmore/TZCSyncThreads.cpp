/*
 * Decides once a second what a syncing device should do next and starts the matching request
 * handler by class name. The handlers report back through the request and processing calls, which
 * keep two sets of open handlers. The sizes of those sets and the last page's share of a full
 * response tell the next get-items tick whether to ask again, and tell a finishing handler whether
 * the sync is over. Before changes made over server copies are submitted, a poll fetches those
 * copies, and its end starts the submit. Settings, times, sets, waiting callbacks and fetch state
 * each have their own mutex, and completion callbacks run after theirs is released.
 */
#include "zelmore/TZCSyncThreads.h"

#include <algorithm>
#include <utility>

#include "core/TQCLog.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCGetItemsRESTHandler.h"
#include "zelmore/TZCPollTransactionsRESTHandler.h"
#include "zelmore/TZCSessionChange.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/TZCSubmitTransactionsRESTHandler.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCVerifyChangesRESTHandler.h"

namespace tq {
namespace {

// Built on first use, so a call made while other statics are still being initialised finds a
// working mutex.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TZCSyncThreads>& sharedSlot() {
    // Never destroyed: its threads run until the process ends, past the
    // end of main and the destruction of statics.
    static auto& slot = *new std::shared_ptr<TZCSyncThreads>();
    return slot;
}

fnd::Date now() {
    return fnd::Clock::current().now();
}

// The share of a full response, in single precision as the server's numbers
// are compared in it; never integer division.
float responseShare(std::int32_t count, std::int32_t weight) {
    // The larger ratio wins, so a page of few but heavy items still counts as large: 500 items of
    // weight 100000 give max(0.1, 0.4) = 0.4.
    return std::max(static_cast<float>(count) / static_cast<float>(TZCSyncThreads::kMaxResponseCount),
                    static_cast<float>(weight) / static_cast<float>(TZCSyncThreads::kMaxResponseWeight));
}

bool isLargeShare(float share) {
    // The single-precision value nearest 0.2 lies slightly above the double 0.2, so a page of
    // exactly 1000 items (1000 / 5000) counts as large, while 999 do not.
    return static_cast<double>(share) > 0.2;
}

}  // namespace

// The host may be null: then there is no login token, and so no sync, verification or submit
// starts.
TZCSyncThreads::TZCSyncThreads(std::shared_ptr<TZCSyncThreadsHost> host) : host_(std::move(host)) {}

TZCSyncThreads::~TZCSyncThreads() = default;

// Hands out a copy of the pointer, so a caller keeps its instance alive even if setShared replaces
// it meanwhile. Null until one is set.
std::shared_ptr<TZCSyncThreads> TZCSyncThreads::shared() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

void TZCSyncThreads::setShared(std::shared_ptr<TZCSyncThreads> threads) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(threads);
}

void TZCSyncThreads::setDataManager(std::shared_ptr<TQMDataManager> store) {
    std::lock_guard lock(configMutex_);
    store_ = std::move(store);
}

std::shared_ptr<TQMDataManager> TZCSyncThreads::dataManager() const {
    {
        // The lock ends with this block, so the shared store is looked up without configMutex_
        // held.
        std::lock_guard lock(configMutex_);
        if (store_) return store_;
    }
    return TQMDataManager::sharedInstance();
}

std::shared_ptr<TQMDataManager> TZCSyncThreads::sharedDataManager() {
    auto threads = shared();
    return threads ? threads->dataManager() : TQMDataManager::sharedInstance();
}

// An installed starter takes over for all class names; an empty one brings the default handlers
// back.
void TZCSyncThreads::setHandlerStarter(HandlerStarter starter) {
    std::lock_guard lock(configMutex_);
    starter_ = std::move(starter);
}

void TZCSyncThreads::setConnectionVerifier(ConnectionVerifier verifier) {
    std::lock_guard lock(configMutex_);
    verifier_ = std::move(verifier);
}

void TZCSyncThreads::startHandler(const std::string& className, const fnd::Dictionary& params) {
    // Copied out and called without the lock: a handler that asks for dataManager() or its
    // dispatch queue takes configMutex_ itself and would deadlock.
    HandlerStarter starter;
    {
        std::lock_guard lock(configMutex_);
        starter = starter_;
    }
    if (starter) {
        starter(className, params);
        return;
    }
    // Names must match exactly. An unknown one is only logged, and the caller is not told that
    // nothing started.
    if (className == "TZCVerifyChangesRESTHandler") {
        TZCStateHandler::execute<TZCVerifyChangesRESTHandler>(params);
    } else if (className == "TZCGetItemsRESTHandler") {
        TZCStateHandler::execute<TZCGetItemsRESTHandler>(params);
    } else if (className == "TZCSubmitTransactionsRESTHandler") {
        TZCStateHandler::execute<TZCSubmitTransactionsRESTHandler>(params);
    } else if (className == "TZCPollTransactionsRESTHandler") {
        TZCStateHandler::execute<TZCPollTransactionsRESTHandler>(params);
    } else {
        TQLog("No handler named %@", className);
    }
}

// Threads.

fnd::ThreadPtr TZCSyncThreads::startThread(const std::string& name, std::function<double()> tick,
                                           std::function<void()> beforeFirstTick) {
    // The object must already be owned by a shared_ptr. Otherwise this pointer is empty, and
    // neither beforeFirstTick nor a tick would run.
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    auto thread = fnd::Thread::create(
        name, [weakSelf, tick = std::move(tick), beforeFirstTick = std::move(beforeFirstTick)] {
            auto loop = fnd::RunLoop::current();
            // Held while it runs, as each tick is: the thread may start as
            // its owner goes.
            if (beforeFirstTick) {
                auto strongSelf = weakSelf.lock();
                // Leaves the thread body before a timer is armed or the run loop entered.
                if (!strongSelf) return;
                beforeFirstTick();
            }
            // One-shot timers, re-armed after each tick, so the next tick comes one
            // interval after the end of the previous one however long it took.
            auto arm = std::make_shared<std::function<void(double)>>();
            // The function re-arms itself through a weak pointer, since a strong one inside its
            // own closure would be a cycle that is not freed. The local `arm` keeps it alive for
            // as long as loop->run() below has not returned.
            std::weak_ptr<std::function<void(double)>> weakArm = arm;
            *arm = [loop, tick, weakArm, weakSelf](double interval) {
                auto timer = fnd::Timer::create(interval, false, [tick, weakArm, weakSelf](fnd::Timer&) {
                    // The ticks capture a bare pointer to the owner, so this reference has to last
                    // through tick(). Once the owner is gone the timer is not armed again.
                    auto strongSelf = weakSelf.lock();
                    if (!strongSelf) return;
                    const double next = tick();
                    if (auto again = weakArm.lock()) (*again)(next);
                });
                timer->schedule(loop);
            };
            (*arm)(kScheduleInterval);
            loop->run();
        });
    thread->start();
    return thread;
}

void TZCSyncThreads::startSyncThreads() {
    std::lock_guard lock(configMutex_);
    // The get-items thread stands for all three, which are created under one lock. A new thread
    // that needs configMutex_ waits until all are in place.
    if (getItemsThread_) return;
    // Bare because startThread holds a strong reference around each call. A shared_ptr captured
    // here would let the threads keep their own owner alive.
    auto* self = this;
    getItemsThread_ = startThread(
        "ZelmoreGetItems",
        [self] {
            self->getItemsRunloopIteration();
            return kScheduleInterval;
        },
        [self] { self->getItemsMain(); });
    transactionThread_ = startThread(
        "ZelmoreTransaction",
        [self] {
            self->transactionsRunloopIteration();
            return kScheduleInterval;
        },
        nullptr);
    // Unlike the other two, this tick chooses its own next interval.
    syncSocketThread_ = startThread(
        "ZelmoreSyncSocket", [self] { return self->syncSocketRunloopIteration(); }, nullptr);
}

fnd::ThreadPtr TZCSyncThreads::getItemsThread() const {
    std::lock_guard lock(configMutex_);
    return getItemsThread_;
}
fnd::ThreadPtr TZCSyncThreads::transactionThread() const {
    std::lock_guard lock(configMutex_);
    return transactionThread_;
}
fnd::ThreadPtr TZCSyncThreads::syncSocketThread() const {
    std::lock_guard lock(configMutex_);
    return syncSocketThread_;
}

void TZCSyncThreads::stopThreadsForTesting() {
    std::vector<fnd::ThreadPtr> threads;
    {
        // Only the pointers are copied under the lock. Joining while holding it would hang on a
        // tick that is waiting for configMutex_. The members stay set, so startSyncThreads does
        // nothing afterwards.
        std::lock_guard lock(configMutex_);
        threads = {getItemsThread_, transactionThread_, syncSocketThread_};
    }
    for (auto& thread : threads)
        if (thread) thread->stopAndJoinForTesting();
}

// Ticks.

void TZCSyncThreads::verifyIfDue() {
    if (!TZCSyncController::sharedInstance().zelmoreRegistered() || !shouldVerify()) return;
    // Set before the handler starts, so the interval runs from the start of a verification, not
    // from its end.
    setLastVerificationTime(now());
    startHandler("TZCVerifyChangesRESTHandler", {});
}

// With no open verify events nothing is due. Otherwise one of three reasons is enough: the
// interval has passed, the device is idle with its optimization complete, or the backlog is large.
// With the last verification 60 seconds ago and a sync in progress, 100 open events wait but 20000
// do not.
bool TZCSyncThreads::shouldVerify() const {
    auto token = host_ ? host_->loginToken() : std::nullopt;
    if (!token || token->empty()) return false;
    const long open = dataManager()->countOfOpenEventsOfType(TQMZelmoreEvent::kVerify);
    if (open <= 0) return false;
    const auto since = secondsSinceLastVerification();
    if (!since || *since > kVerificationInterval) return true;
    if (TZCSyncController::sharedInstance().optimizeComplete() && !syncInProgress()) return true;
    return open > kVerificationBacklog;
}

void TZCSyncThreads::getItemsMain() {
    setGetItemsStartTime(now());
    if (host_) host_->getItemsThreadStarted(now());
    // A host that needs no manifest counts as registered at once, and the notification marks the
    // first sync as done unless a recorded loss holds it. The transaction and push-socket ticks do
    // their work only after that.
    if (host_ && !host_->manifestRequired()) {
        TZCSyncController::sharedInstance().setZelmoreRegistered(true);
        notifySyncCompletionHandlers();
    }
}

void TZCSyncThreads::getItemsRunloopIteration() {
    // Comes before the checks below because a running repair queues requests here too, and
    // shouldSync answers none while it runs. Placed after them, those requests would wait until
    // the repair was given up.
    fieldValueRequests_.processAll();
    // The tick that gives a repair up does nothing more; the next one decides afresh.
    if (endRepairPastTimeLimit()) return;
    if (auto reason = shouldSync()) {
        // Without the mark nothing received could be kept: no getItems, and
        // no repair, whose answers are stored the same way.
        if (!writeLossMarkAhead()) return;
        if (lostItemsRepairDue()) {
            // Each successful writeLossMarkAhead is matched by one call of this: here before the
            // repair begins, below once the getItems handler has been started. A new way out of
            // this block needs the call as well.
            getItemsRequestStartedAfterMark();
            startLostItemsRepair();
            return;
        }
        // The interval counts from the start of a sync, so a slow download does not push the next
        // one back.
        setTimeOfLastSync(now());
        dataManager()->reopenStuckPendingEvents();
        startHandler("TZCGetItemsRESTHandler", fnd::Dictionary{{"syncReason", fnd::Value(*reason)}});
        getItemsRequestStartedAfterMark();
    }
}

// Conditions that forbid a sync come first, then the reasons for one, so even an explicit request
// waits for them. A last page of 400 items and weight 60000 has the share 0.24 and brings another
// request at the next possible tick; one of 100 items and weight 1000 has 0.02 and leaves it to
// the interval.
std::optional<std::string> TZCSyncThreads::shouldSync() const {
    auto token = host_ ? host_->loginToken() : std::nullopt;
    if (!token || token->empty()) return std::nullopt;
    if (repairRunning_) return std::nullopt;
    if (dataManager()->optimizationInProgress()) return std::nullopt;
    // One request at a time, though pages may still be processed while the next is fetched.
    if (openRequestCount_ > 0) return std::nullopt;
    // Two pages in processing still allow a request, whose page then makes the third; at three,
    // downloading pauses until one is done.
    if (openProcessingCount_ > 2) return std::nullopt;
    if (!TZCSyncController::sharedInstance().manifestSetupComplete()) return std::nullopt;
    if (syncRequested()) return std::string("Sync Requested");
    if (isLargeShare(lastGetItemsPercent_)) return std::string(">20% Received");
    const auto since = secondsSinceLastSync();
    // No recorded time means that no sync was started yet, or that the time was cleared, and makes
    // one due at once.
    if (!since || *since >= kSyncInterval) return std::string("Time Interval Reached");
    return std::nullopt;
}

bool TZCSyncThreads::syncInProgress() const {
    // A large last page counts even when nothing is open, since shouldSync will ask for the next
    // one.
    return isLargeShare(lastGetItemsPercent_) || openProcessingCount_ > 0 || openRequestCount_ > 0;
}

void TZCSyncThreads::transactionsRunloopIteration() {
    // Local changes wait for the first sync to complete before they are sent or polled.
    if (!TZCSyncController::sharedInstance().zelmoreHasSynced()) return;
    // A logged-out device sends nothing: its changes wait for their login.
    const auto token = host_ ? host_->loginToken() : std::nullopt;
    if (!token || token->empty()) return;
    // host_ needs no check here: without a host the token is empty and the tick has already
    // returned.
    if (!host_->serverIsReachable()) return;
    auto store = dataManager();
    // Nor while whose session the token is changes: they go under the
    // identity then in force, with its store.
    if (store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit) > 0 && !TZCSessionChange::underWay(*token) &&
        !fetchServerCopiesBeforeSending())
        startHandler("TZCSubmitTransactionsRESTHandler",
                     fnd::Dictionary{{"changesFetchedFor", fnd::Value(changesFetchedFor())}});
    // Separate from the submit above: a fetch of server copies that holds the submit back does not
    // hold back this poll.
    if (store->countOfOpenEventsOfType(TQMZelmoreEvent::kReceive) > 0)
        startHandler("TZCPollTransactionsRESTHandler", {});
}

// True means the submit must wait. The tick asks this last in its condition because the call may
// itself start a poll, which should not happen with nothing to submit or during a change of
// session.
bool TZCSyncThreads::fetchServerCopiesBeforeSending() {
    // A fetch whose end never came (its handler dropped unheard) holds the
    // changes no longer than a request stuck pending does.
    constexpr double kFetchGivenUpAfter = 4 * 60;
    {
        std::lock_guard lock(fetchMutex_);
        // A fetch started 100 seconds ago still holds the submit back; one started 250 seconds ago
        // is forgotten and a new one may begin.
        if (fetchStartedAt_ && now().timeIntervalSince(*fetchStartedAt_) < kFetchGivenUpAfter) return true;
        fetchStartedAt_.reset();
    }
    const auto changes = dataManager()->openChangesOverServerCopies();
    // Unread, none is known to go over the server's copy: none goes now.
    if (!changes) return true;
    fnd::Array due;
    {
        std::lock_guard lock(fetchMutex_);
        // Drops items that no longer have such an open change, so the map does not grow and a
        // later change of the same item is fetched for again.
        for (auto it = fetchedOver_.begin(); it != fetchedOver_.end();)
            it = changes->count(it->first) == 0 ? fetchedOver_.erase(it) : std::next(it);
        for (const auto& [clientId, eventId] : *changes) {
            auto fetched = fetchedOver_.find(clientId);
            // A copy fetched at submit event 7 does not serve a change that now stands at event 9;
            // that item is due again.
            if (fetched == fetchedOver_.end() || fetched->second != eventId) due.push_back(fnd::Value(clientId));
        }
        if (due.empty()) return false;
        // Recorded before the handler starts, so an answer that arrives at once finds the fetch
        // under way and can clear it.
        fetchStartedAt_ = now();
        // There may be no run loop when the tick is called directly; serverCopiesFetched then
        // submits on its own thread.
        fetchLoop_ = fnd::RunLoop::currentIfAny();
    }
    startHandler("TZCPollTransactionsRESTHandler", fnd::Dictionary{{"serverCopiesOf", fnd::Value(std::move(due))}});
    return true;
}

fnd::Dictionary TZCSyncThreads::changesFetchedFor() {
    std::lock_guard lock(fetchMutex_);
    fnd::Dictionary fetched;
    for (const auto& [clientId, eventId] : fetchedOver_) fetched.emplace(clientId, fnd::Value::int32(eventId));
    return fetched;
}

void TZCSyncThreads::serverCopiesFetched(const std::vector<std::string>& clientIds, bool stored) {
    // A failed fetch and an unreadable list of changes are treated alike: no item is marked as
    // fetched for.
    const auto changes = stored ? dataManager()->openChangesOverServerCopies() : std::nullopt;
    std::shared_ptr<fnd::RunLoop> loop;
    {
        std::lock_guard lock(fetchMutex_);
        // Cleared even after a failure, so the next tick can fetch again without waiting for the
        // old fetch to be given up.
        fetchStartedAt_.reset();
        loop = std::exchange(fetchLoop_, {}).lock();
        if (!changes) return;
        // At the events standing now: a change the copy was applied onto
        // has a new one.
        for (const auto& clientId : clientIds) {
            auto change = changes->find(clientId);
            // Only items whose copies came back are marked. Those the answer left out stay due for
            // another fetch.
            if (change != changes->end()) fetchedOver_[clientId] = change->second;
        }
    }
    // On the thread of the tick that started the fetch (its answers come
    // there), under the tick's own conditions: logged in, no change of
    // session.
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    auto send = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Checked when the block runs, not when it is queued, so a logout in between stops the
        // submit.
        const auto token = self->host_ ? self->host_->loginToken() : std::nullopt;
        if (token && !token->empty() && !TZCSessionChange::underWay(*token))
            self->startHandler("TZCSubmitTransactionsRESTHandler",
                               fnd::Dictionary{{"changesFetchedFor", fnd::Value(self->changesFetchedFor())}});
    };
    // Outside the lock, because `send` takes fetchMutex_ again through changesFetchedFor.
    if (loop)
        loop->perform(std::move(send));
    else
        send();
}

double TZCSyncThreads::syncSocketRunloopIteration() {
    if (TZCSyncController::sharedInstance().zelmoreHasSynced()) {
        ConnectionVerifier verifier;
        {
            std::lock_guard lock(configMutex_);
            verifier = verifier_;
        }
        // Without a verifier the socket counts as not connected.
        if (verifier && verifier())
            syncSocketNotConnectedCount_ = 0;
        else
            ++syncSocketNotConnectedCount_;
    }
    // The wait grows by a second with each failure in a row: 1 after the first, 5 after the fifth,
    // 30 from the thirtieth on. A success sets the count to 0, which the lower bound turns into
    // one second. The count itself is not capped.
    return std::clamp<std::int32_t>(syncSocketNotConnectedCount_, 1, 30) * kScheduleInterval;
}

// Requests.

void TZCSyncThreads::requestSync() {
    // Only raises the flag for the get-items tick to find, so several requests made before that
    // tick become one sync.
    setSyncRequested(true);
}

bool TZCSyncThreads::syncRequested() const {
    return host_ ? host_->syncRequested() : false;
}

void TZCSyncThreads::setSyncRequested(bool v) {
    if (host_) host_->setSyncRequested(v);
}

void TZCSyncThreads::requestSyncWithCompletionHandler(CompletionHandler handler) {
    if (handler) {
        // The handler is queued before the flag is raised; the other way round, the sync it asked
        // for could end without calling it. A sync already running also calls it when it ends.
        std::lock_guard lock(completionHandlersMutex_);
        syncCompletionHandlers_.push_back(std::move(handler));
    }
    requestSync();
}

// Per-thread bookkeeping.

fnd::DispatchQueuePtr TZCSyncThreads::dispatchQueueForThread(const fnd::ThreadPtr& thread) {
    // Asked for from the HTTP client's callbacks as well as from the thread
    // itself, so the queues are kept here under a lock rather than in the
    // thread's own dictionary.
    fnd::ThreadPtr owner = thread ? thread : fnd::Thread::current();
    std::lock_guard lock(configMutex_);
    // A thread seen for the first time gets an empty entry, filled below under the same lock, so
    // two callers cannot make two queues for one thread.
    auto& queue = threadQueues_[owner.get()];
    // Its blocks run on the get-items queue's thread: a page is parsed,
    // built and written by one thread, so one allocator arena serves it.
    if (!queue) queue = fnd::DispatchQueue::serial("com.tarvex." + owner->name(), TZCGetItemsRESTHandler::sharedQueue());
    return queue;
}

// Request accounting.

void TZCSyncThreads::logHandlers(const std::shared_ptr<TZCStateHandler>& handler,
                                 const std::string& operation, const std::string& comment) const {
    // The printed limits, 1 request and 3 processings, are those shouldSync enforces and have to
    // be changed along with it.
    TQLog("Get Handlers: req = %d/%d proc = %d/%d %@:%d %@", static_cast<int>(openRequestCount_.load()), 1,
          static_cast<int>(openProcessingCount_.load()), 3, operation, handler ? handler->callNumber() : 0,
          comment);
}

void TZCSyncThreads::requestStarted(const std::shared_ptr<TZCStateHandler>& handler) {
    {
        std::lock_guard lock(openRequestsMutex_);
        openRequests_.insert(handler.get());
        openRequestCount_ = openRequests_.size();
        // Cleared when the request starts rather than when it ends, so a sync asked for during the
        // download keeps its flag and brings another one.
        setSyncRequested(false);
    }
    logHandlers(handler, "RS", "");
}

void TZCSyncThreads::requestFinished(const std::shared_ptr<TZCStateHandler>& handler) {
    {
        std::lock_guard lock(openRequestsMutex_);
        // Erasing a handler that is not in the set does nothing, so requestFailed may follow a
        // requestFinished for the same handler.
        openRequests_.erase(handler.get());
        openRequestCount_ = openRequests_.size();
    }
    logHandlers(handler, "RF", "");
}

void TZCSyncThreads::processingStarted(const std::shared_ptr<TZCStateHandler>& handler) {
    {
        std::lock_guard lock(openProcessingsMutex_);
        // A handler should enter this set before it leaves the open requests. In a gap between the
        // two, another handler that finishes could find both sets empty and complete the sync too
        // early.
        openProcessings_.insert(handler.get());
        openProcessingCount_ = openProcessings_.size();
    }
    logHandlers(handler, "PS", "");
}

bool TZCSyncThreads::processingFinished(const std::shared_ptr<TZCStateHandler>& handler, std::int32_t count,
                                        std::int32_t weight) {
    bool completed = false;
    {
        std::lock_guard lock(openProcessingsMutex_);
        openProcessings_.erase(handler.get());
        openProcessingCount_ = openProcessings_.size();
        // A count of -1 marks a failed request: it leaves the set, but the last share and the end
        // time stay as they were and no sync completes.
        if (count != -1) {
            // With 50 items of weight 5000 the share is max(0.01, 0.02) = 0.02, which completes
            // the sync if nothing else is open or held back. With 1500 items it is at least 0.3,
            // so more is expected and the sync goes on.
            const float share = responseShare(count, weight);
            lastGetItemsPercent_ = share;
            TZCSyncController::sharedInstance().addToItemsSyncedSize(count);
            {
                // Taken inside openProcessingsMutex_, so code that holds timesMutex_ must not wait
                // for that mutex.
                std::lock_guard times(timesMutex_);
                timeLastSyncEnded_ = now();
            }
            // Items lost on the way make no sync complete until their
            // repair ran; a failed repair holds none back while it waits.
            completed = !isLargeShare(share) && openProcessings_.empty() && openRequestCount_ == 0 &&
                        !lostItemsRepairDue() &&
                        (TZCSyncController::sharedInstance().zelmoreHasSynced() || !lossHoldsFirstSync());
        }
    }
    // This response's items are committed by now.
    if (count != -1) clearLossMarkIfSettled();
    logHandlers(handler, "PF", fnd::formatPrintf("count %d weight %d", fnd::Array{count, weight}));
    // Runs after the set's lock is released, since the callbacks are callers' code and may call
    // back into this object.
    if (completed)
        notifySyncCompletionHandlers();
    else if (!TZCSyncController::sharedInstance().zelmoreHasSynced())
        notifyInitialSyncProgress();
    return completed;
}

void TZCSyncThreads::requestFailed(const std::shared_ptr<TZCStateHandler>& handler) {
    requestFinished(handler);
    processingFinished(handler, -1, -1);
    // requestStarted cleared the flag; raising it again lets a later tick retry without waiting
    // for the sync interval.
    setSyncRequested(true);
}

void TZCSyncThreads::notifySyncCompletionHandlers() {
    auto& controller = TZCSyncController::sharedInstance();
    if (!controller.zelmoreHasSynced()) {
        // Its callers wait on: the first sync is not over while items it
        // received are missing.
        if (lossHoldsFirstSync()) return;
        // Set before the callbacks run, so they already see the device as synced.
        controller.setZelmoreHasSynced(true);
        if (host_) host_->actOnState();
    }
    std::vector<CompletionHandler> handlers;
    {
        std::lock_guard lock(completionHandlersMutex_);
        // Swapped out so the callbacks run without the lock; one that asks for another sync joins
        // the new list and waits for that sync.
        handlers.swap(syncCompletionHandlers_);
        lastSyncFailure_.reset();
    }
    for (auto& handler : handlers) handler(true);
}

void TZCSyncThreads::notifySyncFailure(const std::string& cause) {
    endSyncAsFailed(cause, true);
}

// With tellHost false only the host's message is left out; the cause is still kept and the
// callbacks still hear false. The cause is stored before they run, so they can read it through
// lastSyncFailure.
void TZCSyncThreads::endSyncAsFailed(const std::string& cause, bool tellHost) {
    std::vector<CompletionHandler> handlers;
    {
        std::lock_guard lock(completionHandlersMutex_);
        handlers.swap(syncCompletionHandlers_);
        lastSyncFailure_ = cause;
    }
    if (host_ && tellHost) host_->syncFailedWithMessage(cause);
    for (auto& handler : handlers) handler(false);
}

std::optional<std::string> TZCSyncThreads::lastSyncFailure() const {
    std::lock_guard lock(completionHandlersMutex_);
    return lastSyncFailure_;
}

void TZCSyncThreads::notifyInitialSyncProgress() {
    const auto report = TZCSyncController::sharedInstance().initialSyncProgress(getItemsStartTime(), now());
    if (host_) host_->registeringWithMessage(report.message, true, report.progress);
}

// Times.

std::optional<fnd::Date> TZCSyncThreads::timeOfLastSync() const {
    std::lock_guard lock(timesMutex_);
    return timeOfLastSync_;
}
namespace {
// The monotonic moment of a wall date, counted back from now.
std::optional<double> monotonicMoment(const std::optional<fnd::Date>& when) {
    if (!when) return std::nullopt;
    auto& clock = fnd::Clock::current();
    // With the monotonic clock at 1000, a date 60 seconds in the past becomes 940. When the clock
    // reads 1130, monotonicSince gives 190 seconds, whatever happened to the wall clock.
    return clock.monotonic() - clock.now().timeIntervalSince(*when);
}
std::optional<double> monotonicSince(const std::optional<double>& moment) {
    // A missing moment stays missing instead of becoming 0, which callers would read as "just
    // now".
    if (!moment) return std::nullopt;
    return fnd::Clock::current().monotonic() - *moment;
}
}  // namespace

void TZCSyncThreads::setTimeOfLastSync(std::optional<fnd::Date> v) {
    const auto moment = monotonicMoment(v);
    // The date and its monotonic moment change under one lock, so the displayed time and the
    // measured interval belong together. Passing none clears both and makes the next sync due by
    // time.
    std::lock_guard lock(timesMutex_);
    timeOfLastSync_ = v;
    lastSyncMonotonic_ = moment;
}
std::optional<double> TZCSyncThreads::secondsSinceLastSync() const {
    std::lock_guard lock(timesMutex_);
    return monotonicSince(lastSyncMonotonic_);
}
std::optional<double> TZCSyncThreads::secondsSinceLastVerification() const {
    std::lock_guard lock(timesMutex_);
    return monotonicSince(lastVerificationMonotonic_);
}
std::optional<fnd::Date> TZCSyncThreads::timeLastSyncEnded() const {
    std::lock_guard lock(timesMutex_);
    return timeLastSyncEnded_;
}
std::optional<fnd::Date> TZCSyncThreads::lastVerificationTime() const {
    std::lock_guard lock(timesMutex_);
    return lastVerificationTime_;
}
void TZCSyncThreads::setLastVerificationTime(std::optional<fnd::Date> v) {
    const auto moment = monotonicMoment(v);
    std::lock_guard lock(timesMutex_);
    lastVerificationTime_ = v;
    // Kept apart from the sync's moment, so a download does not delay the next verification by
    // interval.
    lastVerificationMonotonic_ = moment;
}
std::optional<fnd::Date> TZCSyncThreads::getItemsStartTime() const {
    std::lock_guard lock(timesMutex_);
    return getItemsStartTime_;
}
void TZCSyncThreads::setGetItemsStartTime(std::optional<fnd::Date> v) {
    std::lock_guard lock(timesMutex_);
    // Has no monotonic moment beside it: it is passed as a date to the first sync's progress
    // report, not used to time a tick.
    getItemsStartTime_ = v;
}

}  // namespace tq
