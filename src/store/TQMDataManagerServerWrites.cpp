// What the server sends: pages of received items and the deletions it
// announces.
#include <map>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {

using batches::hasSynced;

// Pages of 250 once the first download is done; before it, one page.
std::vector<fnd::Array> pagesOf(const fnd::Array& items) {
    return batches::pagesOf(items, hasSynced() ? 250 : items.size());
}

}  // namespace

bool TQMDataManager::saveItemsFromArray(const fnd::Array& items) {
    return saveItemsFromArray(items, true, true);
}

bool TQMDataManager::saveItemsFromArray(const fnd::Array& items, bool markAsUnverified,
                                        bool updateWordLookup) {
    // Every page is tried; the answer covers them all, so a failed early page
    // is not hidden behind a good last one.
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        if (hasSynced()) {
            // Received roles take effect at once, before their rows land.
            std::map<std::string, std::shared_ptr<TQMItem>> roles;
            for (const auto& value : page) {
                auto item = value.objectAs<TQMItem>();
                if (item && item->header()->type() == "Role") roles[item->header()->clientId()] = item;
            }
            if (!roles.empty()) {
                std::unique_lock lock(registryMutex_);
                for (auto& [clientId, role] : roles) userRolesDict_[clientId] = role;
            }
            if (updateWordLookup) generateWordLookupForItems(page);
        }
        if (!saveItemsFromArray(page, markAsUnverified)) {
            TQLog("***** Database transaction failed while saving items! ******");
            ok = false;
        }
    }
    return ok;
}

bool TQMDataManager::deleteItems(const fnd::Array& items) {
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        deleteWordLookupForItems(page);
        auto queue = writerQueue();
        bool pageOk = false;
        if (queue) {
            // A page whose row delete failed keeps its block and list rows
            // too: a row never loses its blocks while it stays.
            pageOk =
                queue->writeInTransaction([&](SqlDatabase& db) { return executeDeleteForItems(page, db); });
        }
        if (pageOk) {
            auto changes = TQMChangeNotificationManager::sharedInstance();
            changes->deletedItems(page);
            changes->broadcast();
        } else {
            ok = false;
        }
    }
    return ok;
}

bool TQMDataManager::deleteItem(const std::shared_ptr<TQMItem>& item) {
    return item ? deleteItems({fnd::Value(item)}) : true;
}

bool TQMDataManager::deleteItemOfType(const std::string& type, const std::string& id) {
    auto item = itemOfType(type, id, false);
    return item ? deleteItem(item) : true;
}

}  // namespace tq
