#include "results/TQMSearchResultsSQLitePaginated.h"

#include <functional>
#include <utility>

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMDataManager.h"

namespace tq::results {

using SQLitePaged = TQMSearchResultsSQLitePaginated;

SQLitePaged::Ptr SQLitePaged::create(std::string selectCore, std::optional<std::string> tableAlias,
                                     bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                                     std::string type, std::shared_ptr<TQMQueryFilter> queryFilter,
                                     bool isStoredProcedure) {
    return create(std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy), ascending,
                  std::move(type), std::move(queryFilter), false, isStoredProcedure);
}

SQLitePaged::Ptr SQLitePaged::create(std::string selectCore, std::optional<std::string> tableAlias,
                                     bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                                     std::string type, std::shared_ptr<TQMQueryFilter> queryFilter,
                                     bool faultBlocks, bool isStoredProcedure) {
    return create(std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy), ascending,
                  std::move(type), std::move(queryFilter), faultBlocks, kDefaultPageSize, isStoredProcedure);
}

SQLitePaged::Ptr SQLitePaged::create(std::string selectCore, std::optional<std::string> tableAlias,
                                     bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                                     std::string type, std::shared_ptr<TQMQueryFilter> queryFilter,
                                     bool faultBlocks, int pageSize, bool isStoredProcedure) {
    // The page size given is passed on.
    return create(std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy), ascending,
                  std::move(type), std::move(queryFilter), faultBlocks, pageSize, isStoredProcedure, std::nullopt);
}

SQLitePaged::Ptr SQLitePaged::create(std::string selectCore, std::optional<std::string> tableAlias,
                                     bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                                     std::string type, std::shared_ptr<TQMQueryFilter> queryFilter,
                                     bool faultBlocks, int pageSize, bool isStoredProcedure,
                                     std::optional<std::string> segmentQuery, bool sections) {
    return TQMSearchResultsPaginated::create<SQLitePaged>(
        TQMDataManager::installedOrSharedInstance(), std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy),
        ascending, std::move(type), std::move(queryFilter), faultBlocks, pageSize, isStoredProcedure, 0u,
        std::string("h_clientId"), std::move(segmentQuery), sections);
}

SQLitePaged::TQMSearchResultsSQLitePaginated(std::shared_ptr<TQMDataManager> store)
    : store_(std::move(store)), madeAt_(store_ ? store_->writeMark() : 0) {}

std::string SQLitePaged::idForItem(const TQMItem& item) { return item.header()->clientId(); }

std::optional<Items> SQLitePaged::rowsWrittenSinceMade() {
    const auto itemSchema = schema();
    if (storedProcedure() || !itemSchema || !store_) return std::nullopt;
    if (!coreTakesConditions()) {
        TQLogWithFlag(kTQCLogFlagError, "paged results: %@", std::string(kCoreTakesNoConditionReason));
        return std::nullopt;
    }
    const std::string id = alias() + "h_clientId";
    const std::string sql = "SELECT " + alias() + "* " + selectCore() + " " + whereWord() + " (" + id +
                            " IN (SELECT clientId FROM TQM_writeOrder WHERE tableName = ?1 AND writeNumber > ?2) "
                            "OR EXISTS (SELECT 1 FROM TQM_tableWrites WHERE tableName = ?1 AND writeNumber > ?2)) " +
                            buildOrderByClauseNext(true, alias()).value_or("");
    auto rows = store_->fetchItemsFromSqlQueryOrFailure(
        populateCommunityName(sql), itemSchema, nullptr, faultBlocks(),
        {fnd::Value(itemSchema->tableName()), fnd::Value(static_cast<long long>(madeAt_))});
    if (!rows) return std::nullopt;
    return dataToItems(*rows);
}

