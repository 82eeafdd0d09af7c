// What the server sends: pages of received items and the deletions it
// announces, and the filter that keeps them off local changes not yet sent.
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

// The server's time of a copy ("updatedAt", a date or the text it came as),
// as seconds since 1970; none when it has none.
std::optional<double> serverTimeOf(const TQMItem& item) {
    auto date = dateFromStoredValue(item.header()->valueForKey("updatedAt"));
    if (!date) return std::nullopt;
    return date->timeIntervalSince1970();
}

// By table, the client ids and server ids of the copies that tell their
// server time, and that time (the last copy of a client id counts, as it is
// the one written last).
struct StampedCopies {
    std::map<std::string, std::map<std::string, double>> timeByClientId;
    std::map<std::string, fnd::Array> clientIds, serverIds;
};

StampedCopies stampedCopiesOf(const fnd::Array& items) {
    StampedCopies copies;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName() || schema->isBlock()) continue;
        const auto time = serverTimeOf(*item);
        if (!time) continue;
        const std::string table = schema->tableName();
        const std::string clientId = clientIdOf(value);
        if (copies.timeByClientId[table].insert_or_assign(clientId, *time).second)
            copies.clientIds[table].push_back(fnd::Value(clientId));
        if (!item->header()->id().empty())
            copies.serverIds[table].push_back(fnd::Value(item->header()->id()));
    }
    return copies;
}

}  // namespace

std::optional<fnd::Array> TQMDataManager::removeCopiesOlderThanTheirRows(fnd::Array items, SqlDatabase& db) {
    const StampedCopies copies = stampedCopiesOf(items);
    // The server's time of the copy each row holds, where its last write was
    // a copy that told it: by client id, and by server id for the row of
    // another client id that an item's write replaces through it.
    std::map<std::pair<std::string, std::string>, double> byClientId, byServerId;  // table, id
    const auto read = [&](const std::string& sql, const fnd::Array& args, auto& into,
                          const std::string& table) {
        SqlResultSet rows = db.executeQuery(sql, args);
        while (rows.next()) {
            if (auto date = dateFromStoredValue(rows.valueForColumn(1)))
                into[{table, rows.stringForColumn(0)}] = date->timeIntervalSince1970();
        }
        if (rows.readToEnd()) return true;
        logDBErrors(db);
        return false;
    };
    for (const auto& [table, ids] : copies.clientIds) {
        if (!read("SELECT clientId, serverUpdatedAt FROM TQM_rowWrites WHERE tableName = ? AND "
                  "serverUpdatedAt IS NOT "
                  "NULL AND clientId IN (SELECT value FROM json_each(?))",
                  {fnd::Value(table), fnd::Value(ids)}, byClientId, table))
            return std::nullopt;
    }
    for (const auto& [table, ids] : copies.serverIds) {
        // The table name is a safe identifier (isAcceptableItemSchema).
        if (!read("SELECT t.h_id, w.serverUpdatedAt FROM " + table +
                      " t JOIN TQM_rowWrites w ON w.tableName = ? AND w.clientId = t.h_clientId WHERE t.h_id "
                      "IN "
                      "(SELECT value FROM json_each(?)) AND w.serverUpdatedAt IS NOT NULL",
                  {fnd::Value(table), fnd::Value(ids)}, byServerId, table))
            return std::nullopt;
    }
    if (byClientId.empty() && byServerId.empty()) return items;
    // Both times are the server's clock: a copy it stamped before one that a
    // row it would replace holds is older, whatever order the two arrived in
    // (a slow poll's answer after a later getItems').
    const auto older = [&](const fnd::Value& value) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName() || schema->isBlock()) return false;
        const auto time = serverTimeOf(*item);
        if (!time) return false;
        const std::string table = schema->tableName();
        const auto row = byClientId.find({table, clientIdOf(value)});
        if (row != byClientId.end() && *time < row->second) return true;
        const auto holder = byServerId.find({table, item->header()->id()});
        return holder != byServerId.end() && *time < holder->second;
    };
    return itemsLeaving(std::move(items), older, "Ignoring server copies older than their rows");
}

std::optional<TQMDataManager::WriteMark> TQMDataManager::writeMarkIn(SqlDatabase& db) {
    SqlResultSet rows = db.executeQuery("SELECT ifnull(max(writeNumber), 0) FROM TQM_rowWrites");
    if (!rows.next()) {
        logDBErrors(db);
        return std::nullopt;
    }
    return rows.longLongForColumn(0);
}

