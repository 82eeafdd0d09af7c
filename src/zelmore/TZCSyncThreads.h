#pragma once
// The sync client's three data threads and the bookkeeping that decides when
// they act: the get-items thread "ZelmoreGetItems" (downloads), the
// transaction thread "ZelmoreTransaction" (submit and poll) and the
// push-socket thread "ZelmoreSyncSocket". Each runs its run loop for ever and
// re-arms a one-shot timer of one second (on fnd::Clock) after every tick.
// The state thread "Zelmore" is the controller's; its tick ends with
// verifyIfDue.
//
// The get-items handlers report their requests and processings here
// (requestStarted ... processingFinished); the sizes of those two sets decide
// whether a new sync may start and when a sync has completed.
//
// Received items the store could not keep (a full disk): the server moves a
// device's delivery position past every response it wrote whole, and the
// wire has no acknowledgement, so such items would never come again. The
// sync then ends as failed (the waiting completion handlers hear false, the
// host hears the cause) and the loss is kept until it is repaired.
//
// The record of the loss is written ahead: the host's mark
// (setReceivedItemsLost) is set durably before every getItems is sent and
// cleared only once no response is open and every one since the mark was
// set had its items committed. A full disk fails the settings file as it
// fails the store, so a mark written only when items fail to apply could
// live in memory alone and a restart before there is room again would
// forget it; written ahead, it is on disk before anything can be lost.
// When the mark cannot be written neither a getItems nor a repair starts:
// nothing the server sends could be kept, and the repair's wait (below) is
// left as it was. A restart that finds the mark set cannot tell a loss
// from a reply that was still open, and repairs; that costs one
// reconciliation, never items. A batch the store could not keep is
// recorded at once (recordReceivedItemsLost), whatever the request does
// after it, so no later success clears the mark over it.
//
// The rule that decides a loss: a getItems (or a poll, which shares its
// handler) that reached the server and did not end cleanly counts as one.
// Reaching the server means the connection was made and the request
// written; a lookup or connect failure sends nothing and loses nothing, and
// an answer below 500 other than 200, a 501 or a 505 carries no items (any
// other 5xx may come from a gateway after the server wrote its reply). A clean end means the stream's
// end was read and every element up to it was stored. Every other ending (a
// cut, a time-out, a content failure after the body arrived, an element
// over its limit, a cancel, a logout in the middle) records a loss of types
// not known before the request leaves the accounting, since the server may
// have counted the reply delivered; the elements parsed before the ending
// are stored all the same. The mark is then cleared only by a clean end
// after the repair.
//
// The repair is the manifest reconciliation
// (TZCReconcileManifestController), run before the next getItems: the
// server compares what the device holds with its share and queues what is
// missing or stale for the next getItems. The summary leaves some types out
// (TQMDataManager::summaryManifestCovers; the server leaves out the same),
// so the items of those types among the lost ones (of all of them after a
// restart, which does not know what was lost) are then asked for whole by
// the command endpoint (GetItemsByFieldValue without field values) and
// stored as received (they are started by the next get-items tick); block
// rows come back with their parents' items. A type counts as brought back
// only when its reply held a readable list and the store kept it: a
// "result" payload that is missing, does not inflate or is no list is a
// failure for that type, never an empty type. The loss is cleared only when
// the exchange succeeded and every type asked for came back.
//
// The rule that bounds the repair: it may remove only rows whose one
// source is the reply it replaces them with. A type the store makes (its
// schema registered under another name than its type, as the decorated
// dimensions over the Dimension table, or its table a view in the file;
// TQMDataManager::storeMakesType) is never asked for whole and never
// replaced. A type another path writes too (token info's system user and
// communities; TZCTokenInfoRESTHandler::writesItemsOfType) has its rows
// added and updated, never removed. Any other type's reply replaces its
// rows (TQMDataManager::replaceItemsOfType), in the table of its own schema
// alone, and keeps every row written by another path meanwhile as it is,
// whether the reply leaves the row out or holds an older copy of it: a
// local change with its submit event, a change sent and not yet polled (its
// receive event), a change polled after the request was made (stored at or
// after that moment). Rows left by another account are not the repair's
// to remove.
//
// A repair that fails, wholly or for some types, never holds syncing back.
// Its cause, naming each type not brought back (a type the server refused,
// a 403 "forbidden" to the command, as refused; any other 403 is a
// failure like the rest), goes to the sync log and to the
// host (syncFailedWithMessage) once: a later repair that fails for the same
// types with the same causes logs that they are still missing without
// naming them and tells the host nothing; a type is named again only when
// its cause changed or after it came back. What did come back is kept: once the
// exchange succeeded the loss stays for the failed types alone, and the
// next repair only asks for them again, until a new loss needs a new
// exchange. The next repair is due kLostItemsRepairFirstRetry after a
// failed one, the wait doubling with each failure in a row up to
// kLostItemsRepairLongestRetry; until then getItems run and syncs complete
// as if nothing were lost, but for the first sync: it does not count as
// complete (the controller's zelmoreHasSynced, the completion handlers)
// while a loss is recorded, unless all that is still lost is of types the
// server refused this user, and completes with the getItems after the
// repair that brought the items back. A repair that is due holds the
// completion of a sync back until it ran. A repair has kLostItemsRepairTimeLimit seconds: a
// server that keeps answering that it is still working would otherwise hold
// every getItems back for good. Past the limit the exchange is given up (no
// more status requests) and the repair has failed as above.
//
// The wait (when the next repair is due, the failures in a row), the types
// still lost, whether they need the exchange and the types named so far are
// kept beside the mark (setLostItemsRepairSchedule), so a restart honours
// the wait and does not compute the manifest at its first tick. They are
// written only while no reply is open, and removed before every getItems
// and repair, so a process that dies with a reply open leaves the mark
// without them; a restart that finds the mark and nothing beside it (that,
// or an older install) repairs at once and asks for every type.
// Reconciliation rather than verification: it needs no list of the lost
// items (which the full store could not hold) and finds whatever the
// device lacks, whatever the server's delivery position; a position the
// client confirms has no place on the wire.
//
// Whose data: the store holds one identity's rows and unsent changes (see
// TZCSyncController). Nothing is submitted, polled, verified or fetched
// without a login token, and every request reports to the instance that
// started it; an answer of an earlier login generation (TZCLoginFence) is
// dropped without a retry.
//
// Rules a caller keeps:
// - One instance serves the process (shared()); tests install their own with
//   setShared() and call the tick functions directly on their thread.
// - Every function may be called from any thread. The two sets have a mutex
//   each; shouldSync and syncInProgress read their sizes through counters
//   kept under those mutexes.
// - Completion callbacks run on the thread that finished the processing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/Thread.h"
#include "foundation/Timer.h"
#include "foundation/Value.h"
#include "zelmore/TZCGetItemsByFieldValueRequests.h"

