// Block fields as rows of their block type's table, list fields as rows of
// TQM_lists, and both loaded back into items.
#include <map>

#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {

std::size_t blockHeaderIndex(const std::string& property) {
    return static_cast<std::size_t>(TQMItemHeader::propertyIndex(property));
}

// The key blocks and lists are stored under for an item loaded among many:
// a composite item's main item, else its own client id.
std::string loadKey(const TQMItem& item) {
    auto fields = item.itemSchema() ? item.itemSchema()->fieldsByName() : nullptr;
    if (fields && fields->find("mainItemClientId")) {
        auto found = item.dataDict().find("mainItemClientId");
        if (found != item.dataDict().end() && !found->second.stringValue().empty()) return found->second.stringValue();
    }
    return item.header()->clientId();
}

// Sets each item's field from the values grouped under its key: the list, or
// with asList false the first value.
void setGroupedValues(const std::map<std::string, fnd::Array>& groups, const std::string& field,
                      const fnd::Array& items, bool asList) {
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto key = loadKey(*item);
        if (key.empty()) continue;
        auto found = groups.find(key);
        if (asList) {
            item->setValueForKey(field, fnd::Value(found == groups.end() ? fnd::Array{} : found->second));
        } else {
            item->setValueForKey(field, found == groups.end() ? fnd::Value() : found->second.front());
        }
    }
}

// Lists of these element types are kept as text rows in TQM_lists.
bool listedAsTexts(const TQMSchemaField& field) {
    const std::string elementType = asciiLower(field.listElementType());
    return elementType.empty() || elementType == "string" || elementType == "dimension" || elementType == "refnum" ||
           elementType == "enumeration" || elementType == "decimal";
}

// The texts of a list field's value (an array, or the JSON text of one): a
// text as it is, a number as its text, a dimension as its path; an element
// of any other kind is left out. `whole` tells whether it was a list of
// those kinds only: a value that is no list, or a list holding anything
// else, is kept as it arrived in the field's column, so that a reader of the
// column (a role's rights) can tell it from an empty or a missing list.
fnd::Array textsOfList(const fnd::Value& value, bool& whole) {
    const fnd::Value parsed = value.isString() ? TQMJsonSerialization::parseJsonString(value) : fnd::Value();
    const fnd::Value& list = value.isString() ? parsed : value;
    whole = list.isArray();
    fnd::Array texts;
    for (const auto& element : list.array()) {
        if (element.isString()) {
            texts.push_back(element);
        } else if (element.isNumber()) {
            texts.push_back(fnd::Value(element.stringValue()));
        } else if (auto dimension = element.objectAs<TQMDimension>()) {
            texts.push_back(fnd::Value(dimension->path()));
        } else {
            whole = false;
        }
    }
    return texts;
}

}  // namespace

std::optional<std::string> TQMDataManager::typeFromCategoryType(const std::string& text) {
    if (text.empty()) return std::nullopt;
    auto dot = text.find('.');
    if (dot == std::string::npos) return text;
    auto next = text.find('.', dot + 1);
    return text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
}

std::shared_ptr<TQMItemSchema> TQMDataManager::schemaFromCategoryType(const std::string& text) const {
    auto type = typeFromCategoryType(text);
    return type ? itemSchemaByNameForItemType(*type) : nullptr;
}

