/*
 * Builds links between items, reads them back and deletes some of them. An edge block hangs on its
 * parent through the parent's client id in the edge's header, while an edge row names its start by
 * header type and primaryKey, so the two forms are found by different queries. The row builders
 * return unsaved items, and the readers here filter on the same "fromType" and "fromId" values, so
 * both sides have to go on using primaryKey. Queries run against the installed store, and without
 * one the results are empty. Methods with a handler hand their work to the store, and without a
 * store the handler is not called.
 */
#include "store/model/TQMItemEdgeExtensions.h"

#include "datamodel/SqlText.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/model/TQMClientEdgeHelper.h"
#include "store/model/TQMEdge.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {
// Operator codes for TQMFilter::initWithField. They have to agree with the codes TQMFilter knows,
// so they cannot be renumbered here alone.
constexpr unsigned kEdgeEquals = 8;
constexpr unsigned kEdgeLikeMatchStart = 5;

// Null when no store is installed or when the installed one is not a TQMDataManager, so callers
// test the result before use. The edge block builders call StoreServices::shared() directly, since
// they need no more than schemas and new instances.
std::shared_ptr<TQMDataManager> edgeStore() {
    return std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared());
}

// With an array as the value the same operator matches any of its elements;
// itemsOfTypeFromEdgesWithMode relies on that.
TQMFilter::Ptr edgeEquals(const std::string& field, const fnd::Value& value) {
    return TQMFilter::initWithField(field, value, kEdgeEquals);
}

// Sets the field only when there is a value and the schema has the field.
void setEdgeFieldIfKnown(TQMItem& item, const TQMItemSchema& schema, const std::string& field,
                         const fnd::Value& value) {
    // Edge item types differ in their fields: a row type may have "toDimension" but no "toId", for
    // instance. Skipping unknown fields lets the builders try the same set of names on whatever
    // map item type they are given.
    if (value.isNil() || !schema.schemaFieldForField(field)) return;
    item.setValueForKey(field, value);
}

// Brings both accepted forms of an edge type to a dimension. The nil result for anything else
// tells edgesForItemsEdgeTypeFromParent to leave "edgeType" unset.
fnd::Value edgeTypeDimension(const fnd::Value& edgeType) {
    // Only the kind of value is tested, so an empty text also becomes a dimension, one with an
    // empty path.
    if (edgeType.isString())
        return fnd::Value(TQMDimension::initManualDimensionWithPath(edgeType.string(), std::string(), 0));
    if (edgeType.objectAs<TQMDimension>()) return edgeType;
    return {};
}

// The link uses the parent's client id, not its primary key, so it can be made before the parent
// has a real key. itemsOfTypeUsingEdgeFieldOnItem looks blocks up by this same "parent_id"; change
// both together.
void setEdgeParent(TQMItem& edge, const TQMItem& parent) {
    edge.header()->setValueForKey("parent_type", fnd::Value(parent.header()->type()));
    edge.header()->setValueForKey("parent_id", fnd::Value(parent.header()->clientId()));
}

// A new row of the map item type with a fresh client id; none without a schema.
TQMItemPtr newEdgeRow(TQMDataManager& store, const std::string& mapItemType) {
    // Looking up the schema first makes an unregistered map item type end in a null row, which the
    // callers pass on as their own result.
    const auto schema = store.itemSchemaByNameForItemType(mapItemType);
    if (!schema) return nullptr;
    auto row = store.itemInstanceForItemSchema(schema);
    if (!row) return nullptr;
    // The client id and type are set before the row is handed out, because
    // mapItemForDimensionEdgeFromItem copies the client id straight into the row's id.
    row->header()->setClientId(TQMItem::generateId());
    row->header()->setType(mapItemType);
    return row;
}

