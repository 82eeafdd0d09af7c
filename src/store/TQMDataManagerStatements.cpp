// Statement runners, community table names and the database-error log.
#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/CommunityTableNames.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

bool TQMDataManager::executeQuery(const std::string& sql, const fnd::Array& values, SqlDatabase& db) {
    bool ok = db.executeUpdate(sql, values);
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::executeUpdateQuery(const std::string& sql, SqlDatabase& db) {
    bool ok = db.executeUpdate(populateCommunityNameForSQLStatement(sql));
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::executeUpdateQuery(const std::string& sql) {
    auto queue = writerQueue();
    if (!queue) return false;
    bool ok = false;
    queue->inDatabase([&](SqlDatabase& db) { ok = executeUpdateQuery(sql, db); });
    return ok;
}

bool TQMDataManager::executeUpdateQuery(const std::string& sql, int numRetries, double delaySeconds) {
    for (int attempt = 0; attempt < numRetries; ++attempt) {
        if (executeUpdateQuery(sql)) return true;
        TQLog("Update failed on try #%d", attempt);
        fnd::Clock::current().sleepFor(delaySeconds);
    }
    return false;
}

void TQMDataManager::executeQuery(const std::string& sql, const RowBlock& block) {
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql));
    if (!rows.isOpen()) logDBErrors(*db);
    bool any = false;
    while (rows.next()) {
        any = true;
        if (block) block(fnd::Value(rows.rowDictionary(SqlResultSet::RowForm::NullAsNull)));
    }
    if (rows.lastStepCode() != 0 && rows.lastStepCode() != 101) logDBErrors(*db);
    if (!any && block) block(fnd::Value());
}

bool TQMDataManager::executeQuery(const std::string& sql, const fnd::Array& bindings,
                                  const std::function<void(const fnd::Dictionary& row)>& row) {
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql), bindings);
    if (!rows.isOpen()) {
        logDBErrors(*db);
        return false;
    }
    while (rows.next()) {
        if (row) row(rows.rowDictionary(SqlResultSet::RowForm::NullAsNull));
    }
    if (rows.lastStepCode() != 101) {
        logDBErrors(*db);
        return false;
    }
    return true;
}

void TQMDataManager::dataPointsFromSqlStatement(const std::string& sql,
                                                std::function<void(const fnd::Array& points)> handler) {
    CompletionHandler completion;
    if (handler) completion = [handler](const fnd::Value& points) { handler(points.array()); };
    executeAsynchWithCompletionHandler(std::move(completion), [this, sql] {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql));
        if (!rows.isOpen()) logDBErrors(*db);
        fnd::Array points;
        while (rows.next()) {
            if (rows.columnCount() != 2) continue;
            // NULL reads as "" in both columns.
            points.push_back(fnd::Value(fnd::Array{fnd::Value(rows.stringForColumn(0)),
                                                   fnd::Value(rows.stringForColumn(1))}));
        }
        if (rows.lastStepCode() != 0 && rows.lastStepCode() != 101) logDBErrors(*db);
        return fnd::Value(std::move(points));
    });
}

bool TQMDataManager::containsRelation(const std::string& text) { return text.find('.') != std::string::npos; }

std::string TQMDataManager::populateCommunityNameForSQLStatement(const std::string& sql) const {
    return rewriteCommunityTableNames(sql, [this](const std::string& type) {
        auto schema = itemSchemaByNameForItemType(type);
        if (schema && !schema->community().empty()) return schema->community();
        auto sync = SyncServices::shared();
        return sync ? sync->communityName().value_or(std::string()) : std::string();
    });
}

void TQMDataManager::logDBErrors(const SqlDatabase& db) { logDBErrors(db, std::string()); }

void TQMDataManager::logDBErrors(const SqlDatabase& db, const std::optional<std::string>& message) {
    std::string prefix = message ? *message + " " : std::string("SQLite error");
    TQLog("%@ %d: %@", prefix, db.lastErrorCode(), db.lastErrorMessage());
}

}  // namespace tq
