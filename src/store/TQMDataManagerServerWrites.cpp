// What the server sends: pages of received items and the deletions it
// announces, and the filter that keeps them off local changes not yet sent.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {

using batches::hasSynced;

// Pages of 250 once the first download is done; before it, one page.
std::vector<fnd::Array> pagesOf(const fnd::Array& items) {
    return batches::pagesOf(items, hasSynced() ? 250 : items.size());
}

// The client id of an item object or a received item dictionary; its id
// when it names none.
std::string clientIdOf(const fnd::Value& value) {
    if (auto item = value.objectAs<TQMItem>()) {
        std::string clientId = item->header()->clientId();
        return clientId.empty() ? item->header()->id() : clientId;
    }
    const fnd::Value& headers = value["headers"];
    std::string clientId = headers["clientId"].stringValue();
    return clientId.empty() ? headers["id"].stringValue() : clientId;
}

// The type and server id of an item object or a received item dictionary.
std::pair<std::string, std::string> typeAndServerIdOf(const fnd::Value& value) {
    if (auto item = value.objectAs<TQMItem>()) return {item->header()->type(), item->header()->id()};
    const fnd::Value& headers = value["headers"];
    return {headers["type"].stringValue(), headers["id"].stringValue()};
}

// The items `leaves` does not pick; the others are logged under `why`.
fnd::Array itemsLeaving(fnd::Array items, const std::function<bool(const fnd::Value&)>& leaves,
                        const char* why) {
    fnd::Array kept;
    fnd::Array dropped;
    kept.reserve(items.size());
    for (auto& item : items) {
        if (leaves(item))
            dropped.push_back(std::move(item));
        else
            kept.push_back(std::move(item));
    }
    if (!dropped.empty()) TQLog("%@: %@", std::string(why), fnd::Value(dropped));
    return kept;
}

}  // namespace

