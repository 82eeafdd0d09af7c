// Item row writes: one item to one row, batches in one transaction, and
// deletes with their block and list rows.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/PathHelpers.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/SqlText.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "foundation/OrderedLookup.h"
#include "store/ItemBatches.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/TQMZelmoreEvent.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlStatement.h"

namespace tq {

namespace {

// `b` is lower case.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const char c = a[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
}

using batches::hasSynced;

fnd::Value jsonTextOf(const fnd::Value& value) {
    auto text = TQMJsonSerialization::serializeJsonObjectToString(value);
    return text ? fnd::Value(*text) : fnd::Value();
}

// How the row writer treats each field of a schema, read once: the kind
// tests fold case on every call, which per field and item would dominate
// the write of a large page.
struct FieldPlan {
    std::shared_ptr<TQMSchemaField> field;
    bool skip = false;      // part of a list of maps
    bool blockish = false;  // block or list of blocks
    bool list = false;
    enum class Conversion { None, ListOfMaps, JsonText, Date } conversion = Conversion::None;
};
struct SchemaPlan {
    std::vector<FieldPlan> fields;
    bool blockCategory = false;  // "block" in any case: the block row's fixed columns
    bool expands = false;        // not exactly "block": block and list fields become rows
    bool severalRows = false;    // expands and has block or list fields: one item, several rows
    bool dimension = false;      // the schema's type is "dimension" in any case
    // Block or list fields are expanded into rows of their own, which may
    // rewrite the item's data while its row is gathered: its values are then
    // copied rather than bound in place.
    bool rewritesData = false;
};

SchemaPlan planFor(const TQMItemSchema& schema) {
    SchemaPlan plan;
    plan.blockCategory = equalsIgnoringCase(schema.category(), "block");
    plan.expands = schema.category() != "block";
    plan.dimension = equalsIgnoringCase(schema.type(), "dimension");
    for (const auto& field : schema.fields()) {
        FieldPlan entry;
        entry.field = field;
        entry.skip = field->belongsToListOfMaps();
        entry.blockish = field->isBlock() || field->isListOfBlocks();
        entry.list = field->isList();
        plan.severalRows = plan.severalRows || (plan.expands && (entry.blockish || entry.list));
        const std::string& dataType = field->dataType();
        if (dataType == "listOfMaps") {
            entry.conversion = FieldPlan::Conversion::ListOfMaps;
        } else if (dataType == "jsonElement" || field->isBlock() || entry.list) {
            entry.conversion = FieldPlan::Conversion::JsonText;
        } else if (dataType == "date") {
            entry.conversion = FieldPlan::Conversion::Date;
        }
        if (plan.expands && (entry.blockish || entry.list) && !entry.skip) plan.rewritesData = true;
        plan.fields.push_back(std::move(entry));
    }
    return plan;
}

// The plans of the batch this thread is writing (none outside a batch). The
// schema is held with its plan, so no other schema can take its address
// while the batch runs.
using BatchPlans =
    std::map<const TQMItemSchema*, std::pair<std::shared_ptr<const TQMItemSchema>, SchemaPlan>>;
thread_local BatchPlans* batchPlans = nullptr;

// A row statement as built and with its community table names completed,
// and prepared on the batch's connection at its first run.
struct RowStatement {
    std::string text;
    std::string completed;
    std::shared_ptr<SqlStatement> prepared;
    SqlDatabase* preparedOn = nullptr;
};
// The row statements of the batch this thread is writing, by table, kind of
// row and the fields that have a value.
thread_local std::unordered_map<std::string, RowStatement>* batchStatements = nullptr;

// The fixed columns of a row and the position of the header property each
// reads.
struct FixedColumns {
    std::vector<std::string> names;
    std::vector<std::size_t> positions;
    void add(std::string name, std::size_t position) {
        names.push_back(std::move(name));
        positions.push_back(position);
    }
};

std::size_t headerIndex(const std::string& property) {
    return static_cast<std::size_t>(TQMItemHeader::propertyIndex(property));
}

const FixedColumns& itemRowColumns() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const FixedColumns& columns = *new FixedColumns([] {
        FixedColumns out;
        for (const auto& entry : TQMItemHeader::propsDictNoBlock())
            out.add("h_" + entry.first, headerIndex(entry.first));
        return out;
    }());
    return columns;
}