std::optional<std::string> TQMDataManager::itemTypeFromBlockType(const std::string& blockType,
                                                                 const TQMItem* sourceItem, SqlDatabase* db) {
    auto start = blockType.find("${");
    if (start == std::string::npos) return typeFromCategoryType(blockType);
    auto end = blockType.find('}', start + 2);
    if (end == std::string::npos || end == start + 2) return std::nullopt;
    const std::string fieldName = blockType.substr(start + 2, end - start - 2);
    if (sourceItem) {
        const std::string value = sourceItem->rawValueForKey(fieldName).stringValue();
        auto fields = sourceItem->itemSchema() ? sourceItem->itemSchema()->fieldsByName() : nullptr;
        auto field = fields ? fields->find(fieldName) : nullptr;
        if (field && (field->isDimension() || !field->dimensionType().empty())) {
            auto open = value.rfind('[');
            auto close = open == std::string::npos ? std::string::npos : value.find(']', open);
            if (close == std::string::npos) return std::nullopt;
            return value.substr(open + 1, close - open - 1);
        }
        return value;
    }
    auto dimension = itemSchemaByNameForItemType("Dimension");
    if (!dimension) return std::nullopt;
    std::shared_ptr<SqlDatabase> reader;
    if (!db) {
        reader = readOnlyDB();
        db = reader.get();
    }
    std::optional<std::string> type;
    auto rows = db->executeQuery("select * from " + dimension->community() +
                                     "_dimension_Dimension_blockTypes where blockFieldname == ?",
                                 {fnd::Value(fieldName)});
    if (!rows.forEachRow([&type](const SqlResultSet& row) { type = row.stringForColumn("blockType"); })) {
        logDBErrors(*db);
        return std::nullopt;
    }
    return type;
}

std::shared_ptr<TQMItemSchema> TQMDataManager::expanedSchemaForSchemaField(const TQMSchemaField& field) {
    if (!field.blockType().empty()) {
        auto type = itemTypeFromBlockType(field.blockType(), nullptr, nullptr);
        return type ? itemSchemaByNameForItemType(*type) : nullptr;
    }
    return field.itemType().empty() ? nullptr : schemaFromCategoryType(field.itemType());
}

bool TQMDataManager::expandBlockSchemaField(const TQMSchemaField& field, const std::shared_ptr<TQMItem>& item,
                                            SqlDatabase& db) {
    auto type = itemTypeFromBlockType(field.blockType(), item.get(), &db);
    auto blockSchema = type ? itemSchemaByNameForItemType(*type) : nullptr;
    if (!blockSchema) return false;
    auto found = item->dataDict().find(field.name());
    fnd::Value value = found == item->dataDict().end() ? fnd::Value() : found->second;
    if (value.isString()) value = TQMJsonSerialization::parseJsonString(value);
    if (value.isDictionary() || value.objectAs<TQMItem>()) value = fnd::Value(fnd::Array{value});
    if (value.isNilOrNull()) value = fnd::Value(fnd::Array{});
    if (!value.isArray()) return false;

    const auto& header = item->header();
    const fnd::Array elements = value.array();
    fnd::Array written;
    bool ok = true;
    // The parent's side of every block's link, read once.
    static const std::size_t kParentId = blockHeaderIndex("parent_id");
    static const std::size_t kParentType = blockHeaderIndex("parent_type");
    static const std::size_t kParentFieldName = blockHeaderIndex("parent_fieldName");
    static const std::size_t kParentSequence = blockHeaderIndex("parent_sequence");
    static const std::size_t kType = blockHeaderIndex("type");
    static const std::size_t kClientId = blockHeaderIndex("clientId");
    const fnd::Value blockType(blockSchema->type());
    const std::string blockTable = blockSchema->tableName();
    const std::string parentClientId = header->clientId();
    const fnd::Value parentId(parentClientId);
    const fnd::Value parentType(header->type());
    const fnd::Value parentFieldName(field.name());
    for (std::size_t index = 0; index < elements.size(); ++index) {
        std::shared_ptr<TQMItem> block;
        if (elements[index].isDictionary()) {
            block = itemInstanceForItemSchema(blockSchema, elements[index].dictionary());
        } else {
            block = elements[index].objectAs<TQMItem>();
        }
        if (!block) continue;  // neither a dictionary nor an item: no block
        block->header()->setValuesAtIndexes(
            {{kParentId, parentId},
             {kParentType, parentType},
             {kParentFieldName, parentFieldName},
             {kParentSequence, fnd::Value(static_cast<std::int64_t>(index))},
             {kType, blockType},
             {kClientId, fnd::Value(parentClientId + ":" + std::to_string(index))}});
        if (!block->itemSchema()) block->setItemSchema(blockSchema);
        if (executeSaveUpdateForItem(block, blockTable, db)) {
            written.push_back(fnd::Value(block));
        } else {
            logDBErrors(db);
            ok = false;
        }
    }
    // A failed element fails the item: its data stay as given, so that a
    // retry (a client transaction handed back after a full disk) writes
    // every block rather than those that landed the first time.
    if (ok) {
        item->setDataDictValue(field.name(), written.size() == 1 && field.dataType() != "list"
                                                 ? written.front()
                                                 : fnd::Value(written));
    }
    const std::string clientId = header->clientId();
    if (!clientId.empty()) {
        // Rows beyond the list's length go; a skipped or failed element keeps
        // its position, so the length is that of the list as given.
        const std::string& table = blockTable;
        auto sql = [&table] {
            return "delete from " + table +
                   " where parent_type = ? and parent_fieldName = ? and parent_id = ? and parent_sequence > "
                   "?";
        };
        if (!executeRowWriterStatement(
                "surplus blocks " + table, sql,
                {fnd::Value(item->itemSchema()->type()), parentFieldName, fnd::Value(clientId),
                 fnd::Value(static_cast<std::int64_t>(elements.size()) - 1)},
                db)) {
            ok = false;
        }
    }
    if (!ok) rowFailedDuringExpansion_ = true;
    return true;
}

