#include "store/TQMDataManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "store/StoreSqlFunctions.h"
#include "store/StoreStatementServices.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlThreadConnection.h"

namespace tq {

namespace {
constexpr const char* kQueueLabel = "com.tarvexlabs.tq.tqmBackgroundQueue";
constexpr const char* kWriterQueueName = "TQMWriter";
constexpr const char* kZelmoreEventQueueName = "ZelmoreEvents";
// How long a write waits for the file's write lock held by another
// connection (this process's other writer, or another process) before it
// is refused: longer than any one transaction of the store takes, short
// enough that a second process on a file held by a stuck one is told so
// rather than left hanging.
constexpr int kBusyWaitMilliseconds = 60000;
// The log is copied into the database once it holds this many pages (of 4
// KB, so about 40 MB) rather than SQLite's 1000. A sync commits pages of
// thousands of rows, each more than 1000 pages of log, so with 1000 nearly
// every commit was followed by a copy, and the index pages every page
// writes again (the events' random ids) were copied once per commit; with
// the longer log about a third fewer pages are copied and synced.
constexpr int kWalCheckpointPages = 10000;
// After a checkpoint has emptied it, the log file is cut back to this size
// rather than kept at the largest it grew to.
constexpr long long kWalSizeLimitBytes = 4LL * 1024 * 1024;

// Generations are process-wide, so two stores on one file never mistake each
// other's connections for current ones.
std::atomic<std::uint64_t> lastGeneration{0};

const char* const kFixedTables[] = {
    "CREATE TABLE if not exists TQM_itemSchemas (typename text unique, itemSchemaJson text)",
    "CREATE TABLE if not exists TQM_relationshipSchemas (name text unique, relationshipJson text)",
    ("CREATE TABLE if not exists TQM_definitions (typename text, definitiontype text, definitionJson text, "
     "UNIQUE "
     "(typename, definitiontype))"),
    "CREATE TABLE if not exists TQM_metadata (key text primary key , value text)",
    ("CREATE TABLE if not exists TQM_lists (clientId text, type text, listField text, listValue text, "
     "listIndex "
     "integer, PRIMARY KEY (clientId, listField, listIndex) )"),
    "CREATE TABLE if not exists TQM_stickyFilters (key text primary key, filter text)",
    // The order of row writes (TQMDataManager::writeMark). Every row an item
    // table takes or loses draws the next number of TQM_writeCount (which
    // never goes back) into its entry, one per table and client id, updated
    // in place. A row removed keeps its entry, with its server id ("" when it
    // had none) and the server's time of the copy it held; a row written
    // again clears both. "serverUpdatedAt" is the server's time of the
    // received copy that wrote the row, while that was its last write. The
    // table names compare without regard to ASCII case, as SQLite's do.
    // No constraint of these tables can fail a write (the keys have
    // defaults, there is no check): a row write whose triggers could abort
    // would need a statement journal of its own, copying every page it
    // touches.
    ("CREATE TABLE if not exists TQM_writeOrder (tableName text COLLATE NOCASE NOT NULL DEFAULT '', clientId "
     "text NOT NULL DEFAULT '', writeNumber INTEGER NOT NULL DEFAULT 0, serverId text, serverUpdatedAt text, "
     "PRIMARY KEY (tableName, clientId)) WITHOUT ROWID"),
    // Only removed rows are in it: it stays as small as the deletions kept.
    // Its entries end with the table's key, so (server id, table name) is
    // searched through it; the reads name it (INDEXED BY), since without
    // statistics SQLite would rather walk the table's entries.
    "CREATE INDEX if not exists TQM_writeOrder_removed ON TQM_writeOrder (serverId) WHERE serverId IS NOT "
    "NULL",
    // "truncating" names the table whose rows a truncation is removing, in
    // its transaction: they count as one write of the table
    // (TQM_tableWrites), not one each. A first download's pages into a
    // table no entry covers count the same way (beginBulkWriteOrder).
    ("CREATE TABLE if not exists TQM_writeCount (id INTEGER PRIMARY KEY, lastNumber INTEGER NOT NULL DEFAULT "
     "0, truncating text COLLATE NOCASE)"),
    "INSERT OR IGNORE INTO TQM_writeCount (id, lastNumber) VALUES (1, 0)",
    ("CREATE TABLE if not exists TQM_tableWrites (tableName text COLLATE NOCASE PRIMARY KEY, writeNumber "
     "INTEGER NOT NULL) WITHOUT ROWID"),
    // The tables a bulk writer is writing, in its transaction only: their
    // triggers leave the rows to it (beginBulkWriteOrder).
    "CREATE TABLE if not exists TQM_bulkWriting (tableName text COLLATE NOCASE PRIMARY KEY) WITHOUT ROWID",
    // The server's copy (item JSON) a local change waiting to be sent was
    // made over, by table and client id (keepBaseOfUnsentChange), with the
    // server's time of that copy and the number of the write that took it
    // (as TQM_writeOrder's): a copy arriving later is weighed against them.
    // A row lives only while its change waits (keepBasesOnlyWhileChangesWait).
    ("CREATE TABLE if not exists TQM_unsentBases (tableName text COLLATE NOCASE NOT NULL, clientId text NOT "
     "NULL, base text NOT NULL, serverUpdatedAt text, writeNumber INTEGER, PRIMARY KEY (tableName, clientId)) "
     "WITHOUT ROWID"),
};

const char* const kZelmoreEventStatements[] = {
    ("CREATE TABLE IF NOT EXISTS zelmore_events (eventId INTEGER, eventType INTEGER, eventStatus INTEGER, "
     "itemType "
     "TEXT, clientId TEXT, submitAction TEXT, transactionId TEXT, itemId TEXT, revisionId TEXT, timestamp "
     "NUMERIC)"),
    "CREATE INDEX IF NOT EXISTS zelmore_events_eventId ON zelmore_events (eventId)",
    "CREATE INDEX IF NOT EXISTS zelmore_events_eventType_clientId ON zelmore_events (eventType, clientId)",
    "CREATE INDEX IF NOT EXISTS zelmore_events_eventStatus_eventType ON zelmore_events (eventStatus, "
    "eventType)",
    // A new submit event replaces every other event of its client id,
    // whatever their type (openSubmitEvent): without it each save, and each
    // waiting change merged onto a copy, read the whole table. Made at every
    // open, so a store of an earlier release gets it too.
    "CREATE INDEX IF NOT EXISTS zelmore_events_clientId ON zelmore_events (clientId)",
    // The last submit event handed out for a client id whose answer has not
    // come, and the server's latest copy of the item that arrived meanwhile
    // (item JSON), held for the answer (TQMDataManager::settleSentChange).
    "CREATE TABLE IF NOT EXISTS TQM_sentChanges (clientId TEXT PRIMARY KEY, eventId INTEGER NOT NULL, heldCopy "
    "TEXT) WITHOUT ROWID",
};

// Complete file protection on this platform: readable and writable by the
// user alone.
constexpr mode_t kProtectedMode = 0600;

void protectDatabaseFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if ((st.st_mode & 0777) == kProtectedMode) return;
        if (::chmod(path.c_str(), kProtectedMode) != 0) {
            TQLog("Error encrypting database: %@", std::string(std::strerror(errno)));
        } else {
            TQLog("Successfully encrypted DB?");
        }
        return;
    }
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, kProtectedMode);
    if (fd >= 0) {
        ::fchmod(fd, kProtectedMode);  // not narrowed by the umask
        ::close(fd);
    }
}

