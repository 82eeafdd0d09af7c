/*
 * Holds the shared store and sync services and builds items from a schema, either from given data
 * or as new ones with ids, dates and defaults. Both ways start from a plain item that already
 * carries its type and category; whether the dictionary is empty decides which is taken. The list
 * methods find a schema for each dictionary and pass it on to itemInstanceForItemSchema. Block
 * lists also get headers derived from the parent for elements that have none. The shared services
 * must be set first, or schema lookups by type give nothing.
 */
#include "datamodel/StoreServices.h"

#include "core/SharedInstanceSlot.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDynamicPropertyManager.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Date.h"

namespace tq {
namespace {

// A plain item of the schema with its type and category, before any data.
std::shared_ptr<TQMItem> plainItemOfStoreSchema(const std::shared_ptr<TQMItemSchema>& schema) {
    auto item = TQMItem::initWithItemSchema(schema, true);
    item->setItemSource(0);
    // The two header positions are looked up on the first call and kept for the process, so
    // building many items does not repeat the search by name.
    static const auto typeIndex = static_cast<std::size_t>(TQMItemHeader::propertyIndex("type"));
    static const auto categoryIndex = static_cast<std::size_t>(TQMItemHeader::propertyIndex("category"));
    item->header()->setValuesAtIndexes(
        {{typeIndex, fnd::Value(schema->type())}, {categoryIndex, fnd::Value(schema->category())}});
    return item;
}

}  // namespace

std::shared_ptr<StoreServices> StoreServices::shared() { return SharedInstanceSlot<StoreServices>::ofType().get(); }

void StoreServices::setShared(std::shared_ptr<StoreServices> services) {
    SharedInstanceSlot<StoreServices>::ofType().set(std::move(services));
}

bool StoreServices::setSharedIfNone(std::shared_ptr<StoreServices> services) {
    return SharedInstanceSlot<StoreServices>::ofType().setIfEmpty(std::move(services));
}

std::shared_ptr<SyncServices> SyncServices::shared() { return SharedInstanceSlot<SyncServices>::ofType().get(); }

void SyncServices::setShared(std::shared_ptr<SyncServices> services) {
    SharedInstanceSlot<SyncServices>::ofType().set(std::move(services));
}

std::shared_ptr<TQMItemSchema> lookUpItemSchema(const std::string& type) {
    if (type.empty()) return nullptr;
    const auto store = StoreServices::shared();
    return store ? store->itemSchemaByNameForItemType(type) : nullptr;
}

bool StoreServices::processType(const std::string& type) {
    return TQMDynamicPropertyManager::sharedInstance().processType(type);
}

std::shared_ptr<TQMItem> StoreServices::itemInstanceForItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                                  const fnd::Dictionary& dict, bool convertBlocks,
                                                                  bool performCaseCheck) {
    if (!schema) return nullptr;
    auto item = plainItemOfStoreSchema(schema);
    // Given data ends the work here: no id, date, creator or default is made up, so what the data
    // lacks is not filled in by the code below.
    if (!dict.empty()) {
        item->setDataFromDictionary(dict, convertBlocks, performCaseCheck);
        return item;
    }
    // A new block is returned with its type and category but without an id, dates or default
    // values.
    if (schema->isBlock()) return item;
    // A new item starts with its revision id equal to its client id.
    const std::string id = TQMItem::generateId();
    item->header()->setClientId(id);
    item->header()->setRevisionId(id);
    // The clock is read once so that createdAt and updatedAt are exactly equal on a new item.
    const fnd::Date now = fnd::Date::now();
    item->header()->setValueForKey("createdAt", now);
    item->header()->setValueForKey("updatedAt", now);
    const auto sync = SyncServices::shared();
    if (sync) {
        // The credentialed user id comes first and the user name is the fallback. With neither, or
        // without a sync service, createdBy is not set here.
        auto creator = sync->credentialedUserId();
        if (!creator) creator = sync->zelmoreUserName();
        if (creator) item->header()->setValueForKey("createdBy", fnd::Value(*creator));
    }
    for (const auto& field : schema->fields()) {
        // The default goes in before the generated value, so a field with both ends up with the
        // generated one, and keeps its default when no next value can be had.
        if (!field->defaultValue().isNil()) item->setValueForKey(field->name(), field->defaultValue());
        if (field->cloneAction() == "generate" && sync) {
            if (const auto next = sync->nextValueBase36String("primaryKey"))
                item->setValueForKey(field->name(), fnd::Value(*next));
        }
    }
    return item;
}