bool TQMDataManager::expandListForSchemaField(const TQMSchemaField& field, const std::shared_ptr<TQMItem>& item,
                                              SqlDatabase& db) {
    if (!listedAsTexts(field)) return false;
    auto found = item->dataDict().find(field.name());
    const fnd::Value value = found == item->dataDict().end() ? fnd::Value() : found->second;
    bool whole = false;
    const fnd::Array texts = textsOfList(value, whole);
    // A whole list's column holds its texts; any other value keeps its column
    // as it arrived.
    if (whole && value.isArray()) {
        auto json = TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(texts));
        if (json && !json->empty()) item->setDataDictValue(field.name(), fnd::Value(*json));
    }
    const std::string clientId = item->header()->clientId();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!db.executeUpdate("insert or replace into TQM_lists (clientId, type, listField, listValue, listIndex) "
                              "values (?, ?, ?, ?, ?)",
                              {fnd::Value(clientId), fnd::Value(item->header()->type()), fnd::Value(field.name()),
                               texts[i], fnd::Value(std::to_string(i))})) {
            logDBErrors(db, "SQLite error while saving list value!");
            rowFailedDuringExpansion_ = true;
            return true;
        }
    }
    // Elements beyond the list's length, of the row's earlier version, go,
    // at every write: during the first download too a row can be stored
    // already (sent twice, written by a download a kill cut short, or
    // edited on the device meanwhile), and the delete reads the primary key.
    if (!db.executeUpdate("DELETE FROM TQM_lists WHERE clientId=? and listField = ? and listIndex>=?",
                          {fnd::Value(clientId), fnd::Value(field.name()),
                           fnd::Value(static_cast<std::int64_t>(texts.size()))})) {
        logDBErrors(db, "SQLite error while saving list value!");
        rowFailedDuringExpansion_ = true;
        return true;
    }
    return false;
}

// ---- Loading

fnd::Array TQMDataManager::blocksForField(const std::string& fieldName, const TQMItem& item) {
    auto schema = item.itemSchema();
    auto fields = schema ? schema->fieldsByName() : nullptr;
    auto field = fields ? fields->find(fieldName) : nullptr;
    auto blockSchema = field ? expanedSchemaForSchemaField(*field) : nullptr;
    if (!blockSchema) return {};
    const std::string parentType = schema->inhereitedType().empty() ? schema->type() : schema->inhereitedType();
    return fetchItemsFromSqlQuery("select * from " + blockSchema->tableName() +
                                      " where parent_id = ? and parent_type = ? and parent_fieldName = ? "
                                      "order by parent_sequence",
                                  blockSchema, nullptr, false,
                                  {fnd::Value(item.header()->clientId()), fnd::Value(parentType),
                                   fnd::Value(fieldName)});
}