// The format a store file was written in ("user_version"), read on a
// read-only connection that writes nothing to the file (nor switches its
// journal): 0 for a file an earlier release wrote (none marked it), or none
// there yet.
//
// A store in WAL mode with no log beside it (as a clean close leaves it) is
// read from its header: a read-only SQLite connection would make the log
// and its shared memory file beside it, which the refusal of a later
// release's store leaves unmade.
std::int64_t storedFormatVersion(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    if (struct stat wal {}; ::stat((path + "-wal").c_str(), &wal) != 0 && errno == ENOENT) {
        // SQLite's file header: its magic text, the journal's versions at
        // bytes 18 and 19 (2: WAL), user_version at bytes 60 to 63 (a
        // big-endian signed 32-bit number).
        unsigned char header[64] = {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
        if (fd >= 0) ::close(fd);
        if (read && std::memcmp(header, "SQLite format 3", 16) == 0 && (header[18] == 2 || header[19] == 2)) {
            const std::uint32_t value = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                        (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
            return static_cast<std::int32_t>(value);
        }
    }
    SqlDatabase db(path);
    if (!db.open(SqlDatabase::OpenMode::ReadOnly)) return 0;
    SqlResultSet version = db.executeQuery("PRAGMA user_version");
    // A file SQLite cannot read is refused by the open itself, with SQLite's
    // reason.
    return version.next() ? version.longLongForColumn(0) : 0;
}

// Whether a store of format `version` is this release's to open: an
// earlier one (0: none marked it) or its own. A negative one no release
// wrote.
bool knownStoreFormat(std::int64_t version) {
    return version >= 0 && version <= TQMDataManager::kStoreFormat;
}

std::string anotherReleasesStore(std::int64_t version) {
    if (version < 0)
        return "its store format " + std::to_string(version) + " is none a release writes, and it is left as it is";
    return "it was written by a later release (store format " + std::to_string(version) +
           "; this release reads format " + std::to_string(TQMDataManager::kStoreFormat) +
           " and earlier) and is left as it is";
}
}  // namespace

std::shared_ptr<TQMDataManager> TQMDataManager::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQMDataManager>();
    static std::once_flag once;
    std::call_once(once, [] {
        instance = std::make_shared<TQMDataManager>();
        // Each service the shared store offers is installed only where a host
        // or test has not installed its own already.
        StoreServices::setSharedIfNone(instance);  // the data model reaches the store through its contract
        // Statements follow relations and look items up through the store.
        TQMStatementServices::setSharedIfNone(std::make_shared<StoreStatementServices>(instance));
        // The data model asks the store about the user's rights and system user.
        TQMUserServices::setSharedIfNone(instance);
    });
    return instance;
}

