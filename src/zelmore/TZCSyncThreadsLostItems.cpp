// The sync threads' record of received items the store could not keep, and
// the repair that asks the server for them again (the header has the why).
#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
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

void TZCSyncThreads::recordReceivedItemsLost(const std::optional<std::set<std::string>>& types) {
    receivedItemsLost();  // a mark left by the previous process keeps its weight
    {
        std::lock_guard lock(lostTypesMutex_);
        if (!types)
            lostTypes_.reset();
        else if (lostTypes_)
            lostTypes_->insert(types->begin(), types->end());
        exchangeNeeded_ = true;
        ++lossesRecorded_;
    }
    loss_ = Loss::Lost;
    // The mark written ahead of the request is on disk already; set again
    // in case this loss came without one.
    std::lock_guard lock(markMutex_);
    if (host_) host_->setReceivedItemsLost(true);
}

void TZCSyncThreads::receivedItemsNotStored(const std::string& cause,
                                            const std::optional<std::set<std::string>>& types) {
    recordReceivedItemsLost(types);
    notifySyncFailure(cause);
}

bool TZCSyncThreads::lostItemsRepairDue() const {
    if (!receivedItemsLost()) return false;
    std::lock_guard times(timesMutex_);
    return !nextRepairAt_ || repairClockNow() >= *nextRepairAt_;
}

std::optional<fnd::Date> TZCSyncThreads::nextLostItemsRepair() const {
    std::lock_guard times(timesMutex_);
    return nextRepairAt_;
}

void TZCSyncThreads::startLostItemsRepair() {
    // Pages still being applied may lose items too: the summary is taken
    // once they are done.
    if (openProcessingCount_ > 0) return;
    if (repairRunning_.exchange(true)) return;
    const std::uint64_t attempt = ++repairAttempt_;
    {
        std::lock_guard times(timesMutex_);
        repairStartedAt_ = repairClockNow();
    }
    bool exchange = true;
    {
        std::lock_guard lock(lostTypesMutex_);
        lossesAtRepairStart_ = lossesRecorded_;
        refetchFailures_.clear();
        exchange = exchangeNeeded_;
    }
    if (!exchange) {
        // The exchange of this loss succeeded before: only the types still
        // missing are asked for again.
        repairLog("{request} Asking again for the types not yet brought back");
        lostItemsReconciled(attempt, true);
        return;
    }
    repairLog("{request} Received items were not stored; asking for what the device lacks");
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    TZCReconcileManifestController::sharedInstance().reconcileWithSummaryManifest(
        [weakSelf, attempt](bool reconciled) {
            if (auto self = weakSelf.lock()) self->lostItemsReconciled(attempt, reconciled);
        });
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
    std::weak_ptr<TZCSyncThreads> weakSelf = weak_from_this();
    for (const auto& [category, type] : outside) {
        // Every item of the type, stored as received.
        auto store = TZCGetItemsByFieldValueRequests::precacheCallback(
            fnd::Dictionary{},
            [weakSelf, attempt, type = type](bool stored) {
                if (auto self = weakSelf.lock())
                    self->lostTypeRefetched(attempt, type,
                                            stored ? std::nullopt : std::optional<std::string>("not stored"));
            },
            dataManager());
        fieldValueRequests_.requestEveryItemOfType(
            category, type,
            [weakSelf, attempt, store, type = type](const std::optional<fnd::Error>& error, const fnd::Value& items) {
                // A refusal, or a reply without its list, is no empty type.
                if (!error) return store(error, items);
                if (auto self = weakSelf.lock())
                    self->lostTypeRefetched(attempt, type,
                                            isRefusal(error) ? std::string("refused") : error->localizedDescription());
            });
    }
}

void TZCSyncThreads::lostTypeRefetched(std::uint64_t attempt, const std::string& type,
                                       const std::optional<std::string>& failure) {
    if (attempt != repairAttempt_) return;
    std::map<std::string, std::string> failures;
    {
        std::lock_guard lock(lostTypesMutex_);
        if (failure) refetchFailures_[type] = *failure;
        if (--refetchesOpen_ > 0) return;
        failures.swap(refetchFailures_);
    }
    if (failures.empty()) return lostItemsRepaired(attempt);
    std::string cause = "Received items were lost and the server did not send those of every type:";
    std::set<std::string> stillLost;
    for (const auto& [name, why] : failures) {
        cause += (stillLost.empty() ? " " : ", ") + name + " (" + why + ")";
        stillLost.insert(name);
    }
    lostItemsRepairFailed(attempt, cause, &stillLost);
}

void TZCSyncThreads::lostItemsRepaired(std::uint64_t attempt) {
    std::uint64_t expected = attempt;
    if (!repairAttempt_.compare_exchange_strong(expected, attempt + 1)) return;
    {
        std::lock_guard times(timesMutex_);
        repairFailuresInARow_ = 0;
        nextRepairAt_.reset();
    }
    bool mended = false;
    {
        // A loss recorded while the repair ran needs one of its own.
        std::lock_guard lock(lostTypesMutex_);
        mended = lossesRecorded_ == lossesAtRepairStart_;
        if (mended) {
            lostTypes_.emplace();
            exchangeNeeded_ = false;
        }
    }
    // No getItems ran meanwhile: the server now queues everything the
    // device lacked for the next one.
    if (mended) {
        loss_ = Loss::None;
        clearLossMarkIfSettled();
    }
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

bool TZCSyncThreads::lostItemsRepairFailed(std::uint64_t attempt, const std::string& cause,
                                           const std::set<std::string>* stillLost) {
    std::uint64_t expected = attempt;
    if (!repairAttempt_.compare_exchange_strong(expected, attempt + 1)) return false;
    refetchesOpen_ = 0;
    {
        std::lock_guard times(timesMutex_);
        const int doublings = std::min(repairFailuresInARow_, 16);
        ++repairFailuresInARow_;
        const double wait =
            std::min(kLostItemsRepairFirstRetry * static_cast<double>(1u << doublings), kLostItemsRepairLongestRetry);
        nextRepairAt_ = repairClockNow().byAdding(wait);
    }
    if (stillLost) {
        // The exchange succeeded: what came back is kept, and the loss
        // narrows to the types that did not (plus any loss since).
        std::lock_guard lock(lostTypesMutex_);
        if (lossesRecorded_ == lossesAtRepairStart_) {
            lostTypes_ = *stillLost;
            exchangeNeeded_ = false;
        } else if (lostTypes_) {
            lostTypes_->insert(stillLost->begin(), stillLost->end());
        }
    }
    repairLog("{failed} " + cause);
    notifySyncFailure(cause);
    repairRunning_ = false;
    setSyncRequested(true);
    return true;
}

}  // namespace tq