std::optional<fnd::Array> TQMDataManager::removeItemsPendingSubmit(fnd::Array items, SqlDatabase& db) {
    std::set<std::string> pending;
    {
        SqlResultSet rows = db.executeQuery("SELECT clientId FROM zelmore_events WHERE eventType = ?",
                                            {fnd::Value::int64(TQMZelmoreEvent::kSubmit)});
        while (rows.next()) {
            if (!rows.isNull(0)) pending.insert(rows.stringForColumn(0));
        }
        // Unread, any item might replace a change not yet sent.
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    if (pending.empty()) return items;
    // An item is stored over the row of another client id that holds its
    // server id (executeSaveUpdateForItems): it waits too while that row's
    // change is not sent. By table, the server ids such rows hold.
    std::map<std::string, fnd::Array> serverIds;
    for (const auto& item : items) {
        const auto [type, id] = typeAndServerIdOf(item);
        auto schema = id.empty() ? nullptr : itemSchemaByNameForItemType(type);
        if (schema && !schema->isBlock()) serverIds[schema->tableName()].push_back(fnd::Value(id));
    }
    std::set<std::pair<std::string, std::string>> pendingServerIds;  // table, server id
    for (const auto& [table, ids] : serverIds) {
        SqlResultSet rows =
            db.executeQuery("SELECT h_id FROM " + table +
                                " WHERE h_id IN (SELECT value FROM json_each(?)) AND h_clientId IN "
                                "(SELECT clientId FROM zelmore_events WHERE eventType = ?)",
                            {fnd::Value(ids), fnd::Value::int64(TQMZelmoreEvent::kSubmit)});
        while (rows.next()) pendingServerIds.emplace(table, rows.stringForColumn(0));
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    auto waits = [&](const fnd::Value& item) {
        if (pending.count(clientIdOf(item)) != 0) return true;
        if (pendingServerIds.empty()) return false;
        const auto [type, id] = typeAndServerIdOf(item);
        auto schema = id.empty() ? nullptr : itemSchemaByNameForItemType(type);
        return schema && pendingServerIds.count({schema->tableName(), id}) != 0;
    };
    return itemsLeaving(std::move(items), waits, "Ignoring synced items that are pending submit");
}

namespace {

// The table of a copy's rows, when the bookkeeping of writes covers it.
std::shared_ptr<TQMItemSchema> tableSchemaOf(const fnd::Value& value) {
    auto item = value.objectAs<TQMItem>();
    auto schema = item ? item->itemSchema() : nullptr;
    return schema && schema->hasValidTableName() && !schema->isBlock() ? schema : nullptr;
}

// The copy's server time as read once into `times`; none when it told none.
// (TQMDataManager::ServerTimes: by table, by client id.)
std::optional<double> timeIn(const std::map<std::string, std::map<std::string, double>>& times,
                             const std::string& table, const fnd::Value& copy) {
    const auto ofTable = times.find(table);
    if (ofTable == times.end()) return std::nullopt;
    const auto time = ofTable->second.find(clientIdOf(copy));
    if (time == ofTable->second.end()) return std::nullopt;
    return time->second;
}

// A row's server time and the number of its last write.
struct RowTime {
    double time = 0;
    std::int64_t writeNumber = 0;
};

// Reads (id, stored server time, write number) rows into `into`, keeping the
// later time (and the later write) of an id read twice; false, logged, when
// the rows could not be read.
bool readTimes(SqlDatabase& db, const std::string& sql, const fnd::Array& args, const std::string& table,
               std::map<std::pair<std::string, std::string>, RowTime>& into) {
    SqlResultSet rows = db.executeQuery(sql, args);
    while (rows.next()) {
        if (auto date = dateFromStoredValue(rows.valueForColumn(1))) {
            const RowTime read{date->timeIntervalSince1970(), rows.longLongForColumn(2)};
            RowTime& row = into.try_emplace({table, rows.stringForColumn(0)}, read).first->second;
            row.time = std::max(row.time, read.time);
            row.writeNumber = std::max(row.writeNumber, read.writeNumber);
        }
    }
    return rows.readToEnd();
}

// Reads one id column into `into` (by table); false when the rows could not
// be read.
bool readIds(SqlDatabase& db, const std::string& sql, const fnd::Array& args, const std::string& table,
             std::set<std::pair<std::string, std::string>>& into) {
    SqlResultSet rows = db.executeQuery(sql, args);
    while (rows.next()) {
        if (!rows.isNull(0)) into.emplace(table, rows.stringForColumn(0));
    }
    return rows.readToEnd();
}

}  // namespace

std::optional<double> TQMDataManager::serverTimeOf(const TQMItem& item) {
    auto date = dateFromStoredValue(item.header()->valueForKey("updatedAt"));
    if (!date) return std::nullopt;
    return date->timeIntervalSince1970();
}

bool TQMDataManager::writtenAfterAsked(std::int64_t writeNumber, const AskedAt& asked) {
    if (writeNumber <= asked.mark) return false;
    if (asked.ownWrites)
        for (const auto& [first, last] : *asked.ownWrites)
            if (writeNumber >= first && writeNumber <= last) return false;
    return true;
}

std::optional<fnd::Array> TQMDataManager::removeCopiesOlderThanTheirRows(fnd::Array items,
                                                                         const ServerTimes& times,
                                                                         SqlDatabase& db,
                                                                         const std::optional<AskedAt>& asked) {
    if (times.empty()) return items;
    // By table, the client ids and server ids of the copies that tell a time.
    std::map<std::string, fnd::Array> clientIds, serverIds;
    for (const auto& [table, byClientId] : times) {
        fnd::Array& ids = clientIds[table];
        for (const auto& entry : byClientId) ids.push_back(fnd::Value(entry.first));
    }
    for (const auto& value : items) {
        auto schema = tableSchemaOf(value);
        if (!schema) continue;
        const std::string table = schema->tableName();
        const std::string& serverId = value.objectAs<TQMItem>()->header()->id();
        if (!serverId.empty() && timeIn(times, table, value))
            serverIds[table].push_back(fnd::Value(serverId));
    }
    // The server's time of the copy each row holds (or held when it was
    // removed), where its last write was a copy that told it: by client id,
    // and by server id for the row of another client id that an item's
    // write replaces through it, or that was removed holding it. Every read
    // goes through an index on the copies' own ids.
    std::map<std::pair<std::string, std::string>, RowTime> byClientId, byServerId;  // table, id
    for (const auto& [table, ids] : clientIds) {
        if (!readTimes(
                db,
                "SELECT clientId, serverUpdatedAt, writeNumber FROM TQM_writeOrder WHERE tableName = ? AND clientId IN "
                "(SELECT value FROM json_each(?)) AND serverUpdatedAt IS NOT NULL",
                {fnd::Value(table), fnd::Value(ids)}, table, byClientId)) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    for (const auto& [table, ids] : serverIds) {
        // The table name is a safe identifier (isAcceptableItemSchema); the
        // row is found by its server id first, then its entry.
        if (!readTimes(
                db,
                "SELECT t.h_id, w.serverUpdatedAt, w.writeNumber FROM " + table +
                    " AS t CROSS JOIN TQM_writeOrder AS w ON w.tableName = ? AND w.clientId = t.h_clientId "
                    "WHERE t.h_id IN (SELECT value FROM json_each(?)) AND w.serverUpdatedAt IS NOT NULL",
                {fnd::Value(table), fnd::Value(ids)}, table, byServerId) ||
            !readTimes(
                db,
                "SELECT serverId, serverUpdatedAt, writeNumber FROM TQM_writeOrder INDEXED BY TQM_writeOrder_removed "
                "WHERE tableName = ? AND serverId IN "
                "(SELECT value FROM json_each(?)) AND serverId IS NOT NULL AND serverUpdatedAt IS NOT NULL",
                {fnd::Value(table), fnd::Value(ids)}, table, byServerId)) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    if (byClientId.empty() && byServerId.empty()) return items;
    // Both times are the server's clock: a copy it stamped before one that a
    // row it would replace holds (or held when it was removed) is older,
    // whatever order the two arrived in (a slow poll's answer after a later
    // getItems', a deletion's).
    // Of one second, the copy of a stream asked before the row's last write
    // is the older one, unless that write was the stream's own.
    const auto olderThan = [&](double time, const RowTime& row) {
        if (time < row.time) return true;
        return asked && time == row.time && writtenAfterAsked(row.writeNumber, *asked);
    };
    const auto older = [&](const fnd::Value& value) {
        auto schema = tableSchemaOf(value);
        if (!schema) return false;
        const std::string table = schema->tableName();
        const auto time = timeIn(times, table, value);
        if (!time) return false;
        const auto row = byClientId.find({table, clientIdOf(value)});
        if (row != byClientId.end() && olderThan(*time, row->second)) return true;
        const auto holder = byServerId.find({table, value.objectAs<TQMItem>()->header()->id()});
        return holder != byServerId.end() && olderThan(*time, holder->second);
    };
    return itemsLeaving(std::move(items), older, "Ignoring server copies older than their rows");
}

std::optional<TQMDataManager::WriteMark> TQMDataManager::writeMarkIn(SqlDatabase& db) {
    SqlResultSet rows = db.executeQuery("SELECT lastNumber FROM TQM_writeCount");
    if (!rows.next()) {
        logDBErrors(db);
        return std::nullopt;
    }
    const WriteMark mark = rows.longLongForColumn(0);
    rows.close();
    return mark;
}

TQMDataManager::ServerTimes TQMDataManager::serverTimesOfCopies(const fnd::Array& copies) {
    // The last copy of a client id counts, as it is the one written last.
    ServerTimes times;
    for (const auto& value : copies) {
        auto schema = tableSchemaOf(value);
        if (!schema) continue;
        if (const auto time = serverTimeOf(*value.objectAs<TQMItem>()))
            times[schema->tableName()].insert_or_assign(clientIdOf(value), *time);
    }
    return times;
}

thread_local TQMDataManager::BulkWrites* TQMDataManager::bulkWrites_ = nullptr;

// The tables are noted in lower case: items parsed before their schema came
// again with its name spelt in other letters name the same table.
std::map<std::string, std::optional<std::string>>* TQMDataManager::BulkWrites::rowsOf(
    const std::string& table) {
    // A page is mostly of one table: its rows are found once.
    if (!lastRows || table != lastTable) {
        lastTable = table;
        const std::string key = asciiLower(table);
        lastRows = tables.count(key) != 0 && wholeTables.count(key) == 0 ? &rows[key] : nullptr;
        if (!lastRows) return nullptr;
    }
    return lastRows;
}

void TQMDataManager::BulkWrites::written(const std::string& table, const std::string& clientId) {
    if (auto* ofTable = rowsOf(table)) ofTable->insert_or_assign(clientId, std::nullopt);
}

void TQMDataManager::BulkWrites::removed(const std::string& table, const std::string& clientId,
                                         const std::string& serverId) {
    if (auto* ofTable = rowsOf(table)) ofTable->insert_or_assign(clientId, serverId);
}

TQMDataManager::BulkWriteScope::~BulkWriteScope() {
    // A span left before finishBulkWriteOrder (a failure, a throw) rolls
    // back with its transaction; were its transaction to commit all the
    // same, its tables' writes are numbered one by one again from here on.
    BulkWrites* writes = std::exchange(bulkWrites_, nullptr);
    if (!writes || !db_.isInTransaction()) return;
    db_.executeUpdate("DELETE FROM TQM_bulkWriting");
    if (writes->dropsTriggers) {
        for (const auto& table : writes->tables) makeWriteOrderTriggers(table, db_);
    }
}

std::set<std::string> TQMDataManager::itemTablesOf(const fnd::Array& items) const {
    std::set<std::string> tables;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto schema =
            item->itemSchema() ? item->itemSchema() : itemSchemaByNameForItemType(item->header()->type());
        if (schema && schema->hasValidTableName() && !schema->isBlock()) tables.insert(schema->tableName());
    }
    return tables;
}

bool TQMDataManager::beginBulkWriteOrder(BulkWrites& writes, SqlDatabase& db) {
    // Only the tables whose writes are numbered (not views, nor tables a
    // schema has not set up yet) take part.
    std::set<std::string> numbered;
    for (const auto& table : writes.tables) {
        SqlResultSet rows =
            db.executeQuery("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ? COLLATE NOCASE",
                            {fnd::Value("tqm_order_written_" + table)});
        bool found = false;
        while (rows.next()) found = true;
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return false;
        }
        if (found) numbered.insert(asciiLower(table));
    }
    writes.tables = std::move(numbered);
    if (writes.firstDownload) {
        for (const auto& table : writes.tables) {
            // No entry of the table, and no row or only rows that such
            // pages wrote: then no row of it has a number of its own. The
            // table name is a safe identifier (isAcceptableItemSchema).
            const fnd::Value name(table);
            SqlResultSet rows = db.executeQuery(
                "SELECT NOT EXISTS (SELECT 1 FROM TQM_writeOrder WHERE tableName = ?) AND (NOT EXISTS "
                "(SELECT 1 FROM " +
                    table + ") OR EXISTS (SELECT 1 FROM TQM_tableWrites WHERE tableName = ?))",
                {name, name});
            bool whole = false;
            while (rows.next()) whole = rows.intForColumn(0) == 1;
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
            if (whole) writes.wholeTables.insert(table);
        }
    }
    bulkWrites_ = &writes;
    for (const auto& table : writes.tables) {
        // A large, rare writer drops the tables' triggers: SQLite enters a
        // trigger whose body writes for every row even when its WHEN keeps
        // it out, at about a fifth of the row's cost. Any other (a poll
        // page) marks the tables, whose triggers then leave the rows alone:
        // data, not schema, so the page makes no other connection prepare
        // its statements again. Either holds in this transaction only.
        const bool ok = writes.dropsTriggers
                            ? db.executeUpdate("DROP TRIGGER IF EXISTS tqm_order_written_" + table) &&
                                  db.executeUpdate("DROP TRIGGER IF EXISTS tqm_order_removed_" + table)
                            : db.executeUpdate("INSERT OR IGNORE INTO TQM_bulkWriting (tableName) VALUES (?)",
                                               {fnd::Value(table)});
        if (!ok) {
            logDBErrors(db);
            return false;
        }
    }
    return true;
}

bool TQMDataManager::finishBulkWriteOrder(SqlDatabase& db) {
    BulkWrites* writes = std::exchange(bulkWrites_, nullptr);
    if (!writes) return true;
    // SQLite may have ended the transaction itself on a failure (a full
    // disk): its writes and the tables' marks are undone with it.
    if (!db.isInTransaction()) return false;
    // The tables' triggers number their rows again from here on: whatever
    // follows in this transaction is numbered as any write is.
    bool ok = db.executeUpdate("DELETE FROM TQM_bulkWriting") &&
              db.executeUpdate("UPDATE TQM_writeCount SET lastNumber = lastNumber + 1");
    const std::optional<WriteMark> number = ok ? writeMarkIn(db) : std::nullopt;
    ok = ok && number.has_value();
    std::map<std::string, const std::map<std::string, double>*> timesByTable;  // in lower case
    if (writes->times) {
        for (const auto& [table, times] : *writes->times) timesByTable[asciiLower(table)] = &times;
    }
    // One prepared statement each, run row by row in the entries' key order:
    // a bulk writer's rows cost an index insert each and nothing more. The
    // server's time is kept as seconds since 1970, in its exact text: the
    // column's text affinity would round a number to 15 digits (tens of
    // microseconds), and a copy of the same time would then read as older.
    const auto written = ok ? db.prepareStatement(
                                  "INSERT INTO TQM_writeOrder (tableName, clientId, writeNumber, "
                                  "serverUpdatedAt) VALUES (?, ?, ?, ?) ON CONFLICT (tableName, clientId) DO "
                                  "UPDATE SET writeNumber = excluded.writeNumber, serverId = NULL, "
                                  "serverUpdatedAt = excluded.serverUpdatedAt")
                            : nullptr;
    const auto removed = ok ? db.prepareStatement(
                                  "INSERT INTO TQM_writeOrder (tableName, clientId, writeNumber, serverId) "
                                  "VALUES (?, ?, ?, ?) ON CONFLICT (tableName, clientId) DO UPDATE SET "
                                  "writeNumber = excluded.writeNumber, serverId = excluded.serverId")
                            : nullptr;
    ok = ok && written && removed;
    const fnd::Value numberValue = fnd::Value::int64(number.value_or(0));
    for (const auto& [table, rows] : writes->rows) {
        if (!ok) break;
        const auto timesOfTable = timesByTable.find(table);
        const std::map<std::string, double>* times =
            timesOfTable != timesByTable.end() ? timesOfTable->second : nullptr;
        const fnd::Value name(table);
        for (const auto& [clientId, serverId] : rows) {
            const fnd::Value id(clientId);
            if (serverId) {
                const fnd::Value server(*serverId);
                ok = db.executeUpdate(*removed,
                                      std::vector<const fnd::Value*>{&name, &id, &numberValue, &server});
            } else {
                fnd::Value time = fnd::Value::null();  // no time told
                if (times) {
                    const auto found = times->find(clientId);
                    if (found != times->end())
                        time =
                            fnd::Value(storedDateText(fnd::Date::fromTimeIntervalSince1970(found->second)));
                }
                ok = db.executeUpdate(*written,
                                      std::vector<const fnd::Value*>{&name, &id, &numberValue, &time});
            }
            if (!ok) break;
        }
    }
    for (const auto& table : writes->wholeTables) {
        ok = ok && db.executeUpdate(
                       "INSERT INTO TQM_tableWrites (tableName, writeNumber) VALUES (?, ?) ON CONFLICT "
                       "(tableName) DO UPDATE SET writeNumber = excluded.writeNumber",
                       {fnd::Value(table), numberValue});
    }
    if (writes->dropsTriggers) {
        for (const auto& table : writes->tables) ok = ok && makeWriteOrderTriggers(table, db);
    }
    if (!ok) logDBErrors(db);
    return ok;
}

std::string TQMDataManager::rowWrittenElsewhere(const std::string& table) {
    const std::string events =
        std::to_string(TQMZelmoreEvent::kSubmit) + ", " + std::to_string(TQMZelmoreEvent::kReceive);
    // A write of the whole table since (a truncation, a first download's
    // page) counts for each of its rows: a page's rows have no entry of
    // their own. The last condition names no row: it is read once.
    return "(EXISTS (SELECT 1 FROM zelmore_events WHERE eventType IN (" + events +
           ") AND clientId = " + table +
           ".h_clientId) OR EXISTS (SELECT 1 FROM TQM_writeOrder w WHERE w.tableName = '" + table +
           "' AND w.clientId = " + table +
           ".h_clientId AND w.writeNumber > ?) OR EXISTS (SELECT 1 FROM TQM_tableWrites WHERE tableName = '" +
           table + "' AND writeNumber > ?))";
}

TQMDataManager::WriteMark TQMDataManager::writeMark() {
    auto db = readOnlyDB();
    // Unread, the mark is the first of all: a reply then takes no row
    // written since as older than itself (only rows of events are kept).
    return db ? writeMarkIn(*db).value_or(0) : 0;
}

bool TQMDataManager::applyWaitingChangesOntoReply(const fnd::Array& items, const fnd::Array& notWaiting,
                                                  WriteMark askedAt, SqlDatabase& db, fnd::Array& merged) {
    std::set<const void*> staying;
    for (const auto& value : notWaiting) staying.insert(value.objectAs<TQMItem>().get());
    // By table, the client ids of the copies whose row's change waits.
    std::map<std::string, fnd::Array> waitingIds;
    for (const auto& value : items) {
        if (staying.count(value.objectAs<TQMItem>().get()) != 0) continue;
        if (auto schema = tableSchemaOf(value)) waitingIds[schema->tableName()].push_back(fnd::Value(clientIdOf(value)));
    }
    // A row written since the request (the user's change, or a newer copy
    // another path brought) may stand over a base newer than the reply's
    // copy: that copy is left out, and a later stream brings the change
    // its newer copy. So is every copy of a table written whole since.
    std::set<std::pair<std::string, std::string>> since;  // table, client id
    std::set<std::string> wholeTables;
    for (const auto& [table, ids] : waitingIds) {
        std::set<std::pair<std::string, std::string>> truncations;
        if (!readIds(db, "SELECT tableName FROM TQM_tableWrites WHERE tableName = ? AND writeNumber > ?",
                     {fnd::Value(table), fnd::Value::int64(askedAt)}, table, truncations) ||
            !readIds(db,
                     "SELECT clientId FROM TQM_writeOrder WHERE tableName = ? AND clientId IN (SELECT value "
                     "FROM json_each(?)) AND writeNumber > ?",
                     {fnd::Value(table), fnd::Value(ids), fnd::Value::int64(askedAt)}, table, since)) {
            logDBErrors(db);
            return false;
        }
        if (!truncations.empty()) wholeTables.insert(table);
    }
    fnd::Array newer;
    for (const auto& value : items) {
        if (staying.count(value.objectAs<TQMItem>().get()) != 0) continue;
        auto schema = tableSchemaOf(value);
        if (!schema || wholeTables.count(schema->tableName()) != 0 ||
            since.count({schema->tableName(), clientIdOf(value)}) != 0)
            continue;
        newer.push_back(value);
    }
    return newer.empty() || applyWaitingChangesOnto(newer, db, merged, true, std::nullopt);
}

std::optional<fnd::Array> TQMDataManager::removeItemsWrittenElsewhere(fnd::Array items, WriteMark askedAt,
                                                                      SqlDatabase& db, fnd::Array& merged) {
    auto unsentLeftOut = removeItemsPendingSubmit(items, db);
    if (!unsentLeftOut) return std::nullopt;
    if (unsentLeftOut->size() != items.size() && !applyWaitingChangesOntoReply(items, *unsentLeftOut, askedAt, db, merged))
        return std::nullopt;
    // The client ids and server ids of the items, by the table their rows
    // are in: an item's write replaces the row of its client id and, through
    // the UNIQUE server id, the row of another client id holding its server id.
    struct Ids {
        fnd::Array clientIds, serverIds;
    };
    std::map<std::string, Ids> idsByTable;
    for (const auto& value : *unsentLeftOut) {
        // Block rows have no order of writes (nor server ids) of their own.
        auto schema = tableSchemaOf(value);
        if (!schema) continue;
        auto item = value.objectAs<TQMItem>();
        Ids& ids = idsByTable[schema->tableName()];
        ids.clientIds.push_back(fnd::Value(clientIdOf(value)));
        if (!item->header()->id().empty()) ids.serverIds.push_back(fnd::Value(item->header()->id()));
    }
    std::set<std::string> truncated;                                                   // tables
    std::set<std::pair<std::string, std::string>> writtenClientIds, writtenServerIds;  // table, id
    for (const auto& [table, ids] : idsByTable) {
        const fnd::Value name(table);
        const fnd::Value since = fnd::Value::int64(askedAt);
        // A table truncated since keeps out every copy: none of its rows is
        // older than the request.
        std::set<std::pair<std::string, std::string>> truncations;
        bool ok = readIds(db, "SELECT tableName FROM TQM_tableWrites WHERE tableName = ? AND writeNumber > ?",
                          {name, since}, table, truncations);
        if (ok && !truncations.empty()) {
            truncated.insert(table);
            continue;
        }
        // A client id written or removed since, whether its row is there now
        // or not, and a server id whose row was removed since, under
        // whichever client id: a row deleted meanwhile (here, or by the
        // server's word) does not come back with an older copy.
        ok = ok &&
             readIds(db,
                     "SELECT clientId FROM TQM_writeOrder WHERE tableName = ? AND clientId IN (SELECT value "
                     "FROM json_each(?)) AND writeNumber > ?",
                     {name, fnd::Value(ids.clientIds), since}, table, writtenClientIds) &&
             (ids.serverIds.empty() ||
              readIds(db,
                      "SELECT serverId FROM TQM_writeOrder INDEXED BY TQM_writeOrder_removed WHERE tableName "
                      "= ? AND serverId IN (SELECT value "
                      "FROM json_each(?)) AND serverId IS NOT NULL AND writeNumber > ?",
                      {name, fnd::Value(ids.serverIds), since}, table, writtenServerIds));
        if (ok) {
            // The rows there now that another path wrote: their client ids
            // and the server ids they hold.
            SqlResultSet rows = db.executeQuery(
                "SELECT h_clientId, h_id FROM " + table +
                    " WHERE (h_clientId IN (SELECT value FROM json_each(?)) OR h_id IN (SELECT value FROM "
                    "json_each(?))) AND " +
                    rowWrittenElsewhere(table),
                {fnd::Value(ids.clientIds), fnd::Value(ids.serverIds), since, since});
            while (rows.next()) {
                if (!rows.isNull(0)) writtenClientIds.emplace(table, rows.stringForColumn(0));
                if (!rows.isNull(1)) writtenServerIds.emplace(table, rows.stringForColumn(1));
            }
            ok = rows.readToEnd();
        }
        // Unread, any item might replace a newer row.
        if (!ok) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    if (truncated.empty() && writtenClientIds.empty() && writtenServerIds.empty()) return unsentLeftOut;
    const auto written = [&](const fnd::Value& value) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName()) return false;
        const std::string table = schema->tableName();
        const std::string serverId = item->header()->id();
        return truncated.count(table) != 0 || writtenClientIds.count({table, clientIdOf(value)}) != 0 ||
               (!serverId.empty() && writtenServerIds.count({table, serverId}) != 0);
    };
    return itemsLeaving(std::move(*unsentLeftOut), written, "Ignoring server copies older than their rows");
}

namespace {
// Hears each writer of a sent or received copy before it writes
// (setCopyWriteHookForTesting).
std::mutex& copyWriteHookMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<void(const std::string&)>& copyWriteHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}
}  // namespace