std::shared_ptr<TQMDataManager> TQMDataManager::installedOrSharedInstance() {
    if (auto store = std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared())) return store;
    return sharedInstance();
}

TQMDataManager::TQMDataManager()
    : asyncCallbackQueue_(fnd::DispatchQueue::concurrent(kQueueLabel)),
      asyncReadQueue_(fnd::DispatchQueue::concurrent(kQueueLabel)),
      asyncOnlineQueue_(fnd::DispatchQueue::concurrent(kQueueLabel)),
      asyncWriteQueue_(fnd::DispatchQueue::serial(kQueueLabel)),
      backgroundQueue_(fnd::DispatchQueue::concurrent(kQueueLabel)) {}

TQMDataManager::~TQMDataManager() {
    // Idle threads would otherwise keep their connections to the file until
    // they read it again, which, with the store gone, they never do.
    if (!dbName().empty()) SqlThreadConnection::retire(databasePath(), generation_.load());
}

// ---- Opening

bool TQMDataManager::openDatabaseWithName(const std::string& name) {
    return openDatabaseWithName(name, {});
}

std::optional<std::string> TQMDataManager::storeNameRefusal(const std::string& name) {
    // The name becomes "<documents>/<name>.sqlite" and its siblings: anything
    // but one plain file name would put them elsewhere, or cut the name short.
    if (name.empty()) return std::string("the store's name is empty");
    if (name == "." || name == "..") return "the store's name \"" + name + "\" names a folder";
    if (name.find('\0') != std::string::npos) return std::string("the store's name holds a NUL");
    if (name.find('/') != std::string::npos) return "the store's name \"" + name + "\" holds a \"/\"";
    return std::nullopt;
}

