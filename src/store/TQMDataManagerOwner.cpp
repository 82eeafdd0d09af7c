// Whose rows the store holds, and the stores of other identities set aside
// until their owner logs in again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/TQCLog.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Md5.h"
#include "foundation/NotificationCenter.h"
#include "store/TQMDataManager.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStoreOwnerKey = "storeOwner";
// Written with every mark since owners are keyed by ASCII case alone: a mark
// without it was written by the previous release, whose keys lowered every
// letter and so may equal, byte for byte, another owner's key of today.
constexpr const char* kStoreOwnerFormKey = "storeOwnerForm";
constexpr const char* kStoreOwnerForm = "asciiCase";
// A store set aside, and a file beside one, is used only when it is a
// plain file of this user that nobody else may write.
bool trustedStoreFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0022) == 0;
}

// What a store set aside holds that was never sent, read before it is
// deleted: {"owner": its owner's text, "clientIds": [...]}, without the owner
// and with no client id when the file cannot be read; `readable` tells
// whether the changes could be read (then an empty list means none).
fnd::Dictionary unsentChangesOfStoreAt(const std::string& path, bool* readable = nullptr) {
    fnd::Dictionary lost{{"clientIds", fnd::Value(fnd::Array{})}};
    if (readable) *readable = false;
    SqlDatabase db(path);
    if (!db.open(SqlDatabase::OpenMode::ReadOnly)) return lost;
    {
        SqlResultSet rows =
            db.executeQuery("select value from TQM_metadata where key = ?", {fnd::Value(kStoreOwnerKey)});
        if (rows.next() && !rows.isNull(0)) lost["owner"] = fnd::Value(rows.stringForColumn(0));
    }
    fnd::Array clientIds;
    SqlResultSet rows = db.executeQuery(
        "select clientId from zelmore_events where eventType = ? and eventStatus in (?, ?) order by clientId",
        {fnd::Value(static_cast<long long>(TQMZelmoreEvent::kSubmit)), fnd::Value(TQMZelmoreEvent::kOpen),
         fnd::Value(TQMZelmoreEvent::kPending)});
    while (rows.next()) clientIds.push_back(fnd::Value(rows.stringForColumn(0)));
    if (rows.readToEnd()) {
        lost["clientIds"] = fnd::Value(std::move(clientIds));
        if (readable) *readable = true;
    }
    return lost;
}

// Whether the store at `path` was marked as `owner`'s by the previous
// release: its mark is `owner` and the form this release writes beside a
// mark is not there.
bool markedByPreviousReleaseAt(const std::string& path, const std::string& owner) {
    SqlDatabase db(path);
    if (!db.open(SqlDatabase::OpenMode::ReadOnly)) return false;
    std::optional<std::string> mark;
    bool form = false, read = true;
    {
        SqlResultSet rows = db.executeQuery("select key, value from TQM_metadata where key in (?, ?)",
                                            {fnd::Value(kStoreOwnerKey), fnd::Value(kStoreOwnerFormKey)});
        while (rows.next()) {
            if (rows.stringForColumn(0) == kStoreOwnerKey)
                mark = rows.isNull(1) ? std::nullopt : std::optional<std::string>(rows.stringForColumn(1));
            else
                form = true;
        }
        read = rows.readToEnd();
    }
    return read && !form && mark == std::optional<std::string>(owner);
}

// Whether the store at `path` could be read and holds no unsent change.
bool holdsNothingUnsent(const std::string& path) {
    bool readable = false;
    const fnd::Dictionary lost = unsentChangesOfStoreAt(path, &readable);
    return readable && lost.at("clientIds").array().empty();
}

// Whether the store at `path` holds what only the device keeps for its
// owner and no server can give back: query filters kept on the device
// (TQM_stickyFilters). A store whose filters cannot be read may hold some.
bool holdsDeviceOnlyState(const std::string& path) {
    SqlDatabase db(path);
    if (!db.open(SqlDatabase::OpenMode::ReadOnly)) return true;
    SqlResultSet rows = db.executeQuery("select 1 from TQM_stickyFilters limit 1");
    if (rows.next()) return true;
    return !rows.readToEnd();
}