// Shared reader behind the edgeItemsOfType... methods that start from one item, and behind
// dimensionPathsFromEdgesOfItemType. An unregistered edge item type gives an empty array without a
// query being run.
fnd::Array edgeRowsMatching(const std::string& edgeItemType, const std::vector<TQMFilter::Ptr>& filters) {
    const auto store = edgeStore();
    if (!store || !store->itemSchemaByNameForItemType(edgeItemType)) return {};
    auto queryFilter = TQMQueryFilter::queryFilter();
    // Each filter becomes a clause of its own, so a row has to meet them all. This differs from
    // addClauseWithFilters, which puts its filters into one clause as alternatives.
    queryFilter->addClausesForFilters(filters);
    return store->allItemsOfType(edgeItemType, queryFilter);
}

// The start is named by type and key together, since items of two types may carry the same key.
// The values mirror what the map item builders write into "fromType" and "fromId".
std::vector<TQMFilter::Ptr> edgeFromFilters(const TQMItem& item) {
    return {edgeEquals("fromType", fnd::Value(item.header()->type())),
            edgeEquals("fromId", fnd::Value(item.primaryKey()))};
}
}  // namespace

// ---- Edge blocks --------------------------------------------------------------

fnd::Array TQMItemEdgeExtensions::edgesForItemsEdgeTypeFromParent(const fnd::Array& items,
                                                                  const fnd::Value& edgeType,
                                                                  const TQMItemPtr& parent) {
    const auto store = StoreServices::shared();
    if (!store || !parent || !store->itemSchemaByNameForItemType(TQMEdge::kType)) return {};
    // Worked out once before the loop, so the edges of one call share the same edge type value.
    const fnd::Value dimension = edgeTypeDimension(edgeType);
    fnd::Array edges;
    for (const auto& value : items) {
        const auto target = value.objectAs<TQMItem>();
        // Values that are not items are passed over, so the result can be shorter than the input
        // and positions need not line up: item, text, item gives two edges.
        if (!target) continue;
        auto edge = store->itemInstanceForTypeName(TQMEdge::kType);
        // A failed instance drops the edges made so far; the caller gets an empty array and not a
        // partial one.
        if (!edge) return {};
        setEdgeParent(*edge, *parent);
        edge->setValueForKey("toType", fnd::Value(target->header()->type()));
        // A target with two primary values "A" and "B" is keyed as "A~B". blockEdgeforItem stores
        // primaryKey instead, so edges from the two builders should not be assumed to carry equal
        // "toId" values.
        edge->setValueForKey("toId", fnd::Value(target->primaryStringWithDelimiter("~", false)));
        edge->setValueForKey("toClientId", fnd::Value(target->header()->clientId()));
        if (!dimension.isNil()) edge->setValueForKey("edgeType", dimension);
        edges.push_back(fnd::Value(edge));
    }
    return edges;
}

// The first argument is the parent of the new edges; the call below moves it to the last position.
fnd::Array TQMItemEdgeExtensions::edgesForItems(const TQMItemPtr& item, const fnd::Array& items,
                                                const fnd::Value& edgeType) {
    return edgesForItemsEdgeTypeFromParent(items, edgeType, item);
}

void TQMItemEdgeExtensions::setEdgesForField(const TQMItemPtr& item, const std::string& field,
                                             const fnd::Array& items, const fnd::Value& edgeType) {
    if (!item) return;
    // The new list is set as the field's whole value, not added to edges already there. When no
    // edge can be built, for example without a store, the field is set to an empty array.
    item->setValueForKey(field, fnd::Value(edgesForItems(item, items, edgeType)));
}

// The target may be null: the edge then has its parent and edge type but no "to" values. A missing
// parent, by contrast, gives no edge at all.
TQMItemPtr TQMItemEdgeExtensions::blockEdgeforItem(const TQMItemPtr& target, const TQMItemPtr& parent,
                                                   const fnd::Value& edgeType) {
    const auto store = StoreServices::shared();
    const auto schema = store ? store->itemSchemaByNameForItemType(TQMEdge::kType) : nullptr;
    if (!schema || !parent) return nullptr;
    auto edge = store->itemInstanceForItemSchema(schema);
    if (!edge) return nullptr;
    edge->header()->setClientId(TQMItem::generateId());
    edge->header()->setType(TQMEdge::kType);
    setEdgeParent(*edge, *parent);
    // The edge type is stored in the form given; a path text is not turned into a dimension here
    // as it is in edgesForItemsEdgeTypeFromParent.
    setEdgeFieldIfKnown(*edge, *schema, "edgeType", edgeType);
    if (target) {
        setEdgeFieldIfKnown(*edge, *schema, "toType", fnd::Value(target->header()->type()));
        setEdgeFieldIfKnown(*edge, *schema, "toId", fnd::Value(target->primaryKey()));
        setEdgeFieldIfKnown(*edge, *schema, "toClientId", fnd::Value(target->header()->clientId()));
    }
    return edge;
}

