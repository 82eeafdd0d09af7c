// Edge queries: many-to-many links stored as edge items, read by one join of
// the edge table with the far type's table.
#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Finds the items at the far end of an edge by building one select that joins the edge table with
// the far type's table, and hands it to fetchItemsFromSqlQuery with the types and the item's id as
// bound values. Schemas supply the table names and the key column; where an item, a schema or that
// key is lacking, the answer is an empty array rather than an error. The shorter overloads fill in
// defaults and end in one of two query builders. The handler forms run the same synchronous calls
// through runInBackground.
std::string edgeKeyColumn(const std::shared_ptr<TQMItemSchema>& schema) {
    if (!schema) return {};
    auto name = schema->primaryFieldName();
    return name ? *name : std::string();
}

// Terms are joined as written, so one may carry its own direction: {"a", "b desc"} gives " order
// by a, b desc". An empty list gives an empty string, which leaves the query unordered.
std::string edgeOrderTerms(const std::vector<std::string>& sortBy) {
    std::string out;
    for (std::size_t i = 0; i < sortBy.size(); ++i) out += (i == 0 ? " order by " : ", ") + sortBy[i];
    return out;
}

}  // namespace

// Empty SQL yields nullopt, so a caller can tell "nothing to rewrite" from a rewritten text. With
// alias "ToItem", "t.a = 1 and t.b = 2" becomes "ToItem.a = 1 and ToItem.b = 2". The search
// resumes in the source text behind each match, so an alias that itself ends in "t" is not
// rewritten again.
std::optional<std::string> TQMDataManager::fixTableName(const std::string& alias, const std::string& sql) {
    if (sql.empty()) return std::nullopt;
    // Every "t." becomes the alias and ".", left to right, in one pass.
    std::string out;
    out.reserve(sql.size());
    std::size_t from = 0;
    for (std::size_t at = sql.find("t."); at != std::string::npos; at = sql.find("t.", from)) {
        out.append(sql, from, at - from).append(alias).append(".");
        from = at + 2;
    }
    out.append(sql, from, std::string::npos);
    return out;
}

// Works in both directions: the item may stand at the from end or the to end of the edge, and the
// result holds items of the opposite end. The direction is worked out from the item's type and
// fromType, while type names the to side in either case.
fnd::Array TQMDataManager::itemsOfType(const std::string& type, const std::string& fromType,
                                       const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                                       const std::string& dimensionField, const std::string& idField,
                                       const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                       const std::vector<std::string>& sortBy) {
    if (!item || !item->header()) return {};
    auto itemSchema = item->itemSchema() ? item->itemSchema() : itemSchemaByNameForItemType(item->header()->type());
    // A client composite is replaced by the schema of its main parent type. If that lookup finds
    // nothing, itemSchema becomes null and the check below ends the query.
    if (itemSchema && itemSchema->schemaType() == "ClientComposite")
        itemSchema = itemSchemaByNameForItemType(itemSchema->mainParentType());
    auto typeSchema = itemSchemaByNameForItemType(type);
    auto edgeSchema = itemSchemaByNameForItemType(edgeType);
    // Entitlement edges are read only for a given dimension and id field.
    if (edgeType == "DimensionEntitlementEdge" && (dimensionField.empty() || idField.empty())) return {};
    if (!itemSchema || !typeSchema || !edgeSchema) return {};
    std::string keyColumn = edgeKeyColumn(typeSchema);
    if (keyColumn.empty()) return {};

    // The item counts as the from side when its own type is fromType or when its schema's main
    // parent type is. Anything else is handled as the to side, without a check that the item
    // really is of the given type.
    const bool forward = item->header()->type() == fromType || itemSchema->mainParentType() == fromType;
    std::shared_ptr<TQMItemSchema> farSchema = typeSchema;
    std::string condition;
    if (forward) {
        condition = "EdgeItem.fromType == ? and EdgeItem.fromId == ? and EdgeItem.toType == ? and ToItem." +
                    sqlQuotedFieldName(keyColumn) + " == EdgeItem.toId";
    } else {
        // The item is taken to be of type T; the from-side items are wanted.
        auto fromSchema = itemSchemaByNameForItemType(fromType);
        if (!fromSchema) return {};
        const std::string fromKey = edgeKeyColumn(fromSchema);
        // A from type without a primary field name keeps the column already found for type, so
        // keyColumn is never empty here.
        if (!fromKey.empty()) keyColumn = fromKey;
        farSchema = fromSchema;
        condition = "EdgeItem.fromType == ? and EdgeItem.toId == ? and EdgeItem.toType == ? and ToItem." +
                    sqlQuotedFieldName(keyColumn) + " == EdgeItem.fromId";
    }
    // One array serves both directions because the placeholders stand in the same order: from
    // type, item id, to type. Only the column compared with the id differs, fromId going forward
    // and toId going back. A change to the order in either condition must be made in the other and
    // here.
    const fnd::Array bindings{fnd::Value(fromType), fnd::Value(item->primaryKey()), fnd::Value(type)};
    if (queryFilter) {
        // Rendered with the far table's alias: no rewriting of SQL text.
        auto filter = queryFilter->copy();
        // The alias is set on a copy, so the caller's filter keeps its own table name. The
        // rendered text is appended without adding to the bindings.
        filter->setTableName("ToItem");
        const std::string where = filter->toSql(farSchema);
        if (!where.empty()) condition += " and " + where;
    }
    // The far table is called ToItem in both directions, even when it holds the from-side items,
    // so that the join condition and the filter can use one alias.
    const std::string head = "select ToItem.* from " + edgeSchema->tableName() + " EdgeItem, " +
                             farSchema->tableName() + " ToItem where ";
    const std::string sql = head + " " + condition + edgeOrderTerms(sortBy);
    return fetchItemsFromSqlQuery(sql, farSchema, nullptr, true, bindings);
}

