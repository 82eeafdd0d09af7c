// Item reads by SQL, by id, by ids, by query filter and by query definition.
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSearchResultsStatic.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQuery.h"
#include "statements/TQMQueryFilter.h"
#include "store/QueryParams.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {

// Reads the items and logs how long the query took; none for a failed read.
std::optional<fnd::Array> timedFetchOrFailure(TQMDataManager& store, const std::string& sql,
                                              const std::shared_ptr<TQMItemSchema>& schema, SqlDatabase* db,
                                              bool faultBlocks, const fnd::Array& bindings = {}) {
    // The clock is monotonic, so a change to the system time during the read cannot distort the
    // logged duration.
    const double start = fnd::Clock::current().monotonic();
    auto items = store.fetchItemsFromSqlQueryOrFailure(sql, schema, db, faultBlocks, bindings);
    // This line is logged for a failed read too, with a count of 0, so the log alone does not tell
    // a failure from a query that found nothing.
    TQLog("Time to query: %f Items Found: %lu", fnd::Clock::current().monotonic() - start,
          static_cast<unsigned long>(items ? items->size() : 0));
    return items;
}

}  // namespace

// Drops the failure flag: a failed read comes back as the same empty array as a query without
// rows. Callers that must tell the two apart use fetchItemsFromSqlQueryOrFailure.
fnd::Array TQMDataManager::fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                                  SqlDatabase* db, bool faultBlocks, const fnd::Array& bindings) {
    bool failed = false;
    return fetchItemsFromSqlQuery(sql, schema, db, faultBlocks, bindings, failed);
}

// Turns the failed flag of the core read into nullopt. An array that is present but empty means
// the read worked and gave no items.
std::optional<fnd::Array> TQMDataManager::fetchItemsFromSqlQueryOrFailure(
    const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema, SqlDatabase* db, bool faultBlocks,
    const fnd::Array& bindings) {
    bool failed = false;
    fnd::Array items = fetchItemsFromSqlQuery(sql, schema, db, faultBlocks, bindings, failed);
    if (failed) return std::nullopt;
    return items;
}

// The core read behind the other fetch forms here. It sets failed to true on an error but does not
// clear it, so the caller must pass it in as false. On failure the returned array is empty, even
// if some items had already been made.
fnd::Array TQMDataManager::fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                                  SqlDatabase* db, bool faultBlocks, const fnd::Array& bindings,
                                                  bool& failed) {
    std::shared_ptr<SqlDatabase> reader;
    SqlDatabase* connection = db;
    // A connection passed in stays the caller's. Without one, reader holds the read-only
    // connection until the function returns, which keeps the raw pointer valid for the error log
    // below.
    if (!connection) {
        reader = readOnlyDB();
        connection = reader.get();
    }
    fnd::Array items;
    {
        // The inner block destroys the cursor before the blocks are loaded. The community name is
        // filled in here for every statement, and text from queryForItemOfType or
        // itemsFromSelectStatement has been through that step once already, so the substitution
        // must leave its own result unchanged.
        SqlResultSet cursor = connection->executeQuery(populateCommunityNameForSQLStatement(sql), bindings);
        // NULL columns are left out, so they read back as nil. Each row is
        // made when the whole read is in and gives its values over to its
        // item, so the rows and the items are not held side by side.
        if (!cursor.forEachRowOnceAllRead(SqlResultSet::RowForm::NullAbsent, [&](fnd::Dictionary&& row) {
                // Without a schema the statement still runs to its end, but no items are made. The
                // caller then learns only whether the read succeeded.
                if (!schema) return;
                // A row that yields no item is skipped, so the array can be shorter than the
                // number of rows read.
                if (auto item = itemInstanceTakingDictionary(schema, std::move(row), false, false))
                    items.push_back(fnd::Value(item));
            })) {
            logDBErrors(*connection);
            failed = true;
            return {};
        }
    }
    if (!schema) return items;
    // Blocks are looked up under the extended type when the schema names one, otherwise under its
    // own type. The caller's db is handed on as it came, so it may be null here. If the blocks
    // cannot be loaded the whole read counts as failed, although the items themselves were read.
    if (faultBlocks && !items.empty() &&
        !faultBlocksForItems(items, schema->extendsType().empty() ? schema->type() : schema->extendsType(), db)) {
        failed = true;
        return {};
    }
    return items;
}


