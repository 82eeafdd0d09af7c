#pragma once
// Edges between items, and from items to dimension members. Two forms:
// edge blocks (TQMEdge items kept under a field of their parent) and edge
// rows ("map items": rows of an edge item type such as "DimensionEdge" or
// "ItemEntitlementEdge" holding "fromType", "fromId", "toType", "toId" or
// "toDimension", and "edgeType").
//
// Works on the installed store (StoreServices::shared(), a TQMDataManager).
// Operations without a handler read on the caller's thread; those with one
// work on the store's background queue and call the handler on the caller's
// queue. Values from items are bound into statements, never pasted.
// An edge row whose start has no primary value of its own is handed to the
// client edge helper, which writes it once both ends have real keys.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMDimension;
class TQMQueryFilter;

class TQMItemEdgeExtensions {
  public:
    using ItemsHandler = std::function<void(const fnd::Array& items)>;
    using BoolBlock = std::function<void(bool ok)>;

    // ---- Edge blocks. The edge type is a path text (made a manual dimension)
    // or a dimension; anything else gives edges without an edge type.
    // One new edge per target, in order, keyed by the target's primary values
    // joined by "~"; empty without an "Edge" schema.
    static fnd::Array edgesForItemsEdgeTypeFromParent(const fnd::Array& items, const fnd::Value& edgeType,
                                                      const TQMItemPtr& parent);
    static fnd::Array edgesForItems(const TQMItemPtr& item, const fnd::Array& items, const fnd::Value& edgeType);
    static void setEdgesForField(const TQMItemPtr& item, const std::string& field, const fnd::Array& items,
                                 const fnd::Value& edgeType);
    // One new edge keyed by the target's primaryKey; none without an "Edge" schema.
    static TQMItemPtr blockEdgeforItem(const TQMItemPtr& target, const TQMItemPtr& parent,
                                       const fnd::Value& edgeType);
    // The stored items of the type that the item's edge blocks (of any field)
    // point at; empty when the type has no primary field.
    static fnd::Array itemsOfTypeUsingEdgeFieldOnItem(const std::string& type, const std::string& edgeField,
                                                      const TQMItemPtr& item);

    // ---- Edge rows, unsaved.
    // None when the start has no primary value of its own: the pending edge
    // then goes to the client edge helper.
    static TQMItemPtr mapItemForEdgeFromItemToItem(const TQMItemPtr& from, const TQMItemPtr& to,
                                                   const std::string& mapItemType, const fnd::Value& edgeType);
    static TQMItemPtr mapItemForDimensionEdgeFromItem(const TQMItemPtr& from, const fnd::Value& dimension,
                                                      const std::string& mapItemType, const fnd::Value& edgeType);

    // ---- Stored edge rows of an edge item type.
    static fnd::Array edgeItemsOfTypeFromItem(const std::string& edgeItemType, const TQMItemPtr& item);
    static fnd::Array edgeItemsOfTypeFromItemToType(const std::string& edgeItemType, const TQMItemPtr& item,
                                                    const std::string& toType);
    static fnd::Array edgeItemsOfTypeToItemFromType(const std::string& edgeItemType, const TQMItemPtr& item,
                                                    const std::string& fromType);
    // "edgeType" equal to the edge type (when a non-empty text) and "fromId" any of the ids.
    static fnd::Array edgeItemsOfTypeWithEdgeTypeForItemIds(const std::string& edgeItemType,
                                                            const fnd::Value& edgeType,
                                                            const std::vector<std::string>& ids);
    static fnd::Array dimensionEdgesFromItem(const TQMItemPtr& item);

    // ---- What edges reach.
    // Items whose primary field equals the edges' "fromId" (mode 1) or
    // "toId" (other modes); edges without that value are skipped.
    static fnd::Array itemsOfTypeFromEdgesWithMode(const std::string& type, const fnd::Array& edges, int mode);
    static fnd::Array itemsOfCompositeType(const std::string& compositeType, const std::string& baseType,
                                           const std::string& baseItemPrimaryField, const TQMItemPtr& item,
                                           const std::string& edgeItemType);
    static void itemsOfCompositeType(const std::string& compositeType, const std::string& baseType,
                                     const std::string& baseItemPrimaryField, const TQMItemPtr& item,
                                     const std::string& edgeItemType, ItemsHandler handler);
    // Paths of the rows' "toDimension", in row order, duplicates kept.
    static std::vector<std::string> dimensionPathsFromEdgesOfItemType(const std::string& edgeItemType,
                                                                      const TQMItemPtr& item,
                                                                      const fnd::Value& edgeType = {});
    // The dimensions of "DimensionEdge" rows, then of "DimensionEntitlementEdge" rows.
    static void dimensionsFromEdgesForItem(const TQMItemPtr& item, const fnd::Value& edgeType,
                                           const std::shared_ptr<TQMQueryFilter>& queryFilter, ItemsHandler handler);
    // Items whose field starts with any of the dimensions' paths.
    static fnd::Array itemsOfTypeForDimensionsOnField(const std::string& type,
                                                      const std::vector<std::shared_ptr<TQMDimension>>& dimensions,
                                                      const std::string& field);
    // Deletes the item's "DimensionEdge" rows to members of the level; the
    // block gets whether the statement succeeded. Without a block nothing runs.
    static void deleteEdgesForLevel(const TQMItemPtr& item, const std::string& level, BoolBlock block);

    // ---- Pass-throughs to the store's edge queries.
    static fnd::Array itemsOfTypeFromItemUsingEdgeItemTypeOrderBy(const std::string& type, const TQMItemPtr& item,
                                                                  const std::string& edgeItemType,
                                                                  const std::optional<std::string>& orderBy);
    static fnd::Array itemsOfTypeToItemUsingEdgeItemTypeOrderBy(const std::string& type, const TQMItemPtr& item,
                                                                const std::string& edgeItemType,
                                                                const std::optional<std::string>& orderBy);
    static void itemsOfTypeFromItemUsingEdgeItemType(const std::string& type, const TQMItemPtr& item,
                                                     const std::string& edgeItemType, ItemsHandler handler);
    static void itemsOfTypeToItemUsingEdgeItemType(const std::string& type, const TQMItemPtr& item,
                                                   const std::string& edgeItemType, ItemsHandler handler);
    static void itemsOfTypeFromTypeFromItem(const std::string& type, const std::string& fromType,
                                            const TQMItemPtr& item, const std::string& edgeItemType,
                                            ItemsHandler handler);
    static fnd::Array itemsOfTypeFromTypeFromItem(const std::string& type, const std::string& fromType,
                                                  const TQMItemPtr& item, const std::string& edgeItemType,
                                                  const std::string& dimensionField, const std::string& idField,
                                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                  const std::vector<std::string>& sortBy);
    static void itemsOfTypeFromTypeFromItem(const std::string& type, const std::string& fromType,
                                            const TQMItemPtr& item, const std::string& edgeItemType,
                                            const std::string& dimensionField, const std::string& idField,
                                            const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                            const std::vector<std::string>& sortBy, ItemsHandler handler);
    // The start type is the item's own header type.
    static void itemsOfTypeUsingEdgeItemType(const TQMItemPtr& item, const std::string& type,
                                             const std::string& edgeItemType, ItemsHandler handler);
};

}  // namespace tq