namespace tq {

class TQMDataManager;
class TZCStateHandler;

// What the threads need of the sync controller beyond its persisted state.
class TZCSyncThreadsHost {
  public:
    virtual ~TZCSyncThreadsHost() = default;
    virtual std::optional<std::string> loginToken() const = 0;
    virtual bool serverIsReachable() const = 0;
    // Whether the host application needs a manifest before it counts as synced.
    virtual bool manifestRequired() const = 0;
    // Lets the login state machine take its next step.
    virtual void actOnState() = 0;
    // The first download's progress for the application delegate.
    virtual void registeringWithMessage(const std::string& message, bool syncingData, float progress) = 0;
    // The get-items thread began; its start time dates the first download.
    virtual void getItemsThreadStarted(fnd::Date) {}
    // The "sync requested" flag. The login state machine sets it too, so a
    // controller keeps it where both see it; by default it lives here.
    virtual bool syncRequested() const { return syncRequested_; }
    virtual void setSyncRequested(bool v) { syncRequested_ = v; }
    // The mark that received items may not have been kept (see above). A
    // controller keeps it where a restart finds it; by default it lives
    // here. Setting answers whether the mark is durably recorded as asked.
    virtual bool receivedItemsLost() const { return receivedItemsLost_; }
    virtual bool setReceivedItemsLost(bool v) {
        receivedItemsLost_ = v;
        return true;
    }
    // The lost-items repair's schedule kept beside the mark (see above),
    // opaque to the host; none when none is stored. Setting answers whether
    // the value (or its removal) is durably recorded.
    virtual std::optional<fnd::Dictionary> lostItemsRepairSchedule() const {
        std::lock_guard lock(scheduleMutex_);
        return schedule_;
    }
    virtual bool setLostItemsRepairSchedule(const std::optional<fnd::Dictionary>& v) {
        std::lock_guard lock(scheduleMutex_);
        schedule_ = v;
        return true;
    }
    // A sync ended as failed, for the reason given.
    virtual void syncFailedWithMessage(const std::string& /*cause*/) {}