// An unknown type gives a null schema: the statement still runs, but the result is empty.
fnd::Array TQMDataManager::fetchItemsOfType(const std::string& type, const std::string& sql) {
    return fetchItemsFromSqlQuery(sql, itemSchemaByNameForItemType(type), nullptr, true);
}

// Builds the lookup that itemOfTypeOrFailure runs with one bound id. An unknown type gives an
// empty string. For a table T with a primary field code, the condition tests h_clientId, h_id and
// code, each against ?1.
std::string TQMDataManager::queryForItemOfType(const std::string& type) const {
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return {};
    // The parameter is numbered, so a single binding serves every comparison, however many primary
    // fields are added below. SQLite reads a single-quoted name after the dot as a column name,
    // not as text.
    std::string sql = "select * from " + schema->tableName() + " t where t.'h_clientId' == ?1 or t.'h_id' == ?1";
    for (const auto& field : schema->fields()) {
        if (field->primary()) sql += " or t." + sqlQuotedFieldName(field->name()) + " == ?1";
    }
    return populateCommunityNameForSQLStatement(sql);
}

// Null stands for an unknown type, for no match and for a failed read. itemOfTypeOrFailure
// separates the last of these.
std::shared_ptr<TQMItem> TQMDataManager::itemOfType(const std::string& type, const std::string& id, bool faultBlocks) {
    return itemOfTypeOrFailure(type, id, faultBlocks).value_or(nullptr);
}

// There are three outcomes: nullopt for a failed read, a present but null pointer for an unknown
// type or no match, and otherwise the item.
std::optional<std::shared_ptr<TQMItem>> TQMDataManager::itemOfTypeOrFailure(const std::string& type,
                                                                            const std::string& id,
                                                                            bool faultBlocks) {
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return std::shared_ptr<TQMItem>();
    auto items =
        fetchItemsFromSqlQueryOrFailure(queryForItemOfType(type), schema, nullptr, faultBlocks, {fnd::Value(id)});
    if (!items) return std::nullopt;
    // Several rows can match, since the id is compared with more than one column. The first row is
    // taken, and the statement sets no order among them.
    return items->empty() ? nullptr : items->front().objectAs<TQMItem>();
}

std::optional<fnd::Array> TQMDataManager::itemsOfType(const std::string& type, const std::vector<std::string>& ids,
                                                      bool faultBlocks) {
    // No ids gives nullopt, the same value as a failed read, while an unknown type gives an empty
    // array.
    if (ids.empty()) return std::nullopt;
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return fnd::Array{};
    // One statement for any number of ids: the ids travel as one JSON array.
    const std::string list = "(select value from json_each(?1))";
    // For the ids a and b, ?1 holds both and json_each turns them into two rows, which each "in"
    // test reads again. A row that matches by two columns still comes back once. The result does
    // not follow the order of the ids, and ids without a match are simply absent.
    std::string sql = "select * from " + schema->tableName() + " where h_clientId in " + list + " or h_id in " + list;
    auto primary = schema->primaryFieldName();
    if (primary && !primary->empty()) sql += " or " + sqlIdent(*primary) + " in " + list;
    fnd::Array idValues;
    for (const auto& id : ids) idValues.push_back(fnd::Value(id));
    // The bindings hold one element, the id array itself, to match the single ?1. Passing idValues
    // directly would offer each id as a parameter of its own.
    return timedFetchOrFailure(*this, sql, schema, nullptr, faultBlocks, {fnd::Value(idValues)});
}