void TQMDataManager::setCopyWriteHookForTesting(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(copyWriteHookMutex());
    copyWriteHook() = std::move(hook);
}

void TQMDataManager::beforeCopyWrite(const std::string& writer) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(copyWriteHookMutex());
        hook = copyWriteHook();
    }
    if (hook) hook(writer);
}

bool TQMDataManager::setSyncStatusOfSubmittedRows(const std::vector<TQMZelmoreEvent>& sent,
                                                  const std::string& status) {
    const std::uint64_t generation = generation_.load();
    // By table: the (event id, client id) pairs whose rows take the status.
    std::map<std::string, fnd::Array> pairsByTable;
    for (const auto& event : eventsOfGeneration(sent, generation)) {
        if (!event.clientId || !event.itemType || event.submitAction.value_or("") == "Delete") continue;
        auto schema = itemSchemaByNameForItemType(*event.itemType);
        if (!schema || !schema->hasValidTableName() || schema->isBlock()) continue;
        pairsByTable[schema->tableName()].push_back(
            fnd::Value(fnd::Array{fnd::Value::int32(event.eventId), fnd::Value(*event.clientId)}));
    }
    if (pairsByTable.empty()) return true;
    beforeCopyWrite("submit");
    auto queue = writerQueue();
    if (!queue) return false;
    // The submit event is read in the transaction that writes: a row edited
    // or deleted since it was sent has another event (or none) by then, and
    // keeps what the edit left.
    return queue->writeInTransaction([&](SqlDatabase& db) {
        if (generation_.load() != generation) return false;
        for (const auto& [table, pairs] : pairsByTable) {
            const bool ok = db.executeUpdate(
                "UPDATE " + table +
                    " SET h_syncStatus = ? WHERE EXISTS (SELECT 1 FROM zelmore_events e, json_each(?) sent "
                    "WHERE e.eventType = ? AND e.eventId = json_extract(sent.value, '$[0]') AND e.clientId = "
                    "json_extract(sent.value, '$[1]') AND e.clientId = " +
                    table + ".h_clientId)",
                {fnd::Value(status), fnd::Value(pairs), fnd::Value::int64(TQMZelmoreEvent::kSubmit)});
            if (!ok) {
                logDBErrors(db);
                return false;
            }
        }
        return true;
    });
}