// Joins the edge table to the target type's table in one statement. The edge field argument is
// unnamed and unused, which is why blocks of any field count.
fnd::Array TQMItemEdgeExtensions::itemsOfTypeUsingEdgeFieldOnItem(const std::string& type, const std::string&,
                                                                  const TQMItemPtr& item) {
    const auto store = edgeStore();
    if (!store || !item) return {};
    const auto edgeSchema = store->itemSchemaByNameForItemType(TQMEdge::kType);
    const auto toSchema = store->itemSchemaByNameForItemType(type);
    if (!edgeSchema || !toSchema) return {};
    // The primary field is written into the statement as the join column, so a type without one
    // cannot be queried this way.
    const auto primaryField = toSchema->primaryFieldName();
    if (!primaryField || primaryField->empty()) return {};
    // Table and column names come from the schemas because SQL cannot bind identifiers; the values
    // go through placeholders. The join has no DISTINCT, so a target named by two edge blocks of
    // the item yields two rows.
    const std::string sql = "SELECT toItem.* from " + toSchema->tableName() + " toItem, " + edgeSchema->tableName() +
                            " edgeItem where edgeItem.parent_id = ? and edgeItem.toType = ? and toItem." +
                            sqlQuotedFieldName(*primaryField) + " = edgeItem.toId";
    // The bound values follow the order of the question marks: first the parent's client id, as
    // setEdgeParent wrote it, then the target type.
    return store->fetchItemsFromSqlQuery(sql, toSchema, nullptr, true,
                                         {fnd::Value(item->header()->clientId()), fnd::Value(type)});
}

// ---- Edge rows ------------------------------------------------------------------

TQMItemPtr TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(const TQMItemPtr& from, const TQMItemPtr& to,
                                                               const std::string& mapItemType,
                                                               const fnd::Value& edgeType) {
    const auto store = edgeStore();
    if (!store || !from || !to) return nullptr;
    // A row written now would hold a "fromId" that is not the start's real key, and later lookups
    // by that key would miss it. Only the start is tested here, not the target.
    if (!from->primaryKeyWithNoDefault()) {
        TQMClientEdgeHelper::sharedInstance()->createEdgeOfType(edgeType, from, to, mapItemType);
        // Null therefore does not always mean failure: here the edge is pending with the helper,
        // and the caller has no row to save.
        return nullptr;
    }
    auto row = newEdgeRow(*store, mapItemType);
    if (!row) return nullptr;
    const auto& schema = *row->itemSchema();
    // From here on, fields the map item type lacks are silently left out, so the row may hold
    // fewer values than were passed in.
    setEdgeFieldIfKnown(*row, schema, "fromType", fnd::Value(from->header()->type()));
    setEdgeFieldIfKnown(*row, schema, "fromId", fnd::Value(from->primaryKey()));
    setEdgeFieldIfKnown(*row, schema, "toType", fnd::Value(to->header()->type()));
    setEdgeFieldIfKnown(*row, schema, "toId", fnd::Value(to->primaryKey()));
    setEdgeFieldIfKnown(*row, schema, "edgeType", edgeType);
    return row;
}

