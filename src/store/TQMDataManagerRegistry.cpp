// The registry of item schemas.
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

// A schema's type, category, community, view name and view override type are
// written unquoted into table names and statements; only names of letters,
// digits and "_" are accepted (an empty category is allowed: the header
// schema has none). Its table (or view: the view name, when given, is the
// table name) must not be one of the store's own, which would otherwise get
// the type's columns, rows and truncations.
bool TQMDataManager::isAcceptableItemSchema(const TQMItemSchema& schema) {
    if (schema.type().empty()) {
        TQLog("Refusing item schema %@: invalid identifier %@", schema.type(), schema.type());
        return false;
    }
    for (const std::string* part :
         {&schema.type(), &schema.category(), &schema.community(), &schema.viewName(), &schema.viewOverrideType()}) {
        if (!isAsciiWord(*part)) {
            TQLog("Refusing item schema %@: invalid identifier %@", schema.type(), *part);
            return false;
        }
    }
    const std::string table = schema.tableName();
    for (const char* own : kOwnTables) {
        if (fnd::text::equalsIgnoringCase(table, own)) {
            TQLog("Refusing item schema %@: its table %@ is one of the store's own", schema.type(), table);
            return false;
        }
    }
    return true;
}

std::shared_ptr<TQMItemSchema> TQMDataManager::itemSchemaByNameForItemType(const std::string& type) const {
    loadLeftUnread(kItemSchemas | kSchemaStepsLeft);
    std::shared_lock lock(registryMutex_);
    auto it = itemSchemas_.find(type);
    return it == itemSchemas_.end() ? nullptr : it->second;
}

void TQMDataManager::addItemSchema(std::shared_ptr<TQMItemSchema> schema, const std::string& type) {
    // The stored ones first, so the registry never holds this one alone.
    loadLeftUnread(kItemSchemas | kSchemaStepsLeft);
    std::unique_lock lock(registryMutex_);
    if (schema) {
        itemSchemas_[type] = std::move(schema);
    } else {
        itemSchemas_.erase(type);
    }
}

std::map<std::string, std::shared_ptr<TQMItemSchema>> TQMDataManager::itemSchemas() const {
    loadLeftUnread(kItemSchemas | kSchemaStepsLeft);
    std::shared_lock lock(registryMutex_);
    return itemSchemas_;
}

std::vector<std::string> TQMDataManager::allItemTypes() const {
    std::vector<std::string> types;
    for (const auto& [type, schema] : itemSchemas()) {
        if (schema->schemaType() == "ClientComposite" || schema->viewOverrideType() == "DecoratedDimension" ||
            schema->isBlock()) {
            continue;
        }
        types.push_back(type);
    }
    return types;
}

std::vector<std::string> TQMDataManager::allBlockTypes() const {
    std::vector<std::string> types;
    for (const auto& [type, schema] : itemSchemas()) {
        if (schema->isBlock()) types.push_back(type);
    }
    return types;
}

namespace {

// The community a schema stored without one was given when its table was
// made: the prefix of the one table or view of the file named
// "<community>_<category>_<type>". None when no table answers, or several.
std::optional<std::string> communityOfStoredTable(SqlDatabase& db, const TQMItemSchema& schema) {
    if (!schema.viewName().empty()) return std::nullopt;
    const std::string suffix =
        "_" + schema.category() + "_" + (schema.viewOverrideType().empty() ? schema.type() : schema.viewOverrideType());
    const auto length = fnd::Value(static_cast<std::int64_t>(suffix.size()));
    SqlResultSet rows = db.executeQuery(
        "select name from sqlite_master where type in ('table', 'view') and length(name) > ? and substr(name, -?) = ?",
        {length, length, fnd::Value(suffix)});
    std::set<std::string> communities;
    // Part of the list could show one community where the whole shows two.
    if (!rows.forEachRow([&](const SqlResultSet& row) {
            const std::string name = row.stringForColumn(0);
            const std::string prefix = name.substr(0, name.size() - suffix.size());
            if (!prefix.empty() && isAsciiWord(prefix)) communities.insert(prefix);
        }) ||
        communities.size() != 1) {
        return std::nullopt;
    }
    return *communities.begin();
}

// The community the store holds for a type: the one its stored text was
// given, else that of its one table.
std::optional<std::string> storedCommunityOf(SqlDatabase& db, const TQMItemSchema& schema) {
    SqlResultSet rows = db.executeQuery("select itemschemajson from TQM_itemSchemas where typename = ?",
                                        {fnd::Value(schema.type())});
    if (rows.next()) {
        const fnd::Value stored = fnd::Json::parse(rows.stringForColumn(0));
        if (stored.isDictionary()) {
            const std::string community = TQMItemSchema::communityOfTables(stored["community"].string());
            if (!community.empty() && isAsciiWord(community)) return community;
        }
    }
    rows.close();
    return communityOfStoredTable(db, schema);
}

}  // namespace