std::shared_ptr<TQMItem> StoreServices::itemInstanceTakingDictionary(const std::shared_ptr<TQMItemSchema>& schema,
                                                                     fnd::Dictionary&& dict, bool convertBlocks,
                                                                     bool performCaseCheck) {
    // An empty dictionary means a new item, so it goes the ordinary way, where ids and defaults
    // are made.
    if (!schema || dict.empty()) return itemInstanceForItemSchema(schema, dict, convertBlocks, performCaseCheck);
    auto item = plainItemOfStoreSchema(schema);
    // dict has a name and would be copied without the move. The caller gives up its contents and
    // must not count on them afterwards.
    item->setDataFromDictionary(std::move(dict), convertBlocks, performCaseCheck);
    return itemAsRegisteredClass(schema, std::move(item));
}

std::shared_ptr<TQMItem> StoreServices::itemInstanceForTypeName(const std::string& type) {
    const auto schema = schemaForNewItemsOfType(type);
    return schema ? itemInstanceForItemSchema(schema) : nullptr;
}

fnd::Array StoreServices::itemInstancesForItemDictionaries(const fnd::Array& dictionaries) {
    fnd::Array items;
    for (const auto& element : dictionaries) {
        // Elements that are no dictionaries, or whose type has no schema, are left out, so
        // positions in the result need not match those in the input.
        if (!element.isDictionary()) continue;
        const auto schema = itemSchemaByNameForItemType(element["headers"]["type"].stringValue());
        if (!schema) continue;
        if (auto item = itemInstanceForItemSchema(schema, element.dictionary())) items.push_back(fnd::Value(item));
    }
    return items;
}

fnd::Array StoreServices::itemInstancesForBlockDictionaries(const fnd::Array& blocks,
                                                            const std::shared_ptr<TQMItem>& parent,
                                                            const std::string& parentFieldName) {
    fnd::Array out;
    if (!parent) return out;
    const auto parentSchema = parent->itemSchema();
    const auto field = parentSchema ? parentSchema->schemaFieldForField(parentFieldName) : nullptr;
    // Without a block schema the loop still runs: elements that are items or bring their own
    // headers do not need it.
    const auto blockSchema = field ? itemSchemaByNameForItemType(field->blockType()) : nullptr;
    const std::string parentClientId = parent->header()->clientId();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const fnd::Value& element = blocks[i];
        // An existing item is passed on as it is; its parent links are not rewritten for this
        // parent.
        if (element.objectAs<TQMItem>()) {
            out.push_back(element);  // already an item
            continue;
        }
        if (!element.isDictionary()) continue;
        if (!element.contains("headers")) {
            if (!blockSchema) continue;
            // The id comes from the parent and the position: the third element under parent "A1"
            // gets "A1/2". The same list under the same parent thus gives the same ids. The
            // position counts skipped elements too, so ids and sequences can have gaps.
            const std::string id = parentClientId + "/" + std::to_string(i);
            fnd::Dictionary headers;
            headers["id"] = id;
            headers["clientId"] = id;
            headers["type"] = field->blockType();
            headers["parent_id"] = parentClientId;
            headers["parent_sequence"] = fnd::Value(static_cast<long long>(i));
            headers["parent_fieldName"] = parentFieldName;
            headers["parent_type"] = parent->header()->type();
            // The bare fields are wrapped as "data" beside the made headers. As the wrapped
            // dictionary is not empty, itemInstanceForItemSchema keeps these ids and generates
            // none.
            fnd::Dictionary nested;
            nested["headers"] = headers;
            nested["data"] = element;
            if (auto item = itemInstanceForItemSchema(blockSchema, nested)) out.push_back(fnd::Value(item));
            continue;
        }
        // Here the element's own header type picks the schema, not the block type of the field,
        // and no parent links are added.
        const auto schema = itemSchemaByNameForItemType(element["headers"]["type"].string());
        if (!schema) continue;
        if (auto item = itemInstanceForItemSchema(schema, element.dictionary())) out.push_back(fnd::Value(item));
    }
    return out;
}

}  // namespace tq
