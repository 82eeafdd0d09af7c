// The registries of relationship schemas, definitions and roles, and the
// classes definitions and items are made as.
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQuery.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

namespace {
constexpr unsigned kEquals = 8;

// None when the read failed, so no part of the table is taken for all of it.
std::optional<std::map<std::string, std::shared_ptr<TQMRelationshipSchema>>> readRelationships(
    SqlDatabase& db, const std::string& sql) {
    std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> loaded;
    SqlResultSet rows = db.executeQuery(sql);
    if (!rows.forEachRow([&loaded](const SqlResultSet& row) {
            auto schema = TQMRelationshipSchema::initWithJSONString(row.stringForColumn("relationshipJson"));
            if (schema && !schema->name().empty()) loaded[schema->name()] = schema;
        })) {
        return std::nullopt;
    }
    return loaded;
}

// Puts what a load read into a registry's map; `keepHeld` after a failed
// load, when the map holds only what was received since, newer than the
// stored copies.
template <typename Map>
void putLoaded(Map& into, Map&& loaded, bool keepHeld) {
    for (auto& [name, value] : loaded) {
        if (keepHeld) {
            into.try_emplace(name, std::move(value));
        } else {
            into[name] = std::move(value);
        }
    }
}

void putLoadedDefinitions(std::map<std::string, TQMDataManager::DefinitionsByName>& into,
                          std::map<std::string, TQMDataManager::DefinitionsByName>&& loaded, bool keepHeld) {
    for (auto& [type, byName] : loaded) putLoaded(into[type], std::move(byName), keepHeld);
}

thread_local bool tLoadingRegistries = false;
}  // namespace

TQMDataManager::LoadingRegistries::LoadingRegistries() : before_(std::exchange(tLoadingRegistries, true)) {}
TQMDataManager::LoadingRegistries::~LoadingRegistries() { tLoadingRegistries = before_; }

