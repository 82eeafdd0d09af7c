// Synchronous row and item enumerations, select cores, counts and the lazily
// read result sets made through the results subsystem's maker.
#include <mutex>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Runs SQL searches, counts and last-update queries on the store's read-only connection, and hands
// lazily read searches to an installable maker. The select core built for a type travels with its
// flags in a request, and the maker turns that request into a result set. The maker is state
// shared by the whole process and guarded by this mutex, so one must be installed before a lazy
// search yields anything but null. Counts and last updates first look up a countable schema and
// return early without one.
std::mutex& dynamicMakerMutex() {
    static std::mutex mutex;
    return mutex;
}

// Starts out as an empty function. The reference is handed out unguarded, so a caller must hold
// dynamicMakerMutex() for as long as it reads or assigns through it.
TQMDataManager::DynamicResultsMaker& dynamicMaker() {
    // Never destroyed: the library's threads may use it past the end of main.
    static TQMDataManager::DynamicResultsMaker& maker = *new TQMDataManager::DynamicResultsMaker();
    return maker;
}

// The installed maker's result set; none (logged) without a maker.
std::shared_ptr<TQMSearchResultsProtocol> makeDynamicResults(const TQMDataManager::DynamicResultsRequest& request) {
    // The maker is copied under the lock and called after its release. The mutex is not recursive,
    // so a maker that itself starts a search or installs another maker would deadlock if it were
    // called with the lock held.
    TQMDataManager::DynamicResultsMaker maker;
    {
        std::lock_guard lock(dynamicMakerMutex());
        maker = dynamicMaker();
    }
    if (!maker) {
        TQLog("no dynamic result sets: results are not registered");
        return nullptr;
    }
    return maker(request);
}

// The schema counts and last updates read; none for a client-composite type,
// whose rows belong to other types.
std::shared_ptr<TQMItemSchema> countableSchema(const TQMDataManager& store, const std::string& type) {
    auto schemas = store.itemSchemas();
    auto found = schemas.find(type);
    // A null entry in the map is treated like a missing type, so callers may dereference whatever
    // non-null schema they get.
    if (found == schemas.end() || !found->second || found->second->schemaType() == "ClientComposite") return nullptr;
    return found->second;
}

}  // namespace

// Runs the statement exactly as given, without the community name substitution that the counts
// below apply. An empty block is allowed: the rows are still read and counted.
bool TQMDataManager::executeSearchSynchronous(const std::string& sql,
                                              const std::function<void(const fnd::Dictionary& row)>& block) {
    double start = fnd::Clock::current().monotonic();
    int count = 0;
    bool failed = false;
    {
        // The cursor is declared after the connection and so is destroyed before it; both are gone
        // by the time the search is logged.
        auto db = readOnlyDB();
        SqlResultSet cursor = db->executeQuery(sql);
        if (!cursor.forEachRowOnceAllRead(SqlResultSet::RowForm::AllText, [&](fnd::Dictionary&& row) {
                if (block) block(row);
                ++count;
            })) {
            logDBErrors(*db);
            failed = true;
        }
    }
    TQLog("executed search in %f seconds with %d results", fnd::Clock::current().monotonic() - start, count);
    return !failed;
}

bool TQMDataManager::executeItemSearchSynchronous(const std::string& sql,
                                                  const std::shared_ptr<TQMItemSchema>& schema,
                                                  const ItemBlock& block) {
    return executeItemSearchSynchronous(sql, fnd::Array{}, schema, block);
}

// The items are all fetched before the first call of the block, so a failed read returns false
// without the block having seen any item.
bool TQMDataManager::executeItemSearchSynchronous(const std::string& sql, const fnd::Array& bindings,
                                                  const std::shared_ptr<TQMItemSchema>& schema,
                                                  const ItemBlock& block) {
    double start = fnd::Clock::current().monotonic();
    // Typed column values, as every other item read makes its items from.
    const auto items = fetchItemsFromSqlQueryOrFailure(sql, schema, nullptr, false, bindings);
    // The log shows 0 for a failed read as well as for an empty one; only the return value tells
    // them apart.
    TQLog("executed search in %f seconds with %d results", fnd::Clock::current().monotonic() - start,
          static_cast<int>(items ? items->size() : 0));
    if (!items) return false;
    if (!block) return true;
    for (const auto& value : *items) {
        if (auto item = value.objectAs<TQMItem>()) block(item);
    }
    return true;
}

// ---- Select cores and lazily read result sets

std::string TQMDataManager::selectCoreForItemsOfType(const std::string& type,
                                                     const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                     bool& containsWhere) {
    auto schema = itemSchemaByNameForItemType(type);
    std::string core = "from " + (schema ? schema->tableName() : std::string()) + " t";
    const std::string where = queryFilter ? queryFilter->toSql(schema) : std::string();
    // Set on both paths, so the caller's earlier value never leaks through. For a table Notes, no
    // filter gives "from Notes t" and false, while a filter text "t.a = 1" gives "from Notes t
    // where t.a = 1" and true.
    containsWhere = false;
    if (!where.empty()) {
        core += " where " + where;
        containsWhere = true;
    }
    return core;
}

