// A local change waiting to be sent, and the server's copies that arrive
// meanwhile: the change is kept as the difference between the server's copy
// it was made over (its base) and the row, and applied onto each newer copy
// that arrives, field by field and line by line, so what is sent is the
// user's change onto the server's latest copy the device holds.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Json.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {

std::string clientIdOfItem(const TQMItem& item) {
    const std::string& clientId = item.header()->clientId();
    return clientId.empty() ? item.header()->id() : clientId;
}

fnd::Value dataValueOf(const TQMItem& item, const std::string& key) {
    auto found = item.dataDict().find(key);
    return found == item.dataDict().end() ? fnd::Value() : found->second;
}

// A list of blocks the server's copy leaves out holds no blocks there. Read
// through the copy, it would be loaded from the device's own row by the
// client id (TQMItem::lazyLoad), and the user's added lines would go onto
// themselves, twice.
void holdNoBlocksWhereLeftOut(TQMItem& copy, const TQMItemSchema& schema) {
    for (const auto& field : schema.fields())
        if (field->listElementType() == "block" && copy.dataDict().count(field->name()) == 0)
            copy.setDataDictValue(field->name(), fnd::Value(fnd::Array{}));
}

}  // namespace

std::optional<std::shared_ptr<TQMItem>> TQMDataManager::storedRowIn(const std::shared_ptr<TQMItemSchema>& schema,
                                                                   const std::string& clientId, SqlDatabase& db) {
    // The table name is a safe identifier (isAcceptableItemSchema).
    std::vector<fnd::Dictionary> found;
    {
        SqlResultSet rows =
            db.executeQuery("SELECT * FROM " + schema->tableName() + " WHERE h_clientId = ?", {fnd::Value(clientId)});
        while (rows.next()) found.push_back(rows.rowDictionary(SqlResultSet::RowForm::NullAbsent));
        if (!rows.readToEnd()) {
            logDBErrors(db, "The stored row of an item of type " + schema->type() + " could not be read");
            return std::nullopt;
        }
    }
    if (found.empty()) return std::shared_ptr<TQMItem>();
    auto row = itemInstanceTakingDictionary(schema, std::move(found.front()), false, false);
    if (!row) return std::nullopt;
    fnd::Array one{fnd::Value(row)};
    faultBlocksForItems(one, schema->extendsType().empty() ? schema->type() : schema->extendsType(), &db);
    return row;
}

std::optional<std::shared_ptr<TQMItem>> TQMDataManager::baseOfUnsentChange(const std::shared_ptr<TQMItemSchema>& schema,
                                                                          const std::string& clientId,
                                                                          SqlDatabase& db) {
    SqlResultSet rows = db.executeQuery("SELECT base FROM TQM_unsentBases WHERE tableName = ? AND clientId = ?",
                                        {fnd::Value(schema->tableName()), fnd::Value(clientId)});
    std::string text;
    while (rows.next()) text = rows.stringForColumn(0);
    if (!rows.readToEnd()) {
        logDBErrors(db);
        return std::nullopt;
    }
    if (text.empty()) return std::shared_ptr<TQMItem>();
    fnd::Value dict = fnd::Json::parse(text);
    if (!dict.isDictionary()) return std::shared_ptr<TQMItem>();
    auto base = itemInstanceTakingDictionary(schema, std::move(dict.mutableDictionary()), true, false);
    return base ? std::optional(base) : std::nullopt;
}

bool TQMDataManager::keepBase(const std::string& table, const std::string& clientId, const TQMItem& base,
                              const fnd::Value& serverUpdatedAt, const fnd::Value& writeNumber, SqlDatabase& db) {
    const auto text = fnd::Json::write(base.toJSONSeralizableObject());
    if (!text) return false;
    const bool ok = db.executeUpdate(
        "INSERT INTO TQM_unsentBases (tableName, clientId, base, serverUpdatedAt, writeNumber) VALUES (?, ?, ?, "
        "?, ?) ON CONFLICT (tableName, clientId) DO UPDATE SET base = excluded.base, serverUpdatedAt = "
        "excluded.serverUpdatedAt, writeNumber = excluded.writeNumber",
        {fnd::Value(table), fnd::Value(clientId), fnd::Value(*text), serverUpdatedAt, writeNumber});
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::keepBaseOfUnsentChange(const TQMItem& item, SqlDatabase& db) {
    auto schema = item.itemSchema();
    const std::string& clientId = item.header()->clientId();
    if (!schema || clientId.empty() || !schema->hasValidTableName() || schema->isBlock()) return true;
    // A change already waiting keeps the base it was made over.
    {
        SqlResultSet rows = db.executeQuery("SELECT 1 FROM zelmore_events WHERE eventType = ? AND clientId = ?",
                                            {fnd::Value::int64(TQMZelmoreEvent::kSubmit), fnd::Value(clientId)});
        bool waiting = false;
        while (rows.next()) waiting = true;
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return false;
        }
        if (waiting) return true;
    }
    const auto stored = storedRowIn(schema, clientId, db);
    if (!stored) return false;
    if (!*stored) {
        // A new item: no copy of the server's to apply it onto.
        const bool ok = db.executeUpdate("DELETE FROM TQM_unsentBases WHERE tableName = ? AND clientId = ?",
                                         {fnd::Value(schema->tableName()), fnd::Value(clientId)});
        if (!ok) logDBErrors(db);
        return ok;
    }
    // The server's time of the row's copy, while a received copy wrote it
    // last, and that write's number.
    fnd::Value time = fnd::Value::null(), number = fnd::Value::null();
    {
        SqlResultSet rows = db.executeQuery(
            "SELECT serverUpdatedAt, writeNumber FROM TQM_writeOrder WHERE tableName = ? AND clientId = ?",
            {fnd::Value(schema->tableName()), fnd::Value(clientId)});
        while (rows.next()) {
            time = rows.valueForColumn(0);
            number = fnd::Value::int64(rows.longLongForColumn(1));
        }
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return false;
        }
    }
    return keepBase(schema->tableName(), clientId, **stored, time, number, db);
}

