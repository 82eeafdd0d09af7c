// Sticky query filters, the choice between the two definition registries and
// the reset that throws the database away.
#include <filesystem>
#include <system_error>

#include "core/TQCLog.h"
#include "foundation/FileLocations.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

std::shared_ptr<TQMQueryFilter> TQMDataManager::queryFilterForKey(const std::string& key) {
    return queryFilterForKeyOrFailure(key).value_or(nullptr);
}

std::optional<std::shared_ptr<TQMQueryFilter>> TQMDataManager::queryFilterForKeyOrFailure(const std::string& key) {
    // The key is bound, so a key holding a quote reads its row like any other.
    std::shared_ptr<TQMQueryFilter> filter;
    const bool read = executeQuery("select filter from TQM_stickyFilters where key = ?", {fnd::Value(key)},
                                   [&filter](const fnd::Dictionary& row) {
                                       const auto stored = row.find("filter");
                                       if (stored != row.end() && stored->second.isString())
                                           filter = TQMQueryFilter::initWithJSONString(stored->second.stringValue());
                                   });
    if (!read) return std::nullopt;
    return filter;
}

bool TQMDataManager::setQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter, const std::string& key) {
    if (!queryFilter) return false;
    const std::string json = queryFilter->JSONString();
    auto queue = writerQueue();
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate("insert or replace into TQM_stickyFilters (key, filter) values (?, ?)",
                                     {fnd::Value(key), fnd::Value(json)});
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::removeQueryFilterForKey(const std::string& key) {
    auto queue = writerQueue();
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate("delete from TQM_stickyFilters where key = ?", {fnd::Value(key)});
        if (rollback) logDBErrors(db);
    });
}

std::map<std::string, TQMDataManager::DefinitionsByName> TQMDataManager::allDefinitions() const {
    loadLeftUnread(kDefinitions);
    std::shared_lock lock(registryMutex_);
    return definitionItems_ ? *definitionItems_ : definitions_;
}

std::size_t TQMDataManager::addDatabaseDroppedHook(std::function<void()> hook) {
    if (!hook) return 0;
    std::lock_guard lock(droppedHooksMutex_);
    droppedHooks_.emplace_back(++lastDroppedHook_, std::move(hook));
    return lastDroppedHook_;
}

void TQMDataManager::removeDatabaseDroppedHook(std::size_t handle) {
    std::lock_guard lock(droppedHooksMutex_);
    std::erase_if(droppedHooks_, [handle](const auto& entry) { return entry.first == handle; });
}

void TQMDataManager::dropDatabase() {
    const std::string name = dbName();
    if (name.empty()) return;  // never opened: nothing to drop
    dropStore(name, /*opened=*/true, /*withSetAside=*/false);
}

void TQMDataManager::removeStoreFiles(const std::string& name) {
    if (name.empty()) return;
    if (const auto refusal = storeNameRefusal(name)) {
        TQLogWithFlag(kTQCLogFlagError, "No store files removed: %@", *refusal);
        return;
    }
    dropStore(name, /*opened=*/name == dbName(), /*withSetAside=*/true);
}

std::string TQMDataManager::setAsideStoresFolder(const std::string& name) {
    return fnd::FileLocations::documentsDir() + "/" + name + ".identities";
}

void TQMDataManager::dropStore(const std::string& name, bool opened, bool withSetAside) {
    if (opened) closeDatabase();
    removeStoreFilesAt(fnd::FileLocations::documentsDir() + "/" + name + ".sqlite");
    if (withSetAside) {
        // A link in place of the folder goes itself: nothing is removed through it.
        const std::string folder = setAsideStoresFolder(name);
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder, error)) &&
            std::filesystem::remove_all(folder, error) == static_cast<std::uintmax_t>(-1))
            TQLog("Delete file error: %@", error.message() + " (" + folder + ")");
    }
    {
        // A dropped store starts empty: the host registers its types again.
        std::lock_guard lock(stateMutex_);
        hostSchemas_.clear();
    }
    runDatabaseDroppedHooks();
    if (opened) openDatabaseWithName(name);
}

void TQMDataManager::removeStoreFilesAt(const std::string& path) {
    // The database runs in WAL mode: a log left beside the new file could be
    // replayed into it, so every companion file goes with the database. A
    // link in place of one goes itself: nothing is removed through it.
    for (const char* suffix : kStoreFileSuffixes) {
        std::error_code error;
        const std::string file = path + suffix;
        if (!std::filesystem::remove(file, error) && error)
            TQLog("Delete file error: %@", error.message() + " (" + file + ")");
    }
}

void TQMDataManager::runDatabaseDroppedHooks() {
    // Run on a copy: a hook may add or remove hooks.
    std::vector<std::pair<std::size_t, std::function<void()>>> hooks;
    {
        std::lock_guard lock(droppedHooksMutex_);
        hooks = droppedHooks_;
    }
    for (const auto& entry : hooks) entry.second();
}

}  // namespace tq