bool TQMDataManager::holdsSchemaForItsCommunity(const std::shared_ptr<TQMItemSchema>& schema,
                                                const std::string& json) {
    {
        // A later registration of the type replaces the one held.
        std::lock_guard lock(stateMutex_);
        schemasHeldForCommunity_.erase(schema->type());
    }
    if (schema->statesCommunity() || !schema->community().empty()) return false;
    std::optional<std::string> known;
    {
        auto db = readOnlyDB();
        known = storedCommunityOf(*db, *schema);
    }
    if (known) {
        schema->setCommunity(*known);
        return false;
    }
    const auto sync = SyncServices::shared();
    const bool clientAwaitsCommunity = sync && sync->awaitsCommunity();
    std::lock_guard lock(stateMutex_);
    // Once the sync client is there and logged in to a community, the
    // community it gave is the one a registration takes.
    if (!openAwaitsSyncState_ && !clientAwaitsCommunity) return false;
    schemasHeldForCommunity_[schema->type()] = {schema, json};
    TQLog(
        "Item schema %@ states no community and the store holds none for it: it is registered when the sync "
        "controller starts",
        schema->type());
    return true;
}

bool TQMDataManager::holdsSchemasForTheirCommunity() const {
    std::lock_guard lock(stateMutex_);
    return !schemasHeldForCommunity_.empty();
}

std::shared_ptr<TQMItemSchema> TQMDataManager::schemaForNewItemsOfType(const std::string& type) const {
    if (auto registered = itemSchemaByNameForItemType(type)) return registered;
    std::lock_guard lock(stateMutex_);
    auto it = schemasHeldForCommunity_.find(type);
    return it == schemasHeldForCommunity_.end() ? nullptr : it->second.first;
}

std::shared_ptr<TQMItemSchema> TQMDataManager::writableSchemaOf(
    const std::shared_ptr<TQMItemSchema>& schema) const {
    // Only a held schema lacks a community the store gave it.
    if (!schema || schema->statesCommunity() || !schema->community().empty()) return schema;
    {
        std::lock_guard lock(stateMutex_);
        auto it = schemasHeldForCommunity_.find(schema->type());
        if (it != schemasHeldForCommunity_.end() && it->second.first == schema) {
            TQLog(
                "Refusing to save an item of type %@: the type waits for the community the sync client's "
                "login names, and has no table before it",
                schema->type());
            return nullptr;
        }
    }
    // Made while its type was held: the registration since gave the type
    // its table.
    auto registered = itemSchemaByNameForItemType(schema->type());
    if (registered && registered != schema && !registered->community().empty()) return registered;
    return schema;
}

namespace {
// The held schema as it is registered: its text given the community, so
// the registered schema is a new one (the held one, handed out with items
// made before, is never changed under a reader) and the text stored names
// the community its table was made for.
std::shared_ptr<TQMItemSchema> withCommunity(const TQMItemSchema& held, const std::string& json,
                                             const std::string& community) {
    const fnd::Value parsed = fnd::Json::parse(json);
    if (parsed.isDictionary()) {
        fnd::Dictionary dict = parsed.dictionary();
        dict["community"] = fnd::Value(community);
        if (auto schema = TQMItemSchema::withDict(fnd::Value(std::move(dict)))) return schema;
    }
    auto schema = held.copy();
    schema->setCommunity(community);
    return schema;
}
}  // namespace

void TQMDataManager::registerSchemasHeldForTheirCommunity() {
    const auto sync = SyncServices::shared();
    std::map<std::string, std::pair<std::shared_ptr<TQMItemSchema>, std::string>> held;
    {
        std::lock_guard lock(stateMutex_);
        // No table is made under a community the login has not named yet.
        if (schemasHeldForCommunity_.empty() || (sync && sync->awaitsCommunity())) return;
        held.swap(schemasHeldForCommunity_);
    }
    const std::string community =
        TQMItemSchema::communityOfTables(sync ? sync->communityName().value_or("") : "");
    for (const auto& [type, entry] : held) {
        const auto& [schema, json] = entry;
        // The text stored without a community keeps the one given here.
        const auto registered = community.empty() ? schema : withCommunity(*schema, json, community);
        if (storeItemSchema(registered, json) != SchemaOutcome::Stored)
            TQLog("The item schema %@ held until the sync controller started was not stored", type);
        else
            TQLog("Registered the item schema %@ held for its community, under %@", type, community);
    }
}

void TQMDataManager::registerHostSchemasLackingInThisStore() {
    const std::string path = databasePath();
    std::map<std::string, std::string> kept;
    {
        std::lock_guard lock(stateMutex_);
        if (hostSchemasPath_ != path) {
            // Another store's file: the host registers its types for it.
            hostSchemas_.clear();
            hostSchemasPath_ = path;
        }
        kept = hostSchemas_;
    }
    for (const auto& [type, json] : kept) {
        if (itemSchemaByNameForItemType(type)) continue;
        // Rebuilt from the host's text: the schema registered before may
        // have been given the previous login's community.
        auto schema = TQMItemSchema::initWithJSONString(json);
        if (!schema || storeItemSchema(schema, json) == SchemaOutcome::Refused)
            TQLog("The host's item schema %@ could not be registered again in the store now open", type);
        else
            TQLog("Registered the host's item schema %@ again in the store now open", type);
    }
}