std::optional<bool> TQMDataManager::noteRegistryLoad(std::uint64_t generation, unsigned bit, bool failed) {
    if (generation_.load() != generation) return std::nullopt;
    if (failed) return (registriesUnread_.fetch_or(bit, std::memory_order_acq_rel) & bit) != 0;
    return (registriesUnread_.fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
}

void TQMDataManager::loadRegistriesLeftUnread(unsigned which) const {
    if (tLoadingRegistries) return;
    // The Definition items are read through their schema.
    if (which & (kItemSchemas | kDefinitionItems)) which |= kItemSchemas | kDefinitionItems | kSchemaStepsLeft;
    // The store is never a const object; its registries are a cache of the file.
    auto& self = const_cast<TQMDataManager&>(*this);
    const auto unread = [&] { return registriesUnread_.load(std::memory_order_acquire) & which; };
    if (unread() & ~kSchemaStepsLeft) {
        // A registry another call tried while this one waited takes that
        // try's outcome, so asks made together wait for one try between
        // them, not for one each (each up to a read's time limit).
        const std::uint64_t triedBefore = registryLoadTries_.load();
        std::lock_guard load(registryLoadMutex_);
        for (unsigned bit = kItemSchemas; bit <= kDefinitionItems; bit <<= 1) {
            if (registryLastTried_[static_cast<std::size_t>(std::countr_zero(bit))] > triedBefore) which &= ~bit;
        }
        const unsigned trying = unread() & ~kSchemaStepsLeft;
        if (trying) {
            LoadingRegistries loading;
            // The roles the open read through the schemas it lacked.
            if (unread() & kItemSchemas && self.loadStoredSchemas(false)) self.loadRolesFromDatabase();
            if (unread() & kRelationships) self.loadRelationshipsFromDatabase();
            if (unread() & kEdgeRelationships) self.loadEdgeRelationshipsFromDatabase();
            if (unread() & kLegacyDefinitions) self.loadLegacyDefinitionsFromDatabase();
            if (unread() & kDefinitionItems) self.loadDefinitionItemsFromDatabase();
            const std::uint64_t tried = ++registryLoadTries_;
            for (unsigned bit = kItemSchemas; bit <= kDefinitionItems; bit <<= 1) {
                if (trying & bit) registryLastTried_[static_cast<std::size_t>(std::countr_zero(bit))] = tried;
            }
        }
    }
    // The schema steps that write run outside the load (a writer's block
    // waiting for it would hold them up for good) and never inside a
    // writer's block: the next ask outside one runs them.
    if (!(unread() & kSchemaStepsLeft)) return;
    const auto writer = self.writerQueue();
    if (!writer || writer->isRunningBlockOnCurrentThread()) return;
    std::map<std::string, std::shared_ptr<TQMItemSchema>> schemas;
    {
        std::unique_lock lock(registryMutex_);
        if (!self.noteRegistryLoad(generation_.load(), kSchemaStepsLeft, false).value_or(false)) return;
        schemas = itemSchemas_;
    }
    for (const auto& [type, schema] : schemas) self.recordWritesOfTable(*schema);
    self.initializeDimensionsOfThisStore();
}

// ---- Relationship schemas

std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> TQMDataManager::relationshipSchemas() const {
    loadLeftUnread(kRelationships);
    std::shared_lock lock(registryMutex_);
    return relationshipSchemas_;
}

std::map<std::string, std::shared_ptr<TQMRelationshipSchema>> TQMDataManager::edgeRelationshipSchemas()
    const {
    loadLeftUnread(kEdgeRelationships);
    std::shared_lock lock(registryMutex_);
    return edgeRelationshipSchemas_;
}

std::shared_ptr<TQMRelationshipSchema> TQMDataManager::relationshipSchemaNamed(
    const std::string& name) const {
    loadLeftUnread(kRelationships);
    std::shared_lock lock(registryMutex_);
    auto it = relationshipSchemas_.find(name);
    return it == relationshipSchemas_.end() ? nullptr : it->second;
}

bool TQMDataManager::processRelationshipSchema(const std::shared_ptr<TQMRelationshipSchema>& schema,
                                               const std::string& json) {
    if (!schema || schema->name().empty()) return false;
    // The stored ones first, so the registry never holds this one alone.
    loadLeftUnread(kRelationships | kEdgeRelationships);
    {
        std::unique_lock lock(registryMutex_);
        relationshipSchemas_[schema->name()] = schema;
        // An edge as the load tells one (SQL's like ignores ASCII case).
        if (fnd::text::equalsIgnoringCase(schema->name().substr(0, 5), "/Edge"))
            edgeRelationshipSchemas_[schema->name()] = schema;
    }
    auto queue = writerQueue();
    return queue && queue->inDeferredTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate(
            "insert or replace into TQM_relationshipSchemas (name, relationshipJson) values (?, ?)",
            {fnd::Value(schema->name()), fnd::Value(json)});
        if (rollback) logDBErrors(db, "SQLite error while saving relationshipSchema!");
    });
}

void TQMDataManager::loadRelationshipsFromDatabase() {
    const std::uint64_t generation = generation_.load();  // before the connection
    auto db = readOnlyDB();
    auto loaded = readRelationships(*db, "select relationshipJson from TQM_relationshipSchemas");
    if (!loaded) logDBErrors(*db, "The stored relationship schemas could not be read");
    std::unique_lock lock(registryMutex_);
    const auto keepHeld = noteRegistryLoad(generation, kRelationships, !loaded);
    if (loaded && keepHeld) putLoaded(relationshipSchemas_, std::move(*loaded), *keepHeld);
}

void TQMDataManager::loadEdgeRelationshipsFromDatabase() {
    const std::uint64_t generation = generation_.load();  // before the connection
    auto db = readOnlyDB();
    auto loaded =
        readRelationships(*db, "select relationshipJson from TQM_relationshipSchemas where name like '/Edge%'");
    if (!loaded) logDBErrors(*db, "The stored edge relationship schemas could not be read");
    std::unique_lock lock(registryMutex_);
    const auto keepHeld = noteRegistryLoad(generation, kEdgeRelationships, !loaded);
    if (loaded && keepHeld) putLoaded(edgeRelationshipSchemas_, std::move(*loaded), *keepHeld);
}

// ---- Definitions

std::map<std::string, TQMDataManager::DefinitionsByName> TQMDataManager::definitions() const {
    loadLeftUnread(kDefinitions);
    std::shared_lock lock(registryMutex_);
    return definitions_;
}

std::optional<std::map<std::string, TQMDataManager::DefinitionsByName>> TQMDataManager::definitionItems()
    const {
    loadLeftUnread(kDefinitions);
    std::shared_lock lock(registryMutex_);
    return definitionItems_;
}