bool TQMDataManager::openDatabaseWithName(const std::string& name, const fnd::Array& definitionItems) {
    // Refused before anything changes: the store open now stays as it is.
    if (const auto refusal = storeNameRefusal(name)) {
        TQLogWithFlag(kTQCLogFlagError, "The store could not be opened: %@", *refusal);
        return false;
    }
    // A store opened under another name is left: no thread reads it any more.
    const std::string previousName = dbName();
    const std::uint64_t previousGeneration = generation_.load();
    {
        std::lock_guard lock(stateMutex_);
        dbName_ = name;
        openDate_ = fnd::Date::now();
        openAwaitsSyncState_ = false;  // until this open has succeeded
    }
    generation_ = ++lastGeneration;
    if (!previousName.empty() && previousName != name)
        SqlThreadConnection::retire(fnd::FileLocations::documentsDir() + "/" + previousName + ".sqlite",
                                    previousGeneration);
    // A failed open is told at error level, so a host hears it on the
    // console as soon as its logging is set up. Another release's store is
    // refused before any connection that writes is opened on it: the
    // writer's set-up alone (the log's journal mode, in the file's header)
    // would change it.
    if (const std::int64_t version = storedFormatVersion(databasePath()); !knownStoreFormat(version)) {
        TQLogWithFlag(kTQCLogFlagError, "The store %@ could not be opened: %@", databasePath(),
                      anotherReleasesStore(version));
        return false;
    }
    if (!writerQueue()) {
        TQLogWithFlag(kTQCLogFlagError, "The store %@ could not be opened: its file could not be opened",
                      databasePath());
        return false;
    }
    if (!initializeDatabase()) return false;
    {
        std::unique_lock lock(registryMutex_);
        itemSchemas_.clear();
        definitions_.clear();
        definitionItems_.emplace();  // from now on definitions are answered from Definition items
        registriesUnread_.store(0, std::memory_order_release);
        userRolesDict_.clear();
    }
    {
        std::lock_guard lock(stateMutex_);
        itemCache_ = std::make_shared<fnd::Cache<std::string, fnd::Value>>(10000);
        schemasAwaitCommunity_ = false;
        schemasHeldForCommunity_.clear();  // the last open's
    }
    {
        // The indexes made are this file's: another store (a reset, a change
        // of hands) makes the remembered ones again.
        std::lock_guard lock(indexesMutex_);
        madeIndexes_.clear();
    }
    // The signed-in user's rows are read again from the store now open.
    clearCachcedUser();
    // What follows reads only the store itself: a host opens it before the
    // sync controller starts, and the store it opens is then the same as
    // one opened later. Each schema keeps the community its table was named
    // for; the Definition items, the roles and the dimensions are the rows
    // stored. A registry whose load fails is loaded at its next ask after
    // the open.
    {
        LoadingRegistries loading;
        loadSchemasFromDatabase();
        // A store from before the write order was kept numbers its rows' writes
        // from now on; rows written before count as older than any request.
        for (const auto& [type, schema] : itemSchemas()) recordWritesOfTable(*schema);
        loadLegacyDefinitionsFromDatabase();
        if (!definitionItems.empty()) {
            for (const auto& value : definitionItems) updateDefinitionItem(value.objectAs<TQMItem>());
        } else {
            loadDefinitionItemsFromDatabase();
        }
        {
            std::unique_lock lock(registryMutex_);
            relationshipSchemas_.clear();
            edgeRelationshipSchemas_.clear();
        }
        loadRelationshipsFromDatabase();
        loadEdgeRelationshipsFromDatabase();
        loadRolesFromDatabase();
        initializeDimensionsOfThisStore();
    }
    rebuildFullTextTablesOfAnotherTokenizer();
    // What depends on the sync client's state (whether the first download
    // is done, whether the host keeps the word index) runs now when the
    // client is installed, else when the controller starts.
    {
        std::lock_guard lock(stateMutex_);
        openAwaitsSyncState_ = true;
    }
    // The host's own types stay registered for the rest of the process,
    // whichever login's store is open; each without a community is held
    // for the community of this store's login.
    registerHostSchemasLackingInThisStore();
    if (SyncServices::shared()) completeOpenWithSyncState();
    return true;
}

bool TQMDataManager::openAwaitsSyncState() const {
    std::lock_guard lock(stateMutex_);
    return openAwaitsSyncState_;
}

