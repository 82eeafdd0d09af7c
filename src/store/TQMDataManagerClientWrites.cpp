// Client writes: what the user changed on the device. Each write is one
// writer transaction that holds the rows and their submit events together, so
// the sync client never sees an event without its item nor an item change
// without its event; a failed statement rolls the whole transaction back.
#include <ctime>
#include <map>
#include <mutex>

#include "core/PathHelpers.h"
#include "core/TQCLog.h"
#include "core/TQCUsageMetric.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "statements/functions/TQMDateFunctions.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/TQMFieldChange.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace tq {

using batches::oneChange;
using batches::oneItem;
using batches::pagesOf;

namespace {

// Items per transaction in persistItemsFromArray. A page commits or rolls back by itself, so this
// also bounds how much one failure undoes: 600 items go as 250, 250 and 100.
constexpr std::size_t kPersistPageSize = 250;
constexpr const char* kTransactionFailed = "***** Database transaction failed while saving items! ******";

// A client write given something that is not an item (none, as an item made
// for a type not registered yet is) writes nothing: it answers false with
// the reason logged, never success.
bool refusedAsNoItem(const std::shared_ptr<TQMItem>& item, const char* write) {
    // A null item is caught here, ahead of the write methods that dereference it or wrap it in an
    // array. True means refused, so callers return false at once.
    if (item) return false;
    TQLogWithFlag(kTQCLogFlagError, "%@ wrote nothing: it was given no item", std::string(write));
    return true;
}
// Refuses the whole array when a single entry is no item, before any transaction opens. The row
// loops skip such entries silently, which would otherwise let a partly ignored array count as
// written.
bool refusedAsNotAllItems(const fnd::Array& items, const char* write) {
    if (batches::allAreItems(items)) return false;
    TQLogWithFlag(kTQCLogFlagError, "%@ wrote nothing: one of its items is no item", std::string(write));
    return true;
}

// "yyyy-MM-dd HH:mm:ss" in GMT, from the library's clock.
std::string dateInGMTWithTime() {
    return TQMDateFunctions::dateInGMTWithTime(fnd::Value(fnd::Clock::current().now())).stringValue();
}

std::string descriptionOf(const fnd::Value& value) {
    if (auto object = value.object()) return object->description();
    return value.stringValue();
}

// Whether the sync side of persist (stamps and "Save" events) is switched off.
bool autoSaveDisabled() {
    return fnd::UserDefaults::standard().boolForKey("zelmoreAutoSaveDisabled");
}

void announceChanged(const fnd::Array& items) {
    if (!items.empty()) TQMChangeNotificationManager::sharedInstance()->itemsChanged(items);
}

// The nil value stands for an absent key, so callers can compare or merge without a separate
// presence test. The lookup goes through find and leaves the item's dictionary as it was.
fnd::Value dataValue(const TQMItem& item, const std::string& key) {
    auto found = item.dataDict().find(key);
    return found == item.dataDict().end() ? fnd::Value() : found->second;
}

}  // namespace

// ---- Changes to the stored row

fnd::Dictionary TQMDataManager::fieldsChanged(const TQMItem& loaded, const TQMItem& edited) {
    // Two passes are needed: the first sees edited and added keys, the second the dropped ones.
    // With loaded {a:1, b:2, c:null} and edited {a:1}, a is equal and left out, b becomes a nil
    // change, and c is left out because a null that disappears changes nothing.
    fnd::Dictionary changes;
    for (const auto& [key, value] : edited.dataDict()) {
        const fnd::Value before = dataValue(loaded, key);
        if (!TQMFieldChange::sameValue(before, value)) changes[key] = TQMFieldChange::between(before, value);
    }
    for (const auto& [key, value] : loaded.dataDict())
        if (!edited.dataDict().count(key) && !value.isNilOrNull()) changes[key] = fnd::Value();
    return changes;
}