std::optional<TQMDataManager::DefinitionsByName> TQMDataManager::definitionsByNameForDefinitionType(
    const std::string& definitionType) const {
    loadLeftUnread(kDefinitions);
    std::shared_lock lock(registryMutex_);
    if (definitionItems_) {
        auto it = definitionItems_->find(definitionType);
        if (it == definitionItems_->end()) return std::nullopt;
        return it->second;
    }
    auto it = definitions_.find(definitionType);
    if (it == definitions_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<TQMDefinition> TQMDataManager::definitionOfType(const std::string& definitionType,
                                                                const std::string& key) const {
    // The same source definitionsByNameForDefinitionType answers from, read
    // in place rather than copied.
    loadLeftUnread(kDefinitions);
    std::shared_lock lock(registryMutex_);
    const auto& byType = definitionItems_ ? *definitionItems_ : definitions_;
    auto inner = byType.find(definitionType);
    if (inner == byType.end()) return nullptr;
    auto it = inner->second.find(key);
    return it == inner->second.end() ? nullptr : it->second;
}

void TQMDataManager::addDefinitionToDict(const std::shared_ptr<TQMDefinition>& definition,
                                         const std::string& typeName, const std::string& definitionType) {
    std::unique_lock lock(registryMutex_);
    auto& inner = definitions_[definitionType];
    if (definition) {
        inner[typeName] = definition;
    } else {
        inner.erase(typeName);
    }
}

std::shared_ptr<TQMDefinition> TQMDataManager::definitionInstanceForType(
    const std::string& definitionType) const {
    TQMDefinition::registerClass();
    auto made = std::dynamic_pointer_cast<TQMDefinition>(
        fnd::ClassRegistry<fnd::Object>::shared().make(classForDefinitionType(definitionType)));
    return made ? made : std::make_shared<TQMDefinition>();
}

void TQMDataManager::loadLegacyDefinitionsFromDatabase() {
    // Read whole before any is parsed; a failed read loads none, leaves the
    // definitions as they are and is tried again at the next ask.
    struct Stored {
        std::string type, typeName, json;
    };
    std::vector<Stored> stored;
    const std::uint64_t generation = generation_.load();  // before the connection
    {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(
            "select definitionType, typename, definitionJson from TQM_definitions");
        const bool whole = rows.forEachRow([&stored](const SqlResultSet& row) {
            stored.push_back({row.stringForColumn("definitionType"), row.stringForColumn("typename"),
                              row.stringForColumn("definitionJson")});
        });
        if (!whole) {
            logDBErrors(*db, "The stored definitions could not be read");
            std::unique_lock lock(registryMutex_);
            noteRegistryLoad(generation, kLegacyDefinitions, true);
            return;
        }
    }
    std::map<std::string, DefinitionsByName> loaded;
    for (const auto& [type, typeName, json] : stored) {
        fnd::Value parsed = TQMJsonSerialization::parseJsonString(fnd::Value(json));
        auto definition = definitionInstanceForType(type);
        definition->setDataFromDictionary(parsed.isDictionary() ? parsed.dictionary() : fnd::Dictionary{});
        loaded[type][typeName] = definition;
    }
    std::unique_lock lock(registryMutex_);
    if (const auto keepHeld = noteRegistryLoad(generation, kLegacyDefinitions, false))
        putLoadedDefinitions(definitions_, std::move(loaded), *keepHeld);
}

namespace {
// The definition a Definition item holds, with the type and name it is
// registered under.
struct ItemDefinition {
    std::string defType, type;
    std::shared_ptr<TQMDefinition> definition;
};

ItemDefinition definitionOfItem(const TQMDataManager& store, const TQMItem& item) {
    ItemDefinition out{item.valueForKey("defType").stringValue(), item.valueForKey("type").stringValue(),
                       nullptr};
    fnd::Value body = item.valueForKey("definition");
    if (body.isString()) body = TQMJsonSerialization::parseJsonString(body);
    out.definition = store.definitionInstanceForType(out.defType);
    out.definition->setDataFromDictionary(body.isDictionary() ? body.dictionary() : fnd::Dictionary{});
    return out;
}
}  // namespace

void TQMDataManager::loadDefinitionItemsFromDatabase() {
    // A store that never received the Definition schema holds none; one
    // whose schemas are unread holds them unread too.
    const std::uint64_t generation = generation_.load();  // before the connection
    {
        std::unique_lock lock(registryMutex_);
        if (!itemSchemas_.count("Definition")) {
            if (registriesUnread_.load(std::memory_order_acquire) & kItemSchemas)
                noteRegistryLoad(generation, kDefinitionItems, true);
            return;
        }
    }
    std::vector<std::string> defTypes;
    {
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(
            populateCommunityNameForSQLStatement("select DISTINCT defType from _config_Definition"));
        const bool whole = rows.forEachRow(
            [&defTypes](const SqlResultSet& row) { defTypes.push_back(row.stringForColumn("defType")); });
        if (!whole) {
            logDBErrors(*db);
            std::unique_lock lock(registryMutex_);
            noteRegistryLoad(generation, kDefinitionItems, true);
            return;
        }
    }
    // Every type's items are read before any is loaded: one failed read
    // loads none of them.
    fnd::Array items;
    for (const auto& defType : defTypes) {
        auto filter = std::make_shared<TQMQueryFilter>();
        filter->addClausesForFilters({TQMFilter::initWithField("defType", fnd::Value(defType), kEquals)});
        auto read = allItemsOfTypeOrFailure("Definition", filter);
        if (!read) {
            TQLog("The Definition items could not be read: none of them is loaded");
            std::unique_lock lock(registryMutex_);
            noteRegistryLoad(generation, kDefinitionItems, true);
            return;
        }
        items.insert(items.end(), read->begin(), read->end());
    }
    std::map<std::string, DefinitionsByName> loaded;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto [defType, type, definition] = definitionOfItem(*this, *item);
        loaded[defType][type] = std::move(definition);
    }
    std::size_t count = 0;
    {
        std::unique_lock lock(registryMutex_);
        const auto keepHeld = noteRegistryLoad(generation, kDefinitionItems, false);
        if (!keepHeld) return;
        if (!definitionItems_) definitionItems_.emplace();
        putLoadedDefinitions(*definitionItems_, std::move(loaded), *keepHeld);
        count = definitionItems_->size();
    }
    TQLog("system loaded definitions %lu types", static_cast<unsigned long>(count));
}

void TQMDataManager::updateDefinitionItem(const std::shared_ptr<TQMItem>& item) {
    if (!item) return;
    // The stored ones first, so the registry never holds this one alone.
    loadLeftUnread(kDefinitions);
    auto [defType, type, definition] = definitionOfItem(*this, *item);
    std::unique_lock lock(registryMutex_);
    if (!definitionItems_) definitionItems_.emplace();
    (*definitionItems_)[defType][type] = std::move(definition);
}

bool TQMDataManager::loadDefinitionsFromJsonString(const std::string& json,
                                                   const std::string& definitionType) {
    return loadDefinitionsFromJsonData(fnd::Data(json.begin(), json.end()), definitionType);
}

bool TQMDataManager::loadDefinitionsFromJsonData(const fnd::Data& data, const std::string& definitionType) {
    return loadDefinitionsFromDictionary(TQMJsonSerialization::parseJsonData(data), definitionType);
}

bool TQMDataManager::loadDefinitionsFromDictionary(const fnd::Value& dict,
                                                   const std::string& definitionType) {
    if (!dict.isDictionary()) return true;
    bool ok = true;
    for (const auto& [typeName, text] : dict.dictionary()) {
        fnd::Value parsed = TQMJsonSerialization::parseJsonString(text);
        if (!parsed.isDictionary()) continue;
        ok = loadDefinitionFromDict(parsed.dictionary(), typeName, definitionType) && ok;
    }
    return ok;
}

bool TQMDataManager::loadDefinitionFromDict(const fnd::Dictionary& dict, const std::string& typeName,
                                            const std::string& definitionType) {
    return processDefinition(getDefinitionFromDict(dict, definitionType), definitionType, typeName);
}

std::shared_ptr<TQMDefinition> TQMDataManager::getDefinitionFromJsonString(
    const fnd::Value& jsonOrDict, const std::string& definitionType) const {
    if (jsonOrDict.isDictionary()) return getDefinitionFromDict(jsonOrDict.dictionary(), definitionType);
    fnd::Value parsed = TQMJsonSerialization::parseJsonString(jsonOrDict);
    return getDefinitionFromDict(parsed.isDictionary() ? parsed.dictionary() : fnd::Dictionary{},
                                 definitionType);
}

std::shared_ptr<TQMDefinition> TQMDataManager::getDefinitionFromDict(
    const fnd::Dictionary& dict, const std::string& definitionType) const {
    std::string type = definitionType;
    if (type.empty()) type = fnd::Value(dict)["definitionType"].stringValue();
    auto definition = definitionInstanceForType(type);
    definition->setDataFromDictionary(dict);
    return definition;
}

bool TQMDataManager::processDefinition(const std::shared_ptr<TQMDefinition>& definition,
                                       const std::string& definitionType, const std::string& typeName) {
    loadLeftUnread(kDefinitions);
    addDefinitionToDict(definition, typeName, definitionType);
    const std::string json = definition ? definition->JSONString() : std::string();
    auto queue = writerQueue();
    const bool ok = queue && queue->inDeferredTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate(
            "insert or replace into TQM_definitions (typename, definitionType, definitionJson) values "
            "(?, ?, ?)",
            {fnd::Value(typeName), fnd::Value(definitionType), fnd::Value(json)});
        if (rollback) logDBErrors(db, "SQLite error while saving definition!");
    });
    if (definitionType == "clientCompositeItems" && hasProcessedCompositeItems()) {
        createViewForCompositeItemDefinition(definition);
    }
    return ok;
}