void TQMDataManager::completeOpenWithSyncState(Words words) {
    bool reloadSchemas = false;
    {
        std::lock_guard lock(stateMutex_);
        if (!std::exchange(openAwaitsSyncState_, false)) return;
        reloadSchemas = std::exchange(schemasAwaitCommunity_, false);
    }
    if (reloadSchemas) {
        // Schemas whose community neither their stored text nor their table
        // told are rebuilt with the sync client's, and what read them again.
        TQLog("Reloading the item schemas with the community of the sync client.");
        loadSchemasFromDatabase();
        for (const auto& [type, schema] : itemSchemas()) recordWritesOfTable(*schema);
        // Read as a load after a failed one, under the load lock: a
        // Definition received while they are read is newer than its stored
        // copy and stays.
        {
            std::unique_lock lock(registryMutex_);
            noteRegistryLoad(generation_.load(), kDefinitionItems, true);
        }
        loadLeftUnread(kDefinitionItems);
        loadRolesFromDatabase();
        initializeDimensionsOfThisStore();
    }
    registerSchemasHeldForTheirCommunity();
    auto sync = SyncServices::shared();
    if (sync && sync->zelmoreHasSynced()) {
        // The host's own indexes asked for before the controller started.
        for (const auto& index : indexesToCreate()) createRememberedIndex(index);
    }
    if (words == Words::Now) regenerateWordLookupsOfAnOlderFold();
}

void TQMDataManager::initializeDimensionsOfThisStore() {
    // The dimensions' view and schema are the installed store's: a store of
    // its own (a test's) leaves them alone.
    if (StoreServices::shared().get() == static_cast<StoreServices*>(this))
        TQMDimension::initializeDimensions();
}

bool TQMDataManager::initializeDatabase() {
    auto queue = writerQueue();
    if (!queue) return false;
    bool result = true;
    std::string reason;
    // A store without its fixed tables cannot keep anything: a table that
    // cannot be made fails the open, and none of the others is kept. The
    // check and the set-up write: the transaction takes the write lock from
    // its start, so a second process opening the file at once waits for the
    // first one's set-up (the busy wait applies to a begin, never to a read
    // turned write) and then finds it done.
    bool begun = false;
    const bool committed = queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        begun = true;
        SqlResultSet version = db.executeQuery("PRAGMA user_version");
        const std::int64_t format = version.next() ? version.longLongForColumn("user_version") : 0;
        version.close();
        if (!knownStoreFormat(format)) {
            // Written between the check of the open and its writer's set-up.
            reason = anotherReleasesStore(format);
            result = false;
            return;
        }
        // A new store, or one of an earlier release (which marked none): of
        // this release's format from now on, with the set-up that makes it so.
        if (format < kStoreFormat)
            result = db.executeUpdate("PRAGMA user_version = " + std::to_string(kStoreFormat)) && result;
        for (const char* sql : kFixedTables) result = db.executeUpdate(sql) && result;
        result = result && adoptEarlierWriteOrder(db) && renewWriteOrderTriggers(db);
        result = initZelmoreEventsInDb(db) && result;
        rollback = !result;
        if (rollback) {
            logDBErrors(db);
            reason = db.lastErrorMessage();
        }
    });
    if (result && committed) return true;
    // A begin refused (the file locked past the busy wait) names its cause.
    if (!begun) {
        queue->inDatabase([&](SqlDatabase& db) {
            reason = db.lastErrorCode() == SQLITE_BUSY
                         ? "another connection held the file's write lock past the wait of " +
                               std::to_string(kBusyWaitMilliseconds / 1000) + " s (" + db.lastErrorMessage() +
                               ")"
                         : db.lastErrorMessage();
        });
    }
    TQLogWithFlag(kTQCLogFlagError, "The store %@ could not be opened: %@", databasePath(),
                  reason.empty() ? std::string("its tables could not be written") : reason);
    return false;
}

