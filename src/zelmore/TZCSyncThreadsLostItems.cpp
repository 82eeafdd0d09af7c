// The sync threads' record of received items the store could not keep, and
// the repair that asks the server for them again (the header has the why).
#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

fnd::Date repairClockNow() {
    return fnd::Clock::current().now();
}

void repairLog(const std::string& line) {
    TZCSyncEventLogger::sharedInstance().logMessage("Manifest Reconciliation " + line);
}

}  // namespace

bool TZCSyncThreads::receivedItemsLost() const {
    Loss state = loss_.load();
    if (state == Loss::Unknown) {
        // First asked before this process wrote the mark: what it finds was
        // left by the previous one, which kept no list of what it lost.
        const Loss found = host_ && host_->receivedItemsLost() ? Loss::Lost : Loss::None;
        if (loss_.compare_exchange_strong(state, found) && found == Loss::Lost) {
            std::lock_guard lock(lostTypesMutex_);
            lostTypes_.reset();
        }
        state = loss_.load();
    }
    return state == Loss::Lost;
}

bool TZCSyncThreads::writeLossMarkAhead() {
    receivedItemsLost();  // the previous process's mark is read before it is overwritten
    std::lock_guard lock(markMutex_);
    if (host_ && !host_->setReceivedItemsLost(true)) {
        TQLogWithFlag(kTQCLogFlagError, "No getItems: the mark that guards received items cannot be written");
        return false;
    }
    ++requestsBeingStarted_;
    return true;
}

void TZCSyncThreads::getItemsRequestStartedAfterMark() {
    std::lock_guard lock(markMutex_);
    --requestsBeingStarted_;
}

void TZCSyncThreads::clearLossMarkIfSettled() {
    std::lock_guard lock(markMutex_);
    if (requestsBeingStarted_ > 0 || openRequestCount_ > 0 || openProcessingCount_ > 0 || receivedItemsLost())
        return;
    // A clear that does not reach the disk leaves the mark set: one
    // reconciliation too many after a restart, no loss.
    if (host_) host_->setReceivedItemsLost(false);
}

void TZCSyncThreads::receivedItemsNotStored(const std::string& cause,
                                            const std::optional<std::set<std::string>>& types) {
    receivedItemsLost();  // a mark left by the previous process keeps its weight
    {
        std::lock_guard lock(lostTypesMutex_);
        if (!types)
            lostTypes_.reset();
        else if (lostTypes_)
            lostTypes_->insert(types->begin(), types->end());
    }
    loss_ = Loss::Lost;
    {
        // The mark written ahead of the request is on disk already; set
        // again in case this loss came without one.
        std::lock_guard lock(markMutex_);
        if (host_) host_->setReceivedItemsLost(true);
    }
    notifySyncFailure(cause);
}

bool TZCSyncThreads::repairLostItemsFirst() {
    if (!receivedItemsLost()) return false;
    if (skipRepairOnce_.exchange(false)) return false;
    // Pages still being applied may lose items too: the summary is taken
    // once they are done.
    if (openProcessingCount_ > 0) return true;
    if (repairRunning_.exchange(true)) return true;
    const std::uint64_t attempt = ++repairAttempt_;
    {
        std::lock_guard times(timesMutex_);
        repairStartedAt_ = repairClockNow();
    }
    repairLog("{request} Received items were not stored; asking for what the device lacks");
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    TZCReconcileManifestController::sharedInstance().reconcileWithSummaryManifest(
        [weakSelf, attempt](bool reconciled) {
            if (auto self = weakSelf.lock()) self->lostItemsReconciled(attempt, reconciled);
        });
    return true;
}