bool TQMDataManager::createViewForCompositeItemDefinition(const std::shared_ptr<TQMDefinition>& definition) {
    if (!definition) return false;
    const std::string json = definition->JSONString();
    auto schema = TQMItemSchema::initWithJSONString(json);
    return schema && storeItemSchema(schema, json) == SchemaOutcome::Stored;
}

void TQMDataManager::createViewsForClientCompositeItems() {
    const std::string marker =
        "INSERT OR REPLACE INTO TQM_metadata VALUES ('clientCompositeItemsProcessed', '1')";
    logRuntimeOfBlock(
        [&] {
            if (auto queue = writerQueue()) {
                queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
                    rollback = !db.executeUpdate(marker);
                    if (rollback) logDBErrors(db);
                });
            }
        },
        marker);
    DefinitionsByName composites;
    loadLeftUnread(kDefinitions);
    {
        std::shared_lock lock(registryMutex_);
        auto it = definitions_.find("clientCompositeItems");
        if (it != definitions_.end()) composites = it->second;
    }
    for (const auto& entry : composites) {
        const auto& definition = entry.second;
        logRuntimeOfBlock(
            [&] { createViewForCompositeItemDefinition(definition); },
            "create view clientComposite item " + definition->valueForKey("type").stringValue());
    }
    for (const auto& [type, schema] : itemSchemas()) {
        if (!schema->clientViewStatement().empty()) createViewForCompositeItemSchema(*schema);
    }
}

