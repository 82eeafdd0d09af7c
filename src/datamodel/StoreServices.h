#pragma once
// What the data model asks of the local item store: the schema registry, the
// item factory and block and list loading. The store implements it and installs
// itself at start-up; tests install small fakes.
//
// The factory operations have a default implementation here, built on the
// registry and on SyncServices, so that a store only supplies the registry and
// the loading operations it really has.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/DispatchQueue.h"
#include "foundation/Value.h"

namespace tq {

class TQMDefinition;
class TQMItem;
class TQMItemSchema;
class TQMRelationshipSchema;

class StoreServices {
public:
    virtual ~StoreServices() = default;

    // Registry.
    virtual std::shared_ptr<TQMItemSchema> itemSchemaByNameForItemType(const std::string& type) const = 0;
    virtual void addItemSchema(std::shared_ptr<TQMItemSchema> schema, const std::string& type) = 0;
    bool isValidItemType(const std::string& type) const { return itemSchemaByNameForItemType(type) != nullptr; }
    // The schema new items of a type are made with: the registered one, or
    // one registered but not yet given its table (a store may hold a type
    // until it knows its community; its rows are refused until then).
    virtual std::shared_ptr<TQMItemSchema> schemaForNewItemsOfType(const std::string& type) const {
        return itemSchemaByNameForItemType(type);
    }
    // Records a type for which accessors were asked (TQMDynamicPropertyManager);
    // false for an empty name.
    virtual bool processType(const std::string& type);
    // The definitions of a definition type by item type name (e.g. "cellDef");
    // none for an unknown definition type or without a store.
    virtual std::optional<std::map<std::string, std::shared_ptr<TQMDefinition>>> definitionsByNameForDefinitionType(
        const std::string& /*definitionType*/) const {
        return std::nullopt;
    }

    // The sync server's base address ("<scheme>://<host>:<port>"); empty
    // without a store or settings.
    virtual std::string retrieveServerURL() { return {}; }

    // The relationship schema registered under a name; none by default.
    virtual std::shared_ptr<TQMRelationshipSchema> relationshipSchemaNamed(const std::string& /*name*/) const {
        return nullptr;
    }

    // Item factory. A new item of the schema; with an empty dictionary (and
    // not a block schema) it gets a fresh identity, dates, creator and defaults.
    virtual std::shared_ptr<TQMItem> itemInstanceForItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                               const fnd::Dictionary& dict, bool convertBlocks,
                                                               bool performCaseCheck);
    std::shared_ptr<TQMItem> itemInstanceForItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                       const fnd::Dictionary& dict = {}) {
        return itemInstanceForItemSchema(schema, dict, false, false);
    }
    // The same item, for a dictionary the caller gives up: a received item's
    // data is taken over instead of copied.
    std::shared_ptr<TQMItem> itemInstanceTakingDictionary(const std::shared_ptr<TQMItemSchema>& schema,
                                                          fnd::Dictionary&& dict, bool convertBlocks,
                                                          bool performCaseCheck);
    // The item as an instance of the class registered for its schema; the
    // plain item itself here.
    virtual std::shared_ptr<TQMItem> itemAsRegisteredClass(const std::shared_ptr<TQMItemSchema>& schema,
                                                           std::shared_ptr<TQMItem> item) {
        (void)schema;
        return item;
    }
    // A new item of a registered type (schemaForNewItemsOfType); none for a
    // type never registered.
    std::shared_ptr<TQMItem> itemInstanceForTypeName(const std::string& type);
    // Items of the item dictionaries whose "headers.type" has a schema, in
    // order; the others are left out.
    fnd::Array itemInstancesForItemDictionaries(const fnd::Array& dictionaries);
    // Block items of a parent's field, in order: plain field objects get the
    // header ids "<parent clientId>/<index>"; full item objects keep theirs.
    // Elements whose type has no schema are left out.
    virtual fnd::Array itemInstancesForBlockDictionaries(const fnd::Array& blocks,
                                                         const std::shared_ptr<TQMItem>& parent,
                                                         const std::string& parentFieldName);

    // Stored blocks and list values of an item's field.
    virtual fnd::Array blocksForField(const std::string& fieldName, const TQMItem& item) = 0;
    virtual std::shared_ptr<TQMItem> blockForField(const std::string& fieldName, const TQMItem& item) = 0;
    virtual fnd::Array listsForField(const std::string& fieldName, const TQMItem& item) = 0;

    // The server's copy of an item (type, primary key), blocks loaded when
    // asked; the callback gets it, or none. Without a remote data service
    // the callback gets none at once.
    using RemoteItemHandler = std::function<void(const std::shared_ptr<TQMItem>& item, bool ok)>;
    virtual void itemFromRDSofType(const std::string& /*type*/, const std::string& /*id*/, bool /*faultBlocks*/,
                                   RemoteItemHandler callback) {
        if (callback) callback(nullptr, false);
    }

    // Reference-data reads and view upkeep. A statement with "?" parameters
    // bound in order runs on the calling thread's read-only connection; each
    // row reaches `row` as column name -> value. Answers false when the
    // statement failed or no database is open (the defaults run nothing).
    virtual bool executeQuery(const std::string& /*sql*/, const fnd::Array& /*bindings*/,
                              const std::function<void(const fnd::Dictionary& row)>& /*row*/) {
        return false;
    }
    virtual bool executeUpdateQuery(const std::string& /*sql*/) { return false; }

    // Runs `work` on the store's concurrent background queue, then `completion`
    // (when given) on the queue that made the call. The default uses the
    // global queue; a store overrides it with its own.
    virtual void executeAsynch(std::function<void()> work, std::function<void()> completion) {
        runOnGlobalQueue(std::move(work), std::move(completion));
    }
    static void runOnGlobalQueue(std::function<void()> work, std::function<void()> completion) {
        auto caller = fnd::DispatchQueue::current();
        fnd::DispatchQueue::global()->async([work = std::move(work), completion = std::move(completion), caller] {
            work();
            if (completion) caller->post(completion);
        });
    }

    static std::shared_ptr<StoreServices> shared();
    static void setShared(std::shared_ptr<StoreServices> services);
    // Installs the services only when none are installed (a default that must
    // not replace what a host or test installed); answers whether it did.
    static bool setSharedIfNone(std::shared_ptr<StoreServices> services);
};

// The shared store's schema for a type, or none when no store is installed.
std::shared_ptr<TQMItemSchema> lookUpItemSchema(const std::string& type);

}  // namespace tq