fnd::Array TQMDataManager::itemsOfType(const std::string& type, const std::string& fromType,
                                       const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                                       const std::vector<std::string>& sortBy) {
    // The dimension and id fields go in empty, so through this overload a
    // "DimensionEntitlementEdge" query returns an empty array.
    return itemsOfType(type, fromType, item, edgeType, std::string(), std::string(), nullptr, sortBy);
}

fnd::Array TQMDataManager::itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(const std::string& type,
                                                                       const std::shared_ptr<TQMItem>& item,
                                                                       const std::string& edgeType,
                                                                       const std::optional<std::string>& orderBy) {
    // The header is tested here as well as in itemsOfType because its type is read below to serve
    // as fromType. Passing the item's own type makes the direction test there come out as forward.
    if (!item || !item->header()) return {};
    std::vector<std::string> sortBy;
    if (orderBy) sortBy.push_back(*orderBy);
    return itemsOfType(type, item->header()->type(), item, edgeType, sortBy);
}

// Goes from the to end back to the from end: the given item is matched against toType and toId,
// and type names the from-side items wanted. Unlike itemsOfType it needs no direction test and
// leaves a client composite's schema as it is.
fnd::Array TQMDataManager::itemsOfTypeToItemUsingEdgeItemTypeOrderBy(const std::string& type,
                                                                     const std::shared_ptr<TQMItem>& item,
                                                                     const std::string& edgeType,
                                                                     const std::optional<std::string>& orderBy) {
    if (!item || !item->header()) return {};
    // The item's schema serves only as a condition for going on; the SQL takes its tables from the
    // other two, and the bound type comes from the header.
    auto itemSchema = item->itemSchema() ? item->itemSchema() : itemSchemaByNameForItemType(item->header()->type());
    auto typeSchema = itemSchemaByNameForItemType(type);
    auto edgeSchema = itemSchemaByNameForItemType(edgeType);
    if (!itemSchema || !typeSchema || !edgeSchema) return {};
    const std::string keyColumn = edgeKeyColumn(typeSchema);
    if (keyColumn.empty()) return {};
    std::string sql = "select FromItem.* from " + edgeSchema->tableName() + " EdgeItem, " + typeSchema->tableName() +
                      " FromItem where EdgeItem.toType == ? and EdgeItem.toId == ? and EdgeItem.fromType == ? and "
                      "FromItem." +
                      sqlQuotedFieldName(keyColumn) + " == EdgeItem.fromId";
    // The sort text becomes part of the SQL and cannot be bound, so it is added only after
    // isCheckedSortTerms accepts it. Refused text is logged and the query still runs, with its
    // rows in no set order.
    if (orderBy && isCheckedSortTerms(*orderBy))
        sql += " ORDER BY " + *orderBy;
    else if (orderBy)
        TQLog("Refused to sort %@ by %@: not column names", type, *orderBy);
    return fetchItemsFromSqlQuery(
        sql, typeSchema, nullptr, true,
        {fnd::Value(item->header()->type()), fnd::Value(item->primaryKey()), fnd::Value(type)});
}

