// Whose rows the store holds, and the stores of other identities set aside
// until their owner logs in again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/TQCLog.h"
#include "foundation/FileLocations.h"
#include "foundation/Md5.h"
#include "store/TQMDataManager.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreOwnerKey = "storeOwner";
// A store set aside, and a file beside one, is used only when it is a
// plain file of this user that nobody else may write.
bool trustedStoreFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

// Moves a database with its companions; a companion that is not there is
// not missed. A companion that is not trusted (SQLite would replay a log
// beside the database into it) is removed instead of moved. False when the
// database itself could not be moved.
bool moveStoreFiles(const std::string& from, const std::string& to) {
    TQMDataManager::removeStoreFilesAt(to);
    for (const char* suffix : TQMDataManager::kStoreFileSuffixes) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(from + suffix, error))) continue;
        if (*suffix != '\0' && !trustedStoreFile(from + suffix)) {
            TQLog("A file beside a store that others could write is removed: %@", from + suffix);
            fs::remove(from + suffix, error);
            continue;
        }
        fs::rename(from + suffix, to + suffix, error);
        if (error) {
            TQLog("Move file error: %@", error.message() + " (" + from + suffix + ")");
            if (*suffix == '\0') return false;
        } else {
            ::chmod((to + suffix).c_str(), 0600);
        }
    }
    return true;
}

// The folder of stores set aside, made or repaired so that the user alone
// reaches it: anything else at its place (a link, another's folder) is not
// trusted with a store and is removed first.
bool ensurePrivateFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        const bool ours = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
        if (ours) return (st.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
        std::error_code error;
        fs::remove_all(folder, error);
        if (error) return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

// Deletes the stores set aside longest ago past the bound.
void keepBound(const std::string& folder, std::size_t bound) {
    std::vector<std::pair<fs::file_time_type, std::string>> stores;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".sqlite") continue;
        std::error_code timeError;
        stores.emplace_back(fs::last_write_time(entry.path(), timeError), path);
    }
    if (stores.size() <= bound) return;
    std::sort(stores.begin(), stores.end());
    for (std::size_t i = 0; i + bound < stores.size(); ++i) {
        TQLog("A store set aside for another login is deleted: more than %d are kept",
              static_cast<int>(bound));
        TQMDataManager::removeStoreFilesAt(stores[i].second);
    }
}

}  // namespace

std::optional<std::string> TQMDataManager::storeOwner() {
    SqlResultSet rows = executeSelectWithArgs("select value from TQM_metadata where key = ?",
                                              {fnd::Value(kStoreOwnerKey)});
    std::optional<std::string> owner;
    if (rows.next()) owner = rows.stringForColumn("value");
    return owner;
}

bool TQMDataManager::setStoreOwner(const std::string& owner) {
    auto queue = writerQueue();
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate("insert or replace into TQM_metadata (key, value) values (?, ?)",
                                     {fnd::Value(kStoreOwnerKey), fnd::Value(owner)});
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::hasUnsentChanges() {
    SqlResultSet rows = executeSelectWithArgs(
        "select count(*) as n from zelmore_events where eventType = ? and eventStatus in (?, ?)",
        {fnd::Value(static_cast<long long>(TQMZelmoreEvent::kSubmit)), fnd::Value(TQMZelmoreEvent::kOpen),
         fnd::Value(TQMZelmoreEvent::kPending)});
    // A store that cannot be read is taken as holding changes: it is kept.
    if (!rows.next()) return true;
    return rows.longLongForColumn("n") > 0;
}

std::string TQMDataManager::storesSetAsideFolder() const { return setAsideStoresFolder(dbName()); }

std::string TQMDataManager::storeSetAsidePath(const std::string& owner) const {
    return storesSetAsideFolder() + "/" + fnd::md5Hex(owner) + ".sqlite";
}

bool TQMDataManager::changeStoreOwner(const std::string& previousOwner, const std::string& owner) {
    const std::string name = dbName();
    if (name.empty()) return false;
    const bool keepPrevious = hasUnsentChanges();
    // The log is folded into the database first, so the file moved is whole.
    if (auto queue = writerQueue())
        queue->inDatabase([](SqlDatabase& db) { db.executeStatementToEnd("PRAGMA wal_checkpoint(TRUNCATE)"); });
    closeDatabase();
    const std::string path = databasePath();
    const std::string folder = storesSetAsideFolder();
    bool moved = true;
    const bool folderUsable = ensurePrivateFolder(folder);
    if (keepPrevious) {
        // Nothing the previous login did may be lost: without a place to
        // set its store aside the store stays as it is.
        if (!folderUsable || !moveStoreFiles(path, storeSetAsidePath(previousOwner))) {
            TQLog("The store of the previous login could not be set aside");
            openDatabaseWithName(name);
            return false;
        }
        // The bound goes by when a store was set aside, not last written.
        std::error_code ignored;
        fs::last_write_time(storeSetAsidePath(previousOwner), fs::file_time_type::clock::now(), ignored);
        TQLog("The store of the previous login is set aside with its unsent changes");
    } else {
        removeStoreFilesAt(path);
    }
    const std::string aside = storeSetAsidePath(owner);
    if (folderUsable && trustedStoreFile(aside)) {
        moved = moveStoreFiles(aside, path);
        if (moved) TQLog("The store set aside for this login is back");
    } else if (folderUsable) {
        removeStoreFilesAt(aside);
    }
    if (folderUsable) keepBound(folder, kMaxStoresSetAside);
    clearCachcedUser();
    runDatabaseDroppedHooks();
    if (!openDatabaseWithName(name)) return false;
    return setStoreOwner(owner) && moved;
}

}  // namespace tq
