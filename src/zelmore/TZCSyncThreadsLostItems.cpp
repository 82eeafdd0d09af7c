// The sync threads' record of received items the store could not keep, and
// the repair that asks the server for them again (the header has the why).
#include <algorithm>
#include <cmath>

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCTokenInfoRESTHandler.h"

namespace tq {
namespace {

fnd::Date repairClockNow() {
    return fnd::Clock::current().now();
}

void repairLog(const std::string& line) {
    TZCSyncEventLogger::sharedInstance().logMessage("Manifest Reconciliation " + line);
}

// Why a type asked for whole did not come back when the server refused it.
constexpr const char* kRefusedType = "refused";

// The failures in a row that still double the wait: past them the wait is
// at its longest already, and the count stays there.
constexpr int kMostFailuresCounted = 16;

// Whether a repair due at `next` waits at `now`: not when it is due, nor
// when its wait is past any a failed repair sets (a clock that ran ahead
// when it was set, or a schedule that is not this code's).
bool repairWaits(const fnd::Date& next, const fnd::Date& now) {
    const double wait = next.timeIntervalSince(now);
    return std::isfinite(wait) && wait > 0 && wait <= TZCSyncThreads::kLostItemsRepairLongestRetry;
}

}  // namespace

bool TZCSyncThreads::receivedItemsLost() const {
    std::call_once(lossRead_, [this] {
        // First asked before this process wrote the mark: what it finds was
        // left by the previous one, with its schedule when no reply was
        // open; without one, what was lost is not known.
        const bool found = host_ && host_->receivedItemsLost();
        if (found) {
            const auto schedule = host_->lostItemsRepairSchedule();
            if (schedule) {
                restoreRepairSchedule(*schedule);
            } else {
                std::lock_guard lock(lostTypesMutex_);
                lostTypes_.reset();
            }
        } else if (host_ && host_->lostItemsRepairSchedule()) {
            // Left by a removal that did not reach the disk: it goes before
            // the next getItems, so no later mark finds it.
            scheduleStored_ = true;
        }
        Loss unknown = Loss::Unknown;
        loss_.compare_exchange_strong(unknown, found ? Loss::Lost : Loss::None);
    });
    return loss_.load() == Loss::Lost;
}

std::optional<fnd::Dictionary> TZCSyncThreads::repairSchedule() const {
    fnd::Dictionary schedule;
    {
        std::lock_guard times(timesMutex_);
        if (!nextRepairAt_) return std::nullopt;
        schedule["nextRepair"] = fnd::Value(nextRepairAt_->timeIntervalSince1970());
        schedule["failuresInARow"] = fnd::Value(repairFailuresInARow_);
    }
    std::lock_guard lock(lostTypesMutex_);
    if (lostTypes_) {
        fnd::Array types;
        for (const auto& type : *lostTypes_) types.emplace_back(type);
        schedule["lostTypes"] = fnd::Value(std::move(types));
    }
    schedule["exchangeNeeded"] = fnd::Value(exchangeNeeded_);
    fnd::Dictionary named;
    for (const auto& [type, why] : named_) named[type] = fnd::Value(why);
    schedule["named"] = fnd::Value(std::move(named));
    return schedule;
}

void TZCSyncThreads::restoreRepairSchedule(const fnd::Dictionary& stored) const {
    // Read as any stored input: a field of another type or out of range
    // counts as missing, and what is missing repairs at once and in full.
    const fnd::Value schedule(stored);
    scheduleStored_ = true;
    {
        const fnd::Value& next = schedule["nextRepair"];
        const fnd::Value& failures = schedule["failuresInARow"];
        const double count = failures.isNumber() && !failures.isBoolean() ? failures.doubleValue() : 1;
        std::lock_guard times(timesMutex_);
        nextRepairAt_.reset();
        if (next.isNumber() && !next.isBoolean() && std::isfinite(next.doubleValue())) {
            const fnd::Date at(next.doubleValue());
            if (repairWaits(at, repairClockNow())) nextRepairAt_ = at;
        }
        repairFailuresInARow_ =
            std::isfinite(count) ? static_cast<int>(std::clamp(count, 1.0, double(kMostFailuresCounted))) : 1;
    }
    std::lock_guard lock(lostTypesMutex_);
    const fnd::Value& types = schedule["lostTypes"];
    lostTypes_.reset();
    if (types.isArray()) {
        lostTypes_.emplace();
        for (const auto& type : types.array()) {
            // One name that is not a name: what was lost is not known.
            if (!type.isString()) {
                lostTypes_.reset();
                break;
            }
            lostTypes_->insert(type.string());
        }
    }
    exchangeNeeded_ = !schedule["exchangeNeeded"].isBoolean() || schedule["exchangeNeeded"].boolValue();
    named_.clear();
    if (schedule["named"].isDictionary())
        for (const auto& [type, why] : schedule["named"].dictionary())
            if (why.isString()) named_[type] = why.string();
}

void TZCSyncThreads::storeRepairSchedule() {
    if (!host_) return;
    const auto schedule = repairSchedule();
    if (!schedule && !scheduleStored_) return;
    // A schedule whose write failed may still reach the disk with a later
    // write of the settings, so it counts as stored and the next mark
    // removes it; only a removal that reached the disk leaves none.
    const bool written = host_->setLostItemsRepairSchedule(schedule);
    scheduleStored_ = schedule.has_value() || !written;
}

bool TZCSyncThreads::writeLossMarkAhead() {
    receivedItemsLost();  // the previous process's mark is read before it is overwritten
    std::lock_guard lock(markMutex_);
    // A schedule left beside the mark would have a restart after this
    // reply wait, and ask only for the types it names. Removed first: the
    // write of the mark writes whatever the settings hold.
    if (scheduleStored_ && host_) {
        if (!host_->setLostItemsRepairSchedule(std::nullopt)) {
            TQLogWithFlag(kTQCLogFlagError, "No getItems: the repair's schedule beside the mark cannot be removed");
            return false;
        }
        scheduleStored_ = false;
    }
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
    if (requestsBeingStarted_ > 0 || openRequestCount_ > 0 || openProcessingCount_ > 0) return;
    storeRepairSchedule();
    if (receivedItemsLost()) return;
    // A clear that does not reach the disk leaves the mark set: one
    // reconciliation too many after a restart, no loss.
    if (host_) host_->setReceivedItemsLost(false);
}

void TZCSyncThreads::recordReceivedItemsLost(const std::optional<std::set<std::string>>& types,
                                             std::optional<std::uint64_t> generation) {
    receivedItemsLost();  // a mark left by the previous process keeps its weight
    {
        std::lock_guard lock(lostTypesMutex_);
        // Checked under the lock forgetLostItems takes: an earlier
        // account's reply is not this one's loss.
        if (generation && *generation != lossGeneration_) return;
        if (!types)
            lostTypes_.reset();
        else if (lostTypes_)
            lostTypes_->insert(types->begin(), types->end());
        exchangeNeeded_ = true;
        ++lossesRecorded_;
        // Under the lock that counts it, so a repair that ends meanwhile
        // sees this loss and does not clear it.
        loss_ = Loss::Lost;
    }
    // The mark written ahead of the request is on disk already; set again
    // in case this loss came without one.
    std::lock_guard lock(markMutex_);
    if (host_) host_->setReceivedItemsLost(true);
}

void TZCSyncThreads::receivedItemsNotStored(const std::string& cause,
                                            const std::optional<std::set<std::string>>& types,
                                            std::optional<std::uint64_t> generation) {
    recordReceivedItemsLost(types, generation);
    notifySyncFailure(cause);
}

void TZCSyncThreads::forgetLostItems() {
    receivedItemsLost();  // the previous process's mark is read now, not after this
    std::lock_guard mark(markMutex_);
    ++repairAttempt_;  // a running repair's answers end nothing now
    refetchesOpen_ = 0;
    if (repairRunning_.exchange(false)) TZCReconcileManifestController::sharedInstance().abandonExchange();
    {
        std::lock_guard times(timesMutex_);
        repairStartedAt_.reset();
        repairFailuresInARow_ = 0;
        nextRepairAt_.reset();
    }
    {
        std::lock_guard lock(lostTypesMutex_);
        ++lossGeneration_;
        lostTypes_.emplace();
        exchangeNeeded_ = true;
        named_.clear();
        refetchFailures_.clear();
        lossesAtRepairStart_ = lossesRecorded_;
        loss_ = Loss::None;
    }
    if (!host_) return;
    if (scheduleStored_ && host_->setLostItemsRepairSchedule(std::nullopt)) scheduleStored_ = false;
    host_->setReceivedItemsLost(false);
}

bool TZCSyncThreads::lossHoldsFirstSync() const {
    if (!receivedItemsLost()) return false;
    std::lock_guard lock(lostTypesMutex_);
    // Not before the exchange succeeded, nor while a type it did not bring
    // back could have been sent; a type the server refuses this user holds
    // nothing the first sync could lack.
    if (exchangeNeeded_ || !lostTypes_) return true;
    return std::any_of(lostTypes_->begin(), lostTypes_->end(), [this](const std::string& type) {
        const auto named = named_.find(type);
        return named == named_.end() || named->second != kRefusedType;
    });
}

bool TZCSyncThreads::lostItemsRepairDue() const {
    if (!receivedItemsLost()) return false;
    std::lock_guard times(timesMutex_);
    return !nextRepairAt_ || !repairWaits(*nextRepairAt_, repairClockNow());
}

std::optional<fnd::Date> TZCSyncThreads::nextLostItemsRepair() const {
    receivedItemsLost();  // a wait the previous process stored is taken up
    std::lock_guard times(timesMutex_);
    if (!nextRepairAt_ || !repairWaits(*nextRepairAt_, repairClockNow())) return std::nullopt;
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
        repairStartedAt_ = fnd::Clock::current().monotonic();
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
        // repair covers; a type the store makes has no items to lose.
        if (!schema || schema->isBlock() || store->summaryManifestCovers(type) || store->storeMakesType(type))
            continue;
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
        // Every item of the type. The reply replaces the type's rows only
        // where it is their one source; rows of a type token info writes
        // too are added and updated, never removed.
        auto refetched = [weakSelf, attempt, type = type](bool stored) {
            if (auto self = weakSelf.lock())
                self->lostTypeRefetched(attempt, type, stored ? std::nullopt : std::optional<std::string>("not stored"));
        };
        auto store = TZCTokenInfoRESTHandler::writesItemsOfType(type)
                         ? TZCGetItemsByFieldValueRequests::precacheCallback({}, std::move(refetched), dataManager())
                         : TZCGetItemsByFieldValueRequests::replaceTypeCallback(type, std::move(refetched),
                                                                                dataManager());
        fieldValueRequests_.requestEveryItemOfType(
            category, type,
            [weakSelf, attempt, store, type = type](const std::optional<fnd::Error>& error, const fnd::Value& items) {
                // A refusal, or a reply without its list, is no empty type.
                if (!error) return store(error, items);
                if (auto self = weakSelf.lock())
                    self->lostTypeRefetched(attempt, type,
                                            isRefusal(error) ? std::string(kRefusedType) : error->localizedDescription());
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
    lostItemsRepairFailed(attempt, "Received items were lost and the server did not send those of every type:",
                          &failures);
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
        // A loss recorded while the repair ran needs one of its own: the
        // decision and the state it clears are under the lock that counts
        // the losses, so none recorded in between is cleared with them.
        std::lock_guard lock(lostTypesMutex_);
        mended = lossesRecorded_ == lossesAtRepairStart_;
        if (mended) {
            lostTypes_.emplace();
            exchangeNeeded_ = false;
            named_.clear();
            loss_ = Loss::None;
        }
    }
    // No getItems ran meanwhile: the server now queues everything the
    // device lacked for the next one.
    if (mended) clearLossMarkIfSettled();
    repairLog("{success} The missing items come with the next getItems");
    repairRunning_ = false;
    setSyncRequested(true);
}

bool TZCSyncThreads::endRepairPastTimeLimit() {
    if (!repairRunning_) return false;
    {
        std::lock_guard times(timesMutex_);
        // Timed on the monotonic scale: a wall clock set back cannot hold
        // the repair, and the sync behind it, open.
        if (!repairStartedAt_ || fnd::Clock::current().monotonic() - *repairStartedAt_ < kLostItemsRepairTimeLimit)
            return false;
    }
    // Its answers, and its status requests, end here.
    TZCReconcileManifestController::sharedInstance().abandonExchange();
    return lostItemsRepairFailed(
        repairAttempt_.load(),
        "Received items were lost and the server did not finish the manifest reconciliation in time");
}

bool TZCSyncThreads::lostItemsRepairFailed(std::uint64_t attempt, const std::string& cause,
                                           const std::map<std::string, std::string>* stillLost) {
    std::uint64_t expected = attempt;
    if (!repairAttempt_.compare_exchange_strong(expected, attempt + 1)) return false;
    refetchesOpen_ = 0;
    {
        std::lock_guard times(timesMutex_);
        const int doublings = std::clamp(repairFailuresInARow_, 0, kMostFailuresCounted);
        repairFailuresInARow_ = std::min(doublings + 1, kMostFailuresCounted);
        const double wait =
            std::min(std::ldexp(kLostItemsRepairFirstRetry, doublings), kLostItemsRepairLongestRetry);
        nextRepairAt_ = repairClockNow().byAdding(wait);
    }
    std::string named = cause;
    if (stillLost) {
        // The exchange succeeded: what came back is kept, and the loss
        // narrows to the types that did not (plus any loss since).
        std::set<std::string> types;
        for (const auto& [type, why] : *stillLost) types.insert(type);
        std::lock_guard lock(lostTypesMutex_);
        if (lossesRecorded_ == lossesAtRepairStart_) {
            lostTypes_ = types;
            exchangeNeeded_ = false;
        } else if (lostTypes_) {
            lostTypes_->insert(types.begin(), types.end());
        }
        // Named: the types not named before with this cause.
        bool first = true;
        for (const auto& [type, why] : *stillLost) {
            const auto before = named_.find(type);
            if (before != named_.end() && before->second == why) continue;
            named += (first ? " " : ", ") + type + " (" + why + ")";
            first = false;
        }
        named_ = *stillLost;
        if (first) named.clear();
    }
    if (!named.empty()) {
        repairLog("{failed} " + named);
        endSyncAsFailed(named, true);
    } else {
        const std::string still = "Received items were lost and the types named before are still missing";
        repairLog("{failed} " + still);
        endSyncAsFailed(still, false);
    }
    repairRunning_ = false;
    // No reply is open while a repair runs: its wait goes beside the mark.
    clearLossMarkIfSettled();
    setSyncRequested(true);
    return true;
}

}  // namespace tq