  private:
    std::atomic<bool> syncRequested_{false};
    std::atomic<bool> receivedItemsLost_{false};
    mutable std::mutex scheduleMutex_;
    std::optional<fnd::Dictionary> schedule_;
};

class TZCSyncThreads : public std::enable_shared_from_this<TZCSyncThreads> {
  public:
    static constexpr double kScheduleInterval = 1;
    static constexpr double kSyncInterval = 180;
    static constexpr double kVerificationInterval = 180;
    static constexpr long kVerificationBacklog = 19999;
    static constexpr std::int32_t kMaxResponseCount = 5000;
    static constexpr std::int32_t kMaxResponseWeight = 250000;
    // How long the repair of lost items may wait for the server (twenty of
    // its 15-second status waits) before the sync goes on without it.
    static constexpr double kLostItemsRepairTimeLimit = 300;
    // The wait after a failed repair before the next is due: one sync
    // interval, doubled with each failed repair in a row, at most a day.
    static constexpr double kLostItemsRepairFirstRetry = kSyncInterval;
    static constexpr double kLostItemsRepairLongestRetry = 24 * 60 * 60;

    using CompletionHandler = std::function<void(bool)>;
    // Starts a request handler by class name with its parameters, on the
    // calling thread. The default starts the library's handlers.
    using HandlerStarter = std::function<void(const std::string& className, const fnd::Dictionary& params)>;
    // The push socket's connection check: true when connected.
    using ConnectionVerifier = std::function<bool()>;

    explicit TZCSyncThreads(std::shared_ptr<TZCSyncThreadsHost> host);
    ~TZCSyncThreads();

    static std::shared_ptr<TZCSyncThreads> shared();
    static void setShared(std::shared_ptr<TZCSyncThreads> threads);
    // Makes the shared instance for TZCSyncController::sharedInstance(): the
    // controller starts the data threads through it when the download phase
    // begins, and its state tick ends with verifyIfDue.
    static std::shared_ptr<TZCSyncThreads> installInSyncController();

    // The store the ticks and handlers use: the one set, else the shared store.
    void setDataManager(std::shared_ptr<TQMDataManager> store);
    std::shared_ptr<TQMDataManager> dataManager() const;
    // The store of the shared instance, or the shared store when there is none:
    // the one the sync handlers read and write.
    static std::shared_ptr<TQMDataManager> sharedDataManager();
    void setHandlerStarter(HandlerStarter starter);
    void setConnectionVerifier(ConnectionVerifier verifier);

    // Starts the three threads together when the download phase begins.
    // Later calls do nothing.
    void startSyncThreads();
    fnd::ThreadPtr getItemsThread() const;
    fnd::ThreadPtr transactionThread() const;
    fnd::ThreadPtr syncSocketThread() const;
    // Tests: stops and joins the threads this object started.
    void stopThreadsForTesting();

