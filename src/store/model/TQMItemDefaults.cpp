/*
 * Builds new items from their schema, alone or as clones of a source item. Creation and cloning
 * both run through generateNewItemFromItem, which asks valueForSchemaField for each field's value
 * and clones blocks by calling back into clone, so nested blocks are handled by recursion.
 * cloneAndReplacePrimarykeys adds a new identity on top and then copies the source's edges, which
 * needs the new primary key to be in place. Nothing is saved here except those cloned edges.
 */
#include "store/model/TQMItemDefaults.h"

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQKDate.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {
constexpr unsigned kDefaultsEquals = 8;

std::shared_ptr<TQMDataManager> defaultsStore() {
    return std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared());
}

bool isBlockField(const TQMSchemaField& field) { return field.isBlock() || field.isListOfBlocks(); }

// Values for fields that must not be taken from a source. A data type not listed gives nil, which
// leaves the field unset in the new item.
fnd::Value generatedValueForDataType(const std::string& dataType) {
    if (dataType == "refnum" || dataType == "string") return fnd::Value(TQMItem::generateId());
    if (dataType == "list") return fnd::Value(fnd::Array{});
    if (dataType == "date") return fnd::Value(TQKDate::javaTime(fnd::Clock::current().now()));
    if (dataType == "int" || dataType == "double" || dataType == "boolean") return fnd::Value(0);
    return {};
}

// A cloned block adjusted for its new parent; none when it cannot be cloned.
TQMItemPtr cloneBlockForParent(const TQMItemPtr& block, const TQMItemPtr& parent) {
    auto cloned = TQMItemDefaults::clone(block);
    if (cloned) TQMItemDefaults::performBlockCloneActionsForBlockItem(cloned, parent);
    return cloned;
}
}  // namespace

TQMItemPtr TQMItemDefaults::newItemOfType(const std::string& type) { return generateNewItemFromItem(nullptr, type); }

// A field with default 5 and no clone action gets 5 in a clone even if the source holds 9; with
// clone action "copy" it gets 9. With neither action nor default the source's value is taken, and
// that holds for primary fields too. Without a source, a primary field is generated, unless it is
// a dimension, which falls through to its default.
fnd::Value TQMItemDefaults::valueForSchemaField(const TQMSchemaField& field, const TQMItemPtr& source) {
    const std::string cloneAction = field.cloneAction();
    const fnd::Value& defaultValue = field.defaultValue();
    const bool hasDefault = !defaultValue.isNilOrNull();
    if (source && (cloneAction == "copy" || (cloneAction.empty() && !hasDefault))) {
        return source->valueForKey(field.name());
    }
    if ((field.primary() || cloneAction == "generate") && field.dataType() != "dimension") {
        return generatedValueForDataType(field.dataType());
    }
    return hasDefault ? defaultValue : fnd::Value();
}

TQMItemPtr TQMItemDefaults::generateNewItemFromItem(const TQMItemPtr& source, const std::string& type) {
    const auto store = StoreServices::shared();
    const auto schema = store ? store->itemSchemaByNameForItemType(type) : nullptr;
    if (!schema) return nullptr;
    if (!store->itemSchemaByNameForItemType("SchemaHeader")) {
        TQLog("Uhh we have no header schema? This is a serious problem.  Trying to create item of type: %@", type);
        return nullptr;
    }
    auto item = store->itemInstanceForItemSchema(schema);
    if (!item) return nullptr;
    // Plain fields come first because adjusting a cloned block reads the parent's fields, such as
    // "cartId", which must be set by then.
    for (const auto& field : schema->fields()) {
        if (isBlockField(*field)) continue;
        fnd::Value value = valueForSchemaField(*field, source);
        // Nil keeps whatever the fresh instance holds; an explicit null is still written.
        if (!value.isNil()) item->setValueForKey(field->name(), value);
    }
    for (const auto& field : schema->fields()) {
        if (!isBlockField(*field)) continue;
        const fnd::Value value = valueForSchemaField(*field, source);
        if (value.isNil()) continue;
        if (field->isBlock()) {
            if (const auto block = value.objectAs<TQMItem>()) {
                if (auto cloned = cloneBlockForParent(block, item)) item->setValueForKey(field->name(), fnd::Value(cloned));
            }
            continue;
        }
        if (!value.isArray()) continue;
        fnd::Array blocks;
        const auto blockSchema = store->itemSchemaByNameForItemType(field->blockType());
        // List elements can be items, which are cloned, or dictionaries, from which a block of the
        // field's block type is filled key by key. Other elements are skipped, and so are
        // dictionaries when the block type has no schema.
        for (const auto& element : value.array()) {
            if (const auto block = element.objectAs<TQMItem>()) {
                if (auto cloned = cloneBlockForParent(block, item)) blocks.push_back(fnd::Value(cloned));
            } else if (element.isDictionary() && blockSchema) {
                auto made = TQMItem::initWithItemSchema(blockSchema);
                for (const auto& [key, v] : element.dictionary()) made->setValueForKey(key, v);
                blocks.push_back(fnd::Value(made));
            }
        }
        // A list that ends up empty is not written, so the field stays as the new instance had it.
        if (!blocks.empty()) item->setValueForKey(field->name(), fnd::Value(blocks));
    }
    // Set last, so that the header describes a new local item whatever the fields brought along:
    // no id, action "Create" and a revision of its own. Just the community comes from the source.
    auto& header = *item->header();
    header.setValueForKey("id", fnd::Value());
    header.setValueForKey("action", fnd::Value("Create"));
    header.setValueForKey("community", source ? source->header()->valueForKey("community") : fnd::Value());
    header.setValueForKey("state", fnd::Value("UserTransaction"));
    header.setRevisionId(TQMItem::generateId());
    header.setType(schema->type());
    header.setCategory(schema->category());
    return item;
}

