// Per-type tables, list views and composite views from received schemas;
// prepare and truncate for a bulk load.
#include <algorithm>
#include <optional>

#include "core/TQCLog.h"
#include "datamodel/SqlText.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Json.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {
bool isComposite(const TQMItemSchema& schema) {
    return !schema.clientViewStatement().empty() || schema.schemaType() == "ClientComposite";
}

// The schema's text as stored: a schema sent without a community keeps the
// one it was given now (its table's), so that every later open rebuilds it
// with the same table, whatever the sync client knows by then.
std::string withResolvedCommunity(const std::string& json, const TQMItemSchema& schema) {
    if (schema.community().empty()) return json;
    fnd::Value parsed = fnd::Json::parse(json);
    if (!parsed.isDictionary() || parsed.contains("community")) return json;
    fnd::Dictionary dict = parsed.dictionary();
    dict["community"] = fnd::Value(schema.community());
    auto text = fnd::Json::write(fnd::Value(std::move(dict)));
    return text ? *text : json;
}
}  // namespace

bool TQMDataManager::processItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                       const std::string& json) {
    const SchemaOutcome outcome = storeItemSchema(schema, json);
    if (outcome != SchemaOutcome::Refused) {
        const std::string path = databasePath();
        std::lock_guard lock(stateMutex_);
        if (hostSchemasPath_ != path) {
            hostSchemas_.clear();
            hostSchemasPath_ = path;
        }
        if (json.empty())
            hostSchemas_.erase(schema->type());
        else
            hostSchemas_[schema->type()] = json;
    }
    return outcome == SchemaOutcome::Stored;
}

TQMDataManager::SchemaOutcome TQMDataManager::storeItemSchema(const std::shared_ptr<TQMItemSchema>& schema,
                                                              const std::string& json) {
    // Refusals are decided before anything is written, so a refused schema
    // leaves the store as it was.
    if (!schema || !isAcceptableItemSchema(*schema)) return SchemaOutcome::Refused;
    // The stored ones first, so the registry never holds this one alone.
    loadLeftUnread(kItemSchemas | kSchemaStepsLeft);
    if (holdsSchemaForItsCommunity(schema, json)) return SchemaOutcome::Stored;
    if (compositeViewIsProtected(*schema)) {
        TQLog("Refusing item schema %@: its view would replace another table", schema->type());
        return SchemaOutcome::Refused;
    }
    if (namesAnotherObject(*schema)) return SchemaOutcome::Refused;
    std::vector<std::string> accepting;
    return processItemSchemaAccepting(schema, json, accepting) ? SchemaOutcome::Stored
                                                               : SchemaOutcome::Failed;
}

bool TQMDataManager::processItemSchemaAccepting(const std::shared_ptr<TQMItemSchema>& schema,
                                                const std::string& json,
                                                std::vector<std::string>& accepting) {
    if (!schema || !isAcceptableItemSchema(*schema)) return false;
    const std::string type = schema->type();
    accepting.push_back(type);
    if (type == "SystemUser") TQLog("RegisterUser: Received SystemUser item schema");
    checkShouldModifySchema(*schema);
    // Read before the schema replaces the registered one; its word tables
    // are rebuilt once its table is made or altered.
    const WordLookupRebuild wordTables = wordLookupRebuildForSchema(*schema);
    addItemSchema(schema, type);
    bool ok = true;

    if (!json.empty()) {
        auto queue = writerQueue();
        bool saved = queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
            rollback = !db.executeUpdate(
                "insert or replace into TQM_itemSchemas (typename, itemschemajson) values (?, ?)",
                {fnd::Value(type), fnd::Value(withResolvedCommunity(json, *schema))});
            if (rollback) logDBErrors(db, "SQLite error while saving itemSchema!: " + type);
        });
        ok = saved && ok;
    }

    // Two schemas that extend each other would re-accept each other without
    // end; a type already being accepted further up is not accepted again.
    const std::string& base = schema->extendsType();
    if (!base.empty() && std::find(accepting.begin(), accepting.end(), base) == accepting.end()) {
        if (auto baseSchema = itemSchemaByNameForItemType(base))
            processItemSchemaAccepting(baseSchema, "", accepting);
    }

    ok = schemaIsUpdated(schema) && ok;
    generateListViewsForSchema(*schema);
    if (schema->viewSql().empty() && schema->clientViewStatement().empty() &&
        schema->viewStatement().empty()) {
        ok = generateFTSForSchema(*schema,
                                  [](const std::string& text, float progress) {
                                      TQLog("%f %@", static_cast<double>(progress), text);
                                  }) &&
             ok;
    }
    clearAllCachedSchemaFields();
    rebuildWordLookupsForSchema(wordTables);
    return ok;
}