// Applies field changes to the rows as they are stored now, not to the copy the screen was opened
// with. Must run inside the caller's transaction: on false, earlier entries may already have been
// written through db and need its rollback. written collects the items that were really stored,
// which can be other objects than those passed in.
bool TQMDataManager::writeChangesToStoredRows(const fnd::Array& changes, SqlDatabase& db, fnd::Array& written) {
    for (const auto& entry : changes) {
        if (!entry.isDictionary()) continue;
        const auto& parts = entry.dictionary();
        auto item = parts.count("item") ? parts.at("item").objectAs<TQMItem>() : nullptr;
        if (!item || !parts.count("changes") || !parts.at("changes").isDictionary()) continue;
        const fnd::Dictionary& fields = parts.at("changes").dictionary();
        // Comes first because the table name, the block test and the field list below are all
        // taken from the item's schema.
        if (!giveWritableSchema(*item, db)) return false;
        auto schema = item->itemSchema();
        const std::string clientId = item->header()->clientId();
        // The row stored now under the client id, with its blocks; none when
        // there is none. False when it could not be read.
        const auto readStoredRow = [&](const std::shared_ptr<TQMItemSchema>& of, const std::string& id,
                                       std::shared_ptr<TQMItem>& out) {
            // The table name is a safe identifier (isAcceptableItemSchema).
            std::vector<fnd::Dictionary> found;
            {
                // The inner scope ends the result set before the blocks are loaded, which uses the
                // same connection again. Reading through db rather than a read-only connection
                // keeps this read within the transaction that later writes the row.
                SqlResultSet rows = db.executeQuery("SELECT * FROM " + of->tableName() + " WHERE h_clientId = ?",
                                                    {fnd::Value(id)});
                while (rows.next()) found.push_back(rows.rowDictionary(SqlResultSet::RowForm::NullAbsent));
                // Unread, the row would be taken for none and the screen's
                // copy written whole over it.
                if (!rows.readToEnd()) {
                    logDBErrors(db, "The stored row of an item of type " + of->type() + " could not be read");
                    return false;
                }
            }
            // True with out still null means there is no such row. The callers tell that apart
            // from false, which is a failed read and ends the write.
            if (found.empty()) return true;
            out = itemInstanceTakingDictionary(of, std::move(found.front()), false, false);
            if (!out) return false;
            // A type that extends another has its blocks loaded under the name of the extended
            // type; a type that extends none uses its own.
            faultBlocksForItems(oneItem(out), of->extendsType().empty() ? of->type() : of->extendsType(), &db);
            return true;
        };
        std::shared_ptr<TQMItem> row;
        // An item without a client id has no row to look up, so row stays null and the item is
        // written whole further down.
        if (!clientId.empty() && schema->hasValidTableName() && !schema->isBlock()) {
            if (!readStoredRow(schema, clientId, row)) return false;
        } else if (schema->isBlock()) {
            // A block of a stored parent's list (a grid row) changes inside
            // the list stored now: written alone it would go to the place it
            // was read from, which the office may since have given another line.
            const auto& header = *item->header();
            const std::string field = header.valueForKey("parent_fieldName").stringValue();
            const std::string parentId = header.valueForKey("parent_id").stringValue();
            auto parentSchema = itemSchemaByNameForItemType(header.valueForKey("parent_type").stringValue());
            // The field must exist in the parent's schema and be a list of blocks. When it is not,
            // or the parent has no id, no table or is itself a block, parent stays null and the
            // block takes the path of an item without a stored row.
            const auto listField =
                parentSchema && !field.empty() ? parentSchema->fieldsByName()->find(field) : nullptr;
            std::shared_ptr<TQMItem> parent;
            if (listField && listField->isListOfBlocks() && !parentId.empty() && parentSchema->hasValidTableName() &&
                !parentSchema->isBlock()) {
                parentSchema = writableSchemaOf(parentSchema);
                if (!parentSchema || !readStoredRow(parentSchema, parentId, parent)) return false;
            }
            if (parent) {
                if (fields.empty()) continue;
                const std::int64_t readAt = header.valueForKey("parent_sequence").integerValue();
                // The change is merged into the list as stored in the parent, with the position at
                // which the block was read passed along. A negative position becomes 0, since a
                // cast to the unsigned size type would turn it into a huge index.
                const fnd::Value list = TQMFieldChange::appliedToOneBlock(*item, fields, dataValue(*parent, field),
                                                                          readAt > 0 ? static_cast<std::size_t>(readAt) : 0);
                if (list.isNil()) {
                    // Not saved, rather than onto another line.
                    TQLog("The %@ block changed is no longer stored in its %@ as it was shown", header.type(),
                          parentSchema->type());
                    return false;
                }
                parent->setDataDictValue(field, list);
                // The parent is what gets saved and what gets the submit event; the block travels
                // inside its list. That is why written receives the parent and not the block.
                if (!executeTransactionUpdateForItems(oneItem(parent), db)) return false;
                written.push_back(fnd::Value(parent));
                continue;
            }
        }
        if (row && fields.empty()) continue;  // nothing changed: nothing to write or send
        if (row) {
            // Each change is applied to the value the row holds at this moment, so fields not
            // named in the changes keep what was stored since the screen read its copy.
            for (const auto& [key, value] : fields)
                row->setDataDictValue(key, TQMFieldChange::applied(value, dataValue(*row, key)));
        } else {
            // With no stored row there is nothing to merge into: the caller's own item becomes the
            // row, and each change is turned into a whole value first. The caller's object is
            // modified by this.
            row = item;
            for (const auto& [key, value] : fields) row->setDataDictValue(key, TQMFieldChange::whole(value));
        }
        if (!executeTransactionUpdateForItems(oneItem(row), db)) return false;
        written.push_back(fnd::Value(row));
    }
    return true;
}