// ---- Roles

std::map<std::string, std::shared_ptr<TQMItem>> TQMDataManager::userRolesDict() const {
    // Read through the item schemas: loaded with them after a failed load.
    loadLeftUnread(kItemSchemas);
    std::shared_lock lock(registryMutex_);
    return userRolesDict_;
}

std::optional<fnd::Array> TQMDataManager::credentialedRolesInForce() {
    auto& defaults = fnd::UserDefaults::standard();
    auto roles = defaults.arrayForKey("credentialedRoles");
    if (!roles) return std::nullopt;
    // Kept for one community and one login: without that mark, or under
    // another, they are nobody's here.
    const auto mark = defaults.dictionaryForKey("credentialedRolesFor");
    const auto sync = SyncServices::shared();
    if (!mark || !sync) return std::nullopt;
    const auto field = [&mark](const char* key) {
        const auto it = mark->find(key);
        return it != mark->end() && it->second.isString() ? std::optional<std::string>(it->second.string())
                                                          : std::nullopt;
    };
    const auto community = sync->communityName();
    auto login = sync->credentialedUserId();
    if (!login || login->empty()) login = sync->zelmoreUserName();
    const auto same = [](const std::optional<std::string>& a, const std::optional<std::string>& b) {
        return a && b && !a->empty() && fnd::text::equalsIgnoringAsciiCase(*a, *b);
    };
    if (!same(field("community"), community) || !same(field("user"), login)) return std::nullopt;
    // A mark that names its server answers for that server alone (an
    // earlier release's mark names none: a start under another server
    // removes it with the login).
    if (mark->count("server") && !same(field("server"), sync->serverName())) return std::nullopt;
    return roles;
}