// Unlike mapItemForEdgeFromItemToItem, this does not test whether the start has a primary value of
// its own and hands nothing to the client edge helper; the row is built from whatever primaryKey
// returns.
TQMItemPtr TQMItemEdgeExtensions::mapItemForDimensionEdgeFromItem(const TQMItemPtr& from,
                                                                  const fnd::Value& dimension,
                                                                  const std::string& mapItemType,
                                                                  const fnd::Value& edgeType) {
    const auto store = edgeStore();
    if (!store || !from) return nullptr;
    auto row = newEdgeRow(*store, mapItemType);
    if (!row) return nullptr;
    // Gives the row an id at once, equal to its fresh client id. The item-to-item builder sets no
    // id.
    row->header()->setId(row->header()->clientId());
    const auto& schema = *row->itemSchema();
    setEdgeFieldIfKnown(*row, schema, "fromType", fnd::Value(from->header()->type()));
    setEdgeFieldIfKnown(*row, schema, "fromId", fnd::Value(from->primaryKey()));
    // Stored as given, either a dimension or a path text; dimensionPathsFromEdgesOfItemType reads
    // both forms.
    setEdgeFieldIfKnown(*row, schema, "toDimension", dimension);
    setEdgeFieldIfKnown(*row, schema, "edgeType", edgeType);
    return row;
}

// ---- Reading edge rows ------------------------------------------------------------

fnd::Array TQMItemEdgeExtensions::edgeItemsOfTypeFromItem(const std::string& edgeItemType, const TQMItemPtr& item) {
    if (!item) return {};
    return edgeRowsMatching(edgeItemType, edgeFromFilters(*item));
}

fnd::Array TQMItemEdgeExtensions::edgeItemsOfTypeFromItemToType(const std::string& edgeItemType,
                                                                const TQMItemPtr& item, const std::string& toType) {
    if (!item) return {};
    auto filters = edgeFromFilters(*item);
    // Narrows the start's two filters by the target type, so three conditions have to hold
    // together.
    filters.push_back(edgeEquals("toType", fnd::Value(toType)));
    return edgeRowsMatching(edgeItemType, filters);
}

fnd::Array TQMItemEdgeExtensions::edgeItemsOfTypeToItemFromType(const std::string& edgeItemType,
                                                                const TQMItemPtr& item, const std::string& fromType) {
    if (!item) return {};
    // The mirror image of edgeFromFilters: the item is now the end of the edge, so its type and
    // primaryKey are compared with the "to" fields, and just the type of the start is given.
    return edgeRowsMatching(edgeItemType, {edgeEquals("toType", fnd::Value(item->header()->type())),
                                           edgeEquals("toId", fnd::Value(item->primaryKey())),
                                           edgeEquals("fromType", fnd::Value(fromType))});
}

fnd::Array TQMItemEdgeExtensions::edgeItemsOfTypeWithEdgeTypeForItemIds(const std::string& edgeItemType,
                                                                        const fnd::Value& edgeType,
                                                                        const std::vector<std::string>& ids) {
    const auto store = edgeStore();
    if (!store || !store->itemSchemaByNameForItemType(edgeItemType)) return {};
    auto queryFilter = TQMQueryFilter::queryFilter();
    // Only a non-empty text restricts the rows. A dimension passed as the edge type adds no
    // clause, so rows of any edge type are then returned.
    if (edgeType.isString() && !edgeType.string().empty())
        queryFilter->addClauseWithFilters({edgeEquals("edgeType", edgeType)});
    // The ids go into one clause as alternatives: "a" and "b" give fromId = a or fromId = b. As
    // separate clauses they would ask one row to have both ids and match nothing.
    std::vector<TQMFilter::Ptr> alternatives;
    for (const auto& id : ids) alternatives.push_back(edgeEquals("fromId", fnd::Value(id)));
    // With no ids the clause is left out, and the result is then not limited by start. Callers
    // that mean "no items" should not make the call.
    if (!alternatives.empty()) queryFilter->addClauseWithFilters(alternatives);
    return store->allItemsOfType(edgeItemType, queryFilter);
}

// Covers "DimensionEdge" rows alone; dimensionsFromEdgesForItem also reads
// "DimensionEntitlementEdge" rows.
fnd::Array TQMItemEdgeExtensions::dimensionEdgesFromItem(const TQMItemPtr& item) {
    return edgeItemsOfTypeFromItem("DimensionEdge", item);
}