TQMDataManager::ServerTimes TQMDataManager::serverTimesOfCopies(const fnd::Array& copies) {
    return stampedCopiesOf(copies).timeByClientId;
}

bool TQMDataManager::recordServerTimesOfCopies(const ServerTimes& times, WriteMark writtenAfter,
                                               SqlDatabase& db) {
    // Only rows this write numbered take a time: a copy that failed left its
    // row, and that row's entry, as they were.
    for (const auto& [table, byClientId] : times) {
        for (const auto& [clientId, time] : byClientId) {
            // One cached statement a row, through the UNIQUE (table, client
            // id) index, however many rows the table has.
            const bool ok = db.executeUpdate(
                "UPDATE TQM_rowWrites SET serverUpdatedAt = ? WHERE tableName = ? AND clientId = ? AND "
                "writeNumber > ?",
                {fnd::Value(storedDateText(fnd::Date::fromTimeIntervalSince1970(time))), fnd::Value(table),
                 fnd::Value(clientId), fnd::Value::int64(writtenAfter)});
            if (!ok) {
                logDBErrors(db);
                return false;
            }
        }
    }
    return true;
}

std::string TQMDataManager::rowWrittenElsewhere(const std::string& table) {
    const std::string events =
        std::to_string(TQMZelmoreEvent::kSubmit) + ", " + std::to_string(TQMZelmoreEvent::kReceive);
    return "(EXISTS (SELECT 1 FROM zelmore_events WHERE eventType IN (" + events +
           ") AND clientId = " + table +
           ".h_clientId) OR EXISTS (SELECT 1 FROM TQM_rowWrites w WHERE w.tableName = '" + table +
           "' AND w.clientId = " + table + ".h_clientId AND w.writeNumber > ?))";
}

TQMDataManager::WriteMark TQMDataManager::writeMark() {
    auto db = readOnlyDB();
    // Unread, the mark is the first of all: a reply then takes no row
    // written since as older than itself (only rows of events are kept).
    return db ? writeMarkIn(*db).value_or(0) : 0;
}

std::optional<fnd::Array> TQMDataManager::removeItemsWrittenElsewhere(fnd::Array items, WriteMark askedAt,
                                                                      SqlDatabase& db) {
    auto unsentLeftOut = removeItemsPendingSubmit(std::move(items), db);
    if (!unsentLeftOut) return std::nullopt;
    // The client ids and server ids of the items, by the table their rows
    // are in: an item's write replaces the row of its client id and, through
    // the UNIQUE server id, the row of another client id holding its server id.
    struct Ids {
        fnd::Array clientIds, serverIds;
    };
    std::map<std::string, Ids> idsByTable;
    for (const auto& value : *unsentLeftOut) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName()) continue;
        Ids& ids = idsByTable[schema->tableName()];
        ids.clientIds.push_back(fnd::Value(clientIdOf(value)));
        if (!item->header()->id().empty()) ids.serverIds.push_back(fnd::Value(item->header()->id()));
    }
    std::set<std::pair<std::string, std::string>> writtenClientIds, writtenServerIds;  // table, id
    for (const auto& [table, ids] : idsByTable) {
        // A client id written or removed since, whether its row is there now
        // or not: a row deleted meanwhile (here, or by the server's word)
        // does not come back with an older copy.
        SqlResultSet since = db.executeQuery(
            "SELECT clientId FROM TQM_rowWrites WHERE tableName = ? AND writeNumber > ? AND clientId IN "
            "(SELECT value FROM json_each(?))",
            {fnd::Value(table), fnd::Value::int64(askedAt), fnd::Value(ids.clientIds)});
        while (since.next()) writtenClientIds.emplace(table, since.stringForColumn(0));
        if (!since.readToEnd()) {
            logDBErrors(db);
            return std::nullopt;
        }
        SqlResultSet rows = db.executeQuery(
            "SELECT h_clientId, h_id FROM " + table +
                " WHERE (h_clientId IN (SELECT value FROM json_each(?)) OR h_id IN (SELECT value FROM "
                "json_each(?))) "
                "AND " +
                rowWrittenElsewhere(table),
            {fnd::Value(ids.clientIds), fnd::Value(ids.serverIds), fnd::Value::int64(askedAt)});
        while (rows.next()) {
            if (!rows.isNull(0)) writtenClientIds.emplace(table, rows.stringForColumn(0));
            if (!rows.isNull(1)) writtenServerIds.emplace(table, rows.stringForColumn(1));
        }
        // Unread, any item might replace a newer row.
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return std::nullopt;
        }
    }
    if (writtenClientIds.empty()) return unsentLeftOut;
    const auto written = [&](const fnd::Value& value) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName()) return false;
        const std::string table = schema->tableName();
        const std::string serverId = item->header()->id();
        return writtenClientIds.count({table, clientIdOf(value)}) != 0 ||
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

