#pragma once
// The local item store: the one object that owns the application's SQLite
// database file and is its only reader and writer.
//
// Connections: every write goes through the writer connection's queue
// (writerQueue), the sync-event table through zelmoreEventQueue, and reads run
// on the calling thread's own read-only connection (readOnlyDB), so reads never
// wait for writes. Each open starts a new generation: connections made before
// it are replaced on their next use.
//
// Registries (item schemas so far) are guarded by one shared mutex; lookups
// hand out shared_ptr copies and itemSchemas() a snapshot.
//
// Writes keep one rule, and so must every new one: a write that fails makes
// its caller fail (a Boolean answer says whether the change reached the file,
// the COMMIT included, and a failed statement inside a transaction rolls the
// transaction back rather than committing the rest), and nothing that holds
// the only copy of some data (a shared pasteboard, an event that stands for a
// server answer still to fetch) is cleared before its replacement is written.
//
// Which writes may replace a row. A local change (the transact and persist
// writes) replaces its row and opens its submit event. A copy the device sent
// or received replaces a row only where it is the newest the device has, and
// tells so in the writer transaction that writes (so a change landing between
// a writer's read and its write is seen), for the row of its client id and,
// through the UNIQUE server id, the row of another client id holding its
// server id:
// - received items and deletions (saveReceivedItems, deleteReceivedItems:
//   poll, getItems, the push socket, the token information; shared items
//   are stored as received, but not by the server's clock) replace every
//   row but one whose local change waits to be sent
//   (removeItemsPendingSubmit: a received item's copy is taken under such
//   a row with the user's change on top, field by field and line by line,
//   and the change goes out over it, applyWaitingChangesOnto), and one
//   holding a received copy the server stamped ("updatedAt", its own clock)
//   later than the one that comes, or of the same second and written after
//   the stream was asked (removeCopiesOlderThanTheirRows, saveReceivedItems'
//   AskedAt): answers to different requests may
//   arrive out of the server's order; copies without a time, and deletions,
//   land in arrival order, and so do copies over the rows a first download
//   wrote without entries (BulkWrites), which keep no time;
// - a reply to a request (replaceItemsOfType, cacheItemsFromArray) replaces
//   no row that waits for a change to be sent or its answer to be polled, nor
//   one written or deleted after the request was made, in the store's order
//   of writes (writeMark), not the clock's (removeItemsWrittenElsewhere);
//   after a truncation of the table or a first download's page into it
//   since, it writes no copy of that table at all; the rows it writes keep
//   their copies' server times, as received rows do;
// - a deletion (by the device, by the server's word, by a reply that leaves
//   the row out, by a truncation) keeps out every copy of a reply to a
//   request made before it, whichever client id the copy carries; a
//   received deletion also keeps out every later received copy the server
//   stamped before the copy the row held, while one stamped later (the item
//   made again on the server) lands as any received copy does (a row a
//   first download wrote without an entry held no time: after its deletion
//   any later received copy lands);
// - the submit writes its rows' sync status alone, and only while their
//   submit event is the one it sent (setSyncStatusOfSubmittedRows).
// Every other such write leaves the row, its events and its words as they
// are: the copy left out is logged, and counts as written (the answer is not
// false for it) but is neither handed back as stored nor announced.
//
// A screen's copy of an item (a form's item, a grid's row, a picker's or a
// cell's item) was read before its user changed it, and a sync may have
// written a newer row since: a screen never writes its copy back whole. It
// names the item and only the fields its user changed (fieldsChanged), and
// transactChangesToItem reads the row the store holds now, applies those
// fields to it and writes that row as the local change, in one writer
// transaction; the row written is what the submit sends ("Update"). Every
// screen saves through it; no change writes and sends nothing.
//
// Rules a caller keeps: never call writerQueue()/zelmoreEventQueue() blocks,
// executeUpdateQuery(sql) or its retrying form from inside a block of the same
// queue (the queue refuses and logs "connection queue re-entered"); the
// "inDatabase" forms expect to run inside a block of the connection they get.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/TQMSearchResultsProtocol.h"
#include "datamodel/TQMUserServices.h"
#include "foundation/Cache.h"
#include "foundation/Date.h"
#include "foundation/Value.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlQueueRegistry.h"
#include "store/sqlite/SqlResultSet.h"

namespace fnd {
class Bundle;
class Clock;
class DispatchQueue;
class Executor;
}  // namespace fnd

namespace tq {

class SqlDatabaseQueue;
class TQMItemSchema;
class TQMSchemaField;
class TQMQueryFilter;
class TQMFilter;
class TQMSearchResultsStatic;
class TQMRelationshipSchema;
class TQMDefinition;
class TQMQuery;
class TQMIndex;

class TQMDataManager : public StoreServices,
                       public TQMUserServices,
                       public std::enable_shared_from_this<TQMDataManager> {
  public:
    using WorkBlock = std::function<fnd::Value()>;
    using CompletionHandler = std::function<void(const fnd::Value& result)>;
    using RowBlock = std::function<void(const fnd::Value& row)>;  // a dictionary, or nil once for no rows

    // The process's store. Its first use installs it as the data model's
    // store, user and statement services, each only where none is installed.
    static std::shared_ptr<TQMDataManager> sharedInstance();
    // The store installed as the data model's (StoreServices::setShared),
    // when it is a data manager; else sharedInstance(). Readers that must
    // see the store a host or test installed ask this one.
    static std::shared_ptr<TQMDataManager> installedOrSharedInstance();
    // A store of its own (tests); the library uses sharedInstance().
    TQMDataManager();
    // A store let go without closeDatabase is closed on every thread all the
    // same: no thread's read connection to its file outlives it.
    ~TQMDataManager() override;

    // Opening. A host opens the store before it starts the sync controller,
    // and the store it then holds is the one an open after the start gives:
    // the open reads only the store itself (each schema is rebuilt with the
    // community its table was named for, the Definition items, relations,
    // roles and dimensions are the rows stored). An open also brings the
    // full-text tables of an older store up to date, once (those made
    // without the unicode61 tokenizer are rebuilt).
    //
    // The steps that depend on the sync client's state run in
    // completeOpenWithSyncState: at the open itself when the sync client is
    // installed (SyncServices), else when the controller starts, before its
    // first request.
    //
    // The name is one plain file name: a name that is empty, "." or "..",
    // or holds a "/" or a NUL is refused (false, the reason logged) and
    // nothing is opened or made, so no store lands outside the documents
    // folder.
    //
    // The store carries its format (SQLite's user_version): an open marks a
    // new store, or one of an earlier release (0: none marked it), with
    // kStoreFormat in its set-up, and refuses a store of a later format
    // untouched (not a byte of it changed, no log or shared memory file
    // made beside it), as one of a negative format, which no release
    // writes, telling why ("it was written by a later release (store
    // format N; this release reads format 1 and earlier)").
    bool openDatabaseWithName(const std::string& name);
    bool openDatabaseWithName(const std::string& name, const fnd::Array& definitionItems);
    // The store format this release writes and reads (with every earlier one).
    static constexpr std::int64_t kStoreFormat = 1;
    // Why `name` is no store name (see openDatabaseWithName); none when it is one.
    static std::optional<std::string> storeNameRefusal(const std::string& name);
    // Once per open: the host's remembered indexes made when the first
    // download is done, the word tables checked (rebuilt unless recorded
    // current, when the host keeps them), and schemas whose community only
    // the sync client knows rebuilt with it, the host's held ones
    // (storeItemSchema) registered with it; the Definition items are then
    // read again, keeping one received meanwhile over its older stored copy
    // (a Definition item received while they are read waits for the read
    // and is taken after it). A later call for the same open
    // does nothing. Outside any writer block. Called with Words::Later, the
    // word tables are left to the caller (the controller's start, which
    // rebuilds them off the host's thread: regenerateWordLookupsOfAnOlderFold).
    enum class Words { Now, Later };
    void completeOpenWithSyncState(Words words = Words::Now);
    // Whether the open in place (one that succeeded) has not run them yet.
    bool openAwaitsSyncState() const;
    bool initializeDatabase();
    bool initZelmoreEventsInDb(SqlDatabase& db);
    // Carries an earlier release's order of writes (TQM_rowWrites, with or
    // without its server times) into this one's and removes it and its
    // triggers; inside the open's transaction.
    static bool adoptEarlierWriteOrder(SqlDatabase& db);
    // The previous release's triggers of the order of writes (made without
    // the bulk writers' marks in their WHEN, dropped and made again by each
    // page) are made again as this release makes them, and marks a file
    // holds are cleared; inside the open's transaction, so that a failure
    // or a kill leaves the file's triggers as they were, every one of them.
    static bool renewWriteOrderTriggers(SqlDatabase& db);
    // Closes the store's connections: its queues' and every thread's read
    // connection (SqlThreadConnection::retire), idle threads' too; a read in
    // progress keeps its connection until it ends. Nothing holds the file
    // open afterwards, so it may be moved aside or removed.
    void closeDatabase();
    std::string dbName() const;
    std::string databasePath() const;  // "<documents>/<dbName>.sqlite"
    // Counts the opens of this process: a caller that took it before a
    // store was opened again (or replaced by another identity's) can tell
    // that its rows and events are no longer the ones in place.
    std::uint64_t openGeneration() const { return generation_.load(); }
    std::optional<fnd::Date> openDatabaseDate() const;
    std::string modelClassPrefix() const;
    void setModelClassPrefix(std::string prefix);
    bool optimizationInProgress() const { return optimizationInProgress_; }
    void setOptimizationInProgress(bool v) { optimizationInProgress_ = v; }

    // ---- Sticky query filters (one row per key in TQM_stickyFilters),
    // definitions and the reset. Writes run on the writer connection and
    // must not be called from inside one of its blocks.
    std::shared_ptr<TQMQueryFilter> queryFilterForKey(const std::string& key);  // none when never saved
    // The same read for a caller that shows or writes back what it finds:
    // none (nullopt) when the read failed, a null filter when none is kept.
    std::optional<std::shared_ptr<TQMQueryFilter>> queryFilterForKeyOrFailure(const std::string& key);
    bool setQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter,
                        const std::string& key);           // nil: false
    bool removeQueryFilterForKey(const std::string& key);  // true also when no row had the key
    // The Definition items' registry when it is set (after every open), else
    // the legacy definitions.
    std::map<std::string, std::map<std::string, std::shared_ptr<TQMDefinition>>> allDefinitions() const;
    // Closes the database, deletes its file with its WAL, shared-memory and
    // journal files, runs the "database dropped" hooks and opens a new empty
    // database of the same name. Nothing else may use the store meanwhile.
    // The stores set aside for other identities stay. A store never opened
    // in this run is left alone: removeStoreFiles removes one by its name.
    void dropDatabase();

    // ---- Whose rows ----
    // A store holds the rows, unsent changes and derived tables of one
    // identity (the sync controller decides what an identity is and passes
    // it as opaque text). The owner is kept in the store itself, in
    // TQM_metadata under "storeOwner"; none for a store that never recorded one.
    // setStoreOwner writes the form of this release's marks beside it
    // ("storeOwnerForm"), in the same transaction.
    std::optional<std::string> storeOwner();
    // The same read for a caller that claims, marks or hands over the store
    // on "no mark": none (nullopt) when the read failed, an empty mark when
    // the store holds none. A failed read is never "nobody's store".
    std::optional<std::optional<std::string>> storeOwnerOrFailure();
    bool setStoreOwner(const std::string& owner);
    // Whether the mark in place was written by the previous release: a mark
    // without the form beside it. Its text may equal a key of today that
    // names another owner; only the mark's own owner may take it.
    bool storeOwnerMarkedByPreviousRelease();
    // Whether a local change still waits to be sent (an open or pending
    // submit event).
    bool hasUnsentChanges();
    // Hands the store under the host's name to `owner`, whole or not at all.
    // The current store (that of `previousOwner`) is set aside under
    // storeSetAsidePath(previousOwner) while the change runs; once the change
    // is made it stays there when it holds unsent changes or, for a named
    // `previousOwner`, what only the device keeps for her (query filters kept
    // under a key, setQueryFilter), and is deleted when it holds neither (the
    // server has all of it). A store set aside for
    // `owner` earlier comes back in its place, else a new empty one is
    // opened; the store is then marked as `owner`'s. A store already waiting
    // where another is set aside is replaced only when it holds nothing
    // unsent nor, for a named owner, her filters; else it is kept beside
    // under a name of its own
    // ("<md5>-<n>.sqlite", until returnStoreKeptBeside). At most
    // kMaxStoresSetAside are kept: past that the one set aside longest ago
    // is deleted. The "database dropped" hooks run as for dropDatabase.
    // What the previous store holds unsent is read once it is closed, so a
    // write that committed meanwhile is counted. With an empty
    // `previousOwner` (a store its caller found holding nothing unsent) a
    // change found there stops the change: the store stays in place.
    // None when done, and only then is the store open and marked as
    // `owner`'s; else the reason, naming the step that failed (the previous
    // store could not be set aside; the store of `owner` could not come back,
    // be opened or be marked), and the store is the previous one, open and
    // marked as before, and `owner`'s waits again. Only when that store
    // cannot even be put back (a second failure) is the store then open an
    // empty one without an owner; the previous store waits among those set
    // aside. The folder of stores set aside is never deleted: one another
    // user owns is not used. Nothing else may use the store meanwhile.
    std::optional<std::string> changeStoreOwner(const std::string& previousOwner, const std::string& owner);
    // The notice of a store the bound deleted outlives a kill: what it held
    // (the object of kUnsentChangesDiscardedNotification) is recorded beside
    // it before the delete, the notice is posted from that record, and the
    // record is removed once posted. A record a kill left is posted here,
    // at a start (the store open, before the controller starts), and by
    // the next changeStoreOwner; one whose store still stands (cut before
    // the delete) is removed untold, nothing having been lost. So each
    // deletion is told once, unless a kill falls in the instant between the
    // post and the removal of its record (then once more at the next start).
    void tellOfStoresDiscardedUntold();
    // Tests cut a change of hands at its steps ("closed", "setAside" or
    // "dropped", "broughtBack", "opened", "marked", the bound's
    // "discardRecorded" and "discarded", a start's "discardToTell", and the
    // sync controller's own, "keptBesideReturned" among them): the hook may
    // throw to stop it there, as a kill would.
    static void setOwnerChangeStepHookForTesting(std::function<void(const std::string&)> hook);
    static void ownerChangeStep(const std::string& step);
    static constexpr std::size_t kMaxStoresSetAside = 8;
    // Tests land a change between a writer's read and its write: the hook
    // runs on the writer's thread, outside any transaction, just before a
    // writer of a copy the device sent or received begins its transaction:
    // "submit" (setSyncStatusOfSubmittedRows), "received" and
    // "receivedDelete" (each page of saveReceivedItems/deleteReceivedItems),
    // "replace" (replaceItemsOfType), "cache" (cacheItemsFromArray).
    static void setCopyWriteHookForTesting(std::function<void(const std::string& writer)> hook);
    static void beforeCopyWrite(const std::string& writer);
    // setAsideStoresFolder(dbName()): readable by the user alone.
    std::string storesSetAsideFolder() const;
    // The file a store of `owner` is set aside in.
    std::string storeSetAsidePath(const std::string& owner) const;
    // A store the previous release set aside under `formerOwner` (an earlier
    // name of the same owner: the file's own mark is `formerOwner`, without
    // this release's form beside it) waits under `owner` from now on; false
    // when there is none, when the one under that name was set aside since
    // (another owner's, whose key merely equals the earlier name), or
    // `owner` has one already (that one stays).
    bool adoptStoreSetAside(const std::string& formerOwner, const std::string& owner);
    // Whether the store set aside for `owner` holds an unsent change that
    // can be read.
    bool storeSetAsideHasUnsentChanges(const std::string& owner);
    // The store of `owner` kept beside first (two of its stores held unsent
    // changes, see changeStoreOwner) waits under storeSetAsidePath(owner)
    // again, to come back as a store set aside does, once that place is
    // free or holds nothing unsent nor her filters (that one goes: the
    // server has all of it). One rename of the database, then of its companions. True when
    // one moved. Stores of other owners are not touched.
    bool returnStoreKeptBeside(const std::string& owner);
    // Removes every file of the store named `name`, by path, whether this run
    // opened it or not: "<documents>/<name>.sqlite" with its WAL,
    // shared-memory and journal files, and the folder of the stores set aside
    // for other identities (setAsideStoresFolder). When it is the store this
    // run opened, it is dropped as dropDatabase drops it (and so opened again
    // empty); the "database dropped" hooks run in either case. An empty name
    // removes nothing; another that openDatabaseWithName refuses removes
    // nothing, the reason logged. Nothing else may use that store meanwhile.
    void removeStoreFiles(const std::string& name);
    // "<documents>/<name>.identities": where the stores of identities other
    // than the current one are set aside.
    static std::string setAsideStoresFolder(const std::string& name);
    // The suffixes of a database file and of the files SQLite keeps beside
    // it; removeStoreFilesAt removes all of them at `path` (a link goes
    // itself, nothing is removed through it).
    static constexpr const char* kStoreFileSuffixes[] = {"", "-wal", "-shm", "-journal"};
    static void removeStoreFilesAt(const std::string& path);
    // Work that must forget what the dropped database held (the media cache),
    // run after the files are deleted and before the reopen. The answer
    // removes the hook again.
    std::size_t addDatabaseDroppedHook(std::function<void()> hook);
    void removeDatabaseDroppedHook(std::size_t handle);