void TQMDataManager::checkShouldModifySchema(TQMItemSchema& schema) {
    if (asciiLower(schema.type()) != "dimension") return;
    if (schema.schemaFieldForField("parent")) return;
    auto parent = std::make_shared<TQMSchemaField>();
    parent->setName("parent");
    parent->setDataType("string");
    schema.addField(parent);
}

void TQMDataManager::clearAllCachedSchemaFields() {
    for (const auto& [type, schema] : itemSchemas()) schema->clearCachedFields();
}

bool TQMDataManager::schemaIsUpdated(const std::shared_ptr<TQMItemSchema>& schema) {
    std::map<std::string, std::string> existing;
    // SQLite matches column names without regard to ASCII case, so a field
    // that differs from a column only in case is that column, not a new one.
    readOwnPragma("select name, type from pragma_table_info(?)", {fnd::Value(schema->tableName())},
                  [&](const SqlResultSet& row) {
                      existing[asciiLower(row.stringForColumn("name"))] = row.stringForColumn("type");
                  });
    if (existing.empty()) {
        return isComposite(*schema) ? createViewForCompositeItemSchema(*schema)
                                    : createTablesForItemSchema(*schema) && recordWritesOfTable(*schema);
    }
    std::map<std::string, std::string> added;
    for (const auto& field : schema->fields()) {
        if (!existing.count(asciiLower(field->name()))) added[field->name()] = field->SQLType();
    }
    if (isComposite(*schema)) return createViewForCompositeItemSchema(*schema);
    if (!added.empty()) return updateTableForItemSchema(*schema, added) && recordWritesOfTable(*schema);
    return recordWritesOfTable(*schema);
}