const FixedColumns& blockRowColumns() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const FixedColumns& columns = *new FixedColumns([] {
        FixedColumns out;
        for (const char* property : {"parent_id", "parent_type", "parent_fieldName", "parent_sequence"})
            out.add(property, headerIndex(property));
        out.add("h_type", headerIndex("type"));
        out.add("h_clientId", headerIndex("clientId"));
        return out;
    }());
    return columns;
}

// Runs a row statement; one of a batch is looked up (or prepared) once on its
// connection and then only bound and stepped.
bool runRowStatement(RowStatement& statement, const fnd::Array& arguments, SqlDatabase& db) {
    if (!batchStatements) return db.executeUpdate(statement.completed, arguments);
    if (!statement.prepared || statement.preparedOn != &db || statement.prepared->inUse()) {
        statement.prepared = db.cachedStatement(statement.completed);
        statement.preparedOn = statement.prepared ? &db : nullptr;
        if (!statement.prepared) return false;
    }
    return db.executeUpdate(*statement.prepared, arguments);
}

// As above with the values bound where they are.
bool runRowStatement(RowStatement& statement, const std::vector<const fnd::Value*>& arguments,
                     SqlDatabase& db) {
    if (!batchStatements) {
        auto prepared = db.cachedStatement(statement.completed);
        return prepared && db.executeUpdate(*prepared, arguments);
    }
    if (!statement.prepared || statement.preparedOn != &db || statement.prepared->inUse()) {
        statement.prepared = db.cachedStatement(statement.completed);
        statement.preparedOn = statement.prepared ? &db : nullptr;
        if (!statement.prepared) return false;
    }
    return db.executeUpdate(*statement.prepared, arguments);
}

// The buffers a row is gathered in, kept by the thread from row to row
// instead of allocated for each (a page writes thousands). A row may write
// the rows of its blocks while its own are held, so each nesting level has
// its own set; a use leaves them empty.
struct RowScratch {
    fnd::Array held;
    std::vector<const fnd::Value*> arguments;
    std::vector<std::size_t> present;

    class Use {
      public:
        Use() : scratch(take()) {}
        ~Use() {
            scratch.held.clear();
            scratch.arguments.clear();
            scratch.present.clear();
            --depth();
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        RowScratch& scratch;

      private:
        static std::size_t& depth() {
            thread_local std::size_t level = 0;
            return level;
        }
        static RowScratch& take() {
            thread_local std::vector<std::unique_ptr<RowScratch>> levels;
            const std::size_t level = depth()++;
            if (levels.size() <= level) levels.push_back(std::make_unique<RowScratch>());
            return *levels[level];
        }
    };
};

const SchemaPlan& planOf(const std::shared_ptr<TQMItemSchema>& schema, SchemaPlan& scratch) {
    if (!batchPlans) {
        scratch = planFor(*schema);
        return scratch;
    }
    auto [entry, inserted] = batchPlans->try_emplace(schema.get());
    if (inserted) entry->second = {schema, planFor(*schema)};
    return entry->second.second;
}

}  // namespace

thread_local bool TQMDataManager::rowFailedDuringExpansion_ = false;

namespace {
// An item that names only its server id is stored under it.
void giveClientIdOfServerId(TQMItemHeader& header) {
    if (header.clientId().empty() && !header.id().empty()) header.setClientId(header.id());
}
}  // namespace

