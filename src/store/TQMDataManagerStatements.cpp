// Statement runners, community table names and the database-error log.
#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "store/CommunityTableNames.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

// Runs SQL text against the store and reports failures through the log. Writes go to a connection
// the caller passes in or to one lent by the writer queue, while reads take the read-only
// connection. Apart from this overload, which runs its text as given, the runners first pass the
// SQL through populateCommunityNameForSQLStatement, so callers may write item type names where
// tables belong.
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

// numRetries counts every attempt, the first included, so zero or less runs nothing and returns
// false. With 3 and 0.5, a statement that keeps failing runs three times and sleeps 1.5 seconds in
// total on the calling thread.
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
    SqlResultSet cursor = db->executeQuery(populateCommunityNameForSQLStatement(sql));
    bool any = false;
    if (!cursor.forEachRowOnceAllRead(SqlResultSet::RowForm::NullAsNull, [&](fnd::Dictionary&& row) {
            any = true;
            if (block) block(fnd::Value(std::move(row)));
        })) {
        logDBErrors(*db);
    }
    // A call with an empty Value tells the block that no row came. A read that failed before its
    // first row ends the same way, so only the log tells the two apart.
    if (block && !any) block(fnd::Value());
}

// Unlike the block overload, an empty result makes no call here and returns true; false means the
// read failed.
bool TQMDataManager::executeQuery(const std::string& sql, const fnd::Array& bindings,
                                  const std::function<void(const fnd::Dictionary& row)>& row) {
    auto db = readOnlyDB();
    SqlResultSet cursor = db->executeQuery(populateCommunityNameForSQLStatement(sql), bindings);
    if (!cursor.forEachRowOnceAllRead(SqlResultSet::RowForm::NullAsNull, [&row](fnd::Dictionary&& each) {
            if (row) row(each);
        })) {
        logDBErrors(*db);
        return false;
    }
    return true;
}

void TQMDataManager::dataPointsFromSqlStatement(const std::string& sql,
                                                std::function<void(const fnd::Array& points)> handler) {
    CompletionHandler completion;
    if (handler) completion = [handler](const fnd::Value& points) { handler(points.array()); };
    // The SQL is captured by value because the work may outlive the caller's string.
    executeAsynchWithCompletionHandler(std::move(completion), [this, sql] {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql));
        fnd::Array points;
        if (!rows.forEachRow([&points](const SqlResultSet& row) {
                if (row.columnCount() != 2) return;
                // NULL reads as "" in both columns.
                points.push_back(fnd::Value(
                    fnd::Array{fnd::Value(row.stringForColumn(0)), fnd::Value(row.stringForColumn(1))}));
            })) {
            logDBErrors(*db);
            // Points gathered before the failure are dropped, so the handler gets an empty array
            // rather than a partial series.
            return fnd::Value(fnd::Array{});
        }
        return fnd::Value(std::move(points));
    });
}

bool TQMDataManager::containsRelation(const std::string& text) { return text.find('.') != std::string::npos; }

std::string TQMDataManager::populateCommunityNameForSQLStatement(const std::string& sql) const {
    return rewriteCommunityTableNames(sql, [this](const std::string& type) {
        auto schema = itemSchemaByNameForItemType(type);
        // The type's own schema decides first; the sync service's community name is used only when
        // the schema is absent or names none.
        if (schema && !schema->community().empty()) return schema->community();
        auto sync = SyncServices::shared();
        return sync ? sync->communityName().value_or(std::string()) : std::string();
    });
}

void TQMDataManager::logDBErrors(const SqlDatabase& db) { logDBErrors(db, std::string()); }

void TQMDataManager::logDBErrors(const SqlDatabase& db, const std::optional<std::string>& message) {
    std::string prefix = message ? *message + " " : std::string("SQLite error");
    // Code and message describe the connection's latest error, so log before running anything else
    // on it.
    TQLog("%@ %d: %@", prefix, db.lastErrorCode(), db.lastErrorMessage());
}

}  // namespace tq