    // Ticks (each thread's timer calls its own; tests call them directly).
    void getItemsRunloopIteration();
    // Sends the changes waiting (a submit) and fetches the results of those
    // answered (a poll). A change made over a server copy goes onto what the
    // server holds when it is sent, fetched or not: the wire carries no base
    // (the server takes the last write whole), so before such a change is
    // sent the device fetches the server's current copy of its item (a poll
    // of its client id with the transaction "unknown", which answers the
    // item as the server holds it) and the store applies the change onto
    // it as onto any copy that arrives (TQMDataManager::
    // applyWaitingChangesOnto); the submit follows once that poll's copies
    // are stored (serverCopiesFetched). A change is fetched for once per
    // submit event; a failed fetch holds the submit back to the next tick.
    // A change of an item whose earlier send awaits its answer is not
    // fetched for (TQMDataManager::openChangesOverServerCopies). The submit
    // takes only the changes fetched for (changesFetchedFor): one saved
    // while a fetch was under way, or whose copy the server's answer left
    // out, waits for a fetch of its own at a later tick.
    void transactionsRunloopIteration();
    // The changes fetched for, client id -> submit event id, as the submit
    // handler's "changesFetchedFor".
    fnd::Dictionary changesFetchedFor();
    // Whether the tick's submit waits for a fetch of server copies: one was
    // started now or is under way, or the changes could not be read.
    bool fetchServerCopiesBeforeSending();
    // The end of that fetch, `stored` when its copies were applied: the
    // changes of `clientIds` (those whose copies came back) then count as
    // fetched for (at their submit events now) and the submit starts.
    void serverCopiesFetched(const std::vector<std::string>& clientIds, bool stored);
    // Answers the interval to the next push-socket tick.
    double syncSocketRunloopIteration();
    // Start of the get-items thread (before its first tick).
    void getItemsMain();

    // Decisions.
    std::optional<std::string> shouldSync() const;
    // The state tick's last step: starts the verification when it is due.
    void verifyIfDue();
    bool shouldVerify() const;
    bool syncInProgress() const;

    // Requests.
    void requestSync();
    void requestSyncWithCompletionHandler(CompletionHandler handler);
    // The queued get-items-by-field-value requests; every get-items tick
    // starts all of them.
    TZCGetItemsByFieldValueRequests& getItemsByFieldValueRequests() { return fieldValueRequests_; }

    // The serial queue on which a thread's handlers parse what they receive.
    // Its blocks run on the get-items handlers' shared queue, so parsing and
    // applying a page happen on one thread.
    fnd::DispatchQueuePtr dispatchQueueForThread(const fnd::ThreadPtr& thread);

    // Request accounting of the get-items handlers.
    void requestStarted(const std::shared_ptr<TZCStateHandler>& handler);
    void requestFinished(const std::shared_ptr<TZCStateHandler>& handler);
    void processingStarted(const std::shared_ptr<TZCStateHandler>& handler);
    // Answers whether the sync has completed; -1 and -1 for a failed request.
    bool processingFinished(const std::shared_ptr<TZCStateHandler>& handler, std::int32_t count,
                            std::int32_t weight);
    void requestFailed(const std::shared_ptr<TZCStateHandler>& handler);
    // A get-items response whose items the store could not all keep: the
    // sync ends as failed with `cause`, and the loss is recorded until the
    // repair asked the server for everything the device lacks. `types` are
    // the item types of what was lost; none when they are not known.
    // `generation` is lossGeneration() when the reply's request was made;
    // a loss of an earlier one (another account's reply) is not recorded.
    void receivedItemsNotStored(const std::string& cause,
                                const std::optional<std::set<std::string>>& types = std::nullopt,
                                std::optional<std::uint64_t> generation = std::nullopt);
    // The same loss recorded at once, as soon as a batch failed to store, on
    // the queue that applies it; the sync's failure is reported later by
    // receivedItemsNotStored, or by the request's own failure.
    void recordReceivedItemsLost(const std::optional<std::set<std::string>>& types,
                                 std::optional<std::uint64_t> generation = std::nullopt);
    // Forgets every loss and the repair's schedule, in memory and beside the
    // mark, and ends a running repair (its late answers are ignored): for a
    // reset, and a login that changes the effective user, whose store and
    // share are not those the losses were of. Losses of replies requested
    // before it are not recorded afterwards.
    void forgetLostItems();
    // Counts forgetLostItems calls; a reply's losses carry the count of
    // when it was requested.
    std::uint64_t lossGeneration() const { return lossGeneration_; }
    // Whether received items were lost and not yet asked for again: in this
    // process, or when the mark a previous one left was still set.
    bool receivedItemsLost() const;
    // Whether the reconciliation that asks for lost items is running; no
    // sync starts meanwhile, for kLostItemsRepairTimeLimit at most.
    bool lostItemsRepairRunning() const { return repairRunning_; }
    // Whether items are lost and their repair is due now (not waiting after
    // a failed one).
    bool lostItemsRepairDue() const;
    // When the next repair is due after a failed one; none when not waiting.
    std::optional<fnd::Date> nextLostItemsRepair() const;
    // Why the last sync failed; none once a sync completed.
    std::optional<std::string> lastSyncFailure() const;
    std::size_t openRequestCount() const { return openRequestCount_; }
    std::size_t openProcessingCount() const { return openProcessingCount_; }