// ---- What edges reach -----------------------------------------------------------------

fnd::Array TQMItemEdgeExtensions::itemsOfTypeFromEdgesWithMode(const std::string& type, const fnd::Array& edges,
                                                               int mode) {
    const auto store = edgeStore();
    const auto schema = store ? store->itemSchemaByNameForItemType(type) : nullptr;
    // An unknown type, a missing store and a type without a primary field all end as an empty
    // optional here, so the one test below covers the three cases.
    const auto primaryField = schema ? schema->primaryFieldName() : std::nullopt;
    if (!primaryField || primaryField->empty()) return {};
    // The mode picks the end to follow: 1 goes back to the starts, and any other number, 0 or 2
    // alike, goes to the targets.
    const std::string side = mode == 1 ? "fromId" : "toId";
    fnd::Array keys;
    for (const auto& value : edges) {
        const auto edge = value.objectAs<TQMItem>();
        const fnd::Value key = edge ? edge->valueForKey(side) : fnd::Value();
        if (!key.isNilOrNull()) keys.push_back(key);
    }
    // Stops before a query with an empty key list, which could not name any item.
    if (keys.empty()) return {};
    auto queryFilter = TQMQueryFilter::queryFilter();
    // The whole key list is one filter value. Because the type's own table is searched by key and
    // not joined to the edges, two edges with the same key do not make the item appear twice, and
    // the order of the edges is not carried over.
    queryFilter->addClauseWithFilters({edgeEquals(*primaryField, fnd::Value(keys))});
    return store->allItemsOfType(type, queryFilter, {}, nullptr, false);
}

// The edges point at the base type, but the rows come from the composite type's table. With
// baseType "B" and compositeType "C", edges with toType "B" are followed, and their "toId" is
// compared with the base's key column inside the table of "C". That table therefore has to contain
// the column baseItemPrimaryField.
fnd::Array TQMItemEdgeExtensions::itemsOfCompositeType(const std::string& compositeType, const std::string& baseType,
                                                       const std::string& baseItemPrimaryField,
                                                       const TQMItemPtr& item, const std::string& edgeItemType) {
    const auto store = edgeStore();
    if (!store || !item || !item->itemSchema()) return {};
    const auto compositeSchema = store->itemSchemaByNameForItemType(compositeType);
    const auto edgeSchema = store->itemSchemaByNameForItemType(edgeItemType);
    if (!compositeSchema || !edgeSchema) return {};
    const std::string condition = "EdgeItem.fromType == ? and EdgeItem.fromId == ? and EdgeItem.toType == ? and ToItem." +
                                  sqlQuotedFieldName(baseItemPrimaryField) + " == EdgeItem.toId";
    const std::string sql = "select ToItem.* from " + edgeSchema->tableName() + " EdgeItem, " +
                            compositeSchema->tableName() + " ToItem where " + condition;
    // The three values fill the placeholders in the order of the condition: start type, start key,
    // base type. Swapping them would raise no error and simply match the wrong rows.
    return store->fetchItemsFromSqlQuery(
        sql, compositeSchema, nullptr, true,
        {fnd::Value(item->header()->type()), fnd::Value(item->primaryKey()), fnd::Value(baseType)});
}

void TQMItemEdgeExtensions::itemsOfCompositeType(const std::string& compositeType, const std::string& baseType,
                                                 const std::string& baseItemPrimaryField, const TQMItemPtr& item,
                                                 const std::string& edgeItemType, ItemsHandler handler) {
    const auto store = edgeStore();
    if (!store) return;
    // The lambda copies its arguments, since the caller's references may be gone when it runs.
    // Having no handler argument, the inner call picks the blocking overload above.
    store->runInBackground(
        [=] { return itemsOfCompositeType(compositeType, baseType, baseItemPrimaryField, item, edgeItemType); },
        std::move(handler));
}