std::optional<std::string> SQLitePaged::buildOrderByClauseNext(bool next, const std::string& alias) const {
    // Behind an alias the name is quoted (t.'name' reads as the column);
    // without one a quoted name would be a constant, so it is written as a column.
    std::string col = alias.empty() ? sqlBareColumnName(orderCol()) : alias + sqlQuotedFieldName(orderCol());
    const auto field = schema() ? schema()->schemaFieldForField(orderCol()) : nullptr;
    // A date orders by the number it holds, as the keyset filter compares it.
    if (schema() && schema()->columnHoldsDates(orderCol())) col = sqlDateColumnAsNumber(col);
    const bool dimension = field && field->fieldType() == kFieldDimension;
    const std::string sortOrder = "(select sortOrder from _dimension_Dimension where path = " + col + ")";
    if (next == ascending()) {
        const std::string term = dimension ? sortOrder + ", " + field->name() : col;
        return "ORDER BY " + term + " ASC, h_clientId ASC";
    }
    const std::string first = dimension ? sortOrder : col;
    const std::string second = dimension ? sortOrder + " DESC, " + field->name() : col;
    return "ORDER BY " + first + " IS NULL, " + second + " DESC, h_clientId DESC";
}

// The sections in the order of their rows: a string column orders its rows
// by its NOCASE collation, which folds ASCII letters as the section's upper()
// does, so "_" and the other characters between "Z" and "a" come before the
// letters as their rows do, not after them as bytes would.
std::optional<std::string> SQLitePaged::segmentOrderBy() const {
    return std::string(ascending() ? "COLLATE NOCASE ASC" : "COLLATE NOCASE DESC");
}

// One thread of its own, made on first use and never destroyed, runs every
// local result's fetches and page queries in the order they were sent. The
// rows a list holds are then allocated by one thread (one allocator arena)
// from one list to the next, which reuses what the last list let go,
// instead of by whichever pool thread was free, each growing an arena of
// its own to a list's size.
const fnd::DispatchQueuePtr& SQLitePaged::pageQueue() {
    static const auto* queue = new fnd::DispatchQueuePtr(fnd::DispatchQueue::serialOnOwnThread("tq.localPages"));
    return *queue;
}

void SQLitePaged::dispatchFetchWork(std::function<void()> work) { pageQueue()->async(std::move(work)); }

void SQLitePaged::executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) {
    // Sent from a fetch on the queue, the query runs right after that fetch
    // has returned (and released the result's lock), on the same thread.
    auto self = std::static_pointer_cast<SQLitePaged>(shared_from_this());
    pageQueue()->async([self, sql, page, forward] {
        self->runPageQuery(sql, page, forward);
        // A list already waiting in these rows reads on into the next page:
        // its query is sent from here at once, instead of after the list has
        // been told and its next read has come back to this queue.
        if (auto next = self->pageToReadOnTo(*page, forward)) self->fetchPage(next, forward, false, 5);
    });
}

void SQLitePaged::runPageQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) {
    // A statement that fails (a filter on a field the type no longer has) is
    // a failed page, not a page without rows.
    auto items = store_->fetchItemsFromSqlQueryOrFailure(sql, schema(), nullptr, faultBlocks());
    if (!items) {
        pageFailed(page, forward, readFailure("rows"));
        return;
    }
    pageReturned(page, fnd::Value(std::move(*items)), forward);
}

void SQLitePaged::executeAuxQueryAsync(const std::string& sql, AuxCallback callback) {
    auto store = store_;
    store->executeAsynch([store, sql, callback] {
        fnd::Array rows;
        const bool ok = store->executeQuery(sql, {}, [&rows](const fnd::Dictionary& row) {
            rows.push_back(fnd::Value(row));
        });
        if (!callback) return;
        if (!ok) {
            callback(std::nullopt, false, readFailure("sections"));
            return;
        }
        callback(rows, true, std::nullopt);
    });
}

std::string SQLitePaged::populateCommunityName(const std::string& sql) const {
    return store_->populateCommunityNameForSQLStatement(sql);
}

TQMItemSchemaPtr SQLitePaged::schemaForType(const std::string& type) const {
    return store_->itemSchemaByNameForItemType(type);
}

}  // namespace tq::results