// ---- Shared steps

std::shared_ptr<TQMItemSchema> TQMDataManager::schemaOf(const TQMItem& item) const {
    // Prefers the schema the item carries and falls back to the one registered for its header
    // type. The result can be null for an unknown type, so callers test it.
    return item.itemSchema() ? item.itemSchema() : itemSchemaByNameForItemType(item.header()->type());
}

// Runs before the page's transaction opens, so a host that throws while giving its user name fails
// the page with no row touched. With no sync client or no name, the user field is set to nil
// rather than left at an earlier user's value.
bool TQMDataManager::stampPersistedItems(const fnd::Array& items) const {
    if (autoSaveDisabled()) return true;
    auto sync = SyncServices::shared();
    fnd::Value userName;
    try {
        const auto name = sync ? sync->zelmoreUserName() : std::nullopt;
        if (name) userName = fnd::Value(*name);
    } catch (const std::exception& e) {
        TQLogWithFlag(kTQCLogFlagError, "The host's user name threw while saving items: %@", std::string(e.what()));
        return false;
    } catch (...) {
        TQLogWithFlag(kTQCLogFlagError, "The host's user name threw while saving items");
        return false;
    }
    // Taken once, so the items of one page share the same processedAt.
    const fnd::Date now = fnd::Clock::current().now();
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? schemaOf(*item) : nullptr;
        // Items whose type does not support Save get no stamp but remain in the page, and their
        // rows are still written. writePersistedItems applies the same test before it opens an
        // event.
        if (!schema || (schema->supportedOperations() & TQMItemSchema::kSave) == 0) continue;
        item->header()->setValueForKey("updatedByUserId", userName);
        item->header()->setValueForKey("processedAt", fnd::Value(now));
    }
    return true;
}

// Makes sure the item carries a schema its row can be written with, replacing the one it came with
// if necessary. On false the caller must give up the transaction. An item without a schema gets
// the one registered for its type, and an unknown type is logged with the item's description.
bool TQMDataManager::giveWritableSchema(TQMItem& item, SqlDatabase& db) {
    if (item.itemSchema()) {
        // None for a type still held for its community (logged).
        auto writable = writableSchemaOf(item.itemSchema());
        if (!writable) return false;
        item.setItemSchema(writable);
        return true;
    }
    item.setItemSchema(itemSchemaByNameForItemType(item.header()->type()));
    if (item.itemSchema()) return true;
    logDBErrors(db, "Failed to save item - unknown item type: " + item.header()->type() +
                        " description: " + item.description());
    return false;
}

bool TQMDataManager::writePersistedItems(const fnd::Array& items, SqlDatabase& db) {
    // The row writer skips an item it has no table for; a client write of
    // one would then be reported saved although nothing was written.
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (item && !giveWritableSchema(*item, db)) return false;
    }
    // A separate pass after the schemas are set: keepServerIdOfStoredRow returns true without
    // looking when an item has no schema, so run earlier it could miss a stored server id. Both
    // steps also have to precede the save, which overwrites the row they read.
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (item && (!keepServerIdOfStoredRow(*item, db) || !keepBaseOfUnsentChange(*item, db))) return false;
    }
    if (!executeSaveUpdateForItems(items, db)) return false;
    if (autoSaveDisabled()) return true;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;  // set by the save; none: no row, so no event
        if (!schema || (schema->supportedOperations() & TQMItemSchema::kSave) == 0) continue;
        // Opened through the same db as the rows, so a failure here takes the saved rows of the
        // page back with it.
        if (!openSubmitEvent(item->header()->clientId(), item->header()->type(), "Save", db)) return false;
    }
    return true;
}