fnd::Array TQMDataManager::itemsOfTypeToItemUsingEdgeItemType(const std::string& type,
                                                              const std::shared_ptr<TQMItem>& item,
                                                              const std::string& edgeType) {
    return itemsOfTypeToItemUsingEdgeItemTypeOrderBy(type, item, edgeType, std::nullopt);
}

// ---- Background forms

void TQMDataManager::runInBackground(std::function<fnd::Array()> work, ItemsHandler handler) {
    // Without a handler the work is not started at all, since its result would have no receiver.
    if (!handler) return;
    // Both closures share this array: the first fills it and the second passes it on, so
    // executeAsynch must finish the first before it starts the second. Empty work leaves the array
    // empty and the handler is still called.
    auto items = std::make_shared<fnd::Array>();
    executeAsynch([items, work = std::move(work)] { if (work) *items = work(); },
                  [items, handler = std::move(handler)] { handler(*items); });
}

void TQMDataManager::itemsOfTypeFromItemUsingEdgeItemType(const std::string& type,
                                                          const std::shared_ptr<TQMItem>& item,
                                                          const std::string& edgeType, ItemsHandler handler) {
    // The arguments are captured by value because the references may be gone when the work runs.
    // The manager is captured as a plain pointer and must outlive the work; the same holds for the
    // other handler forms.
    runInBackground(
        [this, type, item, edgeType] {
            return itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(type, item, edgeType, std::nullopt);
        },
        std::move(handler));
}

void TQMDataManager::itemsOfType(const std::string& type, const std::string& fromType,
                                 const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                                 ItemsHandler handler) {
    runInBackground(
        [this, type, fromType, item, edgeType] {
            // The spelled-out empty vector selects the synchronous overload. A bare {} could also
            // stand for an empty ItemsHandler, which would make the call ambiguous.
            return itemsOfType(type, fromType, item, edgeType, std::vector<std::string>{});
        },
        std::move(handler));
}

void TQMDataManager::itemsOfType(const std::string& type, const std::string& fromType,
                                 const std::shared_ptr<TQMItem>& item, const std::string& edgeType,
                                 const std::string& dimensionField, const std::string& idField,
                                 const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                 const std::vector<std::string>& sortBy, ItemsHandler handler) {
    // Only the pointer to queryFilter is captured, and the filter is copied when the work runs.
    // The caller should leave it unchanged until the handler has been called.
    runInBackground(
        [this, type, fromType, item, edgeType, dimensionField, idField, queryFilter, sortBy] {
            return itemsOfType(type, fromType, item, edgeType, dimensionField, idField, queryFilter, sortBy);
        },
        std::move(handler));
}

void TQMDataManager::itemsOfTypeToItemUsingEdgeItemType(const std::string& type,
                                                        const std::shared_ptr<TQMItem>& item,
                                                        const std::string& edgeType, ItemsHandler handler) {
    runInBackground([this, type, item, edgeType] { return itemsOfTypeToItemUsingEdgeItemType(type, item, edgeType); },
                    std::move(handler));
}

}  // namespace tq