bool TQMDataManager::saveItemsFromArray(const fnd::Array& items) {
    return saveItemsFromArray(items, true, true);
}

bool TQMDataManager::saveItemsFromArray(const fnd::Array& items, bool markAsUnverified, bool) {
    return savePages(items, markAsUnverified, nullptr, CopyTimes::Unknown);
}

bool TQMDataManager::saveReceivedItems(const fnd::Array& items, fnd::Array& stored, CopyTimes times,
                                       std::optional<AskedAt> asked) {
    stored.clear();
    return savePages(items, true, &stored, times, asked);
}

bool TQMDataManager::savePages(const fnd::Array& items, bool markAsUnverified, fnd::Array* received,
                               CopyTimes times, const std::optional<AskedAt>& asked) {
    // Every page is tried; the answer covers them all, so a failed early page
    // is not hidden behind a good last one.
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        bool saved = false;
        if (received) {
            saved = saveReceivedPage(page, *received, times, nullptr, asked);
        } else {
            takeReceivedRoles(page, false);  // its rows keep no server time
            saved = saveItemsFromArray(page, markAsUnverified);
            forgetCachedUserOf(page);
        }
        if (!saved) {
            TQLog("***** Database transaction failed while saving items! ******");
            ok = false;
        }
    }
    return ok;
}