std::optional<fnd::Array> TQMDataManager::rowsReplacedThroughServerId(const TQMItem& item,
                                                                      const std::string& table,
                                                                      SqlDatabase& db) {
    const auto& header = *item.header();
    fnd::Array replaced;
    if (header.id().empty()) return replaced;
    SqlResultSet rows =
        db.executeQuery("SELECT h_clientId, EXISTS (SELECT 1 FROM zelmore_events WHERE eventType = " +
                            std::to_string(TQMZelmoreEvent::kSubmit) + " AND clientId = " + table +
                            ".h_clientId) FROM " + table + " WHERE h_id = ? AND h_clientId <> ?",
                        {fnd::Value(header.id()), fnd::Value(header.clientId())});
    bool unsent = false;
    while (rows.next()) {
        unsent = unsent || rows.boolForColumn(1);
        fnd::Dictionary headers{{"clientId", fnd::Value(rows.stringForColumn(0))},
                                {"type", fnd::Value(header.type())}};
        auto stub = itemInstanceForItemSchema(item.itemSchema(),
                                              fnd::Dictionary{{"headers", fnd::Value(std::move(headers))},
                                                              {"data", fnd::Value(fnd::Dictionary{})}},
                                              false, false);
        if (stub) replaced.push_back(fnd::Value(stub));
    }
    if (!rows.readToEnd()) {
        logDBErrors(
            db, "The rows holding the server id of an item of type " + header.type() + " could not be read");
        return std::nullopt;
    }
    if (unsent) {
        TQLog(
            "Not saving an item of type %@: its server id is held by another row whose change is not yet "
            "sent",
            header.type());
        return std::nullopt;
    }
    return replaced;
}