std::map<std::string, std::shared_ptr<TQMItem>> TQMDataManager::credentialedRoleItems() {
    std::map<std::string, std::shared_ptr<TQMItem>> byId;
    const auto credentialed = credentialedRolesInForce();
    if (!credentialed) return byId;
    std::size_t unreadable = 0;
    for (const auto& entry : *credentialed) {
        auto role = itemInstanceForTypeName("Role");
        if (!role) continue;
        // An entry that is no role dictionary (its JSON text, a number), or
        // whose "data" is there but no dictionary, is a role all the same:
        // skipped or read with no fields, it would leave every gadget and
        // type open. It reads as a role whose every rule is malformed, which
        // narrows the most (roleList): no gadget, no type, no field
        // writeable. What its headers tell (client id, server time) is kept.
        const bool isDictionary = entry.isDictionary();
        const fnd::Value data = isDictionary ? entry["data"] : fnd::Value();
        if (isDictionary && (data.isNilOrNull() || data.isDictionary())) {
            role->setDataFromDictionary(entry.dictionary());
        } else {
            const fnd::Value malformed(0);
            fnd::Dictionary fields;
            for (const char* field : {"includeGadgets", "excludeGadgets", "writeableItemTypes", "readOnlyItemTypes",
                                      "excludeItemTypes", "fieldPermissions"})
                fields[field] = malformed;
            fnd::Dictionary narrowest{{"data", fnd::Value(fields)}};
            if (isDictionary && entry["headers"].isDictionary()) narrowest["headers"] = entry["headers"];
            role->setDataFromDictionary(narrowest);
        }
        std::string clientId = role->header()->clientId();
        // No received copy can replace an unreadable entry without a client
        // id: its key is none a server gives (client ids have no spaces).
        if (clientId.empty() && !(isDictionary && data.isDictionary()))
            clientId = " unreadable credentialed role " + std::to_string(++unreadable);
        if (!clientId.empty()) byId[clientId] = role;
    }
    return byId;
}

bool TQMDataManager::isLaterThanLoginsCopy(const std::optional<double>& time, const TQMItem& loginsCopy) {
    const auto loginsTime = serverTimeOf(loginsCopy);
    return time && loginsTime && *time > *loginsTime;
}

std::optional<std::map<std::string, std::shared_ptr<TQMItem>>> TQMDataManager::storedRolesLaterThan(
    const std::map<std::string, std::shared_ptr<TQMItem>>& loginsCopies) {
    std::map<std::string, std::shared_ptr<TQMItem>> later;
    const auto schema = itemSchemaByNameForItemType("Role");
    if (!schema || !schema->hasValidTableName() || schema->isBlock()) return later;
    fnd::Array ids;
    for (const auto& entry : loginsCopies) ids.push_back(fnd::Value(entry.first));
    // The server's time of each row's copy, while a copy that told it wrote
    // the row last (TQM_writeOrder).
    const auto readTimes = [&]() -> std::optional<std::map<std::string, double>> {
        std::map<std::string, double> times;
        auto db = readOnlyDB();
        SqlResultSet rows = db->executeQuery(
            "SELECT clientId, serverUpdatedAt FROM TQM_writeOrder WHERE tableName = ? AND clientId IN "
            "(SELECT value FROM json_each(?)) AND serverUpdatedAt IS NOT NULL",
            {fnd::Value(schema->tableName()), fnd::Value(ids)});
        while (rows.next()) {
            if (auto date = dateFromStoredValue(rows.valueForColumn(1)))
                times[rows.stringForColumn(0)] = date->timeIntervalSince1970();
        }
        if (!rows.readToEnd()) {
            logDBErrors(*db);
            return std::nullopt;
        }
        return times;
    };
    const auto before = readTimes();
    if (!before) return std::nullopt;
    if (before->empty()) return later;
    const auto stored = allItemsOfTypeOrFailure("Role", nullptr, {}, nullptr, false);
    if (!stored) return std::nullopt;
    const auto after = readTimes();
    if (!after) return std::nullopt;
    for (const auto& value : *stored) {
        auto role = value.objectAs<TQMItem>();
        if (!role) continue;
        const std::string clientId = role->header()->clientId();
        const auto loginsCopy = loginsCopies.find(clientId);
        const auto time = before->find(clientId);
        const auto timeAfter = after->find(clientId);
        if (loginsCopy == loginsCopies.end() || time == before->end() || timeAfter == after->end() ||
            timeAfter->second != time->second)
            continue;
        if (isLaterThanLoginsCopy(time->second, *loginsCopy->second)) later[clientId] = role;
    }
    return later;
}