    // ---- Online requests: the sync server's base address and the query
    // strings of online requests.
    // "<scheme>://<host>:<port>" from the "zelmoreServerHost" and
    // "zelmoreServerPort" settings, cached for the store's life. Plain http
    // only when the host setting begins with "http://"; empty (and not
    // cached) while either setting is missing.
    std::string retrieveServerURL() override;
    // A query string without leading "&": string values as key=value, a
    // dictionary as its encoded object text, a query filter as "filters";
    // other values are left out. Keys and values are percent-encoded.
    std::string constructURLStringWithParams(const fnd::Dictionary& params) const;
    // The members as "\"key\":\"value\"" joined by ",", JSON-escaped.
    std::string constructURLStringForDictionaryObject(const fnd::Dictionary& dict) const;
    // Form encoding of the text up to its first zero byte ("+" for a blank).
    static std::string urlencodeString(const std::string& text);
    // The framework's resource bundle.
    static std::shared_ptr<fnd::Bundle> TPKBundle();

    // ---- Reconciliation manifests: what the device holds, for the server
    // to compare with its own copy. Both read on the calling thread's
    // read-only connection, one row at a time.
    // "{ " then "\"<type>\":\"<crc>\"" per included type joined by ",",
    // then "}" ("{}" with none). Each type is announced to the message sink.
    std::string buildTypeSummaryManifest();
    // CRC-32 over h_id then h_revisionId of every row in h_id order ("Any"
    // for every revision of a "graph" type); 0 without table or rows, all
    // bits set when a row has no h_id or the rows could not all be read.
    std::uint64_t crc32ForType(const std::string& type);
    // The fixed types the summary leaves out.
    static bool shoudlIgnoreType(const std::string& type);
    // Whether the summary has a member for the type: not a block type, a
    // client composite type or one of the fixed types.
    bool summaryManifestCovers(const std::string& type);
    // Replaces the file by {"<type>" : [ "<id>:<revision>",...],...}; rows
    // whose client id waits for a submit or receive event read "Pending", rows
    // without h_id are keyed "clientId:<client id>". Every text is
    // JSON-escaped. False with no file when any of it cannot be written or a
    // type's rows could not all be read: part of them is never sent as the
    // list.
    bool buildDetailManifest(const std::vector<std::string>& types, const std::string& filename);
    // Receives the progress lines of the manifests ("Calculating CRC for
    // <type>"); without a sink they are logged.
    void setReconcileMessageSink(std::function<void(const std::string&)> sink);

    // ---- Goal detail form: one item fetched from the "goalDetail" endpoint
    // with the identifier as one path segment. The completion runs on the
    // main queue with the item (not stored, not announced) or nil for a 200
    // reply that holds no item of a registered type; for any other reply,
    // no endpoint, no token or a token that would travel in clear off this
    // device it is not called.
    void fetchGoalDetailForm(const std::string& identifier,
                             std::function<void(const std::shared_ptr<TQMItem>& item)> completion);

    // Connections.
    std::shared_ptr<SqlDatabaseQueue> writerQueue();
    std::shared_ptr<SqlDatabaseQueue> zelmoreEventQueue();
    std::shared_ptr<SqlDatabaseQueue> queueNamed(const std::string& name);
    std::shared_ptr<SqlDatabase> readOnlyDB();
    SqlResultSet executeSelect(const std::string& sql);
    SqlResultSet executeSelectWithArgs(const std::string& sql, const fnd::Array& args);
    // The store's own pragma read (a table's columns) on this thread's read
    // connection, past its read gate; never for statement text from data.
    // Hands each row to `row`; answers whether every row was read (a failure
    // is logged).
    bool readOwnPragma(const std::string& sql, const fnd::Array& args,
                       const std::function<void(const SqlResultSet& row)>& row);

    // Background work. Completion handlers run on the queue that was current
    // at the call (the main queue on the main thread), on every way out: work
    // that throws is logged and its completion runs (a result handler gets
    // nil, a BoolHandler false).
    void executeAsynch(std::function<void()> block);
    // Work on backgroundQueue, then completion (when given) on the caller's queue.
    void executeAsynch(std::function<void()> work, std::function<void()> completion) override;
    void executeAsynchWithCompletionHandler(CompletionHandler handler, WorkBlock block);
    void executeAsynchOnThreadWithCompletionHandler(CompletionHandler handler, WorkBlock block);
    void logRuntimeOfBlock(const std::function<void()>& block, const std::string& label);
    const std::shared_ptr<fnd::DispatchQueue>& asyncWriteQueue() const { return asyncWriteQueue_; }
    const std::shared_ptr<fnd::DispatchQueue>& backgroundQueue() const { return backgroundQueue_; }
    const std::shared_ptr<fnd::DispatchQueue>& asyncCallbackQueue() const { return asyncCallbackQueue_; }
    const std::shared_ptr<fnd::DispatchQueue>& asyncReadQueue() const { return asyncReadQueue_; }
    const std::shared_ptr<fnd::DispatchQueue>& asyncOnlineQueue() const { return asyncOnlineQueue_; }

    // Statement runners.
    bool executeQuery(const std::string& sql, const fnd::Array& values, SqlDatabase& db);
    bool executeUpdateQuery(const std::string& sql, SqlDatabase& db);
    bool executeUpdateQuery(const std::string& sql) override;
    bool executeUpdateQuery(const std::string& sql, int numRetries, double delaySeconds);
    // A select on the calling thread's read-only connection: each row to the
    // block, or one nil when there is none or the statement failed (logged).
    void executeQuery(const std::string& sql, const RowBlock& block);
    // A select with bound values on the calling thread's read-only connection,
    // community table names completed; false when it failed, and then no row
    // reaches `row` (a statement that fails part-way hands out none).
    bool executeQuery(const std::string& sql, const fnd::Array& bindings,
                      const std::function<void(const fnd::Dictionary& row)>& row) override;
    void dataPointsFromSqlStatement(const std::string& sql,
                                    std::function<void(const fnd::Array& points)> handler);
    static bool containsRelation(const std::string& text);
    std::string populateCommunityNameForSQLStatement(const std::string& sql) const;
    void logDBErrors(const SqlDatabase& db);
    void logDBErrors(const SqlDatabase& db, const std::optional<std::string>& message);

    // Schema registry. When the item schemas' load at the open failed (a
    // read cut at its time limit, a busy file), these accessors and a
    // received schema (storeItemSchema, addItemSchema) load the stored ones
    // first, one try per call until a load succeeds, with what the open read
    // through them (the Definition items, the roles) and, at the next call
    // outside a writer's block, what it wrote after (the write order of
    // their tables, the dimensions' view). A schema received meanwhile is
    // never replaced by its older stored copy; asks made while another call
    // tries wait for that try and take its outcome.
    std::shared_ptr<TQMItemSchema> itemSchemaByNameForItemType(const std::string& type) const override;
    // Whether the stored item schemas are unread (their last load failed;
    // the accessors above try again): a type without a schema may then be
    // one the store holds, and an item of it is no item of an unknown type.
    bool itemSchemasUnread() const { return (registriesUnread_.load(std::memory_order_acquire) & kItemSchemas) != 0; }
    // The registered schema, else the one held for its community
    // (storeItemSchema): items of a held type can be made at once; their
    // rows are refused (logged, the write answers false) until the type is
    // registered, and written by its registered schema from then on.
    std::shared_ptr<TQMItemSchema> schemaForNewItemsOfType(const std::string& type) const override;
    // Registers the schemas held for their community with the sync client's,
    // once it has one (the login named it): each type's table is made under
    // it. While the client still awaits its community they stay held. Called
    // by the open's sync-state steps and by the controller once its login
    // names the community; outside any writer block.
    void registerSchemasHeldForTheirCommunity();
    // Whether schemas wait for the sync client's community.
    bool holdsSchemasForTheirCommunity() const;
    void addItemSchema(std::shared_ptr<TQMItemSchema> schema, const std::string& type) override;
    std::map<std::string, std::shared_ptr<TQMItemSchema>> itemSchemas() const;
    std::vector<std::string> allItemTypes() const;
    std::vector<std::string> allBlockTypes() const;
    // Registers the stored schemas: all of them or, when the read fails,
    // none, and the failure is remembered for the accessors above. A reload
    // (of schemas that waited for the sync client's community) keeps the
    // schemas registered without being stored (a registration with no
    // JSON, addItemSchema).
    void loadSchemasFromDatabase();
    bool hasProcessedCompositeItems();
    // Whether the names a schema puts into table, view and statement texts
    // are safe identifiers (see the .cpp) and its table or view is none of
    // kOwnTables; logs a refusal.
    static bool isAcceptableItemSchema(const TQMItemSchema& schema);
    // The tables the store makes for itself (SQLite compares table names
    // without regard to case). No schema's table or view may be one of them.
    static constexpr std::array<const char*, 14> kOwnTables = {
        "TQM_itemSchemas", "TQM_relationshipSchemas", "TQM_definitions", "TQM_metadata", "TQM_lists",
        "TQM_stickyFilters", "zelmore_events", "TQM_writeOrder", "TQM_writeCount", "TQM_tableWrites",
        "TQM_bulkWriting", "TQM_unsentBases", "TQM_sentChanges",
        // An earlier release's order of writes, until its store is opened.
        "TQM_rowWrites"};
    // The order of writes in the store, which decides whether a row was
    // written after a request was made (wall clocks are set back and run
    // ahead): every row an item table takes (an insert, as every row write
    // is) or loses draws the next number of the store's count into its
    // entry in TQM_writeOrder, by table and client id, through triggers on
    // the table (recordWritesOfTable). A removed row's entry keeps its server
    // id and the server's time of the copy it held. A truncation counts as
    // one write of its table (TQM_tableWrites), after which no row of it
    // is older than any request made before; so does a first download's
    // page into a table no entry covers (BulkWrites). writeMark() is the number of
    // the last write so far; a request takes it when it is made. A row
    // written a moment before has a number at most the mark. Table names
    // are compared without regard to ASCII case throughout, as SQLite
    // compares them.
    using WriteMark = std::int64_t;
    WriteMark writeMark();
    // Makes the triggers that number the writes of the schema's table, when
    // it is a table (not a view, nor a block table); false when it could not.
    bool recordWritesOfTable(const TQMItemSchema& schema);
    // The triggers of recordWritesOfTable, made on the connection given.
    static bool makeWriteOrderTriggers(const std::string& table, SqlDatabase& db);

