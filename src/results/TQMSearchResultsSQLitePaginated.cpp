#include "results/TQMSearchResultsSQLitePaginated.h"

#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "datamodel/SqlText.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItemHeader.h"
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
                                     std::optional<std::string> segmentQuery) {
    return TQMSearchResultsPaginated::create<SQLitePaged>(
        TQMDataManager::installedOrSharedInstance(), std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy),
        ascending, std::move(type), std::move(queryFilter), faultBlocks, pageSize, isStoredProcedure, 0u,
        std::string("h_clientId"), std::move(segmentQuery));
}

std::string SQLitePaged::idForItem(const TQMItem& item) { return item.header()->clientId(); }

std::optional<std::string> SQLitePaged::buildOrderByClauseNext(bool next, const std::string& alias) const {
    // Behind an alias the name is quoted (t.'name' reads as the column);
    // without one a quoted name would be a constant, so it is written as a column.
    const std::string col = alias.empty() ? sqlBareColumnName(orderCol()) : alias + sqlQuotedFieldName(orderCol());
    const auto field = schema() ? schema()->schemaFieldForField(orderCol()) : nullptr;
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

std::optional<std::string> SQLitePaged::segmentOrderBy() const { return std::string(ascending() ? "ASC" : "DESC"); }

namespace {

// The page queries a fetch running on the store's queue sends, kept until the
// fetch has returned: they then run on that thread, in order.
struct SQLitePagedHeldQueries {
    const TQMSearchResultsSQLitePaginated* owner;
    std::vector<std::tuple<std::string, TQMPageData::Ptr, bool>> queries;
};
thread_local SQLitePagedHeldQueries* sqlitePagedHeldQueries = nullptr;

// Runs `work` with `held` collecting the page queries it sends.
void sqlitePagedHolding(SQLitePagedHeldQueries& held, const std::function<void()>& work) {
    // Put back however the work ends.
    struct Restore {
        SQLitePagedHeldQueries* outer;
        ~Restore() { sqlitePagedHeldQueries = outer; }
    } restore{std::exchange(sqlitePagedHeldQueries, &held)};
    work();
}

}  // namespace

void SQLitePaged::dispatchFetchWork(std::function<void()> work) {
    auto self = std::static_pointer_cast<SQLitePaged>(shared_from_this());
    store_->executeAsynch([self, work = std::move(work)] {
        SQLitePagedHeldQueries held{self.get(), {}};
        sqlitePagedHolding(held, work);
        for (std::size_t i = 0; i < held.queries.size(); ++i) {
            auto [sql, page, forward] = std::move(held.queries[i]);
            const bool reading = forward;
            self->runPageQuery(sql, page, reading);
            // A list already waiting in these rows reads on into the next
            // page: its query is sent from here at once, instead of after
            // the list has been told and its next read has found a thread.
            if (auto next = self->pageToReadOnTo(*page, reading))
                sqlitePagedHolding(held, [&self, &next, reading] { self->fetchPage(next, reading, false, 5); });
        }
    });
}

void SQLitePaged::executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) {
    if (sqlitePagedHeldQueries && sqlitePagedHeldQueries->owner == this) {
        sqlitePagedHeldQueries->queries.emplace_back(sql, page, forward);
        return;
    }
    auto self = std::static_pointer_cast<SQLitePaged>(shared_from_this());
    store_->executeAsynch([self, sql, page, forward] { self->runPageQuery(sql, page, forward); });
}

void SQLitePaged::runPageQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) {
    fnd::Array items = store_->fetchItemsFromSqlQuery(sql, schema(), nullptr, faultBlocks());
    pageReturned(page, fnd::Value(std::move(items)), forward);
}

void SQLitePaged::executeAuxQueryAsync(const std::string& sql, AuxCallback callback) {
    auto store = store_;
    store->executeAsynch([store, sql, callback] {
        fnd::Array rows;
        store->executeQuery(sql, [&rows](const fnd::Value& row) {
            if (row.isDictionary()) rows.push_back(row);
        });
        if (callback) callback(rows, true, std::nullopt);
    });
}

std::string SQLitePaged::populateCommunityName(const std::string& sql) const {
    return store_->populateCommunityNameForSQLStatement(sql);
}

TQMItemSchemaPtr SQLitePaged::schemaForType(const std::string& type) const {
    return store_->itemSchemaByNameForItemType(type);
}

}  // namespace tq::results