// Copies the stored row's server id into an item that has none, so that saving does not blank it.
// True means the write may go on, not that an id was found: items that already have an id, have no
// client id or are blocks pass straight through.
bool TQMDataManager::keepServerIdOfStoredRow(TQMItem& item, SqlDatabase& db) {
    auto& header = *item.header();
    auto schema = item.itemSchema();
    if (!header.id().empty() || header.clientId().empty() || !schema || !schema->hasValidTableName() ||
        schema->isBlock())
        return true;
    // The table name is a safe identifier (isAcceptableItemSchema).
    SqlResultSet rows = db.executeQuery("SELECT h_id FROM " + schema->tableName() + " WHERE h_clientId = ?",
                                        {fnd::Value(header.clientId())});
    std::string stored;
    // The loop runs to the end even though one id is wanted, because readToEnd below tells a
    // finished read from a broken one. A null id leaves stored empty, and the header is then not
    // touched.
    while (rows.next()) {
        if (!rows.isNull(0)) stored = rows.stringForColumn(0);
    }
    // Unread, the row's server id could be lost with the write.
    if (!rows.readToEnd()) {
        logDBErrors(db, "The stored row of an item of type " + header.type() + " could not be read");
        return false;
    }
    if (!stored.empty()) header.setId(stored);
    return true;
}

// Filters a delete request before any transaction. Nothing at all means the request is refused:
// one item whose type is unknown or does not allow Delete refuses the whole array. An empty array
// is a valid answer, given when no entry was an item.
std::optional<fnd::Array> TQMDataManager::deletableItems(const fnd::Array& items) const {
    fnd::Array kept;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto schema = schemaOf(*item);
        if (!schema || (schema->supportedOperations() & TQMItemSchema::kDelete) == 0) {
            const std::string type = item->header() ? item->header()->type() : std::string();
            TQLogWithFlag(kTQCLogFlagWarning, schema ? kDeleteNotAllowed : kDeleteWithoutSchema, type);
            return std::nullopt;
        }
        // The delete that follows is handed the item itself, so the schema found by type is stored
        // on it here.
        if (!item->itemSchema()) item->setItemSchema(schema);
        kept.push_back(value);
    }
    return kept;
}

// Expects the array deletableItems returned: the loop dereferences each entry without a test.
// Rows, Delete events and the forgotten bases belong to one transaction, and any false undoes all
// three.
bool TQMDataManager::writeDeletedItems(const fnd::Array& items, SqlDatabase& db) {
    if (!executeDeleteForItems(items, db)) return false;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!openSubmitEvent(item->header()->clientId(), item->header()->type(), "Delete", db) ||
            !forgetBaseOfDeletedItem(*item, db))
            return false;
    }
    return true;
}

// ---- Row-write level of a client transaction

void TQMDataManager::recordTransactionUXMetricForItem(const TQMItem& item) {
    const auto& header = *item.header();
    std::string identifier;
    if (header.type() == "Cart") {
        // The text in front of "/processType" is cut out and passed to path::value: from
        // "X/processType[1]" that is "X". A description without that part is used as it stands.
        // Types other than Cart are recorded with an empty identifier.
        std::string processType = descriptionOf(item.valueForKey("processType"));
        auto cut = processType.find("/processType");
        if (cut != std::string::npos) processType = path::value(processType.substr(0, cut));
        const std::string processStatus = path::value(descriptionOf(item.valueForKey("processStatus")));
        identifier = "/Data/CartType[" + processType + "]/Status[" + processStatus + "]";
    }
    logUXMetricRecord("/uxMetric/type[Transaction]", identifier, header.type(),
                      header.valueForKey("id").stringValue(), header.valueForKey("revisionId").stringValue(),
                      "");
}

void TQMDataManager::logUXMetricRecord(const std::string& logType, const std::string& identifier,
                                       const std::string& argumentType, const std::string& argumentId,
                                       const std::string& argumentRevision, const std::string& relationship) {
    const std::string record = TQCUsageMetric::recordText(
        logType, identifier, argumentType, argumentId, argumentRevision, relationship, dateInGMTWithTime());
    // The record is passed as an argument and not as the format, so a percent sign in an id or
    // type cannot be read as a placeholder.
    if (!record.empty()) TQLogUXMetric("%@", record);
}