// The keys of the filters a named owner's store set aside at `path` keeps
// on the device, read before it is deleted; none when they cannot be read.
std::optional<fnd::Array> keptFilterKeysOfStoreAt(const std::string& path) {
    SqlDatabase db(path);
    if (!db.open(SqlDatabase::OpenMode::ReadOnly)) return std::nullopt;
    fnd::Array keys;
    SqlResultSet rows = db.executeQuery("select key from TQM_stickyFilters order by key");
    while (rows.next()) keys.push_back(fnd::Value(rows.stringForColumn(0)));
    if (!rows.readToEnd()) return std::nullopt;
    return keys;
}

bool setAsideUnderNoName(const std::string& path) {
    return fs::path(path).filename().string() == fnd::md5Hex("") + ".sqlite";
}

// Whether deleting the store set aside at `path` would lose something: it
// holds unsent changes (or cannot be read), or, set aside under a named
// owner, what only the device keeps for her (holdsDeviceOnlyState).
bool holdsWhatOnlyItKeeps(const std::string& path) {
    if (!holdsNothingUnsent(path)) return true;
    return !setAsideUnderNoName(path) && holdsDeviceOnlyState(path);
}

// The n-th name beside the store set aside at `path` ("<md5>.sqlite"):
// "<md5>-<n>.sqlite".
std::string keptBesidePath(const std::string& path, int n) {
    return path.substr(0, path.size() - 7) + "-" + std::to_string(n) + ".sqlite";
}
constexpr int kMaxKeptBeside = 1000;

// A store waiting at `path` is replaced only when nothing of it is lost: one
// with unsent changes (or whose changes cannot be read) or a named owner's
// filters (holdsWhatOnlyItKeeps) is kept beside, under
// a name of its own, until its turn comes (returnStoreKeptBeside) or the
// bound deletes it and tells the host.
void keepWaitingStoreWithChanges(const std::string& path) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)) || !trustedStoreFile(path)) return;
    if (!holdsWhatOnlyItKeeps(path)) return;
    for (int n = 1; n < kMaxKeptBeside; ++n) {
        const std::string kept = keptBesidePath(path, n);
        if (fs::exists(fs::symlink_status(kept, error))) continue;
        TQLog("A store waiting with what only it holds is kept beside the one that takes its place: %@", kept);
        for (const char* suffix : TQMDataManager::kStoreFileSuffixes) {
            std::error_code ignored;
            if (fs::exists(fs::symlink_status(path + suffix, ignored)))
                fs::rename(path + suffix, kept + suffix, ignored);
        }
        return;
    }
}

// Moves a database with its companions; a companion that is not there is
// not missed. A companion that is not trusted (SQLite would replay a log
// beside the database into it) is removed instead of moved. The reason when
// the database itself could not be moved (nothing of it moved then: the
// database goes first), else none.
std::optional<std::string> moveStoreFiles(const std::string& from, const std::string& to) {
    keepWaitingStoreWithChanges(to);
    TQMDataManager::removeStoreFilesAt(to);
    for (const char* suffix : TQMDataManager::kStoreFileSuffixes) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(from + suffix, error))) {
            if (*suffix == '\0') return std::string("the store is not there");
            continue;
        }
        if (*suffix != '\0' && !trustedStoreFile(from + suffix)) {
            TQLog("A file beside a store that others could write is removed: %@", from + suffix);
            fs::remove(from + suffix, error);
            continue;
        }
        fs::rename(from + suffix, to + suffix, error);
        if (error) {
            TQLog("Move file error: %@", error.message() + " (" + from + suffix + ")");
            if (*suffix == '\0') return error.message();
        } else {
            ::chmod((to + suffix).c_str(), 0600);
        }
    }
    return std::nullopt;
}