void TQMDataManager::loadSchemasFromDatabase() { loadStoredSchemas(true); }

bool TQMDataManager::loadStoredSchemas(bool recordCommunities) {
    std::map<std::string, std::shared_ptr<TQMItemSchema>> loaded;
    // Stored texts that gain the community their table was named for.
    std::vector<std::pair<std::string, std::string>> completed;
    bool awaitCommunity = false;
    const std::uint64_t generation = generation_.load();  // before the connection
    {
        auto db = readOnlyDB();
        // Read whole before any is parsed (the parse is not the statement's
        // time); a failed read loads none and leaves the registry as it is.
        SqlResultSet cursor = db->executeQuery("select typename, itemschemajson from TQM_itemschemas");
        std::vector<std::pair<std::string, std::string>> stored;  // type name, schema text
        if (!cursor.forEachRow([&stored](const SqlResultSet& row) {
                stored.emplace_back(row.stringForColumn("typename"), row.stringForColumn("itemschemajson"));
            })) {
            logDBErrors(*db, "The stored item schemas could not be read");
            std::unique_lock lock(registryMutex_);
            noteRegistryLoad(generation, kItemSchemas, true);
            return false;
        }
        for (const auto& [typeName, json] : stored) {
            const fnd::Value dict = fnd::Json::parse(json);
            if (!dict.isDictionary()) continue;
            auto schema = TQMItemSchema::withDict(dict);
            if (!schema || schema->type().empty()) continue;
            if (!dict.contains("community")) {
                // Stored so by an earlier release: the sync client, which the
                // schema would ask, is not there when a host opens the store.
                if (auto community = communityOfStoredTable(*db, *schema)) {
                    fnd::Dictionary withCommunity = dict.dictionary();
                    withCommunity["community"] = fnd::Value(*community);
                    fnd::Value fixed(std::move(withCommunity));
                    schema = TQMItemSchema::withDict(fixed);
                    if (auto text = fnd::Json::write(fixed))
                        completed.emplace_back(typeName, *text);
                } else if (!SyncServices::shared()) {
                    awaitCommunity = true;
                } else if (!schema->community().empty()) {
                    // Given the sync client's, as a schema received now is.
                    fnd::Dictionary withCommunity = dict.dictionary();
                    withCommunity["community"] = fnd::Value(schema->community());
                    if (auto text = fnd::Json::write(fnd::Value(std::move(withCommunity))))
                        completed.emplace_back(typeName, *text);
                }
            }
            if (!isAcceptableItemSchema(*schema)) continue;
            checkShouldModifySchema(*schema);
            loaded[schema->type()] = schema;
        }
    }
    // A load after a failed one may run in a writer's block: the texts are
    // completed from their tables again at the next open.
    if (recordCommunities && !completed.empty()) {
        if (auto queue = writerQueue()) {
            queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
                for (const auto& [type, json] : completed) {
                    rollback = !db.executeUpdate("update TQM_itemSchemas set itemschemajson = ? where typename = ?",
                                                 {fnd::Value(json), fnd::Value(type)});
                    if (rollback) {
                        // Read from their tables again at the next open.
                        logDBErrors(db, "The community of the stored item schemas could not be recorded");
                        return;
                    }
                }
            });
        }
    }
    if (awaitCommunity) {
        std::lock_guard lock(stateMutex_);
        // Not for another store opened since (its open sets this afresh).
        if (generation_.load() == generation) schemasAwaitCommunity_ = true;
    }
    std::unique_lock lock(registryMutex_);
    const auto keepHeld = noteRegistryLoad(generation, kItemSchemas, false);
    if (!keepHeld) return false;  // another store's
    // A reload keeps what was registered without being stored (an open
    // starts from an empty registry). After a failed load what the registry
    // holds was received since: it stays, and the steps the open runs after
    // its load are left to run.
    if (*keepHeld) {
        for (auto& [type, schema] : itemSchemas_) loaded[type] = std::move(schema);
        noteRegistryLoad(generation, kSchemaStepsLeft, true);
    } else {
        for (const auto& [type, schema] : itemSchemas_) loaded.try_emplace(type, schema);
    }
    itemSchemas_.swap(loaded);
    return true;
}

bool TQMDataManager::hasProcessedCompositeItems() {
    SqlResultSet rows =
        executeSelect("select * from TQM_metadata where key = 'clientCompositeItemsProcessed' and value = '1'");
    return rows.next();
}

}  // namespace tq