// Turns each item into an unsent local change and stores it with its event. The order matters:
// schema, then stored server id, then action, then revision and client id, then row and event. It
// stops at the first failure, and items already handled are undone by the caller's rollback; their
// in-memory headers keep the new values.
bool TQMDataManager::executeTransactionUpdateForItems(const fnd::Array& items, SqlDatabase& db) {
    const fnd::Date now = fnd::Clock::current().now();
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto& header = *item->header();
        // The receipt of an earlier submit is cleared along with the sync status, so the row does
        // not show an old answer next to a new change.
        header.setValueForKey("syncStatus", fnd::Value("0"));
        header.setValueForKey("receiptMessage", fnd::Value(""));
        header.setValueForKey("receiptType", fnd::Value(""));
        header.setValueForKey("receiptOccuredAt", fnd::Value());
        header.setValueForKey("updatedAt", fnd::Value(now));
        // Nothing can be written for it, so the change must not be
        // reported as saved.
        if (!giveWritableSchema(*item, db)) return false;
        // The action follows the row: "Update" once the server holds the
        // item, though the caller's copy was read before its server id came.
        if (!keepServerIdOfStoredRow(*item, db)) return false;
        if (!keepBaseOfUnsentChange(*item, db)) return false;
        const std::string action = header.id().empty() ? "Create" : "Update";
        header.setValueForKey("action", fnd::Value(action));
        item->newRevision();
        // A new item gets its client id before the save because the row and the submit event must
        // carry the same one. An existing id is kept, so a later change reaches the same row.
        if (header.clientId().empty()) header.setClientId(TQMItem::generateId());
        recordTransactionUXMetricForItem(*item);
        if (!executeSaveUpdateForItems(oneItem(item), db) ||
            !openSubmitEvent(header.clientId(), header.type(), action, db)) {
            logDBErrors(db);
            return false;
        }
    }
    return true;
}

// Groups items by type and hands them out in pages, types in the order they first appear. Items
// A1, B1, A2 with a page size of 2 give the page A1, A2 and then the page B1. A page size of 0
// does nothing, and items without a schema are left out.
void TQMDataManager::paginateItems(const fnd::Array& items, std::size_t pageSize,
                                   const SchemaPageBlock& pageBlock) const {
    if (!pageBlock || pageSize == 0) return;
    // The map sorts by name, so the order of first appearance is kept in this list beside it.
    std::vector<std::string> order;
    std::map<std::string, fnd::Array> byType;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item || !item->itemSchema()) continue;
        const std::string type = item->itemSchema()->type();
        if (!byType.count(type)) order.push_back(type);
        byType[type].push_back(value);
    }
    for (const auto& type : order) {
        auto schema = itemSchemaByNameForItemType(type);
        for (const auto& page : pagesOf(byType[type], pageSize)) pageBlock(schema, page);
    }
}

// ---- Synchronous client writes

bool TQMDataManager::persistItem(const std::shared_ptr<TQMItem>& item) {
    if (refusedAsNoItem(item, "persistItem")) return false;
    return persistItemsFromArray(oneItem(item));
}

// Pages are independent: when one fails, the others are still written and stay committed. With 600
// items and a failing second page, 350 are stored and the answer is false, so false does not mean
// that nothing was saved.
bool TQMDataManager::persistItemsFromArray(const fnd::Array& items) {
    if (items.empty()) return true;
    if (refusedAsNotAllItems(items, "persistItemsFromArray")) return false;
    auto queue = writerQueue();
    bool ok = true;
    fnd::Array written;
    for (const auto& page : pagesOf(items, kPersistPageSize)) {
        // The order of the tests counts: stamping comes first, and a failure there or a missing
        // queue skips the transaction.
        const bool pageOk = stampPersistedItems(page) && queue && queue->writeInTransaction(
                                         [&](SqlDatabase& db) { return writePersistedItems(page, db); });
        if (pageOk) {
            announceChanged(page);
            written.insert(written.end(), page.begin(), page.end());
        } else {
            TQLog("%@", kTransactionFailed);
            ok = false;
        }
    }
    auto changes = TQMChangeNotificationManager::sharedInstance();
    announceChanged(written);
    changes->broadcast();
    return ok;
}