    void notifySyncCompletionHandlers();
    // Ends the sync as failed: the waiting completion handlers hear false.
    void notifySyncFailure(const std::string& cause);
    void notifyInitialSyncProgress();

    // State.
    bool syncRequested() const;
    void setSyncRequested(bool v);
    float lastGetItemsPercent() const { return lastGetItemsPercent_; }
    void setLastGetItemsPercent(float v) { lastGetItemsPercent_ = v; }
    // The dates are for display. The intervals that time the next sync and
    // verification run on the clock's monotonic scale, from the moment each
    // date was set (a date set in the past counts back from that moment), so
    // a wall clock set back or forward neither stops nor hurries them.
    std::optional<fnd::Date> timeOfLastSync() const;
    void setTimeOfLastSync(std::optional<fnd::Date> v);
    std::optional<fnd::Date> timeLastSyncEnded() const;
    std::optional<fnd::Date> lastVerificationTime() const;
    void setLastVerificationTime(std::optional<fnd::Date> v);
    std::optional<fnd::Date> getItemsStartTime() const;
    void setGetItemsStartTime(std::optional<fnd::Date> v);
    std::int32_t syncSocketNotConnectedCount() const { return syncSocketNotConnectedCount_; }

  private:
    void startHandler(const std::string& className, const fnd::Dictionary& params);
    fnd::ThreadPtr startThread(const std::string& name, std::function<double()> tick,
                               std::function<void()> beforeFirstTick);
    void logHandlers(const std::shared_ptr<TZCStateHandler>& handler, const std::string& operation,
                     const std::string& comment) const;
    // Starts the repair that is due: the reconciliation when a loss needs
    // one, else straight the types still missing. Waits while pages are
    // still being applied.
    void startLostItemsRepair();
    void lostItemsReconciled(std::uint64_t attempt, bool reconciled);
    // The lost types (all, when not known) the summary manifest leaves out,
    // as category and type.
    std::vector<std::pair<std::string, std::string>> lostTypesOutsideSummary();
    // One type asked for whole has answered: `failure` says why it did not
    // come back, none when it was stored.
    void lostTypeRefetched(std::uint64_t attempt, const std::string& type,
                           const std::optional<std::string>& failure);
    // Ends the repair numbered `attempt`, unless it ended already.
    void lostItemsRepaired(std::uint64_t attempt);
    // `stillLost` are the types not brought back once the exchange
    // succeeded, each with why; null when the exchange itself failed.
    bool lostItemsRepairFailed(std::uint64_t attempt, const std::string& cause,
                               const std::map<std::string, std::string>* stillLost = nullptr);
    // notifySyncFailure, the host told only when `tellHost`.
    void endSyncAsFailed(const std::string& cause, bool tellHost);
    // Under markMutex_, with no reply open: the schedule as it stands (none
    // when no repair waits) written beside the mark.
    void storeRepairSchedule();
    std::optional<fnd::Dictionary> repairSchedule() const;
    // A schedule the previous process stored beside its mark, taken up.
    void restoreRepairSchedule(const fnd::Dictionary& schedule) const;
    // Whether a recorded loss keeps the first sync from completing (see above).
    bool lossHoldsFirstSync() const;
    // Gives the running repair up once past its time limit; true when it did.
    bool endRepairPastTimeLimit();
    // Sets the mark before a getItems; false when it could not be written.
    bool writeLossMarkAhead();
    void getItemsRequestStartedAfterMark();
    // Clears the mark when nothing received is still open and nothing lost.
    void clearLossMarkIfSettled();