// The folder of stores set aside, made or repaired so that the user alone
// reaches it. A link or a file at its place is not trusted with a store and
// is removed (only itself, nothing it points to). A folder of another user
// is never deleted: it may hold stores with unsent changes, and nothing says
// whose; the folder is then not usable.
bool ensurePrivateFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            if (st.st_uid != ::geteuid()) {
                TQLog("The folder of stores set aside belongs to another user: it is left as it is");
                return false;
            }
            return (st.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
        }
        std::error_code error;
        fs::remove(folder, error);
        if (error) return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
    return ::chmod(folder.c_str(), 0700) == 0;
}

// Hears each step of a change of hands (setOwnerChangeStepHookForTesting).
std::function<void(const std::string&)>& ownerChangeStepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Beside a store the bound deletes: what the host is told of it (the
// notice's object as JSON), written as "<store>.discarding" before the
// delete and renamed "<store>.discarded" once the store is gone; removed
// once the notice is posted.
constexpr const char* kDiscardPendingExtension = ".discarding";
constexpr const char* kDiscardRecordExtension = ".discarded";

// The notice of a record, rebuilt from its known fields alone; none when it
// cannot be read or is not this user's own private file.
std::optional<fnd::Dictionary> readDiscardRecord(const std::string& recordPath) {
    if (!trustedStoreFile(recordPath)) return std::nullopt;
    const auto bytes = fnd::Files::readAll(recordPath, fnd::Files::FollowLink::No);
    if (!bytes) return std::nullopt;
    const fnd::Value record = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
    if (!record.isDictionary()) return std::nullopt;
    const auto& fields = record.dictionary();
    fnd::Dictionary lost;
    if (auto owner = fields.find("owner"); owner != fields.end() && owner->second.isString())
        lost["owner"] = owner->second;
    for (const char* key : {"clientIds", "filterKeys"}) {
        fnd::Array texts;
        if (auto list = fields.find(key); list != fields.end() && list->second.isArray())
            for (const auto& text : list->second.array())
                if (text.isString()) texts.push_back(text);
        lost[key] = fnd::Value(std::move(texts));
    }
    return lost;
}

// Posts the notice of a record on the main queue and removes the record
// then: a record already gone (told by a block queued earlier) is not told
// again.
void tellDiscardRecord(const std::string& recordPath) {
    fnd::DispatchQueue::main()->async([recordPath] {
        auto lost = readDiscardRecord(recordPath);
        if (!lost) return;
        fnd::NotificationCenter::defaultCenter().post(TQMDataManager::kUnsentChangesDiscardedNotification,
                                                      fnd::Value(std::move(*lost)));
        std::error_code ignored;
        fs::remove(recordPath, ignored);
    });
}

// Tells the host of every store the bound deleted whose notice was not
// posted yet (a kill came between). A record still pending whose store
// stands was cut before the delete: nothing was lost, it goes untold (the
// bound decides again); one whose store is gone is a deletion.
void tellStoresDiscardedBefore(const std::string& folder) {
    std::error_code error;
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder, error)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    for (const auto& path : found) {
        std::string record = path.string();
        std::error_code ignored;
        if (path.extension() == kDiscardPendingExtension) {
            const std::string store = path.parent_path() / path.stem();
            if (fs::exists(fs::symlink_status(store, ignored)) || !readDiscardRecord(record)) {
                fs::remove(record, ignored);
                continue;
            }
            const std::string told = store + kDiscardRecordExtension;
            fs::rename(record, told, ignored);
            if (ignored) continue;
            record = told;
        } else if (path.extension() != kDiscardRecordExtension) {
            continue;
        }
        if (!readDiscardRecord(record)) {
            fs::remove(record, ignored);
            continue;
        }
        TQMDataManager::ownerChangeStep("discardToTell");
        tellDiscardRecord(record);
    }
}

