// The registry of item schemas.
#include <mutex>
#include <shared_mutex>

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Text.h"
#include "store/TQMDataManager.h"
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
    std::shared_lock lock(registryMutex_);
    auto it = itemSchemas_.find(type);
    return it == itemSchemas_.end() ? nullptr : it->second;
}

void TQMDataManager::addItemSchema(std::shared_ptr<TQMItemSchema> schema, const std::string& type) {
    std::unique_lock lock(registryMutex_);
    if (schema) {
        itemSchemas_[type] = std::move(schema);
    } else {
        itemSchemas_.erase(type);
    }
}

std::map<std::string, std::shared_ptr<TQMItemSchema>> TQMDataManager::itemSchemas() const {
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

void TQMDataManager::loadSchemasFromDatabase() {
    std::map<std::string, std::shared_ptr<TQMItemSchema>> loaded;
    auto db = readOnlyDB();
    SqlResultSet rows = db->executeQuery("select itemschemajson from TQM_itemschemas");
    if (!rows.isOpen()) logDBErrors(*db);
    while (rows.next()) {
        auto schema = TQMItemSchema::initWithJSONString(rows.stringForColumn("itemschemajson"));
        if (!schema || schema->type().empty()) continue;
        if (!isAcceptableItemSchema(*schema)) continue;
        checkShouldModifySchema(*schema);
        loaded[schema->type()] = schema;
    }
    std::unique_lock lock(registryMutex_);
    itemSchemas_.swap(loaded);
}

bool TQMDataManager::hasProcessedCompositeItems() {
    SqlResultSet rows =
        executeSelect("select * from TQM_metadata where key = 'clientCompositeItemsProcessed' and value = '1'");
    return rows.next();
}

}  // namespace tq