bool TQMDataManager::saveSharedItems(const fnd::Array& items, std::uint64_t generation,
                                     const VerifyRowsOfWritten& verifyRowsOf, fnd::Array& stored) {
    stored.clear();
    const SharedPage share{generation, verifyRowsOf};
    bool ok = true;
    for (const auto& page : pagesOf(items)) ok = saveReceivedPage(page, stored, CopyTimes::Unknown, &share) && ok;
    return ok;
}

void TQMDataManager::takeReceivedRoles(const fnd::Array& items, bool stamped) {
    if (!hasSynced()) return;
    // Received roles take effect at once, before their rows land.
    std::map<std::string, std::shared_ptr<TQMItem>> roles;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (item && item->header()->type() == "Role") roles[item->header()->clientId()] = item;
    }
    if (roles.empty()) return;
    // The rule of a load: under credentialed roles a received Role never
    // joins them, and a copy of one of them is in force only when the
    // server stamped it later than the login's copy, as its row then tells.
    // Any other copy's row leaves the login's copy in force after a reload,
    // and so it is at once.
    const auto credentialed = credentialedRoleItems();
    std::unique_lock lock(registryMutex_);
    for (auto& [clientId, role] : roles) {
        if (credentialed.empty()) {
            userRolesDict_[clientId] = role;
            continue;
        }
        const auto loginsCopy = credentialed.find(clientId);
        if (loginsCopy == credentialed.end()) continue;
        const auto time = stamped ? serverTimeOf(*role) : std::nullopt;
        userRolesDict_[clientId] = isLaterThanLoginsCopy(time, *loginsCopy->second) ? role : loginsCopy->second;
    }
}