// Deletes the stores set aside longest ago past the bound. The host is told
// what each deleted store held that only it kept: its unsent changes and a
// named owner's kept filters (a store that cannot be read may have held
// anything: it is told too); a store that held neither goes without a word,
// and one that could not be deleted is not reported lost.
// The stores of the owner now signed in (`ownAside`, and those kept beside
// it for their turn at a start) are hers: the bound takes others' first.
void keepBound(const std::string& folder, std::size_t bound, const std::string& ownAside) {
    const std::string own = fs::path(ownAside).stem().string();
    std::vector<std::pair<fs::file_time_type, std::string>> stores;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".sqlite") continue;
        const std::string stem = entry.path().stem().string();
        if (stem == own || stem.starts_with(own + "-")) continue;
        std::error_code timeError;
        stores.emplace_back(fs::last_write_time(entry.path(), timeError), path);
    }
    if (stores.size() <= bound) return;
    std::sort(stores.begin(), stores.end());
    for (std::size_t i = 0; i + bound < stores.size(); ++i) {
        bool readable = false;
        fnd::Dictionary lost = unsentChangesOfStoreAt(stores[i].second, &readable);
        std::optional<fnd::Array> filterKeys = fnd::Array{};
        if (!setAsideUnderNoName(stores[i].second)) filterKeys = keptFilterKeysOfStoreAt(stores[i].second);
        readable = readable && filterKeys.has_value();
        lost["filterKeys"] = fnd::Value(filterKeys.value_or(fnd::Array{}));
        const bool tell = !readable || !lost["clientIds"].array().empty() || !lost["filterKeys"].array().empty();
        // What the host is to hear is on disk before anything is deleted.
        const std::string pending = stores[i].second + kDiscardPendingExtension;
        const std::string record = stores[i].second + kDiscardRecordExtension;
        if (tell) {
            const auto text = fnd::Json::write(fnd::Value(lost));
            if (!text || !fnd::Files::writeAtomic(pending, *text, fnd::Files::kPrivateMode)) {
                TQLog("A store set aside past the bound is kept: what it holds could not be recorded first");
                continue;
            }
            TQMDataManager::ownerChangeStep("discardRecorded");
        }
        TQMDataManager::removeStoreFilesAt(stores[i].second);
        std::error_code existsError;
        if (fs::exists(fs::symlink_status(stores[i].second, existsError))) {
            TQLog("A store set aside past the bound could not be deleted: %@", stores[i].second);
            fs::remove(pending, existsError);
            continue;
        }
        if (!tell) {
            TQLog(
                "A store set aside with nothing unsent and no kept filter is deleted: more than %d are kept",
                static_cast<int>(bound));
            continue;
        }
        TQLog(
            "A store set aside for another login is deleted with its unsent changes %@ and kept filters %@: "
            "more than %d are kept",
            lost["clientIds"], lost["filterKeys"], static_cast<int>(bound));
        // Deleted: the record now stands whatever is set aside at the place later.
        std::error_code renameError;
        fs::rename(pending, record, renameError);
        if (renameError) continue;  // told at the next start, from the pending record
        TQMDataManager::ownerChangeStep("discarded");
        tellDiscardRecord(record);
    }
}

}  // namespace

std::optional<std::string> TQMDataManager::storeOwner() { return storeOwnerOrFailure().value_or(std::nullopt); }

std::optional<std::optional<std::string>> TQMDataManager::storeOwnerOrFailure() {
    SqlResultSet rows = executeSelectWithArgs("select value from TQM_metadata where key = ?",
                                              {fnd::Value(kStoreOwnerKey)});
    if (rows.next()) return std::optional<std::string>(rows.stringForColumn("value"));
    if (!rows.readToEnd()) return std::nullopt;
    return std::optional<std::string>();
}