bool TQMDataManager::transactCreateOrUpdateWithItem(const std::shared_ptr<TQMItem>& item) {
    if (refusedAsNoItem(item, "transactCreateOrUpdateWithItem")) return false;
    return transactCreateOrUpdateWithItems(oneItem(item));
}

// Unlike persistItemsFromArray, this uses one transaction for the whole array, so either every
// change is stored or none is. Announcing waits for the commit, so listeners are not told of rows
// that were rolled back.
bool TQMDataManager::transactCreateOrUpdateWithItems(const fnd::Array& items) {
    if (refusedAsNotAllItems(items, "transactCreateOrUpdateWithItems")) return false;
    auto queue = writerQueue();
    const bool ok = queue && queue->writeInTransaction([&](SqlDatabase& db) {
        return executeTransactionUpdateForItems(items, db);
    });
    if (ok) {
        announceChanged(items);
    } else {
        TQLog("%@", kTransactionFailed);
    }
    TQMChangeNotificationManager::sharedInstance()->broadcast();
    return ok;
}

// Saves the named changes instead of the whole item, so an older copy in the caller's hands does
// not overwrite other fields of a stored row. Success with nothing announced is possible, when the
// changes are empty and the row exists.
bool TQMDataManager::transactChangesToItem(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes) {
    if (refusedAsNoItem(item, "transactChangesToItem")) return false;
    auto queue = writerQueue();
    fnd::Array written;
    const bool ok = queue && queue->writeInTransaction([&](SqlDatabase& db) {
        // Emptied at the start of the block, so the list holds just what this run of it wrote.
        written.clear();
        return writeChangesToStoredRows({oneChange(item, changes)}, db, written);
    });
    if (ok) {
        // Announces the rows as merged and stored. The caller's item may lack values that were in
        // the row, and for a grid block the changed item is its parent.
        announceChanged(written);
    } else {
        TQLog("%@", kTransactionFailed);
    }
    TQMChangeNotificationManager::sharedInstance()->broadcast();
    return ok;
}

// Has no refusal of its own for a null item: deletableItems drops the entry, and the delete then
// answers true with nothing done.
bool TQMDataManager::transactDeleteWithItem(const std::shared_ptr<TQMItem>& item) {
    return transactDeleteWithItems(oneItem(item));
}

bool TQMDataManager::transactDeleteWithItems(const fnd::Array& items) {
    const auto deletable = deletableItems(items);
    if (!deletable) return false;
    const fnd::Array& kept = *deletable;
    // Nothing left to delete is a success and opens no transaction. A refused request has already
    // returned false above.
    if (kept.empty()) return true;
    auto queue = writerQueue();
    const bool ok =
        queue && queue->writeInTransaction([&](SqlDatabase& db) { return writeDeletedItems(kept, db); });
    auto changes = TQMChangeNotificationManager::sharedInstance();
    if (ok) {
        changes->deletedItems(kept);
    } else {
        TQLog("%@", kTransactionFailed);
    }
    changes->broadcast();
    return ok;
}

// ---- Asynchronous twins

void TQMDataManager::runInBackground(std::function<bool()> work, BoolHandler handler) {
    // The caller's queue is read here, on the calling thread; inside the work it would be the
    // background queue.
    runInBackground(std::move(work), std::move(handler), fnd::DispatchQueue::current());
}

// The form for callers that are already on another queue and pass the one their handler belongs
// to. The bool result is wrapped in a Value for executeWithCompletion and unwrapped again for the
// handler. Without a handler, done stays empty, and empty work counts as false.
void TQMDataManager::runInBackground(std::function<bool()> work, BoolHandler handler,
                                     std::shared_ptr<fnd::Executor> caller) {
    CompletionHandler done;
    if (handler)
        done = [handler = std::move(handler)](const fnd::Value& result) { handler(result.boolValue()); };
    executeWithCompletion(
        asyncWriteQueue_, std::move(done), [work = std::move(work)] { return fnd::Value(work && work()); },
        std::move(caller));
}

// The call inside the lambda has no handler and so picks the synchronous overload. The item is
// shared and not copied: changes the caller makes before the work runs can end up in the row, and
// changes made while it runs would race with it.
void TQMDataManager::persistItem(const std::shared_ptr<TQMItem>& item, BoolHandler handler) {
    runInBackground([this, item] { return persistItem(item); }, std::move(handler));
}