// Affects later searches only: one that has already copied the former maker finishes with it.
// Passing an empty function uninstalls the maker.
void TQMDataManager::setDynamicResultsMaker(DynamicResultsMaker maker) {
    std::lock_guard lock(dynamicMakerMutex());
    dynamicMaker() = std::move(maker);
}

std::shared_ptr<TQMSearchResultsProtocol> TQMDataManager::searchItemsOfType(
    const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
    bool faultBlocks) {
    bool containsWhere = false;
    const std::string core = selectCoreForItemsOfType(type, queryFilter, containsWhere);
    // The alias must match the "t" written into the core. The filter is already part of the core's
    // text, so it is not passed on a second time.
    return searchItemsWithSelectCore(core, std::string("t"), containsWhere, segmentedBy, orderedBy, type, faultBlocks);
}

std::shared_ptr<TQMSearchResultsProtocol> TQMDataManager::searchItemsWithSelectCore(
    const std::string& selectCore, const std::optional<std::string>& tableAlias, bool containsWhere,
    const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
    const std::string& type, bool faultBlocks) {
    return searchItemsWithSelectCore(selectCore, nullptr, tableAlias, containsWhere, segmentedBy, orderedBy, type,
                                     faultBlocks);
}

std::shared_ptr<TQMSearchResultsProtocol> TQMDataManager::searchItemsWithSelectCore(
    const std::string& selectCore, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::optional<std::string>& tableAlias, bool containsWhere,
    const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
    const std::string& type, bool faultBlocks) {
    // The fields are filled by position and must follow the order of the struct.
    // weak_from_this().lock() gives null where shared_from_this() would throw for a store no
    // shared_ptr owns. The filter travels as an object here, so containsWhere speaks of the core
    // alone.
    DynamicResultsRequest request{selectCore, tableAlias,  containsWhere,     segmentedBy, orderedBy, type,
                                  faultBlocks, weak_from_this().lock(), std::string(), queryFilter};
    return makeDynamicResults(request);
}

std::shared_ptr<TQMSearchResultsProtocol> TQMDataManager::searchItemsWithSelectCore(
    const std::string& selectCore, const std::optional<std::string>& tableAlias, bool containsWhere,
    const std::vector<std::shared_ptr<TQMSchemaField>>& segmentedBy, const std::string& orderedBy,
    const std::string& type, bool faultBlocks, const std::string& itemWhere) {
    // The counterpart of the filter overload: the extra condition goes along as text in itemWhere,
    // and the filter slot stays null.
    DynamicResultsRequest request{selectCore, tableAlias,  containsWhere,     segmentedBy, orderedBy, type,
                                  faultBlocks, weak_from_this().lock(), itemWhere, nullptr};
    return makeDynamicResults(request);
}

// ---- Counts and last updates

long TQMDataManager::executeCountForItemsOfType(const std::string& type) {
    return executeCountForItemsOfType(type, nullptr);
}

// Zero is the answer for an empty table, a type without a countable schema and a failed read
// alike.
long TQMDataManager::executeCountForItemsOfType(const std::string& type,
                                                const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    auto schema = countableSchema(*this, type);
    if (!schema) return 0;
    const double start = fnd::Clock::current().monotonic();
    // The table takes the alias t, as in selectCoreForItemsOfType, because the same filter SQL is
    // appended to both. The column alias must stay "count", since the value is read back by that
    // name.
    std::string sql = "select count(*) as count from " + schema->tableName() + " t";
    if (queryFilter) {
        const std::string where = queryFilter->toSql(schema);
        if (!where.empty()) sql += " where " + where;
    }
    long count = 0;
    {
        auto db = readOnlyDB();
        // The substitution runs over the finished statement, so it covers the filter's text too.
        SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql));
        if (rows.next()) {
            count = static_cast<long>(rows.longLongForColumn("count"));
        } else {
            logDBErrors(*db);  // a count always answers one row
        }
    }
    TQLog("executed item count in %f seconds with %ld results", fnd::Clock::current().monotonic() - start, count);
    return count;
}

std::optional<std::string> TQMDataManager::executeLastUpdateForItemsOfType(const std::string& type) {
    auto schema = countableSchema(*this, type);
    if (!schema) return std::nullopt;
    const double start = fnd::Clock::current().monotonic();
    // An aggregate without grouping answers one row even for an empty table, with NULL as its
    // maximum.
    const std::string sql = "select max(h_updatedAt) as lastUpdated from " + schema->tableName();
    std::optional<std::string> last;
    {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(populateCommunityNameForSQLStatement(sql));
        if (!rows.forEachRow([&last](const SqlResultSet& row) {
                // The NULL of an empty table, or of one where no row has an update time, becomes
                // nullopt rather than an empty string.
                last = row.isNull("lastUpdated") ? std::nullopt : std::optional(row.stringForColumn("lastUpdated"));
            })) {
            logDBErrors(*db);
            // Discards a value taken before the read failed, so a failure is never reported as a
            // time.
            last.reset();
        }
    }
    TQLog("executed last update in %f seconds with result: %@", fnd::Clock::current().monotonic() - start,
          last ? *last : std::string("(null)"));
    return last;
}

}  // namespace tq