    // Dimension display texts, cached (count limit 10000, renewed at open).
    fnd::Dictionary dimensionValuesForCategory(const std::string& category, const std::string& type);
    std::optional<std::string> dimensionValueForCategory(const std::string& category, const std::string& type,
                                                         const std::string& value);
    // Replaces the stored rows matching fieldValues (field or "h_" header
    // column -> value) by the items (the server's answer to a request made
    // at write mark `askedAt`), in one transaction on the writer connection. No field
    // values delete nothing; an unknown field skips the delete. A row
    // another path wrote is neither deleted nor replaced, as in
    // replaceItemsOfType: a row with a submit or a receive event, or one
    // stored after `askedAt` (or in a table truncated or written whole by a
    // first download's page after it); the items of such rows, and of client
    // ids with a local change waiting, are left out
    // (removeItemsWrittenElsewhere). False, with nothing deleted or saved,
    // when the delete or any item failed (a full disk) or the transaction
    // did not commit; true otherwise (also when every item was left out).
    bool cacheItemsFromArray(const fnd::Array& items, const fnd::Dictionary& fieldValues, WriteMark askedAt);
    // Replaces the stored rows of `type` by the items (every item the
    // server held of it when it answered a request made at write mark `askedAt`),
    // in one transaction on the writer connection. The caller asks only for
    // a type whose one source is that reply. A row another path wrote stays
    // as it is, whether the items leave it out or hold an older copy of it:
    // a row with a submit or a receive event (a local change not yet sent,
    // or sent and not yet polled), or one stored after `askedAt` (in the
    // store's order of writes, writeMark: a change the server took after its
    // answer, polled meanwhile), or any row once the table was truncated or
    // written whole by a first download's page after `askedAt`; the item of such a
    // row, and of a client id with a local change waiting, is left out
    // (removeItemsWrittenElsewhere). Any other row absent from the items
    // goes with its block and list rows, from the table of the schema
    // registered under `type` alone; the other items are written. False,
    // with nothing deleted or saved, for a type not registered, a type the
    // store makes (storeMakesType), or when a statement failed or the
    // transaction did not commit.
    bool replaceItemsOfType(const std::string& type, const fnd::Array& items, WriteMark askedAt);
    // Whether the store makes the type itself rather than receiving it: its
    // schema is registered under another name than its type (the decorated
    // dimensions over the Dimension table), it is composite or made as a
    // view, or its table is a view in the file. Such a type has no rows of
    // its own, so it is never asked for whole nor replaced.
    bool storeMakesType(const std::string& type);
    // The items (item objects or received item dictionaries, whose
    // "headers" give "clientId", else "id") whose client id has no submit
    // event, and whose server id ("id") no row of another client id with a
    // submit event holds in their type's table (the row the item's write
    // would replace); the others are logged and left out, so the server's
    // copy never replaces a local change before it is sent. The events are
    // read on the connection given: a block of the writer queue that then
    // writes, so no local change can land between the read and the write.
    // None when the events could not be read: then no item may be stored.
    std::optional<fnd::Array> removeItemsPendingSubmit(fnd::Array items, SqlDatabase& db);
    // The items (item objects) of a reply to a request made at write mark `askedAt`
    // less those whose row another path wrote, read on the writer
    // connection given: the items removeItemsPendingSubmit leaves out, and
    // those whose write would replace a row in their type's table that has a
    // submit or a receive event or was stored after `askedAt`: the row
    // of the item's client id, or the row of another client id that holds
    // the item's server id (the UNIQUE h_id would replace it); and those
    // whose client id's row was written or deleted after `askedAt`, there
    // or not now, and those whose server id a row removed after `askedAt`
    // held, under any client id (a row the device, a truncation or the
    // server's word removed since stays removed, whichever client id the
    // reply's copy carries or none); and every item of a table truncated
    // after `askedAt`, or written whole by a first download's page since
    // (TQM_tableWrites). The reply's copy is then older than the row, or the
    // row waits for the server's answer to a change.
    // None when the events or rows could not be read: then no item may be
    // stored.
    // The copies of rows whose change waits are not stored as they come: one
    // of a row not written since `askedAt` takes the change on top
    // (applyWaitingChangesOntoReply), and `merged` gets the rows written.
    std::optional<fnd::Array> removeItemsWrittenElsewhere(fnd::Array items, WriteMark askedAt,
                                                          SqlDatabase& db, fnd::Array& merged);
    // Of a reply's items, those removeItemsPendingSubmit left out of
    // `notWaiting`: each whose row was not written since the request was
    // made at `askedAt` (nor its table written whole since), so that its copy
    // is newer than the base the change was made over, takes the change
    // (applyWaitingChangesOnto). False, logged, when a read or write failed.
    bool applyWaitingChangesOntoReply(const fnd::Array& items, const fnd::Array& notWaiting, WriteMark askedAt,
                                      SqlDatabase& db, fnd::Array& merged);
    // The SQL condition, on a row of `table`, that another path wrote it (as
    // removeItemsWrittenElsewhere tells), or wrote its whole table (a
    // truncation, a first download's page): a reply asked before removes no
    // such row. It binds two values, the request's write mark twice.
    static std::string rowWrittenElsewhere(const std::string& table);
    // Saves the items in one deferred transaction on the writer connection
    // (committed even when items failed, each item whole or not at all) and,
    // once the first download is
    // done, announces them; true when no row failed.
    virtual bool saveItemsFromArray(const fnd::Array& items, bool markAsUnverified);

    // Received items and server deletions, in pages: 250 items a page once
    // the first download is done, else the whole array; each page is one
    // writer transaction. The result is true when every page was written
    // (an empty array: true).
    bool saveItemsFromArray(const fnd::Array& items);
    // The last flag is kept for its callers: the word tables follow every
    // write of a row whatever it says.
    bool saveItemsFromArray(const fnd::Array& items, bool markAsUnverified, bool updateWordLookup);
    // Deleted pages are announced through the change collector.
    bool deleteItems(const fnd::Array& items);
    // The server's word: received items and the deletions it announces,
    // paged and announced as saveItemsFromArray and deleteItems do. Each
    // page's transaction reads the submit events before it writes and
    // leaves the items of a local change not yet sent out
    // (removeItemsPendingSubmit), so neither the row nor the change is
    // lost to a copy the server sent before it had the change. `stored`
    // and `deleted` get the items of the pages written; true when every
    // page was (a page whose events could not be read writes nothing).
    //
    // The server stamps its copies ("updatedAt"); a copy it stamped before
    // the received copy its row holds is left out as older
    // (removeCopiesOlderThanTheirRows). Copies stamped by another clock (a
    // sibling app's shared items) say CopyTimes::Unknown: they neither
    // compare nor count as stamped.
    //
    // The server stamps whole seconds, so two copies of one second do not
    // tell which is newer by their times. A stream that tells when it was
    // asked (`asked`: a getItems or a poll at its request's write mark, a
    // push at its message's) is also kept off a row another path wrote
    // after that mark with a copy of the same time: an answer asked before
    // a newer write the device took never replaces it. The stream's own
    // writes do not count: each page of saveReceivedItems and
    // deleteReceivedItems given `asked.ownWrites` adds the span of write
    // numbers it drew there, and a row last written within one of them is
    // compared by time alone, so the stream's later element still wins
    // over its earlier one.
    enum class CopyTimes { ServerStamped, Unknown };
    using WriteSpans = std::vector<std::pair<WriteMark, WriteMark>>;  // first, last
    struct AskedAt {
        WriteMark mark = 0;
        WriteSpans* ownWrites = nullptr;
    };
    bool saveReceivedItems(const fnd::Array& items, fnd::Array& stored,
                           CopyTimes times = CopyTimes::ServerStamped, std::optional<AskedAt> asked = std::nullopt);
    // A deletion carries no time: with `asked`, it removes no row another
    // path wrote after that mark (removeDeletionsOlderThanTheirRows).
    bool deleteReceivedItems(const fnd::Array& items, fnd::Array& deleted,
                             const std::optional<AskedAt>& asked = std::nullopt);
    // A sibling app's share, paged and stored as received items are (copy
    // times unknown), with the verify events of the items each page writes
    // (verifyRowsOf, given the page's items as written) in that page's
    // transaction: a cut leaves a page with its rows and their events, or
    // neither, and a page whose row or event fails writes neither. A page
    // is written only into the store opened as `generation`
    // (openGeneration): one opened since (a change of hands) takes nothing.
    // `stored` gets the items of the pages written; true when every page was.
    using VerifyRowsOfWritten = std::function<TQMVerifyEventRows(const fnd::Array& written)>;
    bool saveSharedItems(const fnd::Array& items, std::uint64_t generation,
                         const VerifyRowsOfWritten& verifyRowsOf, fnd::Array& stored);
    bool deleteItem(const std::shared_ptr<TQMItem>& item);                  // nil: true
    // None stored: true; a failed look-up: false.
    bool deleteItemOfType(const std::string& type, const std::string& id);

    // Per-type tables from received schemas. Each answers false when a
    // statement it needed failed or the schema was refused (the other steps
    // still run).
    using StatusBlock = std::function<void(const std::string& status, float progress)>;
    // The host's registration of its own type (the sync client stores the
    // schemas it receives through storeItemSchema). The registration is kept
    // for the rest of the process, with the JSON given (one without JSON is
    // not kept), while the store of the same file is open: a later open of
    // it that lacks the type (another login's store after a change of hands)
    // registers it again, as the host gave it, and a type without a
    // community waits then for the community that login names. A later
    // registration of the type replaces the one kept; a drop of the store
    // (dropDatabase, removeStoreFiles) forgets them all.
    bool processItemSchema(const std::shared_ptr<TQMItemSchema>& schema, const std::string& json);
    // The same without keeping it as the host's (the schemas the sync client
    // receives are the login's), saying what became of the schema: stored;
    // refused for what it names (not acceptable, or a view that would replace the store's own or
    // another type's table: logged, nothing written); or not stored whole
    // because a write failed.
    //
    // A schema that states no community, registered before the controller
    // starts (no sync client to give it one), is the schema it would be
    // after: it takes the community the store holds for its type (the one
    // its stored text was given, else that of its one table). When the store
    // holds none, no table is made under a community it does not know: the
    // schema is held (logged; answered Stored) and registered with the sync
    // client's community once the client has one (in
    // completeOpenWithSyncState, else when the login names it: a new
    // install's first login). The same holds for one registered while the
    // sync client awaits its community. Until then its type is not
    // registered: reads of it find nothing, new items of it can be made
    // (schemaForNewItemsOfType) and writes of them fail, logged.
    enum class SchemaOutcome { Stored, Refused, Failed };
    SchemaOutcome storeItemSchema(const std::shared_ptr<TQMItemSchema>& schema, const std::string& json);
    bool schemaIsUpdated(const std::shared_ptr<TQMItemSchema>& schema);
    bool createTablesForItemSchema(const TQMItemSchema& schema);
    bool updateTableForItemSchema(const TQMItemSchema& schema,
                                  const std::map<std::string, std::string>& columns);
    bool generateListViewsForSchema(const TQMItemSchema& schema);
    void generateListViewsForAllSchemas();
    bool createViewForCompositeItemSchema(const TQMItemSchema& schema);
    static void checkShouldModifySchema(TQMItemSchema& schema);
    void clearAllCachedSchemaFields();
    // Drops the type's tqm_index* indexes ahead of a bulk load; false when
    // one could not be dropped or the transaction did not commit.
    bool prepareType(const std::string& type);
    // Empties the type's table on the server's word ("DELETE FROM" the
    // table; block and list rows stay), all but the rows whose local change
    // waits to be submitted (an open or pending submit event). A truncation
    // says the device's copy of the type is void: it starts a new user's
    // share after a change of the effective user, or comes with the server's
    // reset of the type, and the element does not say which. A store holds
    // one identity's rows only (another identity's store is set aside before
    // it logs in), so a row with an unsent change is the current identity's
    // own work: it stays, with its words and every submit event (those of
    // deletions whose row is gone too), and the change is sent as that
    // identity; the received rows that follow do not replace it
    // (removeItemsPendingSubmit). Nothing is discarded, so nothing is posted.
    // Nothing for a type without a schema; no change notification. False
    // when the rows could not be deleted (nothing was then).
    bool truncateType(const std::string& type);
    // Posted on the main queue whenever the store discards local changes
    // that were never sent, so the host can tell the user what was lost:
    // when the bound on stores set aside deletes one (changeStoreOwner), once
    // per store deleted that held unsent changes, filters kept on the device
    // for its named owner (setQueryFilter), or could not be read, with
    // {"owner": the store's owner text (absent when it could not be read),
    // "clientIds": [client id of each unsent change, ...] (empty when they
    // could not be read), "filterKeys": [key of each kept filter, ...]
    // (empty when none or unreadable)}. Nothing is posted for a store that
    // held neither, nor for one that could not be deleted. A deletion a kill
    // kept untold is posted at the next start (tellOfStoresDiscardedUntold);
    // a store whose notice cannot be recorded first is not deleted.
    static constexpr const char* kUnsentChangesDiscardedNotification = "TQMUnsentChangesDiscarded";

    // Full-text tables.
    // Each false when a full-text table (or its triggers) could not be
    // made; every table is tried. An index name that cannot be part of a
    // table name is skipped, not a failure.
    bool generateFTSForAllTypes(const StatusBlock& status);
    bool generateFTSForSchema(const TQMItemSchema& schema, const StatusBlock& status);
    bool generateFTSTable(const TQMItemSchema& schema, const std::string& searchIndexName,
                          const std::vector<std::shared_ptr<TQMSchemaField>>& searchFields);
    static std::vector<std::string> stringsToPrefixMatchTerms(const std::vector<std::string>& strings);
    // At open: the full-text tables of the loaded schemas that were made
    // without the unicode61 tokenizer are made again (once: the new ones
    // have it).
    void rebuildFullTextTablesOfAnotherTokenizer();