bool TQMDataManager::recordWritesOfTable(const TQMItemSchema& schema) {
    if (schema.isBlock() || isComposite(schema) || !schema.hasValidTableName()) return true;
    const std::string table = schema.tableName();
    auto queue = writerQueue();
    // It reads, then writes: the write lock is taken at the begin, where
    // another process's hold of it is waited out (every open runs this).
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        SqlResultSet rows =
            db.executeQuery("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                            {fnd::Value(table)});
        bool isTable = false;
        while (rows.next()) isTable = true;
        if (!rows.readToEnd()) {
            logDBErrors(db);
            rollback = true;
            return;
        }
        if (!isTable) return;
        rollback = !makeWriteOrderTriggers(table, db);
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::makeWriteOrderTriggers(const std::string& table, SqlDatabase& db) {
    // The table name is a safe identifier (isAcceptableItemSchema). A row
    // removed counts as a write too, so a reply made before a delete does
    // not bring the row back; a row replaced in place is removed and
    // inserted (recursive triggers are on), and both land on its one entry.
    // A truncation's rows are not numbered one by one (truncateType), nor
    // are a bulk writer's while it marks the table (beginBulkWriteOrder):
    // both are told by data the WHEN reads, so neither changes the schema.
    // Made once for the table whatever the spelling of its name: the
    // entries compare table names without regard to case.
    const std::string next =
        "UPDATE TQM_writeCount SET lastNumber = lastNumber + 1; INSERT INTO TQM_writeOrder (tableName, "
        "clientId, writeNumber, serverId) VALUES ('" +
        table + "', ifnull(";
    const std::string thisNumber = ", ''), (SELECT lastNumber FROM TQM_writeCount), ";
    const std::string notBulk = "NOT EXISTS (SELECT 1 FROM TQM_bulkWriting WHERE tableName = '" + table + "')";
    return db.executeUpdate("CREATE TRIGGER IF NOT EXISTS tqm_order_written_" + table + " AFTER INSERT ON " +
                            table + " WHEN " + notBulk + " BEGIN " + next + "new.h_clientId" + thisNumber +
                            "NULL) ON CONFLICT (tableName, clientId) DO UPDATE SET writeNumber = "
                            "excluded.writeNumber, serverId = NULL, serverUpdatedAt = NULL; END") &&
           db.executeUpdate("CREATE TRIGGER IF NOT EXISTS tqm_order_removed_" + table + " AFTER DELETE ON " +
                            table + " WHEN NOT EXISTS (SELECT 1 FROM TQM_writeCount WHERE truncating = '" +
                            table + "') AND " + notBulk + " BEGIN " + next + "old.h_clientId" + thisNumber +
                            "ifnull(old.h_id, '')) ON CONFLICT (tableName, clientId) DO UPDATE SET "
                            "writeNumber = excluded.writeNumber, serverId = excluded.serverId; END");
}

bool TQMDataManager::createTablesForItemSchema(const TQMItemSchema& schema) {
    auto sql = schema.isBlock() ? schema.createBlockTableSQLStatement() : schema.createTableSQLStatement();
    if (!sql) {
        TQLog("No table statement for item schema %@", schema.type());
        return false;
    }
    auto queue = writerQueue();
    return queue && queue->inDeferredTransaction([&](SqlDatabase& db, bool& rollback) {
        rollback = !db.executeUpdate(*sql);
        if (rollback) logDBErrors(db);
    });
}

bool TQMDataManager::updateTableForItemSchema(const TQMItemSchema& schema,
                                              const std::map<std::string, std::string>& columns) {
    const std::string table = schema.tableName();
    const std::string prefix = populateCommunityNameForSQLStatement("ALTER TABLE " + table + " ADD COLUMN");
    auto fields = schema.fieldsByName();
    auto queue = writerQueue();
    bool ok = true;
    // Every column or none: a table left with some of the new columns would
    // never be completed, as the next schema finds those present.
    bool ran = queue && queue->inDeferredTransaction([&](SqlDatabase& db, bool& rollback) {
        for (const auto& [column, sqlType] : columns) {
            if (!db.executeUpdate(prefix + " " + sqlIdent(column) + " " + sqlType)) {
                logDBErrors(db);
                ok = false;
            }
            auto field = fields ? fields->find(column) : nullptr;
            if (!field) continue;
            std::string defaultValue = field->defaultValue().stringValue();
            if (defaultValue.empty()) continue;
            // The default is bound, so any text (quotes included) fills the rows.
            std::string update =
                populateCommunityNameForSQLStatement("UPDATE " + table + " SET " + sqlIdent(column) + " = ?");
            if (!db.executeUpdate(update, {fnd::Value(defaultValue)})) {
                logDBErrors(db);
                ok = false;
            }
        }
        rollback = !ok;
    });
    return ran && ok;
}

bool TQMDataManager::generateListViewsForSchema(const TQMItemSchema& schema) {
    if (asciiLower(schema.category()) == "composite") return false;
    auto queue = writerQueue();
    if (!queue) return false;
    bool result = true;
    for (const auto& field : schema.fields()) {
        if (!field->isList() || field->isListOfBlocks()) continue;
        const std::string view = sqlIdent(schema.tableName() + "_" + field->name());
        // Views take no parameters: the names go in as SQL string literals.
        const std::string create =
            "create view " + view +
            " as select clientId as parent_id, listIndex as parent_sequence, listValue as value "
            "from TQM_lists where listField = " +
            sqlStringLiteral(field->name()) + " and type = " + sqlStringLiteral(schema.type());
        const bool made = queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
            rollback = !db.executeUpdate("drop view if exists " + view) || !db.executeUpdate(create);
            if (rollback) logDBErrors(db, "Error creating List View " + create);
        });
        result = made && result;
    }
    return result;
}

void TQMDataManager::generateListViewsForAllSchemas() {
    for (const auto& [type, schema] : itemSchemas()) {
        if (asciiLower(schema->category()) != "composite") generateListViewsForSchema(*schema);
    }
}

bool TQMDataManager::isProtectedViewName(const std::string& name, const std::string& ownType) const {
    const std::string lower = asciiLower(name);
    if (lower.rfind("sqlite_", 0) == 0) return true;
    for (const char* table : kOwnTables) {
        if (lower == asciiLower(table)) return true;
    }
    for (const auto& [type, schema] : itemSchemas()) {
        if (type != ownType && asciiLower(schema->tableName()) == lower) return true;
    }
    return false;
}