std::shared_ptr<TQMItem> TQMDataManager::blockForField(const std::string& fieldName, const TQMItem& item) {
    auto blocks = blocksForField(fieldName, item);
    return blocks.empty() ? nullptr : blocks.front().objectAs<TQMItem>();
}

fnd::Array TQMDataManager::listsForField(const std::string& fieldName, const TQMItem& item) {
    fnd::Array values;
    auto db = readOnlyDB();
    auto rows = db->executeQuery("select * from TQM_Lists where clientId = ? and listField = ?",
                                 {fnd::Value(item.header()->clientId()), fnd::Value(fieldName)});
    if (!rows.forEachRow([&values](const SqlResultSet& row) {
            if (!row.isNull("listValue")) values.push_back(fnd::Value(row.stringForColumn("listValue")));
        })) {
        logDBErrors(*db);
        return {};
    }
    return values;
}

bool TQMDataManager::faultBlocksForItems(const fnd::Array& items, const std::string& type, SqlDatabase* db) {
    auto schema = items.empty() ? nullptr : itemSchemaByNameForItemType(type);
    auto fields = schema ? schema->fieldsByName() : nullptr;
    if (!fields) return true;
    fnd::Array keys;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        auto key = loadKey(*item);
        if (!key.empty()) keys.push_back(fnd::Value(key));
    }
    const fnd::Value keyList(keys);
    const std::string inKeys = "(select value from json_each(?))";
    for (const auto& [name, field] : fields->entries()) {
        if (field->isBlock() || field->isListOfBlocks()) {
            auto blockType = itemTypeFromBlockType(field->blockType(), nullptr, db);
            auto blockSchema = blockType ? itemSchemaByNameForItemType(*blockType) : nullptr;
            if (!blockSchema) continue;
            std::string parentType = !schema->extendsType().empty()    ? schema->extendsType()
                                     : !schema->mainParentType().empty() ? schema->mainParentType()
                                                                         : schema->type();
            bool failed = false;
            auto blocks = fetchItemsFromSqlQuery("select distinct t.* from " + blockSchema->tableName() +
                                                     " t where parent_id in " + inKeys +
                                                     " and parent_type = ? and parent_fieldName = ? "
                                                     "order by parent_sequence",
                                                 blockSchema, db, false,
                                                 {keyList, fnd::Value(parentType), fnd::Value(field->name())}, failed);
            if (failed) return false;
            std::map<std::string, fnd::Array> groups;
            for (const auto& block : blocks) {
                auto blockItem = block.objectAs<TQMItem>();
                groups[blockItem->header()->valueForKey("parent_id").stringValue()].push_back(block);
            }
            setGroupedValues(groups, field->name(), items, field->isListOfBlocks());
        } else if (field->isList()) {
            auto parent = field->parent();
            auto reader = readOnlyDB();
            auto rows = reader->executeQuery(
                "select listValue, clientId from TQM_Lists where type = ? and listField = ? and clientId in " +
                    inKeys + " order by listIndex",
                {fnd::Value(parent ? parent->type() : schema->type()), fnd::Value(field->name()), keyList});
            std::map<std::string, fnd::Array> groups;
            if (!rows.forEachRow([&groups](const SqlResultSet& row) {
                    groups[row.stringForColumn(1)].push_back(row.isNull(0) ? fnd::Value::null()
                                                                           : fnd::Value(row.stringForColumn(0)));
                })) {
                logDBErrors(*reader);
                return false;
            }
            setGroupedValues(groups, field->name(), items, true);
        }
    }
    return true;
}

}  // namespace tq