std::vector<std::string> TQMItemEdgeExtensions::dimensionPathsFromEdgesOfItemType(const std::string& edgeItemType,
                                                                                  const TQMItemPtr& item,
                                                                                  const fnd::Value& edgeType) {
    if (!item) return {};
    auto filters = edgeFromFilters(*item);
    // Nil or null means rows of any edge type. Any other value is compared as it is, an empty text
    // included.
    if (!edgeType.isNilOrNull()) filters.push_back(edgeEquals("edgeType", edgeType));
    std::vector<std::string> paths;
    for (const auto& value : edgeRowsMatching(edgeItemType, filters)) {
        const auto row = value.objectAs<TQMItem>();
        if (!row) continue;
        const fnd::Value to = row->valueForKey("toDimension");
        std::string path;
        // Handles the two forms "toDimension" can take. Any other value leaves the path empty, and
        // the row is then skipped, so there can be fewer paths than rows.
        if (const auto dimension = to.objectAs<TQMDimension>()) path = dimension->path();
        else if (to.isString()) path = to.string();
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

void TQMItemEdgeExtensions::dimensionsFromEdgesForItem(const TQMItemPtr& item, const fnd::Value& edgeType,
                                                       const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                       ItemsHandler handler) {
    const auto store = edgeStore();
    if (!store) return;
    // Copying the shared pointers keeps the item and the filter alive until the work has run; the
    // filter is passed on below as a raw pointer. A null item just gives no paths.
    store->runInBackground(
        [item, edgeType, queryFilter] {
            fnd::Array paths;
            // The order of the two names fixes the order of the paths passed on: plain dimension
            // edges first, entitlement edges after them.
            for (const char* edgeItemType : {"DimensionEdge", "DimensionEntitlementEdge"}) {
                for (auto& path : dimensionPathsFromEdgesOfItemType(edgeItemType, item, edgeType))
                    paths.push_back(fnd::Value(std::move(path)));
            }
            fnd::Array dimensions;
            for (const auto& dimension : TQMDimension::dimensionsForPaths(paths, queryFilter.get()))
                dimensions.push_back(fnd::Value(dimension));
            return dimensions;
        },
        std::move(handler));
}

fnd::Array TQMItemEdgeExtensions::itemsOfTypeForDimensionsOnField(
    const std::string& type, const std::vector<std::shared_ptr<TQMDimension>>& dimensions, const std::string& field) {
    const auto store = edgeStore();
    if (!store) return {};
    std::vector<TQMFilter::Ptr> filters;
    for (const auto& dimension : dimensions) {
        // Matching from the start of the text lets a dimension take in what lies beneath it: the
        // path "a/b" also finds a field holding "a/b/c". Null dimensions are passed over.
        if (dimension)
            filters.push_back(TQMFilter::initWithField(field, fnd::Value(dimension->path()), kEdgeLikeMatchStart, true));
    }
    auto queryFilter = TQMQueryFilter::queryFilter();
    // The dimensions are alternatives within one clause. If none is usable there is no clause, and
    // items of the type are returned without any limit by dimension.
    if (!filters.empty()) queryFilter->addClauseWithFilters(filters);
    return store->allItemsOfType(type, queryFilter);
}

void TQMItemEdgeExtensions::deleteEdgesForLevel(const TQMItemPtr& item, const std::string& level, BoolBlock block) {
    const auto store = edgeStore();
    // Without a store or an item the method returns without calling the block, so a caller cannot
    // count on an answer in those cases.
    if (!block || !store || !item) return;
    // Edge rows store the start's primaryKey as "fromId", so that is what is compared.
    const std::string sql = store->populateCommunityNameForSQLStatement(
        "delete from _graph_DimensionEdge where fromId = ? and (select d.level from _dimension_Dimension d where "
        "toDimension = d.path limit 1) == ?");
    // Same order as the placeholders: the start's key, then the level.
    const fnd::Array values{fnd::Value(item->primaryKey()), fnd::Value(level)};
    store->runInBackground(
        [store, sql, values] {
            bool ok = false;
            // The delete goes through the writer queue, not straight from the background work. The
            // result is captured by reference and returned right after, so this depends on
            // inDatabase finishing its block before it returns.
            store->writerQueue()->inDatabase([&](SqlDatabase& db) { ok = store->executeQuery(sql, values, db); });
            return ok;
        },
        std::move(block));
}

// ---- Pass-throughs -----------------------------------------------------------------------

fnd::Array TQMItemEdgeExtensions::itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(
    const std::string& type, const TQMItemPtr& item, const std::string& edgeItemType,
    const std::optional<std::string>& orderBy) {
    const auto store = edgeStore();
    // Without a store the result is an empty array, so a caller cannot tell that case from a query
    // that found nothing.
    return store ? store->itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(type, item, edgeItemType, orderBy) : fnd::Array{};
}

fnd::Array TQMItemEdgeExtensions::itemsOfTypeToItemUsingEdgeItemTypeOrderBy(const std::string& type,
                                                                            const TQMItemPtr& item,
                                                                            const std::string& edgeItemType,
                                                                            const std::optional<std::string>& orderBy) {
    const auto store = edgeStore();
    return store ? store->itemsOfTypeToItemUsingEdgeItemTypeOrderBy(type, item, edgeItemType, orderBy) : fnd::Array{};
}

void TQMItemEdgeExtensions::itemsOfTypeFromItemUsingEdgeItemType(const std::string& type, const TQMItemPtr& item,
                                                                 const std::string& edgeItemType,
                                                                 ItemsHandler handler) {
    // The handler is moved into the store's call, which alone decides when it runs.
    if (const auto store = edgeStore())
        store->itemsOfTypeFromItemUsingEdgeItemType(type, item, edgeItemType, std::move(handler));
}

void TQMItemEdgeExtensions::itemsOfTypeToItemUsingEdgeItemType(const std::string& type, const TQMItemPtr& item,
                                                               const std::string& edgeItemType,
                                                               ItemsHandler handler) {
    if (const auto store = edgeStore())
        store->itemsOfTypeToItemUsingEdgeItemType(type, item, edgeItemType, std::move(handler));
}

void TQMItemEdgeExtensions::itemsOfTypeFromTypeFromItem(const std::string& type, const std::string& fromType,
                                                        const TQMItemPtr& item, const std::string& edgeItemType,
                                                        ItemsHandler handler) {
    // The store's method is named itemsOfType and is overloaded; the number and kinds of the
    // arguments select the edge query, so keep their order when changing this call.
    if (const auto store = edgeStore()) store->itemsOfType(type, fromType, item, edgeItemType, std::move(handler));
}

fnd::Array TQMItemEdgeExtensions::itemsOfTypeFromTypeFromItem(
    const std::string& type, const std::string& fromType, const TQMItemPtr& item, const std::string& edgeItemType,
    const std::string& dimensionField, const std::string& idField, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::vector<std::string>& sortBy) {
    const auto store = edgeStore();
    // Blocking form with a dimension field, an id field, a filter and a sort order; leaving out
    // the handler selects the store overload that returns its items.
    return store ? store->itemsOfType(type, fromType, item, edgeItemType, dimensionField, idField, queryFilter, sortBy)
                 : fnd::Array{};
}

void TQMItemEdgeExtensions::itemsOfTypeFromTypeFromItem(
    const std::string& type, const std::string& fromType, const TQMItemPtr& item, const std::string& edgeItemType,
    const std::string& dimensionField, const std::string& idField, const std::shared_ptr<TQMQueryFilter>& queryFilter,
    const std::vector<std::string>& sortBy, ItemsHandler handler) {
    if (const auto store = edgeStore())
        store->itemsOfType(type, fromType, item, edgeItemType, dimensionField, idField, queryFilter, sortBy,
                           std::move(handler));
}

void TQMItemEdgeExtensions::itemsOfTypeUsingEdgeItemType(const TQMItemPtr& item, const std::string& type,
                                                         const std::string& edgeItemType, ItemsHandler handler) {
    // The item's header is read in the next call, so a null item has to stop here. The handler is
    // not called in that case.
    if (!item) return;
    itemsOfTypeFromTypeFromItem(type, item->header()->type(), item, edgeItemType, std::move(handler));
}

}  // namespace tq