namespace {
// Whether the schema makes a view in place of a table.
bool makesView(const TQMItemSchema& schema) {
    if (schema.skipViewCreation()) return false;
    return !schema.clientViewStatement().empty() || !schema.viewSql().empty();
}
std::string compositeViewName(const TQMItemSchema& schema) {
    return schema.viewName().empty() ? schema.tableName() : schema.viewName();
}
}  // namespace

bool TQMDataManager::compositeViewIsProtected(const TQMItemSchema& schema) const {
    if (!makesView(schema)) return false;
    const std::string name = compositeViewName(schema);
    const std::string rewrittenName = populateCommunityNameForSQLStatement(" " + name).substr(1);
    return isProtectedViewName(name, schema.type()) || isProtectedViewName(rewrittenName, schema.type());
}

bool TQMDataManager::namesAnotherObject(const TQMItemSchema& schema) {
    const auto namesOf = [this](const TQMItemSchema& of) {
        std::vector<std::string> names = {of.tableName()};
        if (makesView(of)) {
            const std::string view = compositeViewName(of);
            names.push_back(view);
            names.push_back(populateCommunityNameForSQLStatement(" " + view).substr(1));
        }
        return names;
    };
    // The names the type took before are its own objects.
    std::set<std::string> own;
    if (auto before = itemSchemaByNameForItemType(schema.type()))
        for (const auto& name : namesOf(*before)) own.insert(asciiLower(name));
    auto db = readOnlyDB();
    if (!db) return false;
    for (const auto& name : namesOf(schema)) {
        if (own.count(asciiLower(name)) != 0) continue;
        SqlResultSet rows = db->executeQuery(
            "SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type IN ('table', 'view', "
            "'index')",
            {fnd::Value(name)});
        if (rows.next()) {
            TQLog("Refusing item schema %@: %@ names the store's %@ of that name", schema.type(), name,
                  rows.stringForColumn(0));
            return true;
        }
    }
    return false;
}

bool TQMDataManager::createViewForCompositeItemSchema(const TQMItemSchema& schema) {
    if (!makesView(schema)) return true;
    const std::string name = compositeViewName(schema);
    const std::string body =
        schema.clientViewStatement().empty() ? schema.viewSql() : schema.clientViewStatement();
    const std::string dropView = "drop view if exists " + name;
    const std::string dropTable = "drop table if exists " + name;
    const std::string create = "create view " + name + " as " + body;
    const std::string rewrittenDropView = populateCommunityNameForSQLStatement(dropView);
    const std::string rewrittenDropTable = populateCommunityNameForSQLStatement(dropTable);
    const std::string rewrittenCreate = populateCommunityNameForSQLStatement(create);

    // A view must never replace the store's own tables or another type's table.
    if (compositeViewIsProtected(schema)) {
        TQLog("Error executing update %@", rewrittenCreate);
        return false;
    }
    auto queue = writerQueue();
    return queue && queue->inTransaction([&](SqlDatabase& db, bool& rollback) {
        db.executeUpdate(dropView);
        db.executeUpdate(dropTable);
        db.executeUpdate(rewrittenDropView);
        db.executeUpdate(rewrittenDropTable);
        // The body comes from data: one statement, nothing after it.
        rollback = !db.executeSingleStatementUpdate(rewrittenCreate);
        if (rollback) logDBErrors(db, "Error executing update " + rewrittenCreate);
    });
}

bool TQMDataManager::prepareType(const std::string& type) {
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return true;  // no table, no index to drop
    auto queue = writerQueue();
    if (!queue) return false;
    const bool dropped = queue->writeInTransaction([&](SqlDatabase& db) {
        std::vector<std::string> indexes;
        {
            SqlResultSet rows = db.executeQuery(
                "SELECT name FROM sqlite_master WHERE type == 'index' AND name LIKE 'tqm_index%' AND "
                "tbl_name == ?",
                {fnd::Value(schema->tableName())});
            while (rows.next()) indexes.push_back(rows.stringForColumn(0));
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
        }
        for (const auto& index : indexes) {
            if (!db.executeUpdate("DROP INDEX IF EXISTS " + sqlIdent(index))) {
                logDBErrors(db);
                return false;
            }
        }
        return true;
    });
    // The next screen that asks for one of them makes it again.
    std::lock_guard lock(indexesMutex_);
    madeIndexes_.clear();
    return dropped;
}