bool TQMDataManager::setStoreOwner(const std::string& owner) {
    auto queue = writerQueue();
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate("insert or replace into TQM_metadata (key, value) values (?, ?), (?, ?)",
                                     {fnd::Value(kStoreOwnerKey), fnd::Value(owner), fnd::Value(kStoreOwnerFormKey),
                                      fnd::Value(kStoreOwnerForm)});
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::storeOwnerMarkedByPreviousRelease() {
    bool mark = false, form = false;
    SqlResultSet rows = executeSelectWithArgs("select key from TQM_metadata where key in (?, ?)",
                                              {fnd::Value(kStoreOwnerKey), fnd::Value(kStoreOwnerFormKey)});
    while (rows.next()) (rows.stringForColumn(0) == kStoreOwnerKey ? mark : form) = true;
    return mark && !form && rows.readToEnd();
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

bool TQMDataManager::adoptStoreSetAside(const std::string& formerOwner, const std::string& owner) {
    const std::string from = storeSetAsidePath(formerOwner), to = storeSetAsidePath(owner);
    std::error_code error;
    if (from == to || !trustedStoreFile(from) || fs::exists(fs::symlink_status(to, error))) return false;
    // Only what the previous release set aside: a store set aside since
    // under a key that merely equals the earlier form is another owner's.
    if (!markedByPreviousReleaseAt(from, formerOwner)) return false;
    if (auto failure = moveStoreFiles(from, to)) {
        TQLog("A store set aside under an earlier name could not be renamed: %@", *failure);
        return false;
    }
    return true;
}

bool TQMDataManager::storeSetAsideHasUnsentChanges(const std::string& owner) {
    const std::string path = storeSetAsidePath(owner);
    if (!trustedStoreFile(path)) return false;
    bool readable = false;
    const fnd::Dictionary lost = unsentChangesOfStoreAt(path, &readable);
    return readable && !lost.at("clientIds").array().empty();
}

bool TQMDataManager::returnStoreKeptBeside(const std::string& owner) {
    const std::string to = storeSetAsidePath(owner);
    std::error_code error;
    // A store waiting there with unsent changes or her filters has its turn first.
    if (fs::exists(fs::symlink_status(to, error)) && holdsWhatOnlyItKeeps(to)) return false;
    // The one kept beside first.
    int first = kMaxKeptBeside;
    const std::string stem = keptBesidePath(to, 0);  // "<md5>-0.sqlite"
    const std::string prefix = stem.substr(0, stem.size() - 8), suffix = ".sqlite";
    for (const auto& entry : fs::directory_iterator(storesSetAsideFolder(), error)) {
        const std::string path = entry.path().string();
        if (path.size() <= prefix.size() + suffix.size() || path.size() > prefix.size() + suffix.size() + 3 ||
            path.compare(0, prefix.size(), prefix) != 0 || !path.ends_with(suffix))
            continue;
        const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const int n = std::stoi(digits);
        if (n >= 1 && n < first && path == keptBesidePath(to, n) && trustedStoreFile(path)) first = n;
    }
    if (first < kMaxKeptBeside) {
        const std::string kept = keptBesidePath(to, first);
        // The database moves first: a kill before its companions leaves it
        // whole under its owner's name (a store set aside has its log
        // folded in).
        if (auto failure = moveStoreFiles(kept, to)) {
            TQLog("A store kept beside could not wait under its owner's name: %@", *failure);
            return false;
        }
        TQLog("A store kept beside waits under its owner's name again: %@", to);
        return true;
    }
    return false;
}

void TQMDataManager::tellOfStoresDiscardedUntold() {
    if (dbName().empty()) return;
    // Only a folder of this user's: one of another user's is not used.
    const std::string folder = storesSetAsideFolder();
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    tellStoresDiscardedBefore(folder);
}

void TQMDataManager::setOwnerChangeStepHookForTesting(std::function<void(const std::string&)> hook) {
    ownerChangeStepHook() = std::move(hook);
}

void TQMDataManager::ownerChangeStep(const std::string& step) {
    if (auto& hook = ownerChangeStepHook()) hook(step);
}

std::optional<std::string> TQMDataManager::changeStoreOwner(const std::string& previousOwner,
                                                            const std::string& owner) {
    const std::string name = dbName();
    if (name.empty()) return std::string("no store is open");
    const std::string path = databasePath();
    const std::string folder = storesSetAsideFolder();
    const bool folderUsable = ensurePrivateFolder(folder);
    const std::string previousAside = storeSetAsidePath(previousOwner);
    const std::string ownAside = storeSetAsidePath(owner);
    const bool bringBack = folderUsable && trustedStoreFile(ownAside);
    // The previous store goes aside first whenever there is a place for it,
    // changes or not, so that a change failing at any later step can put it
    // back; one without changes is deleted once the change is made.
    const bool setAside = folderUsable;
    if (folderUsable) tellStoresDiscardedBefore(folder);

    // The log is folded into the database first, so the file moved is whole.
    if (auto queue = writerQueue())
        queue->inDatabase([](SqlDatabase& db) { db.executeStatementToEnd("PRAGMA wal_checkpoint(TRUNCATE)"); });
    closeDatabase();
    // What the previous store holds unsent is read from the closed file: a
    // write that committed while the change began is in it, and nothing
    // commits any more.
    // A store of a named owner that holds what only the device keeps for
    // her (her filters) is kept as one with an unsent change is: deleting it
    // would lose that for good.
    const bool keepPrevious =
        !holdsNothingUnsent(path) || (!previousOwner.empty() && holdsDeviceOnlyState(path));
    // Nothing the previous login did may be lost: without a place to set its
    // store aside the change does not start. A store set aside under no
    // owner's name is one its caller found holding nothing unsent: a change
    // made in it meanwhile keeps it in place, where it is sent.
    const char* keptInPlace = nullptr;
    if (keepPrevious && !folderUsable)
        keptInPlace =
            "the data of the previous login could not be set aside: the folder of stores set aside cannot be "
            "made private";
    else if (keepPrevious && previousOwner.empty())
        keptInPlace = "a change was made in the store in place meanwhile: it stays in place";
    if (keptInPlace) {
        TQLog("The store does not change hands: %@", std::string(keptInPlace));
        openDatabaseWithName(name);
        return std::string(keptInPlace);
    }
    ownerChangeStep("closed");
    if (setAside) {
        if (auto failure = moveStoreFiles(path, previousAside)) {
            TQLog("The store of the previous login could not be set aside: %@", *failure);
            openDatabaseWithName(name);
            return "the data of the previous login could not be set aside: " + *failure;
        }
        // The bound goes by when a store was set aside, not last written.
        std::error_code ignored;
        fs::last_write_time(previousAside, fs::file_time_type::clock::now(), ignored);
        ownerChangeStep("setAside");
    } else {
        removeStoreFilesAt(path);
        ownerChangeStep("dropped");
    }
    if (bringBack) {
        if (auto failure = moveStoreFiles(ownAside, path)) {
            TQLog("The store set aside for this login could not come back: %@", *failure);
            if (moveStoreFiles(previousAside, path))
                TQLog("The store of the previous login could not be put back: it waits among the stores set aside");
            openDatabaseWithName(name);
            return "the store of this login could not come back: " + *failure;
        }
        TQLog("The store set aside for this login is back");
        ownerChangeStep("broughtBack");
    } else if (folderUsable) {
        removeStoreFilesAt(ownAside);
    }
    clearCachcedUser();
    runDatabaseDroppedHooks();
    std::optional<std::string> failure;
    if (!openDatabaseWithName(name)) {
        failure = "the store of this login could not be opened";
    } else {
        ownerChangeStep("opened");
        if (!setStoreOwner(owner)) failure = "the store of this login could not be marked as its own";
    }
    if (failure) {
        // Undone: the store of this login waits again, and the previous one
        // is back in place, open and marked as before.
        TQLog("The change of hands is undone: %@", *failure);
        closeDatabase();
        if (bringBack) {
            if (moveStoreFiles(path, ownAside)) TQLog("The store of this login could not wait again");
        } else {
            removeStoreFilesAt(path);
        }
        if (setAside && moveStoreFiles(previousAside, path))
            TQLog(
                "The store of the previous login could not be put back: it waits among the stores set aside");
        clearCachcedUser();
        runDatabaseDroppedHooks();
        openDatabaseWithName(name);
        return failure;
    }
    ownerChangeStep("marked");
    if (setAside && !keepPrevious) removeStoreFilesAt(previousAside);
    if (keepPrevious) TQLog("The store of the previous login is set aside with what only it holds");
    if (folderUsable) keepBound(folder, kMaxStoresSetAside, ownAside);
    return std::nullopt;
}

}  // namespace tq