bool TQMDataManager::executeSaveUpdateForItem(const std::shared_ptr<TQMItem>& item,
                                              const std::string& tableName, SqlDatabase& db) {
    const auto& schema = item->itemSchema();
    const auto& header = item->header();
    SchemaPlan scratch;  // outside a batch; block rows written below need their own
    const SchemaPlan& plan = planOf(schema, scratch);
    if (plan.dimension || equalsIgnoringCase(header->type(), "dimension")) {
        // A member below the first level stores its parent's path; once the
        // first download is done the dimension cache follows the saved row.
        auto dimension = TQMDimension::fromRow(item->dataDict());
        const fnd::Value depthValue = item->rawValueForKey("depth");
        const long long depth =
            depthValue.isNilOrNull()
                ? static_cast<long long>(path::pathComponents(dimension->path()).size()) - 1
                : depthValue.integerValue();
        if (depth >= 2 && schema->fieldsByName() && schema->fieldsByName()->find("parent")) {
            fnd::Dictionary data = item->dataDict();
            data["parent"] = fnd::Value(dimension->parentPath());
            item->setDataDict(std::move(data));
        }
        if (hasSynced()) TQMDimension::dimensionReceived(TQMDimension::fromRow(item->dataDict()));
    }
    giveClientIdOfServerId(*header);

    // The values are gathered first; the statement text depends only on the
    // table, the kind of row and which fields have a value, so within a
    // batch it is built (and its community names completed) once per shape.
    const bool isBlockRow = plan.blockCategory;
    const auto& fixedColumns = isBlockRow ? blockRowColumns() : itemRowColumns();
    // The values the row binds: the header's and converted ones are held
    // here (room for all reserved, so none moves), the item's own data values
    // are bound where they are.
    const RowScratch::Use buffers;
    fnd::Array& held = buffers.scratch.held;
    held.reserve(fixedColumns.positions.size() + plan.fields.size());
    std::vector<const fnd::Value*>& arguments = buffers.scratch.arguments;
    arguments.reserve(fixedColumns.positions.size() + plan.fields.size());
    // The header as it is now, read at once; a missing value is bound NULL.
    header->appendValuesAtIndexes(fixedColumns.positions, held);
    for (auto& value : held) arguments.push_back(&value);
    std::vector<std::size_t>& present = buffers.scratch.present;
    present.reserve(plan.fields.size());
    auto hold = [&](fnd::Value value) -> const fnd::Value* {
        held.push_back(std::move(value));
        return &held.back();
    };
    std::size_t nextMember = 0;  // the data's members mostly come in the schema's order
    auto memberNamed = [&](const std::string& name) -> const fnd::Value* {
        const fnd::Dictionary& data = item->dataDict();
        const auto found = fnd::findInInsertionOrder(data, name, nextMember);
        return found == data.end() ? nullptr : &found->second;
    };
    // Expansion into block and list rows only for items that are no blocks
    // themselves; this test is exact, unlike the one for the fixed columns.
    const bool expands = plan.expands;
    // The outer row's flag is its own again on every way out.
    struct ExpansionScope {
        const bool outerFailed = rowFailedDuringExpansion_;
        ~ExpansionScope() { rowFailedDuringExpansion_ = outerFailed; }
    };
    std::optional<ExpansionScope> expansion(std::in_place);
    rowFailedDuringExpansion_ = false;
    for (std::size_t index = 0; index < plan.fields.size(); ++index) {
        const auto& entry = plan.fields[index];
        const auto& field = entry.field;
        if (entry.skip) continue;
        if (expands && entry.blockish) {
            if (expandBlockSchemaField(*field, item, db)) continue;
        } else if (expands && entry.list) {
            if (expandListForSchemaField(*field, item, db)) continue;
        }
        const fnd::Value* value = memberNamed(field->name());
        switch (entry.conversion) {
            case FieldPlan::Conversion::ListOfMaps:
                if (value && value->isArray()) value = hold(jsonTextOf(*value));
                break;
            case FieldPlan::Conversion::JsonText:
                if (value && (value->isArray() || value->isDictionary())) value = hold(jsonTextOf(*value));
                break;
            case FieldPlan::Conversion::Date:
                value = hold(field->fieldValueFromValue(value ? *value : fnd::Value()));
                break;
            case FieldPlan::Conversion::None:
                break;
        }
        if (!value || value->isNil()) continue;
        if (value->isObject()) {
            if (auto dimension = value->objectAs<TQMDimension>()) {
                value = hold(fnd::Value(dimension->path()));
            } else if (auto enumeration = value->objectAs<TQMEnumeration>()) {
                value = hold(fnd::Value(enumeration->element()));
            }
            if (value->isNil()) continue;
        }
        if (plan.rewritesData && (held.empty() || value != &held.back())) value = hold(*value);
        present.push_back(index);
        arguments.push_back(value);
    }
    const bool expansionFailed = rowFailedDuringExpansion_;
    expansion.reset();

    auto build = [&]() -> RowStatement {
        std::string columns = "insert or replace into " + tableName + " (";
        std::string values = ") values (";
        auto add = [&](const std::string& column) {
            columns += sqlQuotedFieldName(column) + ", ";
            values += "?, ";
        };
        for (const auto& name : fixedColumns.names) add(name);
        for (std::size_t index : present) add(plan.fields[index].field->name());
        columns.resize(columns.size() - 2);
        values.resize(values.size() - 2);
        std::string text = columns + values + ")";
        std::string completed = populateCommunityNameForSQLStatement(text);
        return {std::move(text), std::move(completed), nullptr, nullptr};
    };
    RowStatement built;
    RowStatement* statement = &built;
    if (batchStatements) {
        // Built in a buffer this thread keeps: a row's shape is as long as
        // its fields, and almost every row finds its statement made already.
        thread_local std::string shape;
        shape.assign(tableName);
        shape += isBlockRow ? '\1' : '\2';
        // The field indexes mean names of this schema (held by the batch).
        const TQMItemSchema* owner = schema.get();
        shape.append(reinterpret_cast<const char*>(&owner), sizeof owner);
        shape.append(reinterpret_cast<const char*>(present.data()), present.size() * sizeof(std::size_t));
        auto entry = batchStatements->find(shape);
        if (entry == batchStatements->end()) entry = batchStatements->emplace(shape, build()).first;
        statement = &entry->second;
    } else {
        built = build();
    }
    if (!runRowStatement(*statement, arguments, db)) {
        logDBErrors(db, "Error with query:" + statement->text);
        return false;
    }
    return !expansionFailed;
}