namespace {
// Whether the table is a view in the file: none of its rows are its own.
std::optional<bool> storeTableIsView(SqlDatabase& db, const std::string& table) {
    SqlResultSet rows = db.executeQuery(
        "SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ? COLLATE NOCASE", {fnd::Value(table)});
    bool view = false;
    while (rows.next()) view = true;
    if (!rows.readToEnd()) return std::nullopt;
    return view;
}
}  // namespace

namespace {
// What the schema alone tells of storeMakesType; the file may still hold a
// view in the type's table's place.
bool schemaMakesType(const TQMItemSchema& schema, const std::string& type) {
    return schema.type() != type || isComposite(schema) || makesView(schema);
}
}  // namespace

bool TQMDataManager::storeMakesType(const std::string& type) {
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return false;
    if (schemaMakesType(*schema, type)) return true;
    if (!schema->hasValidTableName()) return false;
    // Unread, the type is asked for; the replace looks again before it deletes.
    auto db = readOnlyDB();
    return db && storeTableIsView(*db, schema->tableName()).value_or(false);
}

bool TQMDataManager::replaceItemsOfType(const std::string& type, const fnd::Array& items, WriteMark askedAt) {
    auto schema = itemSchemaByNameForItemType(type);
    // The table's being a view is read in the transaction below.
    if (!schema || !schema->hasValidTableName() || schemaMakesType(*schema, type)) return false;
    auto queue = writerQueue();
    if (!queue) return false;
    const std::string table = schema->tableName();
    fnd::Array absent;
    fnd::Array kept;
    fnd::Array merged;  // rows whose waiting change took the reply's copy under it
    beforeCopyWrite("replace");
    // Exclusive: the events are read before anything is written, and no
    // local change lands in between.
    const bool ok = queue->writeInTransaction([&](SqlDatabase& db) {
        const auto view = storeTableIsView(db, table);
        if (!view || *view) {
            if (!view) logDBErrors(db);
            return false;
        }
        // The reply's copy of a row another path wrote is older than the
        // row: left out, as that row is kept below when the reply leaves it
        // out.
        merged.clear();
        auto olderLeftOut = removeItemsWrittenElsewhere(items, askedAt, db, merged);
        BulkWrites bulk;
        bulk.tables = {table};
        bulk.dropsTriggers = true;  // the whole type, rarely
        const BulkWriteScope scope(db);
        if (!olderLeftOut || !beginBulkWriteOrder(bulk, db)) return false;
        kept = std::move(*olderLeftOut);
        fnd::Array received;
        for (const auto& value : items) {
            auto item = value.objectAs<TQMItem>();
            if (!item || !item->header()) continue;
            const std::string clientId = item->header()->clientId();
            received.push_back(fnd::Value(clientId.empty() ? item->header()->id() : clientId));
        }
        // A row absent from the reply goes unless another path wrote it.
        // Read before the save, whose rows are numbered as written now.
        SqlResultSet rows =
            db.executeQuery("SELECT h_clientId, ifnull(h_id, '') FROM " + table +
                                " WHERE h_clientId NOT IN (SELECT value FROM json_each(?)) AND NOT " +
                                rowWrittenElsewhere(table),
                            {fnd::Value(received), fnd::Value::int64(askedAt), fnd::Value::int64(askedAt)});
        while (rows.next()) {
            bulk.removed(table, rows.stringForColumn(0), rows.stringForColumn(1));
            fnd::Dictionary headers{{"clientId", fnd::Value(rows.stringForColumn(0))},
                                    {"type", fnd::Value(type)}};
            auto item = itemInstanceForItemSchema(schema,
                                                  fnd::Dictionary{{"headers", fnd::Value(std::move(headers))},
                                                                  {"data", fnd::Value(fnd::Dictionary{})}},
                                                  false, false);
            if (item) absent.push_back(fnd::Value(item));
        }
        if (!rows.readToEnd()) {
            logDBErrors(db);
            return false;
        }
        // From the table of the schema given, whatever type its rows name.
        for (const auto& page : batches::pagesOf(absent, 500))
            if (!executeDeleteForItemPage(page, schema, db)) return false;
        // The rows written keep the server's times of their copies, as
        // received copies' rows do.
        const ServerTimes times = serverTimesOfCopies(kept);
        bulk.times = &times;
        return executeSaveUpdateForItems(kept, db) && finishBulkWriteOrder(db);
    });
    if (!ok) return false;
    if (!absent.empty()) {
        TQLog("Replacing the rows of %@ removed %d absent from the server's", type,
              static_cast<int>(absent.size()));
    }
    if (batches::hasSynced()) {
        auto changes = TQMChangeNotificationManager::sharedInstance();
        if (!absent.empty()) changes->deletedItems(absent);
        changes->itemsChanged(kept);
        if (!merged.empty()) changes->itemsChanged(merged);
        changes->broadcast();
    }
    return true;
}