bool TQMDataManager::adoptEarlierWriteOrder(SqlDatabase& db) {
    // An earlier release numbered its writes in TQM_rowWrites, by triggers
    // of other names that wrote there. Its entries carry on here (the latest
    // of a table spelt in other letters wins), its numbers go on from its
    // largest, and its triggers go with it, in the open's transaction.
    bool earlier = false;
    bool withTimes = false;
    {
        SqlResultSet columns = db.executeQuery("SELECT name FROM pragma_table_info('TQM_rowWrites')");
        while (columns.next()) {
            earlier = true;
            withTimes = withTimes || columns.stringForColumn(0) == "serverUpdatedAt";
        }
        if (!columns.readToEnd()) return false;
    }
    if (!earlier) return true;
    std::vector<std::string> triggers;
    {
        SqlResultSet rows = db.executeQuery(
            "SELECT name FROM sqlite_master WHERE type = 'trigger' AND (name LIKE 'tqm\\_written\\_%' ESCAPE "
            "'\\' OR name LIKE 'tqm\\_removed\\_%' ESCAPE '\\')");
        while (rows.next()) triggers.push_back(rows.stringForColumn(0));
        if (!rows.readToEnd()) return false;
    }
    for (const auto& trigger : triggers) {
        if (!db.executeUpdate("DROP TRIGGER IF EXISTS " + sqlIdent(trigger))) return false;
    }
    const std::string time = withTimes ? "serverUpdatedAt" : "NULL";
    TQLog("Adopting the order of writes of an earlier release");
    // Each row's latest entry. A store this release had opened before holds
    // entries already: TQM_rowWrites is then the earlier release's since a
    // rollback, whose writes this release's triggers numbered too but whose
    // received copies' server times only it recorded. Such a time is the
    // row's (the copy is the last that wrote it: a later write or removal
    // replaced the entry with none), so a slower answer's older copy does
    // not replace the row once the store is this release's again.
    return db.executeUpdate(
               "INSERT INTO TQM_writeOrder (tableName, clientId, writeNumber, serverUpdatedAt) SELECT "
               "tableName, clientId, writeNumber, time FROM (SELECT tableName, ifnull(clientId, '') AS "
               "clientId, writeNumber, " +
               time +
               " AS time, row_number() OVER (PARTITION BY tableName COLLATE NOCASE, ifnull(clientId, '') "
               "ORDER BY writeNumber DESC) AS latest FROM TQM_rowWrites WHERE tableName IS NOT NULL) WHERE "
               "latest = 1 ON CONFLICT (tableName, clientId) DO UPDATE SET serverId = NULL, serverUpdatedAt "
               "= excluded.serverUpdatedAt WHERE excluded.serverUpdatedAt IS NOT NULL") &&
           db.executeUpdate(
               "UPDATE TQM_writeCount SET lastNumber = max(lastNumber, (SELECT "
               "ifnull(max(writeNumber), 0) FROM TQM_rowWrites))") &&
           db.executeUpdate("DROP TABLE TQM_rowWrites");
}

bool TQMDataManager::renewWriteOrderTriggers(SqlDatabase& db) {
    // A mark no writer holds: none is ever committed, but a file that holds
    // one would leave its table's writes unnumbered.
    if (!db.executeUpdate("DELETE FROM TQM_bulkWriting")) return false;
    std::map<std::string, std::vector<std::string>> byTable;
    {
        SqlResultSet rows = db.executeQuery(
            "SELECT tbl_name, name FROM sqlite_master WHERE type = 'trigger' AND (name LIKE "
            "'tqm\\_order\\_written\\_%' ESCAPE '\\' OR name LIKE 'tqm\\_order\\_removed\\_%' ESCAPE '\\') "
            "AND instr(sql, 'TQM_bulkWriting') = 0");
        while (rows.next()) byTable[rows.stringForColumn(0)].push_back(rows.stringForColumn(1));
        if (!rows.readToEnd()) return false;
    }
    if (byTable.empty()) return true;
    TQLog("Renewing the triggers of the order of writes of %d tables", static_cast<int>(byTable.size()));
    for (const auto& [table, triggers] : byTable) {
        // Only the store makes these triggers, on its item tables, whose
        // names are safe identifiers; any other is left as it is.
        if (!isValidTableName(table)) continue;
        for (const auto& trigger : triggers) {
            if (!db.executeUpdate("DROP TRIGGER " + sqlIdent(trigger))) return false;
        }
        if (!makeWriteOrderTriggers(table, db)) return false;
    }
    return true;
}