bool TQMDataManager::executeRowWriterStatement(const std::string& shape,
                                               const std::function<std::string()>& sql,
                                               const fnd::Array& arguments, SqlDatabase& db) {
    RowStatement built;
    RowStatement* statement = &built;
    if (batchStatements) {
        auto [entry, inserted] = batchStatements->try_emplace('\3' + shape);
        if (inserted) entry->second.completed = populateCommunityNameForSQLStatement(sql());
        statement = &entry->second;
    } else {
        built.completed = populateCommunityNameForSQLStatement(sql());
    }
    const bool ok = runRowStatement(*statement, arguments, db);
    if (!ok) logDBErrors(db);
    return ok;
}

bool TQMDataManager::executeSaveUpdateForItems(const fnd::Array& items, SqlDatabase& db) {
    const double start = fnd::Clock::current().monotonic();
    const fnd::Date now = fnd::Clock::current().now();
    int failures = 0;
    BatchPlans plans;
    std::unordered_map<std::string, RowStatement> statements;
    // The batch is this call's unless an outer call's runs; the outer one's
    // (or none) is this thread's again on every way out, a throw included.
    struct BatchScope {
        BatchPlans* const outerPlans = batchPlans;
        std::unordered_map<std::string, RowStatement>* const outerStatements = batchStatements;
        ~BatchScope() {
            batchPlans = outerPlans;
            batchStatements = outerStatements;
        }
    } batch;
    if (!batch.outerPlans) {
        batchPlans = &plans;
        batchStatements = &statements;
    }
    // The table name is made anew on every call; a page is mostly of one type.
    const TQMItemSchema* lastSchema = nullptr;
    std::string lastTableName;
    const bool inTransaction = db.isInTransaction();
    // The word tables follow the rows in this same transaction; the words
    // of the whole call are written once at its end, and should that fail
    // every row of the call is undone with them.
    WordLookupChange words;
    bool wordsOpened = false;
    // The rows this call wrote (no server id) and removed, for a bulk
    // writer, noted once the call's words stand.
    struct Noted {
        std::string table, clientId;
        std::optional<std::string> serverId;
    };
    std::vector<Noted> noted;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        auto schema = item ? item->itemSchema() : nullptr;
        if (!schema && item) schema = itemSchemaByNameForItemType(item->header()->type());
        if (!schema) continue;
        const bool follows = followsWordLookup(*schema);
        if (!follows && !leavesWordLookupBehind(*schema)) continue;
        // Rows written without their words leave the tables to a generation.
        const bool ready =
            follows ? (wordsOpened = db.executeUpdate("SAVEPOINT tqm_words")) : markWordLookupsBehind(db);
        if (!ready) {
            logDBErrors(db);
            return false;
        }
        break;
    }
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        item->header()->setValueForKey("updatedAt", fnd::Value(now));
        if (!item->itemSchema()) item->setItemSchema(itemSchemaByNameForItemType(item->header()->type()));
        if (!item->itemSchema()) {
            logDBErrors(db, "Failed to save item - unknown item type: " + item->header()->type() +
                                " description: " + item->description());
            continue;
        }
        // An item made while its type waited for its community: refused
        // until the type has its table, written by its registered schema
        // from then on.
        if (auto writable = writableSchemaOf(item->itemSchema()); writable != item->itemSchema()) {
            if (!writable) {
                ++failures;
                continue;
            }
            item->setItemSchema(writable);
        }
        // The in-memory definitions follow the definition items saved.
        if (item->header()->type() == "Definition") updateDefinitionItem(item);
        if (item->itemSchema().get() != lastSchema) {
            lastSchema = item->itemSchema().get();
            lastTableName = lastSchema->tableName();
        }
        // An item written as several rows (its block and list rows, or
        // another row it replaces) is written whole or not at all: the rows
        // that landed before a failed one (a full disk) are undone, so no
        // half item stays behind.
        SchemaPlan scratch;
        const SchemaPlan& plan = planOf(item->itemSchema(), scratch);
        const bool followsWords = wordsOpened && followsWordLookup(*item->itemSchema());
        giveClientIdOfServerId(*item->header());
        std::optional<fnd::Array> replaced =
            plan.blockCategory ? fnd::Array{} : rowsReplacedThroughServerId(*item, lastTableName, db);
        if (!replaced) {
            ++failures;
            if (inTransaction && !db.isInTransaction()) break;
            continue;
        }
        const bool severalRows = plan.severalRows || followsWords || !replaced->empty();
        if (severalRows && !db.executeUpdate("SAVEPOINT tqm_item")) {
            ++failures;
            logDBErrors(db, "Failed to save item of type: " + item->header()->type() +
                                " description: " + item->description());
            break;
        }
        // The words the row held before and holds after, read from the
        // table itself, as the full generation reads them.
        WordLookupChange itemWords;
        const fnd::Array clientId{fnd::Value(item->header()->clientId())};
        bool saved =
            !followsWords || noteStoredLookupWords(*item->itemSchema(), clientId, false, itemWords, db);
        // The replaced rows' words go with this call's own: an earlier item
        // of the call may have given them words not yet written.
        saved = saved && (replaced->empty() || executeDeleteForItemPage(*replaced, item->itemSchema(), db,
                                                                        followsWords ? &itemWords : nullptr));
        saved = saved && executeSaveUpdateForItem(item, lastTableName, db);
        if (saved && followsWords)
            saved = noteStoredLookupWords(*item->itemSchema(), clientId, true, itemWords, db);
        if (saved && followsWords) words.merge(itemWords);
        if (!saved) {
            ++failures;
            logDBErrors(db, "Failed to save item of type: " + item->header()->type() +
                                " description: " + item->description());
        }
        if (severalRows && db.isInTransaction()) {
            if (!saved) db.executeUpdate("ROLLBACK TO tqm_item");
            db.executeUpdate("RELEASE tqm_item");
        }
        if (saved && bulkWrites_ && !plan.blockCategory) {
            for (const auto& stub : *replaced) {
                noted.push_back(
                    {lastTableName, stub.objectAs<TQMItem>()->header()->clientId(), item->header()->id()});
            }
            noted.push_back({lastTableName, item->header()->clientId(), std::nullopt});
        }
        // SQLite may have ended the transaction itself on such a failure:
        // the rows after it would then commit one by one, outside it.
        if (!saved && inTransaction && !db.isInTransaction()) break;
    }
    bool undone = false;
    if (wordsOpened && db.isInTransaction()) {
        if (!applyWordLookupChange(words, db)) {
            db.executeUpdate("ROLLBACK TO tqm_words");
            failures = std::max(failures, 1);
            undone = true;
        }
        db.executeUpdate("RELEASE tqm_words");
    }
    // A bulk writer numbers only what stands: the words' failure undid
    // every row of the call.
    if (bulkWrites_ && !undone) {
        for (const auto& note : noted) {
            if (note.serverId)
                bulkWrites_->removed(note.table, note.clientId, *note.serverId);
            else
                bulkWrites_->written(note.table, note.clientId);
        }
    }
    TQLog("_executeSaveUpdateForItems size, time = %d %f", static_cast<int>(items.size()),
          fnd::Clock::current().monotonic() - start);
    return failures == 0;
}