void TQMDataManager::dropDeletedRoles(const fnd::Array& items) {
    std::vector<std::string> gone;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (item && item->header()->type() == "Role") gone.push_back(item->header()->clientId());
    }
    if (gone.empty()) return;
    std::unique_lock lock(registryMutex_);
    for (const auto& clientId : gone) userRolesDict_.erase(clientId);
}

void TQMDataManager::forgetCachedUserOf(const fnd::Array& items) {
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        const std::string type = item && item->header() ? item->header()->type() : std::string();
        if (type == "User" || type == "SystemUser") {
            clearCachcedUser();
            return;
        }
    }
}

bool TQMDataManager::saveReceivedPage(const fnd::Array& page, fnd::Array& stored, CopyTimes times,
                                      const SharedPage* share, const std::optional<AskedAt>& asked) {
    beforeCopyWrite("received");
    auto queue = writerQueue();
    if (!queue) return false;
    fnd::Array kept;
    fnd::Array merged;
    bool ok = false;
    std::optional<std::pair<WriteMark, WriteMark>> span;  // the write numbers the page drew
    // The events are read in the transaction that writes (begun immediate,
    // as every page is): no local change commits between the two.
    const bool committed = queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        merged.clear();
        span.reset();
        const auto markBefore = asked && asked->ownWrites ? writeMarkIn(db) : std::nullopt;
        const auto closeSpan = [&] {
            const auto markAfter = markBefore ? writeMarkIn(db) : std::nullopt;
            if (markAfter) span.emplace(*markBefore + 1, *markAfter);
        };
        auto unsentLeftOut = removeItemsPendingSubmit(page, db);
        // The copies of rows whose change waits take that change on top.
        if (unsentLeftOut && unsentLeftOut->size() != page.size() && !share) {
            std::set<const void*> staying;
            for (const auto& value : *unsentLeftOut) staying.insert(value.objectAs<TQMItem>().get());
            fnd::Array waiting;
            for (const auto& value : page)
                if (staying.count(value.objectAs<TQMItem>().get()) == 0) waiting.push_back(value);
            if (!applyWaitingChangesOnto(waiting, db, merged, times == CopyTimes::ServerStamped, asked)) {
                rollback = true;
                return;
            }
        }
        BulkWrites bulk;
        bulk.tables = itemTablesOf(page);
        bulk.firstDownload = !hasSynced();
        bulk.dropsTriggers = bulk.firstDownload;  // pages of many rows, once
        const BulkWriteScope scope(db);
        // A share goes only into the store it was checked against.
        if (!unsentLeftOut || (share && generation_.load() != share->generation) ||
            !beginBulkWriteOrder(bulk, db)) {
            rollback = true;
            return;
        }
        if (times == CopyTimes::Unknown) {
            kept = std::move(*unsentLeftOut);
            takeReceivedRoles(kept, false);
            ok = executeSaveUpdateForItems(kept, db);
            if (!finishBulkWriteOrder(db)) {
                ok = false;
                rollback = true;
            }
            // A share's rows stand only with their verify events.
            if (share && (!ok || !insertVerifyEventRows(share->verifyRowsOf(kept), db))) {
                ok = false;
                rollback = true;
                kept.clear();
            }
            return;
        }
        // The server's times, read once, go with the entries of the rows
        // written, also when another item of the page failed.
        const ServerTimes stamps = serverTimesOfCopies(*unsentLeftOut);
        auto olderLeftOut = removeCopiesOlderThanTheirRows(std::move(*unsentLeftOut), stamps, db, asked);
        if (!olderLeftOut) {
            rollback = true;
            return;
        }
        kept = std::move(*olderLeftOut);
        takeReceivedRoles(kept, true);
        bulk.times = &stamps;
        ok = executeSaveUpdateForItems(kept, db);
        if (!finishBulkWriteOrder(db)) {
            ok = false;
            rollback = true;
        }
        closeSpan();
    });
    ok = ok && committed;
    if (committed && span && asked && asked->ownWrites) asked->ownWrites->push_back(*span);
    if (!committed) merged.clear();
    if (committed) {
        forgetCachedUserOf(kept);
        forgetCachedUserOf(merged);
    }
    if (hasSynced() && (!kept.empty() || !merged.empty())) {
        auto changes = TQMChangeNotificationManager::sharedInstance();
        changes->itemsChanged(kept);
        if (!merged.empty()) changes->itemsChanged(merged);
        changes->broadcast();
    }
    if (ok) stored.insert(stored.end(), kept.begin(), kept.end());
    return ok;
}