bool TQMDataManager::initZelmoreEventsInDb(SqlDatabase& db) {
    bool ok = true;
    for (const char* sql : kZelmoreEventStatements) ok = db.executeUpdate(sql) && ok;
    ok = keepBasesOnlyWhileChangesWait(db) && ok;
    // No request that took an event before this open is still running (its
    // process, or its sync threads, are gone): whatever it left pending is
    // sent again, however its stamp reads against this clock.
    ok = db.executeUpdate("UPDATE zelmore_events SET eventStatus = ? WHERE eventStatus = ?",
                          {fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value(TQMZelmoreEvent::kPending)}) &&
         ok;
    // Nor will an answer come for a send noted then. While a change of the
    // item waits the note stays (the server may hold what was sent: the
    // change goes again as it was); with none waiting it was answered and
    // the process ended before the answer was settled, and a note left
    // would hold the copies of the item's next change unmerged and keep
    // that change from going onto the server's copy.
    ok = db.executeUpdate("DELETE FROM TQM_sentChanges WHERE NOT EXISTS (SELECT 1 FROM zelmore_events WHERE "
                          "eventType = ? AND clientId = TQM_sentChanges.clientId)",
                          {fnd::Value::int64(TQMZelmoreEvent::kSubmit)}) &&
         ok;
    anchorEventClock();
    return ok;
}

void TQMDataManager::closeDatabase() {
    {
        std::lock_guard lock(stateMutex_);
        openAwaitsSyncState_ = false;
    }
    // The event queue's connection too, and every thread's read connection:
    // the file may be moved aside or removed next, and a connection left
    // until its next use (which may never come) would hold it open for good.
    for (const char* name : {kWriterQueueName, kZelmoreEventQueueName})
        if (auto queue = queues_.existingQueue(name)) queue->close();
    SqlThreadConnection::retire(databasePath(), generation_.load());
}

std::string TQMDataManager::dbName() const {
    std::lock_guard lock(stateMutex_);
    return dbName_;
}

std::string TQMDataManager::databasePath() const {
    return fnd::FileLocations::documentsDir() + "/" + dbName() + ".sqlite";
}

std::optional<fnd::Date> TQMDataManager::openDatabaseDate() const {
    std::lock_guard lock(stateMutex_);
    return openDate_;
}

std::string TQMDataManager::modelClassPrefix() const {
    std::lock_guard lock(stateMutex_);
    return modelClassPrefix_;
}

void TQMDataManager::setModelClassPrefix(std::string prefix) {
    std::lock_guard lock(stateMutex_);
    modelClassPrefix_ = std::move(prefix);
}

// ---- Connections

std::shared_ptr<SqlDatabaseQueue> TQMDataManager::writerQueue() {
    return queueNamed(kWriterQueueName);
}

std::shared_ptr<SqlDatabaseQueue> TQMDataManager::zelmoreEventQueue() {
    return queueNamed(kZelmoreEventQueueName);
}

std::shared_ptr<SqlDatabaseQueue> TQMDataManager::queueNamed(const std::string& name) {
    // The path (which also makes sure the documents folder exists) is only
    // needed when a queue is made.
    return queues_.queueNamed(name, generation_.load(), [this] { return makeQueue(databasePath()); });
}

