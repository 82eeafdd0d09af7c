#pragma once
// New items and clones. A new item of a type takes, field by field, the
// source item's value, a generated value or the schema's default, decided by
// the field's clone action, default value, primary flag and data type; block
// values are cloned with their own clone rules. Clones may get fresh keys and
// take the entitlement edges of their source with them.
//
// Works on the installed store (StoreServices::shared(), a TQMDataManager),
// synchronously on the caller's thread.
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMSchemaField;

class TQMItemDefaults {
  public:
    // A new item of the type without a source; none for an unknown type.
    static TQMItemPtr newItemOfType(const std::string& type);
    // None when the type or the "SchemaHeader" schema is not registered.
    static TQMItemPtr generateNewItemFromItem(const TQMItemPtr& source, const std::string& type);
    // The initial value of the field for a new item; nil when it gets none.
    static fnd::Value valueForSchemaField(const TQMSchemaField& field, const TQMItemPtr& source);
    // Adjusts a cloned block for its new parent ("CartLineItem" takes the
    // parent's "cartId").
    static void performBlockCloneActionsForBlockItem(const TQMItemPtr& blockItem, const TQMItemPtr& parent);

    // A new item of the item's header type with the item as source.
    static TQMItemPtr clone(const TQMItemPtr& item);
    // A clone with a new client id, no server id, its primary refnum fields
    // set to the new client id, and the item's entitlement edges cloned onto
    // it. None (and no edges) when no item can be generated.
    static TQMItemPtr cloneAndReplacePrimarykeys(const TQMItemPtr& item);
    // Writes, one transaction each, clones of the source's entitlement edges
    // (types whose edge relationship has cloneAction "clone") repointed at
    // the new item. Only edges that hold the source's key are read. An edge
    // the store refuses is logged and left out, not shown: the clone is the
    // caller's, made in memory, and no screen waits on its edges here.
    static void cloneEdgesForItem(const TQMItemPtr& source, const TQMItemPtr& newItem);
};

}  // namespace tq