    std::shared_ptr<TZCSyncThreadsHost> host_;

    mutable std::mutex configMutex_;  // store_, starters, verifier, threads, queues
    std::shared_ptr<TQMDataManager> store_;
    HandlerStarter starter_;
    ConnectionVerifier verifier_;
    fnd::ThreadPtr getItemsThread_, transactionThread_, syncSocketThread_;
    std::map<const fnd::Thread*, fnd::DispatchQueuePtr> threadQueues_;

    mutable std::mutex timesMutex_;
    std::optional<fnd::Date> timeOfLastSync_, timeLastSyncEnded_, lastVerificationTime_, getItemsStartTime_;
    std::optional<double> lastSyncMonotonic_, lastVerificationMonotonic_;  // Clock::monotonic()
    std::optional<double> secondsSinceLastSync() const;
    std::optional<double> secondsSinceLastVerification() const;

    std::atomic<float> lastGetItemsPercent_{0};
    std::atomic<std::int32_t> syncSocketNotConnectedCount_{0};

    mutable std::mutex openRequestsMutex_;
    std::set<const TZCStateHandler*> openRequests_;
    std::atomic<std::size_t> openRequestCount_{0};
    mutable std::mutex openProcessingsMutex_;
    std::set<const TZCStateHandler*> openProcessings_;
    std::atomic<std::size_t> openProcessingCount_{0};

    TZCGetItemsByFieldValueRequests fieldValueRequests_;
    mutable std::mutex completionHandlersMutex_;
    std::vector<CompletionHandler> syncCompletionHandlers_;
    std::optional<std::string> lastSyncFailure_;  // under completionHandlersMutex_

    std::atomic<bool> repairRunning_{false};
    // Numbers the repairs, so the late answer of one given up is ignored.
    std::atomic<std::uint64_t> repairAttempt_{0};
    std::optional<double> repairStartedAt_;  // Clock::monotonic(), under timesMutex_
    // After failed repairs in a row: their count and when the next is due
    // (mutable: taken up from the host when the mark is first read).
    mutable int repairFailuresInARow_ = 0;           // under timesMutex_
    mutable std::optional<fnd::Date> nextRepairAt_;  // under timesMutex_
    // Unknown until first asked: then the mark a previous process left.
    enum class Loss { Unknown, None, Lost };
    mutable std::atomic<Loss> loss_{Loss::Unknown};
    mutable std::once_flag lossRead_;
    // The types that lost items; none known after a restart.
    mutable std::mutex lostTypesMutex_;
    mutable std::optional<std::set<std::string>> lostTypes_{std::in_place};
    // Under lostTypesMutex_: whether the lost items need the exchange (a
    // loss since the last one succeeded), the count of losses recorded, and
    // that count when the running repair began.
    mutable bool exchangeNeeded_ = true;
    // The types a failed repair named, with why (under lostTypesMutex_).
    mutable std::map<std::string, std::string> named_;
    std::uint64_t lossesRecorded_ = 0;
    std::uint64_t lossesAtRepairStart_ = 0;
    // Types asked for whole by the repair, still unanswered, and why those
    // that answered did not come back (under lostTypesMutex_).
    std::atomic<int> refetchesOpen_{0};
    std::map<std::string, std::string> refetchFailures_;
    // Orders the mark's writes; getItems being started count as open.
    std::mutex markMutex_;
    int requestsBeingStarted_ = 0;  // under markMutex_
    // Whether a schedule is stored beside the mark, so only then is it removed.
    mutable std::atomic<bool> scheduleStored_{false};
    std::atomic<std::uint64_t> lossGeneration_{0};
    // The fetch of server copies before a submit (fetchServerCopiesBeforeSending).
    std::mutex fetchMutex_;
    std::optional<fnd::Date> fetchStartedAt_;              // under fetchMutex_: one under way
    std::weak_ptr<fnd::RunLoop> fetchLoop_;                // under fetchMutex_: its tick's run loop
    std::map<std::string, std::int32_t> fetchedOver_;  // under fetchMutex_: client id, submit event id
};

}  // namespace tq