void TQMDataManager::loadRolesFromDatabase() {
    const std::uint64_t generation = generation_.load();  // before the connection
    auto byId = credentialedRoleItems();
    if (!byId.empty()) {
        // One rule with takeReceivedRoles: a stored copy the server stamped
        // later than the login's copy replaces it.
        if (const auto later = storedRolesLaterThan(byId)) {
            for (const auto& [clientId, role] : *later) byId[clientId] = role;
        } else {
            // The roles known came by the same rule; one not known yet is
            // the login's copy, never none (which would open every gadget).
            TQLog("The stored roles could not be read; the credentialed roles known are kept");
            std::shared_lock lock(registryMutex_);
            for (auto& [clientId, role] : byId) {
                const auto known = userRolesDict_.find(clientId);
                if (known != userRolesDict_.end()) role = known->second;
            }
        }
    } else {
        // A failed read keeps the roles known: it is no "no role". The lists
        // are read from their columns, not their rows: a list that arrived
        // malformed is kept there as it came, and its rows would pass it off
        // as a list of its texts alone.
        const auto stored = allItemsOfTypeOrFailure("Role", nullptr, {}, nullptr, false);
        if (!stored) {
            TQLog("The stored roles could not be read; the roles known are kept");
            return;
        }
        for (const auto& value : *stored) {
            auto role = value.objectAs<TQMItem>();
            if (!role) continue;
            const std::string clientId = role->header()->clientId();
            if (!clientId.empty()) byId[clientId] = role;
        }
    }
    std::unique_lock lock(registryMutex_);
    // Like the registries, only for the store open when the read began.
    if (generation_.load() == generation) userRolesDict_.swap(byId);
}

// ---- Classes

std::string TQMDataManager::classForDefinitionType(const std::string& definitionType) const {
    TQMDefinition::registerClass();
    TQMQuery::registerClass();  // query definitions ("query") read their own keys
    auto& registry = fnd::ClassRegistry<fnd::Object>::shared();
    std::vector<std::string> prefixes;
    if (!modelClassPrefix().empty()) prefixes.push_back(modelClassPrefix());
    prefixes.push_back("TQC");
    prefixes.push_back("TQM");
    for (const auto& prefix : prefixes) {
        const std::string fallback = prefix + "Definition";
        if (!definitionType.empty()) {
            const std::string candidate = prefix + fnd::text::uppercaseFirst(definitionType);
            if (registry.derivesFrom(candidate, "TQMDefinition")) return candidate;
            if (registry.contains(fallback) && registry.derivesFrom(candidate, fallback)) return candidate;
        }
        if (registry.derivesFrom(fallback, "TQMDefinition")) return fallback;
    }
    return "TQMDefinition";
}

void TQMDataManager::populateRelatedItem(const std::shared_ptr<TQMItem>& relatedItem,
                                         const std::shared_ptr<TQMItem>& sourceItem,
                                         const std::string& relationshipName) {
    auto relation = relationshipSchemaNamed(relationshipName);
    if (!relation || !relatedItem || !sourceItem) return;
    for (std::size_t i = 0; i < relation->countOfFields(); ++i) {
        auto field = relation->fieldAtIndex(i, relatedItem->header()->type(), *sourceItem);
        fnd::Value value = relation->fieldValueAtIndex(i, *sourceItem);
        if (field && !value.isNil()) relatedItem->setValueForKey(*field, value);
    }
    relatedItem->header()->setType(
        sourceItem->header()->type() == relation->fromType() ? relation->toType() : relation->fromType());
}

}  // namespace tq
