/*
 * Supplies the server-store hooks of the paged result: how its rows and sections are ordered, how
 * its SQL is sent and how reply rows become items. The create overloads all end in the base's
 * create, which sends the first queries through these hooks. A page's reply has its dictionary
 * rows turned into items in place and then goes to pageReturned, so dataToItems can accept rows
 * that are already items. A transport failure goes to pageFailed instead.
 */
#include "results/TQMSearchResultsRDSPaginated.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
#include "results/TQMDataManagerRDS.h"
#include "store/TQMDataManager.h"

namespace tq::results {

using RDSPaged = TQMSearchResultsRDSPaginated;

// Each shorter overload fills in one argument and calls the next longer one: faultBlocks false
// here, then kDefaultPageSize, then no segment query.
RDSPaged::Ptr RDSPaged::create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                               bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                               std::string type, std::shared_ptr<TQMQueryFilter> queryFilter, bool isStoredProcedure) {
    return create(manager, std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy),
                  ascending, std::move(type), std::move(queryFilter), false, isStoredProcedure);
}

// The number of arguments picks the overload. With nine, the last is isStoredProcedure; with ten,
// the ninth becomes faultBlocks, and the compiler does not warn about a mix-up because both are
// bool.
RDSPaged::Ptr RDSPaged::create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                               bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                               std::string type, std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks,
                               bool isStoredProcedure) {
    return create(manager, std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy),
                  ascending, std::move(type), std::move(queryFilter), faultBlocks, kDefaultPageSize,
                  isStoredProcedure);
}

RDSPaged::Ptr RDSPaged::create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                               bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                               std::string type, std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks,
                               int pageSize, bool isStoredProcedure) {
    return create(manager, std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy),
                  ascending, std::move(type), std::move(queryFilter), faultBlocks, pageSize, isStoredProcedure,
                  std::nullopt);
}

RDSPaged::Ptr RDSPaged::create(const Manager& manager, std::string selectCore, std::optional<std::string> tableAlias,
                               bool containsWhere, std::optional<std::string> orderedBy, bool ascending,
                               std::string type, std::shared_ptr<TQMQueryFilter> queryFilter, bool faultBlocks,
                               int pageSize, bool isStoredProcedure, std::optional<std::string> segmentQuery,
                               bool sections) {
    // The base class is named because the overloads here hide its create template. The id field
    // passed must stay the column that buildOrderByClauseNext ends with, since the keyset
    // continues by it.
    return TQMSearchResultsPaginated::create<RDSPaged>(
        manager, std::move(selectCore), std::move(tableAlias), containsWhere, std::move(orderedBy), ascending,
        std::move(type), std::move(queryFilter), faultBlocks, pageSize, isStoredProcedure, 1u,
        std::string("h_clientId"), std::move(segmentQuery), sections);
}

std::optional<std::string> RDSPaged::buildOrderByClauseNext(bool next, const std::string& alias) const {
    // Reading backward needs the exact mirror of the list's order, nulls included. An ascending
    // list read backward gives false == true, so DESC NULLS LAST; a descending one read backward
    // gives false == false, so ASC NULLS FIRST.
    const std::string dir = next == ascending() ? "ASC NULLS FIRST" : "DESC NULLS LAST";
    std::string col = alias + orderCol();
    const auto field = schema() ? schema()->schemaFieldForField(orderCol()) : nullptr;
    // A dimension column sorts by its sortOrder first and by the column itself second. The
    // direction is written here for the first key only; the return line adds it for the second.
    if (field && field->fieldType() == kFieldDimension)
        col = "(select sortOrder from _dimension_Dimension where path = " + col + ") " + dir + ", " + field->name();
    // The id takes the same direction as the column, so rows with equal values also reverse when
    // the page is read backward.
    return "ORDER BY " + col + " " + dir + ", h_clientId " + dir;
}

// Gives only the direction and null placement, without a column. It has to match the forward order
// of the rows, or the sections would not line up with them.
std::optional<std::string> RDSPaged::segmentOrderBy() const {
    return std::string(ascending() ? "ASC NULLS FIRST" : "DESC NULLS LAST");
}

TQMItemPtr RDSPaged::itemFromRow(const TQMItemSchemaPtr& schema, fnd::Dictionary&& values) const {
    // The item is made from the row itself: a blank new item would first be
    // given an id, dates, defaults and generated keys that the row's values
    // then replace.
    const bool convertBlocks = values.count("headers") > 0;
    // The check for "headers" comes before this call because the row's values are moved away here.
    auto item = manager_->itemInstanceTakingDictionary(schema, std::move(values), convertBlocks, true);
    if (item) item->setItemSource(1);
    return item;
}

// The result can be shorter than the input: a row that is neither an item nor a dictionary is left
// out, as is a dictionary when the type has no schema or no item could be made.
Items RDSPaged::dataToItems(const fnd::Array& rows) {
    Items items;
    items.reserve(rows.size());
    const auto schema = this->schema();
    for (const auto& row : rows) {
        if (auto made = row.objectAs<TQMItem>()) {
            items.push_back(std::move(made));
            continue;
        }
        if (!row.isDictionary() || !schema) continue;
        // The dictionary is copied because the caller's rows are const; makeItemsTakingRows avoids
        // that copy for page replies.
        if (auto item = itemFromRow(schema, fnd::Dictionary(row.dictionary()))) items.push_back(std::move(item));
    }
    return items;
}

// Without a schema the rows stay dictionaries, which dataToItems then leaves out.
void RDSPaged::makeItemsTakingRows(fnd::Array& rows) const {
    const auto schema = this->schema();
    if (!schema) return;
    for (auto& row : rows) {
        if (!row.isDictionary()) continue;
        if (auto item = itemFromRow(schema, std::move(row.mutableDictionary()))) row = fnd::Value(std::move(item));
    }
}

void RDSPaged::executeQuery(const std::string& sql, const TQMPageData::Ptr& page, bool forward) {
    // The callbacks hold the page record strongly but the result weakly, so a request in flight
    // does not keep an abandoned result alive.
    std::weak_ptr<RDSPaged> weak = std::static_pointer_cast<RDSPaged>(shared_from_this());
    TQMDataManagerRDS::postSql(
        manager_, sql, itemType(), faultBlocks(),
        [weak, page, forward](fnd::Value body, bool parsed) {
            auto self = weak.lock();
            if (!self) return;
            // A body that is not JSON (an HTML error page) is an error reply, never "no rows".
            if (!parsed) {
                self->pageReturned(page, fnd::Value::null(), forward);
                return;
            }
            // Only an array is converted. Any other parsed body, such as an error object, reaches
            // pageReturned unchanged and is handled there as an error reply.
            if (body.isArray()) self->makeItemsTakingRows(body.mutableArray());
            self->pageReturned(page, body, forward);
        },
        [weak, page, forward](const fnd::Error& error) {
            auto self = weak.lock();
            if (!self) return;
            TQLog("Error %@ for page %@", error.description(), page->pageName());
            self->pageFailed(page, forward, error);
        });
}

void RDSPaged::executeAuxQueryAsync(const std::string& sql, AuxCallback callback) {
    TQMDataManagerRDS::executeRDSQuery(manager_, sql, std::move(callback));
}

std::string RDSPaged::populateCommunityName(const std::string& sql) const {
    return manager_->populateCommunityNameForSQLStatement(sql);
}

TQMItemSchemaPtr RDSPaged::schemaForType(const std::string& type) const {
    return manager_->itemSchemaByNameForItemType(type);
}

}  // namespace tq::results