    // Materialization. Item classes come from the class registry: the first
    // of "TQK", "TQC", "TQM" and "TRS" followed by the type that is
    // registered; a registered class that is no TQMItem gives a plain item.
    static std::optional<std::string> classForItemSchema(const TQMItemSchema& schema);
    std::shared_ptr<TQMItem> itemInstanceForItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                       const fnd::Dictionary& dict, bool convertBlocks,
                                                       bool performCaseCheck) override;
    using StoreServices::itemInstanceForItemSchema;
    std::shared_ptr<TQMItem> itemAsRegisteredClass(const std::shared_ptr<TQMItemSchema>& schema,
                                                   std::shared_ptr<TQMItem> item) override;

    // Item reads. Each runs on the calling thread's read-only connection (or
    // the connection given), turns every row into an item of the schema, and
    // answers an empty result (and logs) for a failed statement. A statement
    // whose step fails part-way (a read cut at its time limit included) has
    // failed: the rows read before it are dropped, never answered as all.
    fnd::Array fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                      SqlDatabase* db, bool faultBlocks, const fnd::Array& bindings = {});
    // The same read for a caller that must tell a failed statement from one
    // without rows: none when the statement could not be prepared or stopped
    // with an error.
    std::optional<fnd::Array> fetchItemsFromSqlQueryOrFailure(const std::string& sql,
                                                              const std::shared_ptr<TQMItemSchema>& schema,
                                                              SqlDatabase* db, bool faultBlocks,
                                                              const fnd::Array& bindings = {});
    // The read behind both: the rows read, or none with `failed` set when the
    // statement failed.
    fnd::Array fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                      SqlDatabase* db, bool faultBlocks, const fnd::Array& bindings,
                                      bool& failed);
    fnd::Array fetchItemsOfType(const std::string& type, const std::string& sql);
    // The id binds to ?1.
    std::string queryForItemOfType(const std::string& type) const;
    std::shared_ptr<TQMItem> itemOfType(const std::string& type, const std::string& id,
                                        bool faultBlocks = true);
    // The same look-up for a caller that writes or creates on "none": none
    // (nullopt) when the read failed, a null item when no row matches (or
    // the type is unknown). A type whose primary field has no index is read
    // by a scan, which its time limit can cut.
    std::optional<std::shared_ptr<TQMItem>> itemOfTypeOrFailure(const std::string& type, const std::string& id,
                                                                bool faultBlocks = true);
    // None for an empty id list; otherwise the matching rows in table order.
    std::optional<fnd::Array> itemsOfType(const std::string& type, const std::vector<std::string>& ids,
                                          bool faultBlocks);
    // Each sort term is written only when it is column names, checked or
    // quoted (isCheckedOrQuotedSortTerms); the type's list settings' group
    // and order fields (used when no sort terms are given) only when they are
    // checked column names (isCheckedSortTerms). Any other is logged and left
    // out.
    std::optional<std::string> queryForAllItemsOfType(const std::string& type,
                                                      const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                      const std::vector<std::string>& sortBy,
                                                      bool distinct) const;
    fnd::Array allItemsOfType(const std::string& type,
                              const std::shared_ptr<TQMQueryFilter>& queryFilter = nullptr,
                              const std::vector<std::string>& sortBy = {}, SqlDatabase* db = nullptr,
                              bool faultBlocks = true, bool distinct = true);
    // The same read for a caller that caches or acts on "no rows": none when
    // the read failed; an empty list for an unknown type or no rows.
    std::optional<fnd::Array> allItemsOfTypeOrFailure(const std::string& type,
                                                      const std::shared_ptr<TQMQueryFilter>& queryFilter = nullptr,
                                                      const std::vector<std::string>& sortBy = {},
                                                      SqlDatabase* db = nullptr, bool faultBlocks = true,
                                                      bool distinct = true);
    // A query definition's select statement with its "%?" parameters bound,
    // " limit n" appended for a limit of 1 or more; none when the read failed.
    std::optional<fnd::Array> itemsFromSelectStatement(const std::string& selectStatement, const fnd::Array& params,
                                                       long limit, const std::shared_ptr<TQMItemSchema>& schema,
                                                       bool faultBlocks);
    // Background forms: the read runs on backgroundQueue, the handler on the
    // queue that made the call. A missing handler gets nothing. A read that
    // failed (or was cut) hands the handler no results (nullptr), never a
    // part of the list as if it were all.
    using ResultsHandler = std::function<void(const std::shared_ptr<TQMSearchResultsStatic>& results)>;
    void allItemsOfType(const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                        const std::vector<std::string>& sortBy, bool faultBlocks, ResultsHandler handler);
    void itemOfType(const std::string& type, const std::string& id, bool faultBlocks,
                    std::function<void(const std::shared_ptr<TQMItem>& item)> handler);
    void fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                bool faultBlocks, ResultsHandler handler);
    // Fills the block and list fields of the items, one query per field;
    // false when a read failed (the items' fields are then not all filled).
    virtual bool faultBlocksForItems(const fnd::Array& items, const std::string& type, SqlDatabase* db);

    // One item's blocks of a field in sequence order, its first block, and
    // its list values in row order; empty for an unregistered field.
    fnd::Array blocksForField(const std::string& fieldName, const TQMItem& item) override;
    std::shared_ptr<TQMItem> blockForField(const std::string& fieldName, const TQMItem& item) override;
    fnd::Array listsForField(const std::string& fieldName, const TQMItem& item) override;

    // Row writes. The "db" forms run on the connection they get (a block of
    // the writer queue) and open no transaction of their own.
    // One row ("insert or replace") plus the item's block and list rows.
    bool executeSaveUpdateForItem(const std::shared_ptr<TQMItem>& item, const std::string& tableName,
                                  SqlDatabase& db);
    // Stamps updatedAt and writes every item into its type's table; true when
    // no row failed (an item of an unregistered type is logged and skipped).
    // An item with block or list rows is written whole or not at all; when
    // SQLite itself ended the caller's transaction on a failure, nothing more
    // is written.
    //
    // The item tables hold each server id once (h_id is UNIQUE), so the row
    // of another client id holding an item's server id goes when the item's
    // row is written: it goes as a delete goes, with its words, block rows
    // and list rows, in the item's own unit. A row whose local change is not
    // yet sent (a submit event) is never replaced so: the item is then not
    // written and counts as failed (received items are left out before,
    // removeItemsPendingSubmit).
    bool executeSaveUpdateForItems(const fnd::Array& items, SqlDatabase& db);
    // The rows of the table other than the item's own that hold its server
    // id, as items to delete; none (logged) when they could not be read or
    // one of them holds a local change not yet sent.
    std::optional<fnd::Array> rowsReplacedThroughServerId(const TQMItem& item, const std::string& table,
                                                          SqlDatabase& db);
    // Deletes the items' rows with their block and list rows, type by type in
    // pages of 500; true when every statement succeeded.
    bool executeDeleteForItems(const fnd::Array& items, SqlDatabase& db);
    struct WordLookupChange;
    // The words the rows lose are written at once, or, given `words`, noted
    // there for the caller's write to apply with its own.
    bool executeDeleteForItemPage(const fnd::Array& items, const std::shared_ptr<TQMItemSchema>& schema,
                                  SqlDatabase& db, WordLookupChange* words = nullptr);

    // Block and list fields. expandBlockSchemaField answers true when the
    // field went into block rows (and so gets no column of its own);
    // expandListForSchemaField answers false after writing the list rows
    // (the column then holds the list's JSON text) and true when one failed.
    // The list rows are the value's texts, numbers and dimensions, whatever
    // else it holds. A value that is no list of those alone (a number, an
    // object, a text that is no JSON list, a list holding anything else)
    // keeps its column as it arrived, for a reader that must tell it from an
    // empty or missing list (the roles); read with the rows, it is their list.
    bool expandBlockSchemaField(const TQMSchemaField& field, const std::shared_ptr<TQMItem>& item,
                                SqlDatabase& db);
    bool expandListForSchemaField(const TQMSchemaField& field, const std::shared_ptr<TQMItem>& item,
                                  SqlDatabase& db);
    // The item type a block type text names: "cat.Type" gives "Type"; "${f}"
    // is read from the source item's field f, or without one from the
    // dimension block-type table.
    std::optional<std::string> itemTypeFromBlockType(const std::string& blockType, const TQMItem* sourceItem,
                                                     SqlDatabase* db);
    static std::optional<std::string> typeFromCategoryType(const std::string& text);
    std::shared_ptr<TQMItemSchema> schemaFromCategoryType(const std::string& text) const;
    std::shared_ptr<TQMItemSchema> expanedSchemaForSchemaField(const TQMSchemaField& field);

    // The sync-event queue (table zelmore_events). Every call runs as one
    // block of zelmoreEventQueue() except the two reads (this thread's
    // read-only connection) and the "db" form of openSubmitEvent (the
    // connection given, inside its caller's transaction). Statement failures
    // leave the table as it was; the writes that answer a Boolean report them.
    // Event ids are drawn uniformly from 1...2^31-1 and redrawn while the
    // table already holds the id; a test may give a source of its own.
    using EventIdSource = std::function<std::int32_t()>;
    void setEventIdSource(EventIdSource source);
    // Replaces every other event of the client id by one open submit event.
    // The form on a given connection answers whether both statements ran.
    // A "Create" of an item the server already holds (a create of it was
    // accepted, its server id not yet here; or an update of it already
    // waits) is opened as the "Update" it is (submitActionFor). A "Delete"
    // event gets a revision of its own (column revisionId), sent with it, so
    // that the server tells it apart from an earlier deletion of the id.
    bool openSubmitEvent(const std::string& clientId, const std::string& itemType,
                         const std::string& submitAction, SqlDatabase& db);
    // The open submit events of changes made over a server copy (a base is
    // kept for the client id; deletions left out): event id by client id.
    // What the sync client fetches the server's current copies of before it
    // sends them. A change of an item whose sent change awaits its answer
    // (sendUnanswered) is left out too: a copy fetched then would be held,
    // not merged (settleSentChange), and the change goes again as it was
    // sent, so the server knows it for the one it may already hold; once
    // the answer settles it, a change still waiting (the held copy merged
    // under it is of an earlier moment, and has a new event) is fetched for
    // before it goes. Nothing when the events could not be read.
    std::optional<std::map<std::string, std::int32_t>> openChangesOverServerCopies();
    // The action a submit event of `submitAction` is opened with; nothing
    // when the events could not be read.
    std::optional<std::string> submitActionFor(const std::string& clientId, const std::string& submitAction,
                                               SqlDatabase& db);
    void openSubmitEvent(const std::string& clientId, const std::string& itemType,
                         const std::string& submitAction);
    // Receive and verify events are not opened for a client id that has a
    // submit event, in any state. Each answers whether its rows were written
    // (a row left out for a waiting submit event counts as written).
    bool openReceiveEvent(const std::string& clientId, const std::string& transactionId);
    // Deletes the submit event (matched by id and client id) and opens the
    // receive event of the server's transaction in one transaction: the
    // submit event, which stands for the answer still to fetch, is only gone
    // once the receive event is written. False: both stay as they were.
    // `accepted`: the server accepted the change; the receive event keeps
    // its action, so a change made before the answer's copy arrives is sent
    // as an update (openSubmitEvent).
    bool completeSubmitEventOpeningReceiveEvent(const TQMZelmoreEvent& submitEvent,
                                                const std::string& transactionId, bool accepted = false);
    bool openVerifyEvents(const fnd::Array& items);
    // The same in two steps: the rows read off the items (appended to rows),
    // then written, one transaction for all of them.
    static void appendVerifyEventRows(const fnd::Array& items, TQMVerifyEventRows& rows);
    // A row that fails rolls the whole page back: no verify event is opened.
    bool openVerifyEvents(const TQMVerifyEventRows& rows);
    // The same rows written in the caller's transaction on `db` (false: a
    // row failed; the caller rolls back).
    bool insertVerifyEventRows(const TQMVerifyEventRows& rows, SqlDatabase& db);
    // Reads the open events of the type and sets them pending, in one
    // exclusive transaction, so no event turns pending without being handed out.
    // With a limit, only the oldest `limit` open events are taken; the rest
    // stay open for a later call. Of the rows read for one client id the
    // newest is handed out; an older verify event of the item is deleted (the
    // newer revision replaces it), an older one of another type stays open.
    // A submit event handed out is also noted as sent (TQM_sentChanges, the
    // last one of its client id), in the same transaction.
    // With `fetchedFor` (client id -> submit event id: the changes whose
    // server copies were fetched at that event), a change made over a server
    // copy (openChangesOverServerCopies) is handed out only when it is
    // fetched for at its event: read in the same transaction, so a change
    // saved meanwhile, or whose copy the fetch did not bring, stays open
    // until it is fetched for and never goes unmerged over the server's copy.
    TQMZelmoreEvents attemptEventsOfType(std::uint64_t eventType,
                                         std::optional<std::size_t> limit = std::nullopt,
                                         const std::map<std::string, std::int32_t>* fetchedFor = nullptr);
    // A change is applied at most once, whatever copies, answers and resends
    // arrive. While a sent change's answer has not come (its note stands: the
    // request failed, its answer was lost, the process ended while sending),
    // the server may or may not hold it, and a copy of the item that arrives
    // may already be the server's result of it: no copy of the item is
    // merged with its waiting change then (applyWaitingChangesOnto holds the
    // latest copy aside instead of writing it, as removeItemsPendingSubmit
    // leaves it out), so the change goes out again as it was sent, and the
    // server, knowing it by its revision and contents, answers it without
    // applying it twice. settleSentChange is the answer for `sent`
    // (accepted, rejected or refused as busy): when the server took the
    // change (`accepted`: the item as sent) while a later change of the item
    // waits, what was sent becomes that change's base, so only what the
    // user changed since goes onto the copies that come (a deletion waiting
    // is no such change: no base is made for it); the note of `sent`
    // goes (a later send's stays), and the copy held for it is merged with
    // the change still waiting as any copy is (none waiting: the answer's
    // poll brings the server's copy), in one transaction. Called after the
    // answer's event is completed: a process that ends in between keeps the
    // note, and copies wait for the next answer; the next open removes a
    // note of an item no change of which waits (no answer comes for a send
    // of an earlier process). False when it could not be written (the note
    // stays).
    bool settleSentChange(const TQMZelmoreEvent& sent, const std::shared_ptr<TQMItem>& accepted);
    // The events of the type not yet completed, by client id. The OrFailure
    // form answers none (logged) when the read failed or was cut; the other
    // answers none as no events, for callers that only look.
    TQMZelmoreEvents incompleteEventsOfType(std::uint64_t eventType);
    std::optional<TQMZelmoreEvents> incompleteEventsOfTypeOrFailure(std::uint64_t eventType);
    long countOfOpenEventsOfType(std::uint64_t eventType);
    // Match each event by its id and client id, so an event replaced since it
    // was taken is left alone. An empty list runs nothing. These and
    // completeSubmitEventOpeningReceiveEvent act only on events read from
    // the store now open (TQMZelmoreEvent::storeGeneration): one taken
    // before the store was opened again, or changed hands, is left alone.
    void completeEvents(const std::vector<TQMZelmoreEvent>& events);
    void reopenEvents(const std::vector<TQMZelmoreEvent>& events);
    // Pending events taken more than four minutes ago become open, keeping
    // their timestamp; so does one stamped later than now. Stamps are GMT
    // "yyyy-MM-dd HH:mm:ss" text read off the library's clock: its wall time
    // when the store opened plus the monotonic time since, so a wall clock
    // set forward or back neither reopens an event still in flight nor holds
    // a lost one. Opening the store sets every pending event open.
    void reopenStuckPendingEvents();
    // The submit's own mark on the rows it sent: sets h_syncStatus alone
    // ("1" sent, "2" accepted, "0" to be sent again) on the row of each sent
    // submit event (not a "Delete") while that event is still in the store
    // (matched by id and client id), read in the writer transaction that
    // writes. A row edited or deleted since it was read for sending keeps the
    // edit, or stays gone, with the edit's event open: the edit is sent next.
    // Events of another open generation write nothing. False when the
    // transaction did not commit.
    bool setSyncStatusOfSubmittedRows(const std::vector<TQMZelmoreEvent>& sent, const std::string& status);
    // The items to send for submit events: stored items (blocks loaded) with
    // the event's action, or a stub for a "Delete" whose item is gone. The
    // client ids whose type could not be read (the read failed or was cut)
    // go to `unreadable`, when given: those items are neither sent nor
    // taken as gone.
    std::map<std::string, std::shared_ptr<TQMItem>> itemsByIdForSubmitEvents(
        const TQMZelmoreEvents& events, std::vector<std::string>* unreadable = nullptr);

    // ---- Select-core searches, run on the calling thread's read-only
    // connection (the lazily read result sets use them).
    // Each row as a dictionary of its non-NULL columns as text, in row order;
    // false when the statement failed (logged); then no row is handed over,
    // never the rows read before the failure.
    bool executeSearchSynchronous(const std::string& sql,
                                  const std::function<void(const fnd::Dictionary& row)>& block);
    // Each row as an item of the schema, community table names completed.
    // The form with bindings binds them to the statement's "?" placeholders
    // in order, so values from data never become SQL text. False when the
    // statement failed (could not run, or was cut at the read time limit;
    // logged): then no item is handed over.
    using ItemBlock = std::function<void(const std::shared_ptr<TQMItem>& item)>;
    bool executeItemSearchSynchronous(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                      const ItemBlock& block);
    bool executeItemSearchSynchronous(const std::string& sql, const fnd::Array& bindings,
                                      const std::shared_ptr<TQMItemSchema>& schema, const ItemBlock& block);
    // The select core of a type: "from <table> t", with " where <filter>"
    // when the query filter gives a condition (containsWhere then true).
    std::string selectCoreForItemsOfType(const std::string& type,
                                         const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                         bool& containsWhere);
    // Lazily read result sets. The store cannot make them itself: the
    // results subsystem installs a maker at start-up
    // (results::registerStoreMakers()). Without one each search logs and
    // answers none.
    struct DynamicResultsRequest {
        std::string selectCore;
        std::optional<std::string> tableAlias;
        bool containsWhere = false;
        std::vector<std::shared_ptr<TQMSchemaField>> segmentedBy;
        std::string orderedBy;
        std::string type;
        bool faultBlocks = false;
        std::shared_ptr<TQMDataManager> dataManager;
        std::string itemWhere;
        std::shared_ptr<TQMQueryFilter> queryFilter;
    };
    using DynamicResultsMaker =
        std::function<std::shared_ptr<TQMSearchResultsProtocol>(const DynamicResultsRequest& request)>;
    static void setDynamicResultsMaker(DynamicResultsMaker maker);
    // The type's core with alias "t"; the query filter's condition is inside
    // the core and not passed on.
    std::shared_ptr<TQMSearchResultsProtocol> searchItemsOfType(
        const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
        bool faultBlocks);
    std::shared_ptr<TQMSearchResultsProtocol> searchItemsWithSelectCore(
        const std::string& selectCore, const std::optional<std::string>& tableAlias, bool containsWhere,
        const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
        const std::string& type, bool faultBlocks);
    std::shared_ptr<TQMSearchResultsProtocol> searchItemsWithSelectCore(
        const std::string& selectCore, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::optional<std::string>& tableAlias, bool containsWhere,
        const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
        const std::string& type, bool faultBlocks);
    std::shared_ptr<TQMSearchResultsProtocol> searchItemsWithSelectCore(
        const std::string& selectCore, const std::optional<std::string>& tableAlias, bool containsWhere,
        const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
        const std::string& type, bool faultBlocks, const std::string& itemWhere);
    // Rows of a type (0 for an unknown or "ClientComposite" type) and the
    // largest h_updatedAt text (none for an empty table).
    long executeCountForItemsOfType(const std::string& type);
    long executeCountForItemsOfType(const std::string& type,
                                    const std::shared_ptr<TQMQueryFilter>& queryFilter);
    std::optional<std::string> executeLastUpdateForItemsOfType(const std::string& type);

    // ---- Client writes: what the user changed on the device.
    // Every write answers whether all of it reached the database. A client
    // write is all or nothing: its rows and its submit events commit in one
    // writer transaction, and a failed statement rolls that transaction back
    // (no rows, no events, no notification for its items). Persist works in
    // pages of 250, each all or nothing; the answer covers every page. The
    // synchronous forms must not be called from inside a writer block.
    using BoolHandler = std::function<void(bool ok)>;
    // A type's supportedOperations decide the rest: kSave (stamped and sent
    // with a "Save" event) and kDelete (may be deleted on the device). An
    // item of a type without a registered schema fails persist and transact
    // alike, with the rest of its write. Every write path writes an item by
    // its type's registered schema: one made while its type waited for its
    // community is refused until the type is registered, then written to the
    // type's table like any other.
    // None given (as an item made for a type not registered yet is), or an
    // array holding something that is not an item, writes nothing and
    // answers false, the reason logged; an empty array answers true.
    bool persistItem(const std::shared_ptr<TQMItem>& item);  // nil: false
    bool persistItemsFromArray(const fnd::Array& items);
    bool transactCreateOrUpdateWithItem(const std::shared_ptr<TQMItem>& item);  // nil: false
    bool transactCreateOrUpdateWithItems(const fnd::Array& items);
    // A delete asking for an item whose type does not allow Delete (or has
    // no registered schema) is refused whole: false, nothing deleted, the
    // reason logged; so is a commit whose deferred deletes ask for one.
    static constexpr const char* kDeleteNotAllowed =
        "Refusing to delete items of type %@: its schema does not allow Delete";
    static constexpr const char* kDeleteWithoutSchema = "Refusing to delete items of type %@: it has no schema";
    bool transactDeleteWithItem(const std::shared_ptr<TQMItem>& item);  // nil: true
    bool transactDeleteWithItems(const fnd::Array& items);
    // The same on asyncWriteQueue, in call order; the handler (when given)
    // gets the answer on the queue that made the call.
    void persistItem(const std::shared_ptr<TQMItem>& item, BoolHandler handler);
    void persistItemsFromArray(const fnd::Array& items, BoolHandler handler);
    void transactCreateOrUpdateWithItem(const std::shared_ptr<TQMItem>& item, BoolHandler handler);
    void transactCreateOrUpdateWithItems(const fnd::Array& items, BoolHandler handler);
    void transactDeleteWithItem(const std::shared_ptr<TQMItem>& item, BoolHandler handler);
    void transactDeleteWithItems(const fnd::Array& items, BoolHandler handler);
    // ---- What a screen's user changed, onto the row the store holds now
    // (the rule under "Which writes may replace a row" above). The fields
    // whose values differ between the copy the screen loaded and the copy
    // it edited (blocks by their contents, not their ids; a field missing
    // from one reads as nil): data fields only, named as stored. A field of
    // blocks changes as a TQMFieldChange: the blocks the user added, changed
    // and removed, applied block by block to the list stored at the write.
    static fnd::Dictionary fieldsChanged(const TQMItem& loaded, const TQMItem& edited);
    // In one writer transaction: reads the row of the item's type and client
    // id (with its blocks), sets the changed fields on it (a TQMFieldChange
    // applied to the field as stored), and writes it as
    // transact does (stamped, "Update" with a server id, its submit event).
    // A stored row and no changes: nothing is written, true. A block of a
    // stored parent's list of blocks (its parent_ header fields name them):
    // the changes go onto that block in the list stored now
    // (TQMFieldChange::appliedToOneBlock) and the parent is written; false
    // when the block is no longer stored as it was read. No stored row (an
    // item made on the screen, another block item, no client id): the item
    // itself, with the changes set on it, is written whole as transact
    // writes it, changes or not. Else the item given is left as it is. The
    // row written is announced. False, with nothing written, when the row
    // could not be read or the write failed, or no item was given.
    bool transactChangesToItem(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes);
    void transactChangesToItem(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes,
                               BoolHandler handler);
    // Runs work on asyncWriteQueue; the handler gets its answer on the caller's queue.
    void runInBackground(std::function<bool()> work, BoolHandler handler);
    // The same with the handler's queue named. Work started from inside a
    // callback passes the queue its own caller was on: there the current
    // queue is the callback's, not the caller's.
    void runInBackground(std::function<bool()> work, BoolHandler handler,
                         std::shared_ptr<fnd::Executor> caller);
    // Runs work on backgroundQueue and hands its items to the handler on the
    // caller's queue; without a handler nothing runs.
    using ItemsHandler = std::function<void(const fnd::Array& items)>;
    void runInBackground(std::function<fnd::Array()> work, ItemsHandler handler);

    // ---- Edge queries: items linked through rows of an edge type (fromType,
    // fromId, toType, toId; an id is the end item's primary key). Every
    // value is bound; an unknown type or a type without primary field gives
    // no items. Sort terms are SQL order terms taken as configured.
    // Items of type T that the item's edges lead to when the item is of the
    // from type F (or its main parent type is), else the items of type F
    // whose edges lead to the item.
    fnd::Array itemsOfType(const std::string& type, const std::string& fromType,
                           const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                           const std::string& dimensionField, const std::string& idField,
                           const std::shared_ptr<TQMQueryFilter>& queryFilter,
                           const std::vector<std::string>& sortBy);
    fnd::Array itemsOfType(const std::string& type, const std::string& fromType,
                           const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                           const std::vector<std::string>& sortBy);
    // The from type is the item's own type.
    fnd::Array itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(const std::string& type,
                                                           const std::shared_ptr<TQMItem>& item,
                                                           const std::string& edgeType,
                                                           const std::optional<std::string>& orderBy);
    // Items of type T whose edges point to the item.
    fnd::Array itemsOfTypeToItemUsingEdgeItemTypeOrderBy(const std::string& type,
                                                         const std::shared_ptr<TQMItem>& item,
                                                         const std::string& edgeType,
                                                         const std::optional<std::string>& orderBy);
    fnd::Array itemsOfTypeToItemUsingEdgeItemType(const std::string& type,
                                                  const std::shared_ptr<TQMItem>& item,
                                                  const std::string& edgeType);
    void itemsOfTypeFromItemUsingEdgeItemType(const std::string& type, const std::shared_ptr<TQMItem>& item,
                                              const std::string& edgeType, ItemsHandler handler);
    void itemsOfType(const std::string& type, const std::string& fromType,
                     const std::shared_ptr<TQMItem>& item, const std::string& edgeType, ItemsHandler handler);
    void itemsOfType(const std::string& type, const std::string& fromType,
                     const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                     const std::string& dimensionField, const std::string& idField,
                     const std::shared_ptr<TQMQueryFilter>& queryFilter,
                     const std::vector<std::string>& sortBy, ItemsHandler handler);
    void itemsOfTypeToItemUsingEdgeItemType(const std::string& type, const std::shared_ptr<TQMItem>& item,
                                            const std::string& edgeType, ItemsHandler handler);
    // ---- Text search across the seven list types ("Account", "Goal",
    // "Product", "Contact", "Appointment", "Cart", "MediaAbstract"): items
    // whose "searchOn" paths of the type's cellDef begin with the text,
    // narrowed by the query filter, one section per type. With a text, a
    // type that yields no condition contributes nothing. None (logged) when
    // the read of any type failed or was cut: a part is never the answer;
    // none, with nothing read, for a text TQMFilter::typedTextRefusal
    // refuses (a screen shows that reason).
    std::shared_ptr<TQMSearchResultsStatic> searchWithText(
        const std::optional<std::string>& text, const std::shared_ptr<TQMQueryFilter>& queryFilter);
    // On backgroundQueue, the handler on the caller's queue; without a
    // handler nothing runs.
    void searchWithText(const std::optional<std::string>& text,
                        const std::shared_ptr<TQMQueryFilter>& queryFilter, ResultsHandler handler);
    // The conditions of one relation path "relationship.field": one Equals
    // per related item whose field begins with the text (typed: every
    // character matched as written); an empty list when
    // nothing is related (or the path names no relationship), none when the
    // read of the related items failed or was cut.
    std::optional<std::vector<std::shared_ptr<TQMFilter>>> filtersArrayForItemRelatedToPath(
        const std::string& path, const std::string& text);

    // Every "t." in the text becomes "<alias>."; none for an empty text.
    static std::optional<std::string> fixTableName(const std::string& alias, const std::string& sql);

    // Named transactions: writes collected in memory under a name and
    // carried out together by commitTransaction. Safe from any thread. (The
    // "InTransaction" forms keep their own names so that a handler and a
    // transaction name can never be mistaken for each other.)
    void beginTransaction(const std::string& name);  // an existing one keeps its items
    void persistItemInTransaction(const std::shared_ptr<TQMItem>& item, const std::string& transactionName);
    void persistItemsFromArrayInTransaction(const fnd::Array& items, const std::string& transactionName);
    void transactCreateOrUpdateWithItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                                     const std::string& transactionName);
    void transactCreateOrUpdateWithItemsInTransaction(const fnd::Array& items,
                                                      const std::string& transactionName);
    void transactDeleteWithItemInTransaction(const std::shared_ptr<TQMItem>& item,
                                             const std::string& transactionName);
    void transactDeleteWithItemsInTransaction(const fnd::Array& items, const std::string& transactionName);
    // transactChangesToItem's write, carried out at the commit (after the
    // transact items, before the deletions), on the row the store then holds.
    // A later change to the same item (by client id) in the transaction is
    // merged into the one held, field by field, the later value winning.
    // With sinceLoaded, changes is the whole of the caller's change since
    // the copy it loaded (a screen's Save again after a failed commit
    // measures from the same loaded copy): it replaces the one held, so a
    // field the user set back writes nothing and blocks are added once.
    void transactChangesToItemInTransaction(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes,
                                            const std::string& transactionName, bool sinceLoaded = false);
    // operation: "persist", "transact", "change" or "delete". Items for a
    // name that was never begun are dropped (and logged).
    void deferTransaction(const std::string& operation, const fnd::Array& items,
                          const std::string& transactionName);
    // Takes the transaction out and writes its persist, transact, change and
    // delete items in one writer transaction, in that order, then announces them
    // once. False when anything failed (a host's answer that threw too):
    // then nothing of it was written. A name without transaction writes
    // nothing and answers true.
    // On failure the transaction is back under its name with everything it
    // held, ahead of anything deferred meanwhile, for a retry or a roll back.
    // A transaction holding something to persist, transact or change that is
    // not an item (none given) writes nothing and answers false, the reason
    // logged: only a roll back ends it.
    bool commitTransaction(const std::string& name);
    void rollbackTransaction(const std::string& name);  // nothing is written

    // Block items inside their parent. A missing parent or a position
    // outside the parent's block list writes nothing and answers false.
    // The handler runs on the queue that made the call, on every path (with
    // an online parent too, whose read answers on the server query's queue).
    void transactCreateOrUpdateWithCompositeBlockItem(const std::shared_ptr<TQMItem>& blockItem,
                                                      bool onlineParent, BoolHandler handler);
    using ParentHandler = std::function<void(bool ok, const std::shared_ptr<TQMItem>& parent)>;
    void updateBlockIndexPathsForBlockItem(const std::shared_ptr<TQMItem>& blockItem, std::size_t fromRow,
                                           std::size_t toRow, ParentHandler handler);
    // The server's copy of an item (online lookups), through the installed
    // remote reader (the results library installs the server relational
    // query at start-up); without one the answer is (nil, false) on the
    // calling thread.
    using RemoteItemHandler = std::function<void(const std::shared_ptr<TQMItem>& item, bool ok)>;
    void itemFromRDSofType(const std::string& type, const std::string& id, bool faultBlocks,
                           RemoteItemHandler callback) override;
    using RemoteItemReader =
        std::function<void(TQMDataManager& store, const std::string& type, const std::string& id,
                           bool faultBlocks, RemoteItemHandler callback)>;
    static void setRemoteItemReader(RemoteItemReader reader);
    // ---- Word lookup (the old-style word index), kept only while the sync
    // client says the host requires it; otherwise every entry point returns
    // at once. Per item table and search index a table maps each normalized
    // word to the client ids holding it; block types keep none (their rows
    // are written only as part of their parent's). Once the first download
    // is done, the word tables follow every write of an item's row, in the
    // transaction of the write itself (executeSaveUpdateForItems,
    // executeDeleteForItemPage, truncateType, cacheItems): a write whose
    // words cannot follow does not land. A write reads and rewrites only the
    // words whose ids it changes. A write that keeps no words (during the
    // first download, while the host does not keep the index, or before the
    // sync controller has started) marks the tables behind instead, in its
    // own transaction: the data optimization that ends the download, or the
    // next time the index is kept at an open, generates them whole.
    //
    // Full generation: every word table of every type rebuilt from the
    // stored rows; true when all were. It opens writer transactions of its
    // own, so it may not run inside a writer block.
    bool generateWordLookupForAllTypesWithStatusBlock(const StatusBlock& status);
    // At open: unless TQM_metadata records the current word fold, every word
    // table is rebuilt, and the fold is recorded only once all were rebuilt
    // without an error; an upgrade cut short is finished at the next open.
    // While the index is not kept they wait.
    // With the status of each type's generation (a loading screen's
    // progress). Word searches made meanwhile wait until it ends
    // (wordLookupWithSearchText), and wordLookupsBeingBuilt() says so.
    void regenerateWordLookupsOfAnOlderFold(const StatusBlock& status = nullptr);
    // Whether regenerateWordLookupsOfAnOlderFold would rebuild the word
    // tables now: not recorded current, the index kept, the first download
    // done.
    bool wordLookupsAwaitRebuild();
    bool wordLookupsBeingBuilt() const;
    // The full generation, then, once every table was rebuilt, the record
    // that the tables are current (the data optimization runs it); false
    // when either failed, and the next open tries again.
    bool generateWordLookupsAndRecordThem(const StatusBlock& status);
    // A schema that changes what word tables hold (a text-search field
    // added, removed or moved to another index, the type's table renamed)
    // has them rebuilt: the types concerned (the schema's type and those
    // extending it), read before the schema is registered, the tables then
    // marked behind so that a kill before the rebuild leaves them to the
    // next open; and, once the type's table is made or altered, each
    // type's tables rebuilt as generateWordLookupForSchema does, the mark
    // restored when all were and it was there before. During the first
    // download nothing is rebuilt: its generation does it. Before the
    // controller starts, or while the host does not keep the index, the
    // tables are marked behind all the same, and the start (or the open
    // that keeps the index) rebuilds them.
    struct WordLookupRebuild {
        std::vector<std::string> types;
        bool wereCurrent = false;
        std::uint64_t markedBehind = 0;  // the count of marks behind, its own included
    };
    WordLookupRebuild wordLookupRebuildForSchema(const TQMItemSchema& schema);
    void rebuildWordLookupsForSchema(const WordLookupRebuild& rebuild);
    // Rebuilds the type's word tables in one transaction, each under a
    // temporary name swapped in, so a failure leaves them as they were and
    // none is ever missing; false on a failure.
    bool generateWordLookupForSchema(const TQMItemSchema& schema, const StatusBlock& status);
    // search index -> word -> client ids
    using WordMap = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
    // Adds one page of rows (h_clientId and the text-search columns) to the
    // map; the last row's client id, or none for an empty page.
    std::optional<std::string> generateWordLookupforPage(SqlResultSet& page, const TQMItemSchema& schema,
                                                         WordMap& words);
    // Word changes gathered around row writes and applied in their
    // transaction: per word only the ids whose holding of it changes.
    struct WordLookupChange {
        struct Table {
            std::string createIndex;
            // word -> client id -> +1 (the id gains the word) or -1 (loses it);
            // no entry for an id whose gains and losses cancel
            std::map<std::string, std::map<std::string, int>> words;
        };
        std::map<std::string, Table> tables;  // by word table
        bool empty() const { return tables.empty(); }
        // Notes that the client id's row held the word before its write
        // (added false) or holds it after (added true): a word held before
        // and after is no change.
        void note(const std::string& table, const std::string& createIndex, const std::string& word,
                  const std::string& clientId, bool added);
        // Adds a later write's change: the net of both.
        void merge(const WordLookupChange& later);

      private:
        void add(const std::string& table, const std::string& createIndex, const std::string& word,
                 const std::string& clientId, int change);
    };
    // Whether writes of the type's rows keep its word tables now.
    bool followsWordLookup(const TQMItemSchema& schema) const;
    // Whether the type has word tables that its writes do not follow now;
    // a write of its rows then marks them behind (markWordLookupsBehind) in
    // its own transaction.
    bool leavesWordLookupBehind(const TQMItemSchema& schema) const;
    // Removes the record that the word tables are current, and counts the
    // mark (a generation under way then records nothing); false (logged)
    // when it could not.
    bool markWordLookupsBehind(SqlDatabase& db);
    // Notes the words the stored rows of the client ids hold now: as lost
    // (read before their rows are written or deleted) or as held (read after).
    bool noteStoredLookupWords(const TQMItemSchema& schema, const fnd::Array& clientIds, bool added,
                               WordLookupChange& change, SqlDatabase& db);
    // Writes the change into the word tables; false (logged) on a failure.
    bool applyWordLookupChange(const WordLookupChange& change, SqlDatabase& db);
    // Empties the type's word tables, as its rows all go.
    bool emptyWordLookup(const TQMItemSchema& schema, SqlDatabase& db);
    // Split at blanks, lower-cased, decomposed, letters, marks and digits
    // only; words of two UTF-16 units at least that are no stop words.
    static std::vector<std::string> normalizeLookupWords(const fnd::Value& value);
    static std::vector<std::string> toWordArray(const fnd::Value& value);
    static std::string stringFromSet(const std::set<std::string>& ids);
    // A query filter on h_clientId for the items holding a word beginning
    // with each word of the text (in any of the fields); at most 250 ids.
    // None when the word lookup is not required or the text has no words.
    // While the tables of an older fold are rebuilt (the first start after
    // an update) it waits until they are: it never answers from tables half
    // rebuilt. While the tables are not recorded current (marked behind by
    // writes they did not follow, awaiting their rebuild) it answers none:
    // never a filter without a matching row. A failed read of a word table
    // answers none too, never a filter of the ids read before it failed.
    std::shared_ptr<TQMQueryFilter> wordLookupWithSearchText(const std::string& searchText,
                                                             const std::string& type,
                                                             const std::vector<std::string>& fields);

    // Row-write level of client transactions (inside a writer block): stamps
    // each item as a new client transaction (sync status "0", receipts
    // cleared, action "Update" with a server id else "Create", new revision,
    // client id when missing), writes it and opens its submit event on db.
    // An item whose copy has no server id takes the one its stored row holds
    // (keepServerIdOfStoredRow), so a screen saving the copy it opened with
    // neither drops the id the server gave nor sends "Create" again.
    // False at the first item that could not be written with its event.
    bool executeTransactionUpdateForItems(const fnd::Array& items, SqlDatabase& db);
    // Logs the usage-metric record of one transaction item.
    void recordTransactionUXMetricForItem(const TQMItem& item);
    // Logs one usage-metric record (flag 32) as JSON text, stamped now.
    static void logUXMetricRecord(const std::string& logType, const std::string& identifier,
                                  const std::string& argumentType, const std::string& argumentId,
                                  const std::string& argumentRevision, const std::string& relationship);
    // Groups the items by their schema's type (first seen first, input order
    // within a type; items without schema are left out) and hands each type's
    // pages of at most pageSize items with the type's registered schema (nil
    // when none is registered).
    using SchemaPageBlock =
        std::function<void(const std::shared_ptr<TQMItemSchema>& schema, const fnd::Array& page)>;
    void paginateItems(const fnd::Array& items, std::size_t pageSize, const SchemaPageBlock& pageBlock) const;

    // ---- Registries of relationships, definitions and roles; query
    // definitions; materialization helpers.
    // Guarded by the same shared mutex as the item schemas; the accessors
    // answer snapshots. A relationship load that failed at the open is
    // tried again, as the item schemas' is, by these accessors and before a
    // received relationship schema is taken (never replaced by its older
    // stored copy).
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> relationshipSchemas() const;
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> edgeRelationshipSchemas() const;
    std::shared_ptr<TQMRelationshipSchema> relationshipSchemaNamed(const std::string& name) const override;
    // Registers the schema under its name and saves it; false when the save
    // failed or the schema has no name.
    bool processRelationshipSchema(const std::shared_ptr<TQMRelationshipSchema>& schema,
                                   const std::string& json);
    void loadRelationshipsFromDatabase();
    void loadEdgeRelationshipsFromDatabase();

    // Definitions: "definitions" holds the legacy ones from the definition
    // table, "definitionItems" those of Definition items. After an open the
    // latter exists, so lookups answer from it alone. A stored kind whose
    // load failed (a read cut at its time limit, a busy file) is loaded
    // again by each of these accessors, and before a received definition
    // or Definition item is taken, until a load succeeds: the answer is
    // then all the stored ones, with those received since added (never
    // replaced by the older stored copies). Asks made while one of them
    // tries wait for that try and take its outcome.
    using DefinitionsByName = std::map<std::string, std::shared_ptr<TQMDefinition>>;
    std::map<std::string, DefinitionsByName> definitions() const;
    std::optional<std::map<std::string, DefinitionsByName>> definitionItems() const;
    std::optional<DefinitionsByName> definitionsByNameForDefinitionType(
        const std::string& definitionType) const override;
    std::shared_ptr<TQMDefinition> definitionOfType(const std::string& definitionType,
                                                    const std::string& key) const;
    // Load the stored definitions (the legacy table's, the Definition
    // items'): all of them or, when a read fails, none, and the failure is
    // remembered for the accessors above to load them again. What a load
    // read goes only to the store open when it began (as every registry's
    // load): after a reset or a change of hands meanwhile, neither it nor
    // its failure is kept.
    void loadLegacyDefinitionsFromDatabase();
    void loadDefinitionItemsFromDatabase();
    // Takes the item's definition, after the stored ones when their load
    // had failed.
    void updateDefinitionItem(const std::shared_ptr<TQMItem>& item);
    bool loadDefinitionsFromJsonString(const std::string& json, const std::string& definitionType);
    bool loadDefinitionsFromJsonData(const fnd::Data& data, const std::string& definitionType);
    bool loadDefinitionsFromDictionary(const fnd::Value& dict, const std::string& definitionType);
    bool loadDefinitionFromDict(const fnd::Dictionary& dict, const std::string& typeName,
                                const std::string& definitionType);
    std::shared_ptr<TQMDefinition> getDefinitionFromJsonString(const fnd::Value& jsonOrDict,
                                                               const std::string& definitionType) const;
    std::shared_ptr<TQMDefinition> getDefinitionFromDict(const fnd::Dictionary& dict,
                                                         const std::string& definitionType) const;
    // Registers first, then saves; false when the save failed.
    bool processDefinition(const std::shared_ptr<TQMDefinition>& definition,
                           const std::string& definitionType, const std::string& typeName);
    void addDefinitionToDict(const std::shared_ptr<TQMDefinition>& definition, const std::string& typeName,
                             const std::string& definitionType);
    // Composite views of "clientCompositeItems" definitions (a definition's
    // JSON is an item schema).
    bool createViewForCompositeItemDefinition(const std::shared_ptr<TQMDefinition>& definition);
    void createViewsForClientCompositeItems();

    // Roles of the signed-in user by client id: the "credentialedRoles"
    // defaults when they give any for the community and login in force
    // (credentialedRolesInForce), joined by no stored or received Role of
    // another client id (takeReceivedRoles); else the stored Role items.
    // Under credentialed roles one rule holds as received and after a
    // reload: a copy of one of them (same client id) replaces the login's
    // copy only when the server stamped it later than the login's copy (a
    // received copy by its "updatedAt", a stored row by the server's time
    // its write order keeps). A copy of the login's time or before it, or
    // without the server's time (written by another path, or untold), leaves
    // the login's copy in force: a stale copy never widens the login's
    // rights. A failed read of the stored ones keeps the roles known before
    // (under credentialed roles, the login's copy of one not known). When
    // the item schemas' load failed, the roles are read with them at this
    // ask (as at any other ask of the schemas).
    std::map<std::string, std::shared_ptr<TQMItem>> userRolesDict() const;
    void loadRolesFromDatabase();
    // The "credentialedRoles" when "credentialedRolesFor" names the
    // community and the login in force ({"community", "user"}, ASCII letter
    // case aside), and the server in force where it names one ("server");
    // nullopt otherwise, a missing mark included: roles kept for another
    // server, community or login never answer for this one.
    static std::optional<fnd::Array> credentialedRolesInForce();

    // ---- The signed-in user and the user's rights. The user is known by the
    // sync client's persisted user name; rights come from the userRolesDict()
    // snapshot, computed afresh on each call. Rights are hints for screens
    // (the server decides on submit) and fail open: without roles the common
    // working types are writeable, without gadget rules every gadget shows.
    // A role's list that is there but malformed (no list of texts, nor the
    // JSON text of one) is no missing list: it narrows the most. As an
    // inclusion or writeable list it names nothing; as "excludeItemTypes" it
    // excludes every type; as either gadget list it is a gadget rule given.
    // User items whose userId is the user name, in store order.
    fnd::Array getUserItems();
    // The last of them, cached until clearCachcedUser() (also called when the
    // server's User or SystemUser items are written or deleted); nil
    // (nothing cached) without one.
    std::shared_ptr<TQMItem> getUser();
    // The SystemUser item of the user, else the User item converted to one
    // (validated); its language is the first preferred language. Cached only
    // when validated. None, and nothing cached, when the SystemUser items
    // could not be read.
    std::shared_ptr<TQMItem> getSystemUser() override;
    // The language of the last SystemUser item in the store (any user).
    std::optional<std::string> getSystemUserLanguage();
    // The user's Position items, by sortOrder when the schema has it.
    fnd::Array getUserPositions();
    std::shared_ptr<TQMItem> getUserPosition();
    void clearCachcedUser();
    // The roles' roleType texts joined by ", ".
    std::string userRoleTypesString();
    // 1 writeable, 0 read only, 2 no access ("Task" counts as "Activity").
    int permissionsForType(const std::string& type) override;
    // Type names with the permission (MediaAbstract and Activity always).
    std::vector<std::string> typesForPermission(bool writeable);
    // Whether some role makes the type (or the type it extends) writeable;
    // block types always are.
    bool isItemTypeIncluded(const std::string& type);
    bool hasPermissionForGadgetId(const std::string& gadgetId);
    // Field name -> "w", "r" or "h" merged over the roles; none when no role
    // names the type. A role's rule there but unreadable (its
    // "fieldPermissions" no dictionary, or its entry for the type none) is
    // every field of the type read only ("r"), not a rule left out.
    std::optional<fnd::Dictionary> permissionsDictionaryForType(const std::string& type);
    static std::optional<fnd::Dictionary> mergePermissionsDict(const std::optional<fnd::Dictionary>& a,
                                                               const std::optional<fnd::Dictionary>& b);
    static std::string highestPermissions(const std::string& a, const std::string& b);

    // Definition classes: the model class prefix (when set), "TQC", "TQM",
    // each with the capitalized type, else "<prefix>Definition"; at the least
    // TQMDefinition.
    std::string classForDefinitionType(const std::string& definitionType) const;
    std::shared_ptr<TQMDefinition> definitionInstanceForType(const std::string& definitionType) const;
    // Copies the relation's join values of the source item into the related item.
    void populateRelatedItem(const std::shared_ptr<TQMItem>& relatedItem,
                             const std::shared_ptr<TQMItem>& sourceItem, const std::string& relationshipName);

    // Query definitions: the select-statement form, the relation form (with
    // an item) or the table form; none for a nil query, for a read that
    // failed or was cut, and, with nothing read, for a search text
    // TQMFilter::typedTextRefusal refuses. The table form's order field is written only as
    // column names (isCheckedSortTerms).
    std::shared_ptr<TQMSearchResultsStatic> executeQuery(const std::shared_ptr<TQMQuery>& query);
    std::shared_ptr<TQMSearchResultsStatic> executeQuery(const std::shared_ptr<TQMQuery>& query,
                                                         const std::shared_ptr<TQMItem>& item,
                                                         bool faultBlocks = true);
    // ---- Relationship traversal. A name is one relationship, a path of
    // them joined by "." (compiled into one statement, at most 250 rows,
    // distinct on the last table), a union joined by "," or chained steps
    // joined by "->". Reads run on the calling thread's read-only connection;
    // an unknown relationship gives an empty result and a log line.
    std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(const std::string& relationName,
                                                                   const std::shared_ptr<TQMItem>& item);
    std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const std::shared_ptr<TQMQueryFilter>& queryFilter);
    std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter);
    // Sectioned and ordered by the target type's cellDef.
    virtual std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        bool faultBlocks);
    std::shared_ptr<TQMSearchResultsStatic> itemsWithRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::string& sectionBy, bool sectionDesc, const std::string& groupBy,
        const std::string& orderBy, bool orderDesc, bool faultBlocks);
    // Background forms: the read on backgroundQueue, the handler on the
    // caller's queue; without a handler nothing runs.
    void itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                const std::shared_ptr<TQMQueryFilter>& queryFilter, ResultsHandler handler);
    void itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                const fnd::Array& supportingItems,
                                const std::shared_ptr<TQMQueryFilter>& queryFilter, ResultsHandler handler);
    void itemsWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                                const fnd::Array& supportingItems,
                                const std::shared_ptr<TQMQueryFilter>& queryFilter, bool faultBlocks,
                                ResultsHandler handler);
    void itemWithRelationNamed(const std::string& relationName, const std::shared_ptr<TQMItem>& item,
                               std::function<void(const std::shared_ptr<TQMItem>& item)> handler);
    // The first related item, or nil.
    std::shared_ptr<TQMItem> itemFromRelationship(const std::string& relationName,
                                                  const std::shared_ptr<TQMItem>& parentItem);
    // For "a.b": {"item": the first item b gives from each map, "map": the
    // map a gives}; none for a name without ".".
    std::optional<fnd::Array> itemsAndMapsWithRelationNamed(const std::string& relationName,
                                                            const std::shared_ptr<TQMItem>& item);
    using RelationFetchBlock =
        std::function<std::shared_ptr<TQMSearchResultsStatic>(const std::string& part)>;
    std::shared_ptr<TQMSearchResultsStatic> combineSearchResultsWithRelationNamed(
        const std::string& relationName, const RelationFetchBlock& fetch);
    std::shared_ptr<TQMSearchResultsStatic> itemsWithSingleRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        bool faultBlocks);
    std::shared_ptr<TQMSearchResultsStatic> itemsWithSingleRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::string& sectionBy, bool sectionDesc, const std::string& groupBy,
        const std::string& orderBy, bool orderDesc, bool faultBlocks);
    // The statement of one relationship path. Dialect 0 is this store, 1 the
    // server's relational store (views, bare columns); the dynamic form is
    // the "from ..." core that lazily read result sets wrap. Values from the
    // item are bound by the filters or written as quoted literals. Section,
    // group and order fields are written only as column names
    // (isCheckedSortTerms); any other is logged and left out.
    struct RelationQuery {
        std::string sql;
        std::string resultType;   // the last step's item type
        std::string resultTable;  // the last step's alias, "t<n>"
    };
    std::optional<RelationQuery> queryForItemsWithSingleRelationNamed(
        const std::string& relationName, const std::shared_ptr<TQMItem>& item,
        const fnd::Array& supportingItems, const std::shared_ptr<TQMQueryFilter>& queryFilter,
        const std::string& sectionBy, bool sectionDesc, const std::string& groupBy,
        const std::string& orderBy, bool orderDesc, int dialect = 0, bool dynamic = false);
    // Entry i of the from-fields when side and direction are both zero or
    // both non-zero, else of the to-fields ("" past the end).
    static std::string relation(const TQMRelationshipSchema& relationship, std::size_t index, bool side,
                                bool direction);
    static bool isDimensionMatch(const TQMSchemaField* fromField, const TQMSchemaField* toField);
    // direction: true for a step taken against the relationship.
    static unsigned comparisonFromField(const TQMSchemaField* fromField, const TQMSchemaField* toField,
                                        const TQMRelationshipSchema& relationship, bool direction,
                                        int fromFieldCategory, int toFieldCategory);
    // The type's schema, blocks faulted; read on backgroundQueue, handler on
    // the caller's queue (nullptr for a failed read).
    void fetchItemsOfType(const std::string& type, const std::string& sql, ResultsHandler handler);
    // ---- Indexes and the optimization after the first download. Every
    // index the store makes is named "tqm_index_..." and created only when
    // missing.
    // Remembers the index (first asked first); once the first download is
    // done also creates it at once. An index already remembered is left as
    // it is.
    void addIndexToBeCreatedLater(const std::shared_ptr<TQMIndex>& index);
    // Forgets every remembered and made index, as a new process starts
    // (tests of the shared store that count its indexes).
    void forgetIndexesForTesting();
    // Derives the indexes of the registered schemas, relationships and
    // cellDefs, remembers them and creates every remembered index in one
    // writer transaction; the success of the last statement (true for none).
    bool createIndexesWithStatusBlock(const StatusBlock& status);
    // Indexes, composite views, word lookup and full-text tables, dimensions
    // and roles, reporting progress, with optimizationInProgress set (polls
    // wait); then, posted to the main queue (not waited for), clears
    // optimizationInProgress and calls completed (when given). Runs on the
    // caller's thread (the sync controller's: asyncWriteQueue), outside any
    // writer block.
    void optimizeDataWithCompletedBlock(std::function<void()> completed, const StatusBlock& status);
    std::vector<std::shared_ptr<TQMIndex>> indexesToCreate() const;
    // ---- end of registries section

  private:
    // The stored registries an open loads all or none of. A bit of
    // registriesUnread_ stands while the last load of its registry failed
    // (a read cut at its time limit, a busy file): the registry holds only
    // what was received since, newer than the stored copies, so the next
    // load adds the stored ones without replacing those.
    enum StoredRegistry : unsigned {
        kItemSchemas = 1u << 0,
        kRelationships = 1u << 1,
        kEdgeRelationships = 1u << 2,
        kLegacyDefinitions = 1u << 3,
        kDefinitionItems = 1u << 4,
        // The steps an open runs after the item schemas' load that write
        // (the write order of their tables, the dimensions' view), left for
        // an ask made outside the writer's blocks.
        kSchemaStepsLeft = 1u << 5,
        kDefinitions = kLegacyDefinitions | kDefinitionItems,
    };
    // Before an ask or a receipt: loads each of `which` whose last load
    // failed, one try per call (the item schemas and the Definition items,
    // which need them, together); a registry another call tried while this
    // one waited takes that try's outcome, so asks made together wait for
    // one read's time limit, not one each. Cheap when nothing is unread.
    void loadLeftUnread(unsigned which) const {
        if (registriesUnread_.load(std::memory_order_acquire) & which) loadRegistriesLeftUnread(which);
    }
    // One loader at a time; the registry is a cache of the store, so the
    // const accessors fill it too.
    void loadRegistriesLeftUnread(unsigned which) const;
    // Held while this thread loads registries (the open's loads, a late
    // load): their own asks take the registries as they are, so a failing
    // read is not tried again by every step of one load.
    class LoadingRegistries {
      public:
        LoadingRegistries();
        ~LoadingRegistries();
        LoadingRegistries(const LoadingRegistries&) = delete;
        LoadingRegistries& operator=(const LoadingRegistries&) = delete;

      private:
        bool before_;
    };
    // The item schemas' load; `recordCommunities` writes the community a
    // stored text lacked and its table names (the open's load only).
    // Answers whether the stored ones were read.
    bool loadStoredSchemas(bool recordCommunities);
    // Under registryMutex_ (unique) with the registry's update, for a load
    // begun while the store of `generation` was open: none when another
    // store has been opened since (a reset, a change of hands), and the
    // load puts neither what it read nor its failure anywhere; else sets
    // `bit` when `failed`, clears it otherwise, and answers whether it stood.
    std::optional<bool> noteRegistryLoad(std::uint64_t generation, unsigned bit, bool failed);
    // The body of dropDatabase and removeStoreFiles: closes the store first
    // and opens it again after when `opened`.
    void dropStore(const std::string& name, bool opened, bool withSetAside);
    void runDatabaseDroppedHooks();
    void executeWithCompletion(const std::shared_ptr<fnd::DispatchQueue>& queue, CompletionHandler handler,
                               WorkBlock block);
    // With the handler's queue named (see runInBackground).
    void executeWithCompletion(const std::shared_ptr<fnd::DispatchQueue>& queue, CompletionHandler handler,
                               WorkBlock block, std::shared_ptr<fnd::Executor> caller);
    std::shared_ptr<SqlDatabaseQueue> makeQueue(const std::string& path);
    bool processItemSchemaAccepting(const std::shared_ptr<TQMItemSchema>& schema, const std::string& json,
                                    std::vector<std::string>& accepting);
    // Gives a schema that states no community and has none the one the
    // store holds for its type; else, before the sync-state steps of this
    // open or while the sync client awaits its community, holds it for
    // them and answers true (see storeItemSchema).
    bool holdsSchemaForItsCommunity(const std::shared_ptr<TQMItemSchema>& schema, const std::string& json);
    // Registers again, at an open, the host's kept types the store now open
    // lacks (see processItemSchema); forgets them when the file opened is
    // another one.
    void registerHostSchemasLackingInThisStore();
    // The schema an item's row is written by: its own, or, for one made while
    // its type was held, the type's registered schema; none while the type
    // is still held (logged; the caller refuses the row).
    std::shared_ptr<TQMItemSchema> writableSchemaOf(const std::shared_ptr<TQMItemSchema>& schema) const;
    // Records that the word tables hold every stored row's words (logged
    // when it cannot), unless they were marked behind since the count given
    // was read; false when nothing was recorded.
    bool recordWordLookupsCurrent(std::uint64_t unlessMarkedBehindSince);
    // Makes the remembered index unless this process made it already.
    void createRememberedIndex(const std::shared_ptr<TQMIndex>& index);
    void initializeDimensionsOfThisStore();
    bool isProtectedViewName(const std::string& name, const std::string& ownType) const;
    // Whether the view a composite schema makes would take a protected name.
    bool compositeViewIsProtected(const TQMItemSchema& schema) const;
    // Whether the schema's table or view would take the name of an object
    // already in the file (a table, view or index: SQLite keeps them in one
    // namespace) that is not the type's own: the store's full-text tables
    // and their shadow tables, word lookups, block tables, list views,
    // indexes, another type's table. "create table if not exists" would
    // keep that object, and the type would write into it.
    bool namesAnotherObject(const TQMItemSchema& schema);
    // Set by the block and list writers when one of their rows failed, so the
    // row writer answers false for that item.
    static thread_local bool rowFailedDuringExpansion_;
    // The pages of saveItemsFromArray and saveReceivedItems (`received`
    // given: their items as stored), and of deleteItems and
    // deleteReceivedItems.
    bool savePages(const fnd::Array& items, bool markAsUnverified, fnd::Array* received, CopyTimes times,
                   const std::optional<AskedAt>& asked = std::nullopt);
    // `share`: a page of saveSharedItems.
    struct SharedPage {
        std::uint64_t generation;
        const VerifyRowsOfWritten& verifyRowsOf;
    };
    bool saveReceivedPage(const fnd::Array& page, fnd::Array& stored, CopyTimes times,
                          const SharedPage* share = nullptr, const std::optional<AskedAt>& asked = std::nullopt);
    // The server's times of copies, by table and client id (the last copy
    // of a client id counts), in seconds since 1970, each read once. Taken
    // before the copies are written: the row writer stamps each item with
    // the device's time.
    using ServerTimes = std::map<std::string, std::map<std::string, double>>;
    static ServerTimes serverTimesOfCopies(const fnd::Array& copies);
    // The copies less those the server stamped ("updatedAt", its own clock,
    // as `times` holds it) before the copy a row their write would replace
    // holds: the row of their client id, or the row of another client id
    // holding their server id; or before the copy such a row held when it
    // was removed (a received deletion keeps out the copies it outdated).
    // A row's time is its TQM_writeOrder.serverUpdatedAt, kept while its
    // last write was a copy that told it. A copy or a row without a time is
    // kept. With `asked`, a copy of the same time as such a row's is left
    // out too when the row's last write came after `asked.mark` and not
    // within `asked.ownWrites` (see saveReceivedItems).
    // Read in the writer transaction that writes them, by the copies'
    // ids; none when the rows could not be read: then no item may be stored.
    std::optional<fnd::Array> removeCopiesOlderThanTheirRows(fnd::Array items, const ServerTimes& times,
                                                             SqlDatabase& db,
                                                             const std::optional<AskedAt>& asked = std::nullopt);
    // The received deletions but those of a row (by client id) written after
    // the stream was asked, other than by the stream's own pages
    // (asked.ownWrites): a copy the device took meanwhile is as new as the
    // deletion or newer, and stays. None when the rows could not be read.
    std::optional<fnd::Array> removeDeletionsOlderThanTheirRows(fnd::Array deletions, const AskedAt& asked,
                                                               SqlDatabase& db);
    // A local change waiting to be sent is kept as the difference between
    // the server's copy it was made over (its base, TQM_unsentBases) and the
    // row. keepBaseOfUnsentChange, in the transaction of a client write
    // before it writes: the row stored now becomes the base when no change
    // of the client id waits yet (a new item has none). False when it could
    // not be read or kept.
    bool keepBaseOfUnsentChange(const TQMItem& item, SqlDatabase& db);
    // A base lives only while its change waits: it goes in the transaction
    // that removes the last submit event of its client id (the change's
    // answer, accepted or rejected; a trigger on zelmore_events), and with
    // the item's deletion (forgetBaseOfDeletedItem). At every open the
    // trigger is made and the bases no waiting change holds (left by a
    // release that kept them for good) are removed. False when a statement
    // failed.
    bool keepBasesOnlyWhileChangesWait(SqlDatabase& db);
    bool forgetBaseOfDeletedItem(const TQMItem& item, SqlDatabase& db);
    // The server's copies (of a received page) that removeItemsPendingSubmit
    // left out: onto each of another revision than its row's base, the
    // user's change (fieldsChanged from the base to the row, applied as a
    // screen's save is: TQMFieldChange::applied, field by field and line by
    // line) is applied and written as the row, still waiting to be sent (its
    // submit event opened again, so a submit already under way is followed
    // by the merged row), and the copy becomes the base. `merged` gets the
    // rows written. A copy without a base (another client id's row holds its
    // server id, or the item is new) leaves the change as it is. A copy
    // older than the base (stamped before it by the server, or of the same
    // second and asked, `asked`, before the base was taken) leaves the change
    // and its base as they are, as removeCopiesOlderThanTheirRows leaves a
    // row: `stamped` when the copies carry the server's times. A copy of an
    // item whose sent change awaits its answer (sendUnanswered) is left out
    // too, the change and its base as they are (see settleSentChange). A
    // copy whose lists of blocks are still dictionaries (a reply's) takes
    // them as block items first, as a received stream's copy has them: the
    // change goes onto every line the copy holds. False,
    // logged, when a read or write failed: the caller rolls back.
    bool applyWaitingChangesOnto(const fnd::Array& copies, SqlDatabase& db, fnd::Array& merged, bool stamped,
                                 const std::optional<AskedAt>& asked);
    // Whether a send of the client id's change awaits its answer
    // (settleSentChange); none when it could not be read.
    std::optional<bool> sendUnanswered(const std::string& clientId, SqlDatabase& db);
    // Holds the copy for the answer to the send of its client id's change,
    // in place of one held before (the latest to arrive is held).
    bool holdCopyForAnswer(const std::string& clientId, const TQMItem& copy, SqlDatabase& db);
    // The copy held (item JSON of `type`) merged with the client id's change
    // while one waits (applyWaitingChangesOnto); `merged` gets the row.
    bool mergeHeldCopy(const std::string& clientId, const std::string& type, const std::string& held,
                       SqlDatabase& db, fnd::Array& merged);
    // Whether a row's last write (`writeNumber`) came after the stream was
    // asked, and not from the stream itself: then the stream's word of
    // that row is older.
    static bool writtenAfterAsked(std::int64_t writeNumber, const AskedAt& asked);
    std::optional<std::shared_ptr<TQMItem>> baseOfUnsentChange(const std::shared_ptr<TQMItemSchema>& schema,
                                                               const std::string& clientId, SqlDatabase& db);
    // Keeps `base` with its server time (stored text, or null) and the
    // number of the write that took it.
    bool keepBase(const std::string& table, const std::string& clientId, const TQMItem& base,
                  const fnd::Value& serverUpdatedAt, const fnd::Value& writeNumber, SqlDatabase& db);
    // The row stored under the client id in the schema's table, with its
    // blocks; nullptr when there is none, nothing when it could not be read.
    std::optional<std::shared_ptr<TQMItem>> storedRowIn(const std::shared_ptr<TQMItemSchema>& schema,
                                                        const std::string& clientId, SqlDatabase& db);
    // The last write number so far, read on the connection given.
    std::optional<WriteMark> writeMarkIn(SqlDatabase& db);
    // A bulk writer's share of the order of writes. A trigger that fires for
    // every row costs a row write as much again, so inside a bulk writer's
    // transaction the tables given are set aside (beginBulkWriteOrder), and
    // the row writer and the writer's own deletes note here what they wrote
    // and removed; finishBulkWriteOrder numbers all of it with one number,
    // set-based, in the same transaction, and ends the setting aside. A
    // poll page and a reply cached by field values (frequent, small) mark
    // their tables in TQM_bulkWriting, whose mark the triggers' WHEN tests:
    // data, not schema, so such a page changes no schema and no other
    // connection prepares its statements again after it. A first download's
    // page and a whole-type replace (large, rare) drop the triggers and make
    // them again, as a trigger that stays costs each of their rows about a
    // fifth more even when its WHEN keeps it out. Either way nothing is seen
    // outside the transaction (the writer holds the write lock from its
    // first write to its commit): a failure, a throw or a kill rolls it back
    // with the page, the triggers in place, and an open clears any mark a
    // file holds. The last of a table's client id's writes counts: a
    // removed row keeps its server id.
    //
    // During the first download (not yet synced) a page into a table that
    // no entry covers (none of its rows has one, and it holds no rows or
    // only rows such pages wrote) writes no entry at all: the page counts
    // as one write of the whole table (TQM_tableWrites, as a truncation
    // does), so a reply to a request made before it keeps out every copy of
    // the table. Such rows keep no server time: a later copy replaces them
    // in arrival order. The first write of the table that is not such a
    // page numbers its rows one by one again.
    struct BulkWrites {
        std::set<std::string> tables;
        // Set by the writer of received pages while the first download is
        // not done; beginBulkWriteOrder picks the tables it may write whole.
        bool firstDownload = false;
        std::set<std::string> wholeTables;  // in lower case, among `tables`
        // Set by the large, rare writers (a first download's page, a
        // whole-type replace): the tables' triggers are dropped and made
        // again, not set aside by a mark (beginBulkWriteOrder).
        bool dropsTriggers = false;
        // The server's times of the copies written, when they tell them: a
        // row written takes its copy's (a row removed keeps the one it had).
        const ServerTimes* times = nullptr;
        std::map<std::string, std::map<std::string, std::optional<std::string>>> rows;  // table, client id
        void written(const std::string& table, const std::string& clientId);
        void removed(const std::string& table, const std::string& clientId, const std::string& serverId);

      private:
        // The rows of a table taking part, as last named; nil for others.
        std::map<std::string, std::optional<std::string>>* rowsOf(const std::string& table);
        std::string lastTable;
        std::map<std::string, std::optional<std::string>>* lastRows = nullptr;
    };
    // Inside a writer transaction, within a BulkWriteScope made before it;
    // false (logged) when a table could not be marked or its triggers
    // dropped: the transaction must then roll back. The tables are safe
    // identifiers.
    bool beginBulkWriteOrder(BulkWrites& writes, SqlDatabase& db);
    // False (logged) when the marks, the entries or the triggers could not
    // be written: the transaction must then roll back.
    bool finishBulkWriteOrder(SqlDatabase& db);
    // The bulk writer of this thread's transaction, if any.
    static thread_local BulkWrites* bulkWrites_;
    // Ends the bulk writer's span on every way out of its block, a throw
    // included: this thread has no bulk writer after it, and a span that
    // did not finish leaves no mark and no dropped trigger in its
    // transaction (which its block or its queue rolls back).
    class BulkWriteScope {
      public:
        explicit BulkWriteScope(SqlDatabase& db) : db_(db) {}
        BulkWriteScope(const BulkWriteScope&) = delete;
        BulkWriteScope& operator=(const BulkWriteScope&) = delete;
        ~BulkWriteScope();

      private:
        SqlDatabase& db_;
    };
    // The item tables (not block tables) of the items' schemas.
    std::set<std::string> itemTablesOf(const fnd::Array& items) const;
    bool deletePages(const fnd::Array& items, fnd::Array* received,
                     const std::optional<AskedAt>& asked = std::nullopt);
    // Once the first download is done, the Role items among the items
    // change the user's roles at once, by the rule a load follows
    // (loadRolesFromDatabase): under credentialed roles a received copy of
    // one of them (same client id) replaces it when `stamped` (its write
    // keeps the server's time) and the server stamped it later than the
    // login's copy, else the login's copy is in force for it; no other Role
    // joins.
    void takeReceivedRoles(const fnd::Array& items, bool stamped);
    // The credentialed roles in force as Role items by client id (none when
    // no list is in force or it names none). An entry that is there but no
    // role (no dictionary, or its "data" no dictionary) is a role whose every
    // rule is malformed, narrowing the most: it gives no gadget, type or
    // field, and keeps the stored roles from answering. Without a client id
    // it is kept under a key no server gives.
    std::map<std::string, std::shared_ptr<TQMItem>> credentialedRoleItems();
    // Whether a copy of the server's time `time` is later than the login's
    // copy of a credentialed role; false when either time is unknown.
    static bool isLaterThanLoginsCopy(const std::optional<double>& time, const TQMItem& loginsCopy);
    // The stored Role rows of the credentialed roles' client ids whose last
    // write was a copy the server stamped later than the login's copy, by
    // client id; none when a read failed. The server's times are read
    // before the rows and again after them: a row written in between (a
    // local write, another copy) is left out, never paired with a time it
    // does not hold.
    std::optional<std::map<std::string, std::shared_ptr<TQMItem>>> storedRolesLaterThan(
        const std::map<std::string, std::shared_ptr<TQMItem>>& loginsCopies);
    // The server's time of a copy ("updatedAt", a date or the text it came
    // as), as seconds since 1970; none when it has none.
    static std::optional<double> serverTimeOf(const TQMItem& item);
    // The Role items among deleted items stop being the user's roles at
    // once: a right the server took away is not kept until the next open.
    void dropDeletedRoles(const fnd::Array& items);
    // Once User or SystemUser items among the items are written or
    // deleted, the cached user is dropped: the user's own values that rules
    // narrow by are read afresh, not kept until the next login.
    void forgetCachedUserOf(const fnd::Array& items);
    // executeQuery(sql, arguments, db) for the statements the block and list
    // writers run for every item: within a batch of the row writer the
    // statement named `shape` is made by `sql` (community names completed)
    // and prepared once.
    bool executeRowWriterStatement(const std::string& shape, const std::function<std::string()>& sql,
                                   const fnd::Array& arguments, SqlDatabase& db);

    mutable std::mutex stateMutex_;  // dbName_, openDate_, modelClassPrefix_
    std::string dbName_;
    std::optional<fnd::Date> openDate_;
    std::string modelClassPrefix_;
    std::string serverURL_;  // under stateMutex_
    std::atomic<std::uint64_t> generation_{0};
    // Whether the open in place still waits for its sync-state steps, and
    // whether its schemas wait for the sync client's community (both under
    // stateMutex_).
    bool openAwaitsSyncState_ = false;
    bool schemasAwaitCommunity_ = false;
    // The host's schemas held until the sync client gives their community,
    // by type, with their JSON (under stateMutex_).
    std::map<std::string, std::pair<std::shared_ptr<TQMItemSchema>, std::string>> schemasHeldForCommunity_;
    // The host's own registrations (processItemSchema), by type, with their
    // JSON, and the store file they were made in (under stateMutex_).
    std::map<std::string, std::string> hostSchemas_;
    std::string hostSchemasPath_;
    std::atomic<bool> optimizationInProgress_{false};
    // Whether regenerateWordLookupsOfAnOlderFold is rebuilding (under
    // wordRebuildMutex_); searches wait on wordRebuildEnded_.
    mutable std::mutex wordRebuildMutex_;
    std::condition_variable wordRebuildEnded_;
    bool wordRebuildRunning_ = false;
    // Counts markWordLookupsBehind on the writer connection.
    std::atomic<std::uint64_t> wordLookupsMarkedBehind_{0};

    SqlQueueRegistry queues_;
    std::shared_ptr<fnd::Cache<std::string, fnd::Value>> itemCache_;  // guarded by stateMutex_

    mutable std::shared_mutex registryMutex_;
    std::map<std::string, std::shared_ptr<TQMItemSchema>> itemSchemas_;
    // Also under registryMutex_.
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> relationshipSchemas_;
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> edgeRelationshipSchemas_;
    std::map<std::string, DefinitionsByName> definitions_;
    std::optional<std::map<std::string, DefinitionsByName>> definitionItems_;
    // StoredRegistry bits; written under registryMutex_ (unique), read
    // without it by loadLeftUnread.
    std::atomic<unsigned> registriesUnread_{0};
    // Held over a load after a failed one, so two asks load once. Never
    // held over a write (a writer's block may ask for a schema).
    mutable std::mutex registryLoadMutex_;
    // Tries of such loads so far, and the try that last tried each
    // registry (by its bit's place; under registryLoadMutex_): an ask that
    // waited for another's try of a registry takes its outcome.
    mutable std::atomic<std::uint64_t> registryLoadTries_{0};
    mutable std::array<std::uint64_t, 5> registryLastTried_{};
    std::map<std::string, std::shared_ptr<TQMItem>> userRolesDict_;
    std::function<void(const std::string&)> reconcileMessageSink_;  // under stateMutex_
    std::mutex droppedHooksMutex_;                                  // droppedHooks_
    std::vector<std::pair<std::size_t, std::function<void()>>> droppedHooks_;
    std::size_t lastDroppedHook_ = 0;
    std::mutex userCacheMutex_;  // the two user caches
    std::shared_ptr<TQMItem> cachedUser_, cachedSystemUser_;
    // Counts clearCachcedUser(): a user read begun before a clear is not
    // cached after it (it may hold the row the clear was for).
    std::uint64_t userCacheGeneration_ = 0;

    std::shared_ptr<fnd::DispatchQueue> asyncCallbackQueue_;
    std::shared_ptr<fnd::DispatchQueue> asyncReadQueue_;
    std::shared_ptr<fnd::DispatchQueue> asyncOnlineQueue_;
    std::shared_ptr<fnd::DispatchQueue> asyncWriteQueue_;
    std::shared_ptr<fnd::DispatchQueue> backgroundQueue_;
    // Event stamps: the wall time and monotonic time of one clock, read
    // together when the store opens (again when another clock is installed).
    struct EventClockAnchor {
        std::weak_ptr<fnd::Clock> clock;
        fnd::Date wall;
        double monotonic = 0;
    };
    std::mutex eventClockMutex_;  // eventClock_
    EventClockAnchor eventClock_;
    void anchorEventClock();
    // The event clock's time `secondsAgo` before now, as stamp text.
    std::string eventStamp(double secondsAgo = 0);
    std::mutex eventIdMutex_;  // eventIdSource_, eventIdEngine_
    EventIdSource eventIdSource_;
    std::mt19937 eventIdEngine_{std::random_device{}()};
    std::int32_t drawEventId();
    std::int32_t unusedEventId(SqlDatabase& db);
    // `count` ids, none stored and no two alike.
    std::vector<std::int32_t> unusedEventIds(std::size_t count, SqlDatabase& db);
    void updateEventsById(const std::string& statementHead, const fnd::Array& leadingArgs,
                          const std::vector<TQMZelmoreEvent>& events);
    // The events read from the store of open generation `generation` (or
    // from none); the others are logged and left out.
    static std::vector<TQMZelmoreEvent> eventsOfGeneration(const std::vector<TQMZelmoreEvent>& events,
                                                           std::uint64_t generation);
    // ---- Client writes and named transactions
    std::shared_ptr<TQMItemSchema> schemaOf(const TQMItem& item) const;
    // Gives the item the schema its row is written by (writableSchemaOf, or
    // its registered type's when it has none); false, logged, when there is
    // none, or its type still waits for its community.
    bool giveWritableSchema(TQMItem& item, SqlDatabase& db);
    // False, with nothing stamped, when the host's user name threw (logged):
    // the write then fails as one whose writer block threw.
    bool stampPersistedItems(const fnd::Array& items) const;
    bool writePersistedItems(const fnd::Array& items, SqlDatabase& db);
    // Gives an item whose copy has no server id the one its stored row (of
    // its client id) holds, read on the writer connection of the local
    // write; false, logged, when the row could not be read.
    bool keepServerIdOfStoredRow(TQMItem& item, SqlDatabase& db);
    // The items to delete, each given its type's schema; none when one of
    // them is of a type without a registered schema or whose schema does not
    // allow Delete, the reason logged (kDeleteNotAllowed,
    // kDeleteWithoutSchema): such a delete writes nothing of its batch.
    std::optional<fnd::Array> deletableItems(const fnd::Array& items) const;
    bool writeDeletedItems(const fnd::Array& items, SqlDatabase& db);
    // The changes deferred or given (each {"item", "changes"}) applied to
    // the rows read on db and written; the rows written are added to
    // `written`. False at the first that could not be read or written.
    bool writeChangesToStoredRows(const fnd::Array& changes, SqlDatabase& db, fnd::Array& written);
    std::vector<std::shared_ptr<TQMIndex>> derivedIndexes() const;
    bool rememberIndex(const std::shared_ptr<TQMIndex>& index);  // false when an equal one is there
    mutable std::mutex indexesMutex_;                            // indexesToCreate_, madeIndexes_
    std::vector<std::shared_ptr<TQMIndex>> indexesToCreate_;     // insertion-ordered, no two equal
    // The statements of asked-for indexes made since the last "prepares"
    // dropped a table's indexes: those need not be made again.
    std::set<std::string> madeIndexes_;
    void restoreTransaction(const std::string& name, std::map<std::string, fnd::Array> operations);
    mutable std::mutex transactionsMutex_;  // tqmTransactions_
    // name -> operation ("persist", "transact", "change", "delete") -> items
    std::map<std::string, std::map<std::string, fnd::Array>> tqmTransactions_;
};

}  // namespace tq