// Builds the text only and runs nothing. Nullopt means the type is unknown. Without a filter the
// statement covers the whole table or view.
std::optional<std::string> TQMDataManager::queryForAllItemsOfType(const std::string& type,
                                                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                                  const std::vector<std::string>& sortBy,
                                                                  bool distinct) const {
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return std::nullopt;
    // An empty view name counts as none.
    const std::string table = schema->viewName().empty() ? schema->tableName() : schema->viewName();
    std::string sql = (distinct ? "select distinct t.* from " : "select t.* from ") + table + " t";
    if (queryFilter) {
        std::string where = queryFilter->toSql(schema);
        // The keyword is added only with a condition behind it, as a bare "where" would not parse.
        if (!where.empty()) sql += " where " + where;
    }
    if (!sortBy.empty()) {
        // A caller's sort term may carry a synced name (a schema's field):
        // it reaches the statement only as a column name, checked or quoted.
        std::string terms;
        // The prefix depends on whether a term has been accepted yet, not on the position. If the
        // first of three terms is refused, the other two still give " order by b, c". If all are
        // refused the statement is left unsorted, and the list settings below are not consulted.
        for (const auto& term : sortBy) {
            if (isCheckedOrQuotedSortTerms(term))
                terms += (terms.empty() ? " order by " : ", ") + schema->localOrderBy(term);
            else
                TQLog("Refused to sort %@ by %@: not column names", type, term);
        }
        return sql + terms;
    }
    // Without sort columns the type's synced list settings group and order
    // it: their fields reach the statement only as column names.
    if (auto cellDef = definitionOfType("cellDef", type)) {
        // A setting that does not pass the check becomes an empty string, and its clause is left
        // out. Grouping must come before ordering in SQL, and it leaves one row for each group.
        const std::string groupBy = checkedSortTermsOrNone(cellDef->valueForKey("groupBy").stringValue());
        const std::string orderBy = checkedSortTermsOrNone(cellDef->valueForKey("orderBy").stringValue());
        if (!groupBy.empty()) sql += " group by " + groupBy;
        if (!orderBy.empty()) sql += " order by " + schema->localOrderBy(orderBy);
    }
    return sql;
}

// Gives an empty array for a failed read as well as for no items.
fnd::Array TQMDataManager::allItemsOfType(const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                          const std::vector<std::string>& sortBy, SqlDatabase* db, bool faultBlocks,
                                          bool distinct) {
    return allItemsOfTypeOrFailure(type, queryFilter, sortBy, db, faultBlocks, distinct).value_or(fnd::Array{});
}

std::optional<fnd::Array> TQMDataManager::allItemsOfTypeOrFailure(const std::string& type,
                                                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                                  const std::vector<std::string>& sortBy,
                                                                  SqlDatabase* db, bool faultBlocks, bool distinct) {
    auto schema = itemSchemaByNameForItemType(type);
    auto sql = schema ? queryForAllItemsOfType(type, queryFilter, sortBy, distinct) : std::nullopt;
    // An unknown type counts as having no items, not as a failure, so nullopt from this method
    // always means that the read itself failed.
    if (!sql) return fnd::Array{};
    return timedFetchOrFailure(*this, *sql, schema, db, faultBlocks);
}

// Runs a caller's statement with its parameters bound. A limit of 0 or less means no limit. A
// larger one is appended as text, so the statement must not already end in a limit clause of its
// own.
std::optional<fnd::Array> TQMDataManager::itemsFromSelectStatement(const std::string& selectStatement,
                                                                   const fnd::Array& params, long limit,
                                                                   const std::shared_ptr<TQMItemSchema>& schema,
                                                                   bool faultBlocks) {
    BoundStatement bound = bindQueryParams(populateCommunityNameForSQLStatement(selectStatement), params);
    if (limit >= 1) bound.sql += " limit " + std::to_string(limit);
    return timedFetchOrFailure(*this, bound.sql, schema, nullptr, faultBlocks, bound.bindings);
}

// ---- Query definitions

std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::executeQuery(const std::shared_ptr<TQMQuery>& query) {
    // Without an item the relation form cannot be chosen, so a query that names a relation but has
    // no select statement runs in the table form.
    return executeQuery(query, nullptr, true);
}