bool TQMDataManager::saveItemsFromArray(const fnd::Array& items, bool) {
    const double start = fnd::Clock::current().monotonic();
    auto queue = writerQueue();
    if (!queue) return false;
    bool ok = false;
    // Begun immediate: the writer reads (block types, event ids) before it
    // writes, and a deferred transaction would then fail outright when the
    // event connection committed in between. The page commits its good rows
    // (each item whole) even when some failed; a failed commit fails the page.
    const bool committed =
        queue->inTransaction([&](SqlDatabase& db, bool&) { ok = executeSaveUpdateForItems(items, db); });
    ok = ok && committed;
    if (hasSynced()) {
        auto changes = TQMChangeNotificationManager::sharedInstance();
        changes->itemsChanged(items);
        changes->broadcast();
    }
    TQLog("_saveItemsFromArray size, time = %d %f", static_cast<int>(items.size()),
          fnd::Clock::current().monotonic() - start);
    return ok;
}

bool TQMDataManager::executeDeleteForItems(const fnd::Array& items, SqlDatabase& db) {
    bool ok = true;
    paginateItems(items, 500, [&](const std::shared_ptr<TQMItemSchema>& schema, const fnd::Array& page) {
        if (!executeDeleteForItemPage(page, schema, db)) ok = false;
    });
    return ok;
}

