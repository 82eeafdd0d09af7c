// Named transactions: client writes collected in memory under a name and
// written together on commit, in one writer transaction, or dropped on roll
// back. Nothing of a transaction reaches the database before its commit.
#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

using batches::oneItem;

namespace {

constexpr const char* kPersist = "persist";
constexpr const char* kTransact = "transact";
constexpr const char* kChange = "change";
constexpr const char* kDelete = "delete";

}  // namespace

void TQMDataManager::beginTransaction(const std::string& name) {
    std::lock_guard lock(transactionsMutex_);
    tqmTransactions_.try_emplace(name);
}

void TQMDataManager::deferTransaction(const std::string& operation, const fnd::Array& items,
                                      const std::string& transactionName) {
    TQLog("Deferring operation %@ until transaction %@ is committed.", operation, transactionName);
    std::lock_guard lock(transactionsMutex_);
    auto found = tqmTransactions_.find(transactionName);
    if (found == tqmTransactions_.end()) {
        TQLog("No transaction named %@ exists! ignoring %@ operation", transactionName, operation);
        return;
    }
    auto& list = found->second[operation];
    list.insert(list.end(), items.begin(), items.end());
}

void TQMDataManager::persistItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                              const std::string& transactionName) {
    // None given is kept as none: the commit refuses it rather than answer
    // true for a write it left out.
    deferTransaction(kPersist, fnd::Array{fnd::Value(item)}, transactionName);
}

void TQMDataManager::persistItemsFromArrayInTransaction(const fnd::Array& items,
                                                        const std::string& transactionName) {
    deferTransaction(kPersist, items, transactionName);
}

void TQMDataManager::transactCreateOrUpdateWithItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                                                 const std::string& transactionName) {
    deferTransaction(kTransact, fnd::Array{fnd::Value(item)}, transactionName);
}

void TQMDataManager::transactCreateOrUpdateWithItemsInTransaction(const fnd::Array& items,
                                                                  const std::string& transactionName) {
    deferTransaction(kTransact, items, transactionName);
}

void TQMDataManager::transactDeleteWithItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                                         const std::string& transactionName) {
    deferTransaction(kDelete, oneItem(item), transactionName);
}

void TQMDataManager::transactDeleteWithItemsInTransaction(const fnd::Array& items,
                                                          const std::string& transactionName) {
    deferTransaction(kDelete, items, transactionName);
}

void TQMDataManager::transactChangesToItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                                        const fnd::Dictionary& changes,
                                                        const std::string& transactionName,
                                                        bool sinceLoaded) {
    if (!item) {
        deferTransaction(kChange, {batches::oneChange(item, changes)},
                         transactionName);  // refused at the commit
        return;
    }
    const std::string clientId = item->header()->clientId();
    {
        std::lock_guard lock(transactionsMutex_);
        auto found = tqmTransactions_.find(transactionName);
        if (found != tqmTransactions_.end() && found->second.count(kChange)) {
            for (auto& entry : found->second[kChange]) {
                fnd::Dictionary parts = entry.dictionary();
                auto held = parts["item"].objectAs<TQMItem>();
                if (!held || (held != item && (clientId.empty() || held->header()->clientId() != clientId)))
                    continue;
                fnd::Dictionary merged = sinceLoaded ? fnd::Dictionary{} : parts["changes"].dictionary();
                for (const auto& [key, value] : changes) merged[key] = value;
                entry = batches::oneChange(item, merged);
                return;
            }
        }
    }
    deferTransaction(kChange, {batches::oneChange(item, changes)}, transactionName);
}

// A failed commit hands its lists back under the name, so that the caller
// can retry or roll back; anything deferred under the name since (after a
// new begin) stays behind them, as it came later.
void TQMDataManager::restoreTransaction(const std::string& name, std::map<std::string, fnd::Array> operations) {
    std::lock_guard lock(transactionsMutex_);
    auto& table = tqmTransactions_[name];
    for (auto& [operation, list] : operations) {
        auto& current = table[operation];
        list.insert(list.end(), current.begin(), current.end());
        current = std::move(list);
    }
}

void TQMDataManager::rollbackTransaction(const std::string& name) {
    std::lock_guard lock(transactionsMutex_);
    tqmTransactions_.erase(name);
}

bool TQMDataManager::commitTransaction(const std::string& name) {
    TQLog("committing transaction %@", name);
    std::map<std::string, fnd::Array> operations;
    {
        // Taken out before any write starts, so items deferred from now on
        // go nowhere rather than into a commit already under way.
        std::lock_guard lock(transactionsMutex_);
        auto found = tqmTransactions_.find(name);
        if (found == tqmTransactions_.end()) return true;
        operations = std::move(found->second);
        tqmTransactions_.erase(found);
    }
    const fnd::Array& persisted = operations[kPersist];
    const fnd::Array& transacted = operations[kTransact];
    const fnd::Array& changeList = operations[kChange];
    const auto deletable = deletableItems(operations[kDelete]);
    if (!deletable) {
        restoreTransaction(name, std::move(operations));
        return false;
    }
    const fnd::Array& deleted = *deletable;
    // Something deferred that is not an item cannot be written: the commit
    // writes nothing and answers false, rather than true without it.
    const bool allItems =
        batches::allAreItems(persisted) && batches::allAreItems(transacted) &&
        std::all_of(changeList.begin(), changeList.end(), [](const fnd::Value& change) {
            return change.dictionary().count("item") && change.dictionary().at("item").objectAs<TQMItem>();
        });
    if (!allItems) {
        TQLogWithFlag(kTQCLogFlagError, "Transaction %@ wrote nothing: one of its items is no item", name);
        restoreTransaction(name, std::move(operations));
        return false;
    }
    if (persisted.empty() && transacted.empty() && changeList.empty() && deleted.empty()) return true;

    auto queue = writerQueue();
    fnd::Array changedRows;
    // A host's throw (its user name for the stamps, or inside the writer
    // block) fails the commit like a failed statement: handed back, false.
    const bool ok = stampPersistedItems(persisted) && queue && queue->writeInTransaction([&](SqlDatabase& db) {
        changedRows.clear();
        return (persisted.empty() || writePersistedItems(persisted, db)) &&
               (transacted.empty() || executeTransactionUpdateForItems(transacted, db)) &&
               (changeList.empty() || writeChangesToStoredRows(changeList, db, changedRows)) &&
               (deleted.empty() || writeDeletedItems(deleted, db));
    });
    if (!ok) {
        TQLog("***** Database transaction failed while saving items! ******");
        restoreTransaction(name, std::move(operations));
        return false;
    }
    auto changes = TQMChangeNotificationManager::sharedInstance();
    fnd::Array changed = persisted;
    changed.insert(changed.end(), transacted.begin(), transacted.end());
    changed.insert(changed.end(), changedRows.begin(), changedRows.end());
    if (!changed.empty()) changes->itemsChanged(changed);
    if (!deleted.empty()) changes->deletedItems(deleted);
    changes->broadcast();
    return true;
}

}  // namespace tq