void TQMDataManager::persistItemsFromArray(const fnd::Array& items, BoolHandler handler) {
    runInBackground([this, items] { return persistItemsFromArray(items); }, std::move(handler));
}

void TQMDataManager::transactCreateOrUpdateWithItem(const std::shared_ptr<TQMItem>& item,
                                                    BoolHandler handler) {
    runInBackground([this, item] { return transactCreateOrUpdateWithItem(item); }, std::move(handler));
}

void TQMDataManager::transactCreateOrUpdateWithItems(const fnd::Array& items, BoolHandler handler) {
    runInBackground([this, items] { return transactCreateOrUpdateWithItems(items); }, std::move(handler));
}

// The changes are captured by value, so the caller may alter or drop its dictionary once this
// returns. The item itself stays shared.
void TQMDataManager::transactChangesToItem(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes,
                                           BoolHandler handler) {
    runInBackground([this, item, changes] { return transactChangesToItem(item, changes); }, std::move(handler));
}

void TQMDataManager::transactDeleteWithItem(const std::shared_ptr<TQMItem>& item, BoolHandler handler) {
    runInBackground([this, item] { return transactDeleteWithItem(item); }, std::move(handler));
}

void TQMDataManager::transactDeleteWithItems(const fnd::Array& items, BoolHandler handler) {
    runInBackground([this, items] { return transactDeleteWithItems(items); }, std::move(handler));
}

// ---- Block items inside their parent

namespace {

// The parent's block list of a field; nil counts as an empty list.
fnd::Array blockListOf(const TQMItem& parent, const std::string& field) {
    // A field that holds a single value instead of an array is treated as a list of one, so the
    // block code can work with positions in either case. The result is a copy, and edits reach the
    // parent through setBlockList.
    auto found = parent.dataDict().find(field);
    if (found == parent.dataDict().end() || found->second.isNilOrNull()) return {};
    if (found->second.isArray()) return found->second.array();
    return {found->second};
}

void setBlockList(TQMItem& parent, const std::string& field, fnd::Array list) {
    fnd::Dictionary data = parent.dataDict();
    data[field] = fnd::Value(std::move(list));
    parent.setDataDict(std::move(data));
}

// Puts the block at its parent_sequence (replacing, or appending at the
// end); false when the position lies beyond the list.
bool placeBlock(TQMItem& parent, const std::shared_ptr<TQMItem>& block) {
    // With three blocks in the list, position 1 replaces the second, 3 appends and 4 is refused,
    // as it would leave a gap. The checks work on a copy of the list, so on false the parent is
    // unchanged. A negative position is refused before the cast to an unsigned index.
    const auto& header = *block->header();
    const std::string field = header.valueForKey("parent_fieldName").stringValue();
    const fnd::Value sequence = header.valueForKey("parent_sequence");
    if (field.empty() || sequence.isNilOrNull() || sequence.integerValue() < 0) return false;
    const auto index = static_cast<std::size_t>(sequence.integerValue());
    fnd::Array list = blockListOf(parent, field);
    if (index > list.size()) return false;
    if (index == list.size()) {
        list.push_back(fnd::Value(block));
    } else {
        list[index] = fnd::Value(block);
    }
    setBlockList(parent, field, std::move(list));
    return true;
}

}  // namespace

namespace {
// A static inside a function is built on first use, so the mutex is ready even if a reader is set
// during the start-up of another source file.
std::mutex& remoteItemReaderMutex() {
    static std::mutex mutex;
    return mutex;
}
TQMDataManager::RemoteItemReader& remoteItemReaderSlot() {
    // Never destroyed: the library's threads may use it past the end of main.
    static TQMDataManager::RemoteItemReader& reader = *new TQMDataManager::RemoteItemReader();
    return reader;
}
}  // namespace

// Replaces the reader for the whole process, not for one manager. Setting an empty one makes
// itemFromRDSofType answer with no item and false.
void TQMDataManager::setRemoteItemReader(RemoteItemReader reader) {
    std::lock_guard lock(remoteItemReaderMutex());
    remoteItemReaderSlot() = std::move(reader);
}

