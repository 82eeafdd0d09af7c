// Dimension display texts through the item cache, and replacing cached rows.
#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

fnd::Dictionary TQMDataManager::dimensionValuesForCategory(const std::string& category,
                                                           const std::string& type) {
    std::shared_ptr<fnd::Cache<std::string, fnd::Value>> cache;
    {
        std::lock_guard lock(stateMutex_);
        cache = itemCache_;
    }
    const std::string key = category + type;
    if (cache) {
        if (auto hit = cache->get(key)) return hit->dictionary();
    }
    fnd::Dictionary values;
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(
        populateCommunityNameForSQLStatement("select value,display from _dimension_Dimension where type = ?"),
        {fnd::Value(type)});
    if (!rows.forEachRow([&values](const SqlResultSet& row) {
            if (row.isNull(1)) return;
            const std::string display = row.stringForColumn(1);
            if (row.isNull(0)) {
                values.erase(display);
            } else {
                values[display] = fnd::Value(row.stringForColumn(0));
            }
        })) {
        logDBErrors(*db);
        return {};  // nothing cached, so the next read tries again
    }
    if (cache) cache->set(key, fnd::Value(values));
    return values;
}

std::optional<std::string> TQMDataManager::dimensionValueForCategory(const std::string&,
                                                                     const std::string& type,
                                                                     const std::string& value) {
    std::shared_ptr<fnd::Cache<std::string, fnd::Value>> cache;
    {
        std::lock_guard lock(stateMutex_);
        cache = itemCache_;
    }
    const std::string key = type + value;
    if (cache) {
        if (auto hit = cache->get(key)) return hit->string();
    }
    // The community the Dimension table was named for, as every statement
    // of the store takes it; the sync client's only for a store without one.
    auto dimensionSchema = itemSchemaByNameForItemType("Dimension");
    auto sync = SyncServices::shared();
    std::string community = dimensionSchema && !dimensionSchema->community().empty()
                                ? dimensionSchema->community()
                            : sync ? sync->communityName().value_or(std::string())
                                   : std::string();
    for (char& c : community) {
        if (c == ' ' || c == '\'') c = '_';
    }
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(
        populateCommunityNameForSQLStatement("select display from '" + community +
                                             "_dimension_Dimension' where value = ?  and type = ?"),
        {fnd::Value(value), fnd::Value(type)});
    std::optional<std::string> display;
    if (!rows.next()) {
        if (!rows.readToEnd()) {
            logDBErrors(*db);
            return std::nullopt;  // a failed read is no answer, nor cached
        }
        display = std::string();
    } else if (!rows.isNull(0)) {
        display = rows.stringForColumn(0);
    }
    if (display && cache) cache->set(key, fnd::Value(*display));
    return display;
}

bool TQMDataManager::cacheItemsFromArray(const fnd::Array& items, const fnd::Dictionary& fieldValues,
                                         WriteMark askedAt) {
    auto first = items.empty() ? nullptr : items.front().objectAs<TQMItem>();
    auto schema = first ? first->itemSchema() : nullptr;
    std::optional<std::string> sql;
    std::string rowsRemoved;  // "<table> where ...": the rows the delete removes
    fnd::Array values;
    std::optional<std::string> unknown;
    if (schema && schema->hasValidTableName() && !fieldValues.empty()) {
        auto fields = schema->fieldsByName();
        const std::string table = schema->tableName();
        rowsRemoved = table + " where ";
        for (const auto& [field, value] : fieldValues) {
            bool isHeader = field.rfind("h_", 0) == 0 && field.size() > 2;
            if (!isHeader && !(fields && fields->find(field)) && !unknown) unknown = field;
            rowsRemoved += (values.empty() ? "" : " and ") + sqlIdent(field) + " == ?";
            values.push_back(value);
        }
        // A row another path wrote stays, as its item stays out of the
        // save below.
        rowsRemoved += " and not " + rowWrittenElsewhere(table);
        values.push_back(fnd::Value::int64(askedAt));
        values.push_back(fnd::Value::int64(askedAt));
        sql = "delete from " + rowsRemoved;
    }
    beforeCopyWrite("cache");
    auto queue = writerQueue();
    if (!queue) return false;
    fnd::Array kept;
    fnd::Array merged;  // rows whose waiting change took the reply's copy under it
    // Exclusive, as the save's own transaction is: the events are read
    // before anything is written, and no local change lands in between.
    const bool ok = queue->writeInTransaction([&](SqlDatabase& db) {
        merged.clear();
        auto olderLeftOut = removeItemsWrittenElsewhere(items, askedAt, db, merged);
        BulkWrites bulk;
        if (schema) bulk.tables = {schema->tableName()};
        const BulkWriteScope scope(db);
        if (!olderLeftOut || !beginBulkWriteOrder(bulk, db)) return false;
        kept = std::move(*olderLeftOut);
        if (sql && unknown) {
            // A name that is no column of the type never reaches SQL.
            logDBErrors(db, "Cacheing; unknown field " + *unknown);
        } else if (sql) {
            TQLog("Cacheing; Removing Old Data: %@", *sql);
            // The word tables lose the words of the rows removed, in this
            // same transaction.
            WordLookupChange words;
            if (followsWordLookup(*schema)) {
                fnd::Array removed;
                SqlResultSet rows = db.executeQuery("select h_clientId from " + rowsRemoved, values);
                while (rows.next()) removed.push_back(fnd::Value(rows.stringForColumn(0)));
                if (!rows.readToEnd() || !noteStoredLookupWords(*schema, removed, false, words, db)) {
                    logDBErrors(db);
                    return false;
                }
            } else if (leavesWordLookupBehind(*schema) && !markWordLookupsBehind(db)) {
                return false;
            }
            // The rows removed keep their server ids in the order of writes.
            SqlResultSet gone =
                db.executeQuery("select h_clientId, ifnull(h_id, '') from " + rowsRemoved, values);
            while (gone.next())
                bulk.removed(schema->tableName(), gone.stringForColumn(0), gone.stringForColumn(1));
            if (!gone.readToEnd() || !db.executeUpdate(*sql, values) || !applyWordLookupChange(words, db)) {
                logDBErrors(db);
                return false;
            }
        }
        // A failed item undoes the delete too: the rows it was to replace
        // stay until a whole answer can be stored. The rows written keep
        // the server's times of their copies, as received copies' rows do.
        const ServerTimes times = serverTimesOfCopies(kept);
        bulk.times = &times;
        return executeSaveUpdateForItems(kept, db) && finishBulkWriteOrder(db);
    });
    if (ok && batches::hasSynced()) {
        auto changes = TQMChangeNotificationManager::sharedInstance();
        changes->itemsChanged(kept);
        if (!merged.empty()) changes->itemsChanged(merged);
        changes->broadcast();
    }
    return ok;
}

}  // namespace tq