std::optional<std::map<std::string, std::int32_t>> TQMDataManager::openChangesOverServerCopies() {
    auto db = readOnlyDB();
    if (!db) return std::nullopt;
    SqlResultSet rows = db->executeQuery(
        "SELECT e.clientId, e.eventId FROM zelmore_events e WHERE e.eventStatus = ? AND e.eventType = ? AND "
        "ifnull(e.submitAction, '') != 'Delete' AND e.clientId IS NOT NULL AND EXISTS (SELECT 1 FROM "
        "TQM_unsentBases b WHERE b.clientId = e.clientId) AND NOT EXISTS (SELECT 1 FROM TQM_sentChanges s WHERE "
        "s.clientId = e.clientId)",
        {fnd::Value(TQMZelmoreEvent::kOpen), fnd::Value::int64(TQMZelmoreEvent::kSubmit)});
    std::map<std::string, std::int32_t> changes;
    while (rows.next()) changes[rows.stringForColumn(0)] = static_cast<std::int32_t>(rows.longLongForColumn(1));
    if (!rows.readToEnd()) {
        logDBErrors(*db);
        return std::nullopt;
    }
    return changes;
}

bool TQMDataManager::keepBasesOnlyWhileChangesWait(SqlDatabase& db) {
    const std::string submit = std::to_string(TQMZelmoreEvent::kSubmit);
    // A deletion waiting is no change to merge: its base goes with it.
    const std::string waiting = "SELECT 1 FROM zelmore_events e WHERE e.eventType = " + submit +
                                " AND e.clientId = %1 AND ifnull(e.submitAction, '') != 'Delete'";
    auto waitingFor = [&](const std::string& clientId) {
        std::string text = waiting;
        text.replace(text.find("%1"), 2, clientId);
        return text;
    };
    const bool ok =
        db.executeUpdate("CREATE INDEX IF NOT EXISTS TQM_unsentBases_clientId ON TQM_unsentBases (clientId)") &&
        db.executeUpdate("CREATE TRIGGER IF NOT EXISTS tqm_unsent_base_answered AFTER DELETE ON zelmore_events "
                         "WHEN old.eventType = " +
                         submit + " AND old.clientId IS NOT NULL BEGIN DELETE FROM TQM_unsentBases WHERE clientId = "
                                  "old.clientId AND NOT EXISTS (" +
                         waitingFor("old.clientId") + "); END") &&
        db.executeUpdate("DELETE FROM TQM_unsentBases WHERE NOT EXISTS (" + waitingFor("TQM_unsentBases.clientId") +
                         ")");
    if (!ok) logDBErrors(db, "The bases of the changes waiting to be sent could not be kept in order");
    return ok;
}