bool TQMDataManager::executeDeleteForItemPage(const fnd::Array& items,
                                              const std::shared_ptr<TQMItemSchema>& schema, SqlDatabase& db,
                                              WordLookupChange* noted) {
    if (!schema) {
        TQLog("No schema registered for a page of %d items to delete", static_cast<int>(items.size()));
        return false;
    }
    // The page's client ids travel as one bound JSON array.
    fnd::Array ids;
    for (const auto& value : items) {
        if (auto item = value.objectAs<TQMItem>()) ids.push_back(fnd::Value(item->header()->clientId()));
    }
    const fnd::Value idList(ids);
    const std::string inIds = "(select value from json_each(?))";
    bool ok = true;
    auto run = [&](const std::string& sql, const fnd::Array& arguments) {
        TQLog("%@", sql);
        if (!executeQuery(populateCommunityNameForSQLStatement(sql), arguments, db)) ok = false;
    };
    // Block rows are deleted only from the table of a registered block schema.
    auto blockTable = [&](const std::optional<std::string>& type) -> std::optional<std::string> {
        auto blockSchema = type ? itemSchemaByNameForItemType(*type) : nullptr;
        if (!blockSchema || !equalsIgnoringCase(blockSchema->category(), "block")) return std::nullopt;
        return blockSchema->tableName();
    };
    for (const auto& field : schema->fields()) {
        const std::string blockType = field->blockType();
        if (!blockType.empty() && blockType.find('{') != std::string::npos) {
            for (const auto& value : items) {
                auto item = value.objectAs<TQMItem>();
                if (!item) continue;
                if (auto table = blockTable(itemTypeFromBlockType(blockType, item.get(), &db))) {
                    run("DELETE FROM " + *table + " WHERE parent_id = ?",
                        {fnd::Value(item->header()->clientId())});
                }
            }
        } else if (!blockType.empty()) {
            if (auto table = blockTable(typeFromCategoryType(blockType))) {
                run("DELETE FROM " + *table + " WHERE parent_id IN " + inIds, {idList});
            }
        } else if (field->isList()) {
            run("DELETE FROM TQM_lists WHERE listField = ? AND clientId IN " + inIds,
                {fnd::Value(field->name()), idList});
        }
    }
    // The word tables lose the words the rows held, in this same transaction.
    WordLookupChange own;
    WordLookupChange& words = noted ? *noted : own;
    const bool followsWords = followsWordLookup(*schema);
    if (followsWords && !noteStoredLookupWords(*schema, ids, false, words, db)) ok = false;
    if (leavesWordLookupBehind(*schema) && !markWordLookupsBehind(db)) ok = false;
    run("DELETE FROM " + schema->tableName() + " WHERE h_clientId IN " + inIds, {idList});
    if (ok && followsWords && !noted && !applyWordLookupChange(words, db)) ok = false;
    return ok;
}

}  // namespace tq