bool TQMDataManager::truncateType(const std::string& type) {
    auto schema = itemSchemaByNameForItemType(type);
    // A composite type's rows are other types' rows, seen through a view:
    // it has none of its own to delete, and no unsent change of its own.
    if (!schema || isComposite(*schema) || makesView(*schema)) return true;
    auto queue = writerQueue();
    if (!queue) return false;
    TQLog("truncating type %@", type);
    const std::string table = schema->tableName();
    // A row whose change waits to be sent is the store's identity's own
    // work: it stays, and its submit event with it.
    const std::string unsent =
        "EXISTS (SELECT 1 FROM zelmore_events WHERE eventType = " + std::to_string(TQMZelmoreEvent::kSubmit) +
        " AND eventStatus IN (" + std::to_string(TQMZelmoreEvent::kOpen) + ", " +
        std::to_string(TQMZelmoreEvent::kPending) + ") AND clientId = " + table + ".h_clientId)";
    fnd::Array kept;
    const bool truncated = queue->writeInTransaction([&](SqlDatabase& db) {
        {
            SqlResultSet rows = db.executeQuery("SELECT h_clientId FROM " + table + " WHERE " + unsent);
            while (rows.next()) kept.push_back(fnd::Value(rows.stringForColumn(0)));
            // Unread, a row holding an unsent change could be deleted.
            if (!rows.readToEnd()) {
                logDBErrors(db);
                return false;
            }
        }
        // The word tables are emptied and given back the kept rows' words.
        // The rows removed count as one write of the table, after which none
        // of them is older than a request made before; the entries of the
        // rows (and the rows removed earlier) go with them, and the rows
        // kept keep theirs.
        WordLookupChange words;
        const fnd::Value name(table);
        const bool ok =
            (!followsWordLookup(*schema) || noteStoredLookupWords(*schema, kept, true, words, db)) &&
            db.executeUpdate("UPDATE TQM_writeCount SET lastNumber = lastNumber + 1, truncating = ?",
                             {name}) &&
            db.executeUpdate(
                "INSERT INTO TQM_tableWrites (tableName, writeNumber) VALUES (?, (SELECT "
                "lastNumber FROM TQM_writeCount)) ON CONFLICT (tableName) DO UPDATE SET "
                "writeNumber = excluded.writeNumber",
                {name}) &&
            db.executeUpdate(
                "DELETE FROM TQM_writeOrder WHERE tableName = ? AND clientId NOT IN (SELECT value "
                "FROM json_each(?))",
                {name, fnd::Value(kept)}) &&
            db.executeUpdate("DELETE FROM " + table + " WHERE NOT " + unsent) &&
            db.executeUpdate("UPDATE TQM_writeCount SET truncating = NULL") && emptyWordLookup(*schema, db) &&
            applyWordLookupChange(words, db);
        if (!ok) logDBErrors(db);
        return ok;
    });
    if (truncated && !kept.empty())
        TQLog("Truncating %@ kept the rows of its unsent changes: %@", type, fnd::Value(kept));
    queue->inTransaction([&](SqlDatabase& db, bool&) {
        SqlResultSet rows = db.executeQuery("SELECT count(*) FROM " + table);
        if (rows.next()) {
            TQLog("RESULT OF DELETE (POST): %@", fnd::Value(rows.rowDictionary()));
        } else {
            logDBErrors(db);
        }
    });
    return truncated;
}

}  // namespace tq