std::shared_ptr<SqlDatabaseQueue> TQMDataManager::makeQueue(const std::string& path) {
    protectDatabaseFile(path);
    if (!fnd::Files::excludeFromBackup(path)) {
        TQLog("Error excluding %@ from backup %@", path, std::string(std::strerror(errno)));
    }
    auto queue = SqlDatabaseQueue::create(path, kQueueLabel);
    if (!queue) return nullptr;
    queue->inDatabase([](SqlDatabase& db) {
        registerStoreSqlFunctions(db);
        db.setMaxBusyRetryTimeInterval(kBusyWaitMilliseconds / 1000.0);
        db.setShouldCacheStatements(true);
        db.executeStatementToEnd("PRAGMA journal_mode=wal");
        db.executeStatementToEnd("PRAGMA synchronous=NORMAL");
        db.executeStatementToEnd("PRAGMA wal_autocheckpoint=" + std::to_string(kWalCheckpointPages));
        db.executeStatementToEnd("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes));
        db.executeStatementToEnd("PRAGMA read_uncommitted=TRUE");
        // INSERT OR REPLACE removes the old row without firing delete triggers
        // unless recursive triggers are on; the full-text tables need them.
        db.executeStatementToEnd("PRAGMA recursive_triggers=ON");
        // A row write that fires triggers keeps a statement journal, which
        // in a long transaction goes to a temporary file: in memory, a bulk
        // write of a table with triggers costs what one without them does.
        // Only the writer connections; the readers' large sorts stay on disk.
        db.executeStatementToEnd("PRAGMA temp_store=MEMORY");
    });
    return queue;
}

std::shared_ptr<SqlDatabase> TQMDataManager::readOnlyDB() {
    return SqlThreadConnection::readOnly(databasePath(), generation_.load());
}

// A statement SQLite refuses gives a closed cursor, which reads as no rows;
// the refusal is logged like every failed statement of the store.
SqlResultSet TQMDataManager::executeSelect(const std::string& sql) {
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(sql);
    rows.keepOpen(db);  // the caller steps it after this read let the connection go
    if (!rows.isOpen()) logDBErrors(*db);
    return rows;
}

SqlResultSet TQMDataManager::executeSelectWithArgs(const std::string& sql, const fnd::Array& args) {
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(sql, args);
    rows.keepOpen(db);  // the caller steps it after this read let the connection go
    if (!rows.isOpen()) logDBErrors(*db);
    return rows;
}

bool TQMDataManager::readOwnPragma(const std::string& sql, const fnd::Array& args,
                                   const std::function<void(const SqlResultSet& row)>& row) {
    auto db = readOnlyDB();
    const bool read = db->forEachRowPastGate(sql, args, row);
    if (!read) logDBErrors(*db);
    return read;
}

// ---- Background work

namespace {

// Runs background work, stopping a throw (logged) so that its completion
// still runs: a screen waiting for it would otherwise wait for good.
template <class Work>
void runStoppingThrows(const Work& work) {
    try {
        work();
    } catch (const std::exception& e) {
        TQLogWithFlag(kTQCLogFlagError, "Background work of the store threw: %@", std::string(e.what()));
    } catch (...) {
        TQLogWithFlag(kTQCLogFlagError, "Background work of the store threw");
    }
}

}  // namespace

void TQMDataManager::executeAsynch(std::function<void()> block) {
    if (block) backgroundQueue_->async(std::move(block));
}

void TQMDataManager::executeAsynch(std::function<void()> work, std::function<void()> completion) {
    std::shared_ptr<fnd::Executor> caller = fnd::DispatchQueue::current();
    backgroundQueue_->async([caller, work = std::move(work), completion = std::move(completion)] {
        if (work) runStoppingThrows(work);
        if (completion) caller->post(completion);
    });
}

void TQMDataManager::executeWithCompletion(const std::shared_ptr<fnd::DispatchQueue>& queue,
                                           CompletionHandler handler, WorkBlock block) {
    executeWithCompletion(queue, std::move(handler), std::move(block), fnd::DispatchQueue::current());
}

void TQMDataManager::executeWithCompletion(const std::shared_ptr<fnd::DispatchQueue>& queue,
                                           CompletionHandler handler, WorkBlock block,
                                           std::shared_ptr<fnd::Executor> caller) {
    queue->async([caller, handler = std::move(handler), block = std::move(block)] {
        fnd::Value result;
        if (block) runStoppingThrows([&] { result = block(); });
        if (handler) caller->post([handler, result] { handler(result); });
    });
}

void TQMDataManager::executeAsynchWithCompletionHandler(CompletionHandler handler, WorkBlock block) {
    executeWithCompletion(backgroundQueue_, std::move(handler), std::move(block));
}

void TQMDataManager::executeAsynchOnThreadWithCompletionHandler(CompletionHandler handler, WorkBlock block) {
    executeWithCompletion(asyncWriteQueue_, std::move(handler), std::move(block));
}

void TQMDataManager::logRuntimeOfBlock(const std::function<void()>& block, const std::string& label) {
    double start = fnd::Clock::current().monotonic();
    if (block) block();
    double elapsed = fnd::Clock::current().monotonic() - start;
    TQLog("%@ took %f seconds", label, elapsed);
}

// ---- Block and list rows

}  // namespace tq