std::optional<fnd::Array> TQMDataManager::removeDeletionsOlderThanTheirRows(fnd::Array deletions,
                                                                             const AskedAt& asked,
                                                                             SqlDatabase& db) {
    std::map<std::string, fnd::Array> clientIds;  // by table
    for (const auto& value : deletions)
        if (auto schema = tableSchemaOf(value)) clientIds[schema->tableName()].push_back(fnd::Value(clientIdOf(value)));
    std::set<std::pair<std::string, std::string>> newer;  // table, client id
    for (const auto& [table, ids] : clientIds) {
        SqlResultSet rows = db.executeQuery(
            "SELECT clientId, writeNumber FROM TQM_writeOrder WHERE tableName = ? AND clientId IN "
            "(SELECT value FROM json_each(?)) AND writeNumber > ?",
            {fnd::Value(table), fnd::Value(ids), fnd::Value::int64(asked.mark)});
        while (rows.next())
            if (writtenAfterAsked(rows.longLongForColumn(1), asked)) newer.emplace(table, rows.stringForColumn(0));
        // Unread, any deletion might remove a newer row.
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    if (newer.empty()) return deletions;
    const auto older = [&](const fnd::Value& value) {
        auto schema = tableSchemaOf(value);
        return schema && newer.count({schema->tableName(), clientIdOf(value)}) != 0;
    };
    return itemsLeaving(std::move(deletions), older, "Ignoring server deletions older than their rows");
}

bool TQMDataManager::deleteItems(const fnd::Array& items) {
    return deletePages(items, nullptr);
}

bool TQMDataManager::deleteReceivedItems(const fnd::Array& items, fnd::Array& deleted,
                                         const std::optional<AskedAt>& asked) {
    deleted.clear();
    return deletePages(items, &deleted, asked);
}

bool TQMDataManager::deletePages(const fnd::Array& items, fnd::Array* received,
                                 const std::optional<AskedAt>& asked) {
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        auto queue = writerQueue();
        fnd::Array gone;
        if (!received) gone = page;
        bool pageOk = false;
        std::optional<std::pair<WriteMark, WriteMark>> span;  // the write numbers the page drew
        if (received) beforeCopyWrite("receivedDelete");
        if (queue) {
            // A page whose row delete failed keeps its block and list rows
            // too: a row never loses its blocks while it stays. The server's
            // deletions spare a local change not yet sent, read in the
            // transaction that deletes.
            pageOk = queue->writeInTransaction([&](SqlDatabase& db) {
                const auto markBefore = asked && asked->ownWrites ? writeMarkIn(db) : std::nullopt;
                if (received) {
                    auto unsentLeftOut = removeItemsPendingSubmit(page, db);
                    if (!unsentLeftOut) return false;
                    gone = std::move(*unsentLeftOut);
                    if (asked) {
                        auto olderLeftOut = removeDeletionsOlderThanTheirRows(std::move(gone), *asked, db);
                        if (!olderLeftOut) return false;
                        gone = std::move(*olderLeftOut);
                    }
                }
                if (!executeDeleteForItems(gone, db)) return false;
                const auto markAfter = markBefore ? writeMarkIn(db) : std::nullopt;
                if (markAfter) span.emplace(*markBefore + 1, *markAfter);
                return true;
            });
            if (pageOk && span) asked->ownWrites->push_back(*span);
        }
        if (pageOk) {
            dropDeletedRoles(gone);
            forgetCachedUserOf(gone);
            auto changes = TQMChangeNotificationManager::sharedInstance();
            changes->deletedItems(gone);
            changes->broadcast();
            if (received) received->insert(received->end(), gone.begin(), gone.end());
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
    const auto item = itemOfTypeOrFailure(type, id, false);
    if (!item) return false;  // a failed look-up deleted nothing
    return *item ? deleteItem(*item) : true;
}

}  // namespace tq