void TQMDataManager::itemFromRDSofType(const std::string& type, const std::string& id, bool faultBlocks,
                                       RemoteItemHandler callback) {
    RemoteItemReader reader;
    {
        std::lock_guard lock(remoteItemReaderMutex());
        // The reader is copied under the lock and called after it is released. A slow query then
        // does not block setRemoteItemReader, and a reader that itself sets or asks for a reader
        // does not deadlock on this non-recursive mutex.
        reader = remoteItemReaderSlot();
    }
    if (reader) {
        reader(*this, type, id, faultBlocks, std::move(callback));
        return;
    }
    if (callback) callback(nullptr, false);
}

// Puts a block into its parent and saves the parent as a client change, with the parent read from
// the server or from the local store. An absent parent, a position beyond the list and a failed
// write all reach the handler as false.
void TQMDataManager::transactCreateOrUpdateWithCompositeBlockItem(const std::shared_ptr<TQMItem>& blockItem,
                                                                  bool onlineParent, BoolHandler handler) {
    if (!blockItem) {
        if (handler) handler(false);
        return;
    }
    const auto& header = *blockItem->header();
    const std::string parentType = header.valueForKey("parent_type").stringValue();
    const std::string parentId = header.valueForKey("parent_id").stringValue();
    if (onlineParent) {
        // Taken before the query starts, because the callback runs on a different queue, where
        // current() would no longer name the caller's.
        std::shared_ptr<fnd::Executor> caller = fnd::DispatchQueue::current();
        itemFromRDSofType(
            parentType, parentId, true,
            [this, blockItem, handler, caller](const std::shared_ptr<TQMItem>& parent, bool ok) {
                if (!ok || !parent) {
                    if (handler) caller->post([handler] { handler(false); });
                    return;
                }
                // This runs on the server query's queue: the handler goes
                // back to the caller's, as the failure's does.
                runInBackground(
                    [this, parent, blockItem] {
                        // placeBlock goes first, and a refused position stops the write, so the
                        // parent is not saved without the block. The inner call is the synchronous
                        // overload, already on the background queue.
                        return placeBlock(*parent, blockItem) && transactCreateOrUpdateWithItem(parent);
                    },
                    handler, caller);
            });
        return;
    }
    // The local read happens in the background together with the write, so the caller does not
    // wait for either.
    runInBackground(
        [this, parentType, parentId, blockItem] {
            auto parent = itemOfType(parentType, parentId);
            return parent && placeBlock(*parent, blockItem) && transactCreateOrUpdateWithItem(parent);
        },
        std::move(handler));
}

// Moves one block within its parent's list and saves the parent through persistItem. The handler
// gets the parent even when a row is out of range, and null when there was no block item or no
// parent was found. If the save fails, it gets false with the parent already reordered in memory.
void TQMDataManager::updateBlockIndexPathsForBlockItem(const std::shared_ptr<TQMItem>& blockItem,
                                                       std::size_t fromRow, std::size_t toRow,
                                                       ParentHandler handler) {
    if (!blockItem) {
        if (handler) handler(false, nullptr);
        return;
    }
    const auto& header = *blockItem->header();
    const std::string field = header.valueForKey("parent_fieldName").stringValue();
    itemOfType(header.valueForKey("parent_type").stringValue(), header.valueForKey("parent_id").stringValue(),
               true, [this, field, fromRow, toRow, handler](const std::shared_ptr<TQMItem>& parent) {
                   fnd::Array list = parent ? blockListOf(*parent, field) : fnd::Array{};
                   // Both rows must be positions that exist now. An empty list fails this for any
                   // pair, so erase and insert below stay within bounds.
                   if (!parent || fromRow >= list.size() || toRow >= list.size()) {
                       if (handler) handler(false, parent);
                       return;
                   }
                   fnd::Value moved = list[fromRow];
                   list.erase(list.begin() + static_cast<long>(fromRow));
                   // toRow is the final position, counted after the removal. Moving row 0 to 2 in
                   // A, B, C, D first leaves B, C, D and then gives B, C, A, D. Moving to the last
                   // row inserts at the end of the shortened list, which is valid.
                   list.insert(list.begin() + static_cast<long>(toRow), moved);
                   setBlockList(*parent, field, std::move(list));
                   persistItem(parent, [handler, parent](bool ok) {
                       if (handler) handler(ok, parent);
                   });
               });
}

}  // namespace tq