std::vector<std::pair<std::string, std::string>> TZCSyncThreads::lostTypesOutsideSummary() {
    auto store = dataManager();
    std::lock_guard lock(lostTypesMutex_);
    std::vector<std::pair<std::string, std::string>> types;
    for (const auto& [type, schema] : store->itemSchemas()) {
        // Block rows travel inside their parents' items, whose loss the
        // repair covers.
        if (!schema || schema->isBlock() || store->summaryManifestCovers(type)) continue;
        if (!lostTypes_ || lostTypes_->count(type) != 0) types.emplace_back(schema->category(), type);
    }
    return types;
}

void TZCSyncThreads::lostItemsReconciled(std::uint64_t attempt, bool reconciled) {
    if (attempt != repairAttempt_) return;  // given up at its time limit
    if (!reconciled) {
        lostItemsRepairFailed(attempt, "Received items were lost and the server did not take the manifest");
        return;
    }
    // The summary leaves some types out, and the server does the same:
    // their items are asked for whole, by the command endpoint.
    const auto outside = lostTypesOutsideSummary();
    if (outside.empty()) return lostItemsRepaired(attempt);
    repairLog("{request} Asking again for every item of the types the manifest leaves out");
    refetchesOpen_ = static_cast<int>(outside.size());
    refetchFailed_ = false;
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    for (const auto& [category, type] : outside) {
        // No field values: every item of the type, stored as received.
        auto store = TZCGetItemsByFieldValueRequests::precacheCallback(
            fnd::Dictionary{},
            [weakSelf, attempt](bool stored) {
                if (auto self = weakSelf.lock()) self->lostTypeRefetched(attempt, stored);
            },
            dataManager());
        fieldValueRequests_.requestGetItems(
            category, type, std::nullopt, std::nullopt, false,
            [weakSelf, attempt, store](const std::optional<fnd::Error>& error, const fnd::Value& items) {
                // A refusal is no empty type.
                if (!error) return store(error, items);
                if (auto self = weakSelf.lock()) self->lostTypeRefetched(attempt, false);
            });
    }
}

void TZCSyncThreads::lostTypeRefetched(std::uint64_t attempt, bool stored) {
    if (attempt != repairAttempt_) return;
    if (!stored) refetchFailed_ = true;
    if (--refetchesOpen_ > 0) return;
    if (refetchFailed_)
        lostItemsRepairFailed(attempt,
                              "Received items were lost and the server did not send those of every type");
    else
        lostItemsRepaired(attempt);
}

void TZCSyncThreads::lostItemsRepaired(std::uint64_t attempt) {
    std::uint64_t expected = attempt;
    if (!repairAttempt_.compare_exchange_strong(expected, attempt + 1)) return;
    // No getItems ran meanwhile: the server now queues everything the
    // device lacked for the next one.
    {
        std::lock_guard lock(lostTypesMutex_);
        lostTypes_.emplace();
    }
    loss_ = Loss::None;
    clearLossMarkIfSettled();
    repairLog("{success} The missing items come with the next getItems");
    repairRunning_ = false;
    setSyncRequested(true);
}

bool TZCSyncThreads::endRepairPastTimeLimit() {
    if (!repairRunning_) return false;
    {
        std::lock_guard times(timesMutex_);
        if (!repairStartedAt_ ||
            repairClockNow().timeIntervalSince(*repairStartedAt_) < kLostItemsRepairTimeLimit)
            return false;
    }
    // Its answers, and its status requests, end here.
    TZCReconcileManifestController::sharedInstance().abandonExchange();
    return lostItemsRepairFailed(
        repairAttempt_.load(),
        "Received items were lost and the server did not finish the manifest reconciliation in time");
}

bool TZCSyncThreads::lostItemsRepairFailed(std::uint64_t attempt, const std::string& cause) {
    std::uint64_t expected = attempt;
    if (!repairAttempt_.compare_exchange_strong(expected, attempt + 1)) return false;
    refetchesOpen_ = 0;
    skipRepairOnce_ = true;
    repairLog("{failed} " + cause);
    notifySyncFailure(cause);
    repairRunning_ = false;
    setSyncRequested(true);
    return true;
}

}  // namespace tq