// Picks the first form that fits: the query's own select statement, then a relation of the given
// item, then a plain read of the schema's table. A null query, a refused search text and a failed
// read in the statement or table form give null, while a read without hits there gives a result
// object that is empty.
std::shared_ptr<TQMSearchResultsStatic> TQMDataManager::executeQuery(const std::shared_ptr<TQMQuery>& query,
                                                                     const std::shared_ptr<TQMItem>& item,
                                                                     bool faultBlocks) {
    if (!query) return nullptr;
    // This comes before anything is read from the query, so the checks and all three forms below
    // see it in its finalized state.
    query->finalizeQuery();
    if (const auto refusal = TQMFilter::typedTextRefusal(query->searchText())) {
        TQLog("The query's search is refused: %@", *refusal);
        return nullptr;
    }
    // This form takes the parameters, limit and schema from the query. It does not read the where
    // clause, sort order or relation, and the item is ignored.
    if (query->selectStatement() && !query->itemType().empty()) {
        auto items = itemsFromSelectStatement(*query->selectStatement(), query->params(), query->limit(),
                                              query->itemSchema(), faultBlocks);
        return items ? std::make_shared<TQMSearchResultsStatic>(*items) : nullptr;
    }
    if (!query->filterRelation().empty() && item) {
        // The search clause goes into a copy. Added to the query's own filter, it would stay there
        // and pile up each time the query is run.
        auto filter = query->queryFilter() ? query->queryFilter()->copy() : std::make_shared<TQMQueryFilter>();
        if (!query->searchText().empty()) filter->addClause(query->generateSearchClause());
        return itemsWithRelationNamed(query->filterRelation(), item, {}, filter, true);
    }
    // The table form always loads blocks.
    const auto& schema = query->itemSchema();
    std::string sql = "select t.* from " + (schema ? schema->tableName() : std::string()) + " t";
    auto where = query->whereClause();
    if (where && !where->empty()) sql += " where " + *where;
    if (const std::string checked = checkedSortTermsOrNone(query->orderBy()); !checked.empty()) {
        const std::string orderBy = schema ? schema->localOrderBy(checked) : checked;
        // The sort terms name, descending, give " order by name DESC". When ascending, only a
        // harmless trailing space is left.
        sql += " order by " + orderBy + " " + (query->descending() ? "DESC" : "");
    }
    // The limit follows the order clause, so it keeps the first items of the sorted result.
    if (query->limit() >= 1) sql += " limit " + std::to_string(query->limit());
    auto items = timedFetchOrFailure(*this, sql, schema, nullptr, true);
    return items ? std::make_shared<TQMSearchResultsStatic>(*items) : nullptr;
}

// ---- Background forms

void TQMDataManager::allItemsOfType(const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                    const std::vector<std::string>& sortBy, bool faultBlocks, ResultsHandler handler) {
    // The slot is shared by the work and the completion, which both outlive this call. It stays
    // null when the read fails, so the handler gets null for a failure and an empty result object
    // for no items. The arguments are captured by value, but the manager only by pointer, so it
    // must outlive the queued work.
    auto results = std::make_shared<std::shared_ptr<TQMSearchResultsStatic>>();
    executeAsynch(
        [this, results, type, queryFilter, sortBy, faultBlocks] {
            // The background form always asks for distinct rows and lets the store choose the
            // connection.
            auto items = allItemsOfTypeOrFailure(type, queryFilter, sortBy, nullptr, faultBlocks, true);
            if (items) *results = std::make_shared<TQMSearchResultsStatic>(*items);
        },
        handler ? std::function<void()>([handler, results] { handler(*results); }) : std::function<void()>());
}

void TQMDataManager::itemOfType(const std::string& type, const std::string& id, bool faultBlocks,
                                std::function<void(const std::shared_ptr<TQMItem>& item)> handler) {
    // The handler gets null both for a missing item and for a failed read, because the work goes
    // through itemOfType. Without a handler the work is still queued, with an empty completion.
    auto item = std::make_shared<std::shared_ptr<TQMItem>>();
    executeAsynch([this, item, type, id, faultBlocks] { *item = itemOfType(type, id, faultBlocks); },
                  handler ? std::function<void()>([handler, item] { handler(*item); }) : std::function<void()>());
}

void TQMDataManager::fetchItemsFromSqlQuery(const std::string& sql, const std::shared_ptr<TQMItemSchema>& schema,
                                            bool faultBlocks, ResultsHandler handler) {
    // The slot follows the same rule as in the background allItemsOfType: null after a failed
    // read, an object otherwise. With a null schema the handler gets an empty result object if the
    // statement succeeds.
    auto results = std::make_shared<std::shared_ptr<TQMSearchResultsStatic>>();
    executeAsynch(
        [this, results, sql, schema, faultBlocks] {
            auto items = timedFetchOrFailure(*this, sql, schema, nullptr, faultBlocks);
            if (items) *results = std::make_shared<TQMSearchResultsStatic>(*items);
        },
        handler ? std::function<void()>([handler, results] { handler(*results); }) : std::function<void()>());
}

void TQMDataManager::fetchItemsOfType(const std::string& type, const std::string& sql, ResultsHandler handler) {
    // The schema is looked up on the calling thread, before the work is queued. Blocks are always
    // loaded in this form.
    fetchItemsFromSqlQuery(sql, itemSchemaByNameForItemType(type), true, std::move(handler));
}

}  // namespace tq