bool TQMDataManager::forgetBaseOfDeletedItem(const TQMItem& item, SqlDatabase& db) {
    auto schema = item.itemSchema();
    const std::string clientId = clientIdOfItem(item);
    if (!schema || clientId.empty() || !schema->hasValidTableName() || schema->isBlock()) return true;
    const bool ok = db.executeUpdate("DELETE FROM TQM_unsentBases WHERE tableName = ? AND clientId = ?",
                                     {fnd::Value(schema->tableName()), fnd::Value(clientId)});
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::applyWaitingChangesOnto(const fnd::Array& copies, SqlDatabase& db, fnd::Array& merged,
                                             bool stamped, const std::optional<AskedAt>& asked) {
    for (const auto& value : copies) {
        auto copy = value.objectAs<TQMItem>();
        auto schema = copy ? copy->itemSchema() : nullptr;
        if (!schema || !schema->hasValidTableName() || schema->isBlock()) continue;
        const std::string clientId = clientIdOfItem(*copy);
        // The copy may be the server's result of the change sent: it waits
        // for the answer (settleSentChange), as the pending-submit rule has it.
        const auto unanswered = sendUnanswered(clientId, db);
        if (!unanswered) return false;
        if (*unanswered) {
            if (!holdCopyForAnswer(clientId, *copy, db)) return false;
            TQLog("A copy of %@ waits for the answer to the change sent; not merged yet", clientId);
            continue;
        }
        const auto base = baseOfUnsentChange(schema, clientId, db);
        if (!base) return false;
        // No base: a new item, or a row of another client id holding the
        // copy's server id; the change stands as it is.
        if (!*base) continue;
        const auto row = storedRowIn(schema, clientId, db);
        if (!row) return false;
        if (!*row) continue;
        // The revision the change was made over brings nothing new. (The
        // base's "updatedAt" is the device's stamp of its row, not the
        // server's: times do not compare.)
        const std::string revision = copy->header()->valueForKey("revisionId").stringValue();
        if (!revision.empty() && revision == (*base)->header()->valueForKey("revisionId").stringValue()) continue;
        // A copy older than the base would put the server's older state under
        // the change: both times are the server's clock, and of one second
        // the copy of a stream asked before the base was taken is the older.
        const auto copyTime = stamped ? dateFromStoredValue(copy->header()->valueForKey("updatedAt")) : std::nullopt;
        if (copyTime) {
            std::optional<fnd::Date> baseTime;
            std::int64_t baseNumber = 0;
            SqlResultSet rows = db.executeQuery(
                "SELECT serverUpdatedAt, writeNumber FROM TQM_unsentBases WHERE tableName = ? AND clientId = ?",
                {fnd::Value(schema->tableName()), fnd::Value(clientId)});
            while (rows.next()) {
                baseTime = dateFromStoredValue(rows.valueForColumn(0));
                baseNumber = rows.longLongForColumn(1);
            }
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
            const double copyAt = copyTime->timeIntervalSince1970();
            if (baseTime && (copyAt < baseTime->timeIntervalSince1970() ||
                             (asked && copyAt == baseTime->timeIntervalSince1970() &&
                              writtenAfterAsked(baseNumber, *asked))))
                continue;
        }
        // The user's change: from the base to the row, as a screen's save
        // tells it; applied onto the copy as onto the row stored now.
        fnd::Dictionary changes = fieldsChanged(**base, **row);
        // The base's blocks were read back from its text, with ids of their
        // own: matched to the row's by their contents instead.
        std::vector<std::string> ofBlocks;
        for (const auto& [key, change] : changes)
            if (change.objectAs<TQMFieldChange>()) ofBlocks.push_back(key);
        for (const auto& key : ofBlocks)
            changes.insert_or_assign(
                key, TQMFieldChange::betweenStoredLists(dataValueOf(**base, key), dataValueOf(**row, key)));
        holdNoBlocksWhereLeftOut(*copy, *schema);
        auto result = copy->copy();
        result->takeBlockDictionariesAsItems();
        for (const auto& [key, change] : changes)
            result->setDataDictValue(key, TQMFieldChange::applied(change, dataValueOf(*result, key)));
        // Still the device's change waiting to be sent, now over this copy.
        auto& header = *result->header();
        header.setClientId(clientId);
        header.setValueForKey("syncStatus", fnd::Value("0"));
        header.setValueForKey("action", fnd::Value(header.id().empty() ? "Create" : "Update"));
        const fnd::Array one{fnd::Value(result)};
        // The submit event is opened again: one already sent carried the
        // older row, and the server's copy must get the merged one.
        if (!executeSaveUpdateForItems(one, db)) return false;
        // The copy's write is the merge's: its number, and its server time
        // where the copies tell the server's.
        const auto number = writeMarkIn(db);
        if (!number) return false;
        const fnd::Value time =
            copyTime ? fnd::Value(storedDateText(*copyTime)) : fnd::Value::null();
        if (!keepBase(schema->tableName(), clientId, *copy, time, fnd::Value::int64(*number), db) ||
            !openSubmitEvent(clientId, schema->type(), header.id().empty() ? "Create" : "Update", db))
            return false;
        TQLog("A waiting change was applied onto the server's newer copy of %@", clientId);
        merged.push_back(fnd::Value(result));
    }
    return true;
}

std::optional<bool> TQMDataManager::sendUnanswered(const std::string& clientId, SqlDatabase& db) {
    SqlResultSet rows = db.executeQuery("SELECT 1 FROM TQM_sentChanges WHERE clientId = ?", {fnd::Value(clientId)});
    bool found = false;
    while (rows.next()) found = true;
    if (!rows.readToEnd()) {
        logDBErrors(db);
        return std::nullopt;
    }
    return found;
}

bool TQMDataManager::holdCopyForAnswer(const std::string& clientId, const TQMItem& copy, SqlDatabase& db) {
    const auto text = fnd::Json::write(copy.toJSONSeralizableObject());
    if (!text) return false;
    const bool ok = db.executeUpdate("UPDATE TQM_sentChanges SET heldCopy = ? WHERE clientId = ?",
                                     {fnd::Value(*text), fnd::Value(clientId)});
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::settleSentChange(const TQMZelmoreEvent& sent, const std::shared_ptr<TQMItem>& accepted) {
    const std::uint64_t generation = generation_.load();
    if (!sent.clientId || eventsOfGeneration({sent}, generation).empty()) return false;
    const std::string& clientId = *sent.clientId;
    auto queue = writerQueue();
    if (!queue) return false;
    fnd::Array merged;
    const bool settled = queue->writeInTransaction([&](SqlDatabase& db) {
        merged.clear();
        if (generation_.load() != generation) return false;
        auto schema = accepted ? accepted->itemSchema() : nullptr;
        if (schema && schema->hasValidTableName() && !schema->isBlock() && sent.submitAction.value_or("") != "Delete") {
            // A deletion waiting is no change to merge: the item's base went
            // with it (forgetBaseOfDeletedItem) and is not made again.
            SqlResultSet rows = db.executeQuery(
                "SELECT 1 FROM zelmore_events WHERE eventType = ? AND clientId = ? AND eventId != ? AND "
                "ifnull(submitAction, '') != 'Delete'",
                {fnd::Value::int64(TQMZelmoreEvent::kSubmit), fnd::Value(clientId), fnd::Value::int32(sent.eventId)});
            bool later = false;
            while (rows.next()) later = true;
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
            // The base keeps its server time and write number: the copies
            // older than it are still older than what the server holds now.
            const auto text = later ? fnd::Json::write(accepted->toJSONSeralizableObject()) : std::nullopt;
            if (later && (!text || !db.executeUpdate(
                                       "INSERT INTO TQM_unsentBases (tableName, clientId, base) VALUES (?, ?, ?) ON "
                                       "CONFLICT (tableName, clientId) DO UPDATE SET base = excluded.base",
                                       {fnd::Value(schema->tableName()), fnd::Value(clientId), fnd::Value(*text)}))) {
                logDBErrors(db);
                return false;
            }
        }
        std::string held;
        {
            SqlResultSet rows = db.executeQuery(
                "SELECT heldCopy FROM TQM_sentChanges WHERE clientId = ? AND eventId = ? AND heldCopy IS NOT NULL",
                {fnd::Value(clientId), fnd::Value::int32(sent.eventId)});
            while (rows.next()) held = rows.stringForColumn(0);
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
        }
        if (!db.executeUpdate("DELETE FROM TQM_sentChanges WHERE clientId = ? AND eventId = ?",
                              {fnd::Value(clientId), fnd::Value::int32(sent.eventId)})) {
            logDBErrors(db);
            return false;
        }
        return held.empty() || mergeHeldCopy(clientId, sent.itemType.value_or(""), held, db, merged);
    });
    if (settled && !merged.empty()) {
        forgetCachedUserOf(merged);
        auto changes = TQMChangeNotificationManager::sharedInstance();
        changes->itemsChanged(merged);
        changes->broadcast();
    }
    return settled;
}

bool TQMDataManager::mergeHeldCopy(const std::string& clientId, const std::string& type, const std::string& held,
                                   SqlDatabase& db, fnd::Array& merged) {
    // Only while a change of the item still waits (a deletion is none);
    // else the answer's poll brings the server's copy.
    SqlResultSet rows = db.executeQuery(
        "SELECT 1 FROM zelmore_events WHERE eventType = ? AND clientId = ? AND ifnull(submitAction, '') != 'Delete'",
        {fnd::Value::int64(TQMZelmoreEvent::kSubmit), fnd::Value(clientId)});
    bool waiting = false;
    while (rows.next()) waiting = true;
    if (!rows.readToEnd()) {
        logDBErrors(db);
        return false;
    }
    auto schema = itemSchemaByNameForItemType(type);
    fnd::Value dict = fnd::Json::parse(held);
    if (!waiting || !schema || !dict.isDictionary()) return true;
    auto copy = itemInstanceTakingDictionary(schema, std::move(dict.mutableDictionary()), true, false);
    return !copy || applyWaitingChangesOnto({fnd::Value(copy)}, db, merged, true, std::nullopt);
}

}  // namespace tq