bool TQMDataManager::saveReceivedItems(const fnd::Array& items, fnd::Array& stored, CopyTimes times) {
    stored.clear();
    return savePages(items, true, &stored, times);
}

bool TQMDataManager::savePages(const fnd::Array& items, bool markAsUnverified, fnd::Array* received,
                               CopyTimes times) {
    // Every page is tried; the answer covers them all, so a failed early page
    // is not hidden behind a good last one.
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        bool saved = false;
        if (received) {
            saved = saveReceivedPage(page, *received, times);
        } else {
            takeReceivedRoles(page);
            saved = saveItemsFromArray(page, markAsUnverified);
        }
        if (!saved) {
            TQLog("***** Database transaction failed while saving items! ******");
            ok = false;
        }
    }
    return ok;
}

void TQMDataManager::takeReceivedRoles(const fnd::Array& items) {
    if (!hasSynced()) return;
    // Received roles take effect at once, before their rows land.
    std::map<std::string, std::shared_ptr<TQMItem>> roles;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (item && item->header()->type() == "Role") roles[item->header()->clientId()] = item;
    }
    if (roles.empty()) return;
    std::unique_lock lock(registryMutex_);
    for (auto& [clientId, role] : roles) userRolesDict_[clientId] = role;
}

bool TQMDataManager::saveReceivedPage(const fnd::Array& page, fnd::Array& stored, CopyTimes times) {
    beforeCopyWrite("received");
    auto queue = writerQueue();
    if (!queue) return false;
    fnd::Array kept;
    bool ok = false;
    // The events are read in the transaction that writes (begun immediate,
    // as every page is): no local change commits between the two.
    const bool committed = queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        auto unsentLeftOut = removeItemsPendingSubmit(page, db);
        if (!unsentLeftOut) {
            rollback = true;
            return;
        }
        if (times == CopyTimes::Unknown) {
            kept = std::move(*unsentLeftOut);
            takeReceivedRoles(kept);
            ok = executeSaveUpdateForItems(kept, db);
            return;
        }
        auto olderLeftOut = removeCopiesOlderThanTheirRows(std::move(*unsentLeftOut), db);
        const auto before = olderLeftOut ? writeMarkIn(db) : std::nullopt;
        if (!before) {
            rollback = true;
            return;
        }
        kept = std::move(*olderLeftOut);
        takeReceivedRoles(kept);
        // The server's times are recorded once the rows are written (each
        // write renews its row's entry without one), for the rows written
        // also when another item of the page failed.
        const ServerTimes stamps = serverTimesOfCopies(kept);
        ok = executeSaveUpdateForItems(kept, db);
        if (!recordServerTimesOfCopies(stamps, *before, db)) {
            ok = false;
            rollback = true;
        }
    });
    ok = ok && committed;
    if (hasSynced() && !kept.empty()) {
        auto changes = TQMChangeNotificationManager::sharedInstance();
        changes->itemsChanged(kept);
        changes->broadcast();
    }
    if (ok) stored.insert(stored.end(), kept.begin(), kept.end());
    return ok;
}

bool TQMDataManager::deleteItems(const fnd::Array& items) {
    return deletePages(items, nullptr);
}

bool TQMDataManager::deleteReceivedItems(const fnd::Array& items, fnd::Array& deleted) {
    deleted.clear();
    return deletePages(items, &deleted);
}

bool TQMDataManager::deletePages(const fnd::Array& items, fnd::Array* received) {
    bool ok = true;
    for (const auto& page : pagesOf(items)) {
        auto queue = writerQueue();
        fnd::Array gone;
        if (!received) gone = page;
        bool pageOk = false;
        if (received) beforeCopyWrite("receivedDelete");
        if (queue) {
            // A page whose row delete failed keeps its block and list rows
            // too: a row never loses its blocks while it stays. The server's
            // deletions spare a local change not yet sent, read in the
            // transaction that deletes.
            pageOk = queue->writeInTransaction([&](SqlDatabase& db) {
                if (received) {
                    auto unsentLeftOut = removeItemsPendingSubmit(page, db);
                    if (!unsentLeftOut) return false;
                    gone = std::move(*unsentLeftOut);
                }
                return executeDeleteForItems(gone, db);
            });
        }
        if (pageOk) {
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
    auto item = itemOfType(type, id, false);
    return item ? deleteItem(item) : true;
}

}  // namespace tq