// Acts on blocks of type "CartLineItem" and leaves others alone. A line item cloned into a cart
// with "cartId" 'k2' gets 'k2' in place of the copied id; when the parent has no such text the
// block keeps its own.
void TQMItemDefaults::performBlockCloneActionsForBlockItem(const TQMItemPtr& blockItem, const TQMItemPtr& parent) {
    if (!blockItem || !parent) return;
    const std::string type = blockItem->header()->type();
    if (type.empty()) return;
    blockSwitch(type, {std::string("CartLineItem"), std::function<bool()>([&] {
                           const fnd::Value cartId = parent->valueForKey("cartId");
                           if (!cartId.isString() || cartId.string().empty()) return false;
                           blockItem->setValueForKey("cartId", cartId);
                           return true;
                       })});
}

TQMItemPtr TQMItemDefaults::clone(const TQMItemPtr& item) {
    if (!item) return nullptr;
    // The type comes from the source's header; if the store has no schema for it the result is
    // null. Primary values may equal the source's, see valueForSchemaField.
    return generateNewItemFromItem(item, item->header()->type());
}

TQMItemPtr TQMItemDefaults::cloneAndReplacePrimarykeys(const TQMItemPtr& item) {
    auto cloned = clone(item);
    if (!cloned) return nullptr;
    // One new id serves as client id and as the value of each primary refnum field, so the two
    // agree. Primary fields of other types keep what clone gave them.
    const std::string clientId = TQMItem::generateId();
    cloned->header()->setClientId(clientId);
    cloned->header()->setValueForKey("id", fnd::Value());
    if (const auto schema = cloned->itemSchema()) {
        for (const auto& field : schema->fields()) {
            if (field->primary() && field->fieldType() == kFieldRefnum)
                cloned->setValueForKey(field->name(), fnd::Value(clientId));
        }
    }
    // Must follow the key replacement: cloneEdgesForItem reads the new item's primary key to point
    // the copied edges at it.
    cloneEdgesForItem(item, cloned);
    return cloned;
}

void TQMItemDefaults::cloneEdgesForItem(const TQMItemPtr& source, const TQMItemPtr& newItem) {
    const auto store = defaultsStore();
    if (!store || !source || !newItem) return;
    std::vector<TQMFilter::Ptr> edgeTypes;
    for (const auto& [name, relationship] : store->edgeRelationshipSchemas()) {
        if (relationship && relationship->cloneAction() == "clone")
            edgeTypes.push_back(TQMFilter::initWithField("edgeType", fnd::Value(relationship->name()), kDefaultsEquals));
    }
    if (edgeTypes.empty()) return;
    // Only the source's own edges: its key on either side.
    const std::string sourceKey = source->primaryKey();
    auto filter = TQMQueryFilter::queryFilter();
    filter->addClauseWithFilters(edgeTypes);
    filter->addClauseWithFilters({TQMFilter::initWithField("toId", fnd::Value(sourceKey), kDefaultsEquals),
                                  TQMFilter::initWithField("fromId", fnd::Value(sourceKey), kDefaultsEquals)});
    const std::string sourceType = source->itemSchema() ? source->itemSchema()->type() : source->header()->type();
    const std::string newKey = newItem->primaryKey();
    for (const auto& value : store->allItemsOfType("ItemEntitlementEdge", filter)) {
        const auto edge = value.objectAs<TQMItem>();
        if (!edge) continue;
        const fnd::Value edgeType = edge->valueForKey("edgeType");
        const auto edgeTypeObject = edgeType.object();
        const std::string toType = edgeTypeObject ? edgeTypeObject->valueForKey("toType").stringValue() : "";
        const std::string fromType = edgeTypeObject ? edgeTypeObject->valueForKey("fromType").stringValue() : "";
        std::string side;
        // For a source of type "Account" and an edge type with toType "Account" and fromType
        // "Contact", the side is "toId": the copy gets the new key there and keeps what clone gave
        // it in "fromId". An edge whose type names the source's type on neither side is skipped.
        if (toType == sourceType) side = "toId";
        else if (fromType == sourceType) side = "fromId";
        else continue;
        // The query accepts the key on either side, so a row can match through an item of another
        // type that has the same key; such a row is not the source's.
        if (edge->valueForKey(side).stringValue() != sourceKey) continue;
        auto cloned = clone(edge);
        if (!cloned) continue;
        cloned->setValueForKey(side, fnd::Value(newKey));
        // A failed save is logged and the loop goes on, so the clone may end up with part of the
        // source's edges.
        if (!store->transactCreateOrUpdateWithItem(cloned))
            TQLogWithFlag(kTQCLogFlagError, "An entitlement edge of the clone %@ could not be saved", newKey);
    }
}

}  // namespace tq
