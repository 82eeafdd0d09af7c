// The old-style word index: per item table and search index a table of
// normalized words and the client ids of the items holding them, its full
// generation, its incremental update and its search.
#include <algorithm>
#include <cctype>
#include <iterator>

#include "core/TQCLog.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "datamodel/ValueClassName.h"
#include "foundation/Clock.h"
#include "foundation/Text.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {

constexpr int kWordLookupPageSize = 2000;
constexpr std::size_t kWordLookupMaxIds = 250;

bool wordLookupRequired() {
    auto sync = SyncServices::shared();
    return sync && sync->requiresOldstyleWordlookup();
}

// The text-search fields of a type, own and inherited.
std::vector<TQMSchemaFieldPtr> wordLookupSearchFields(const TQMItemSchema& schema) {
    std::vector<TQMSchemaFieldPtr> fields;
    for (const auto& [name, field] : schema.fieldsByName()->entries()) {
        if (field && field->isSearchField()) fields.push_back(field);
    }
    return fields;
}

// A word table's name, or none (logged) for a search index name that could
// change the statements it goes into.
std::optional<std::string> wordLookupTableName(const TQMItemSchema& schema, const std::string& searchIndex) {
    if (!isAsciiWord(searchIndex)) {
        TQLog("Skipping word lookup index %@ of %@", searchIndex, schema.type());
        return std::nullopt;
    }
    return schema.tableName() + "_" + searchIndex + "_WORDLOOKUP";
}

std::string wordLookupCreateTable(const std::string& table) {
    return "CREATE TABLE if not exists " + table + " (word text primary key , itemList text)";
}

std::string wordLookupCreateIndex(const TQMItemSchema& schema, const std::string& searchIndex,
                                  const std::string& table) {
    return "CREATE INDEX if not exists " + schema.tableName() + "_" + searchIndex + "_word_idx ON " + table + "(word)";
}

std::string wordLookupInsert(const std::string& table) {
    return "insert or replace into " + table + " (word, itemList) values(?, ?)";
}

std::vector<std::string> splitItemList(const std::string& list) {
    std::vector<std::string> ids;
    if (list.empty()) return ids;
    std::size_t start = 0;
    while (true) {
        auto comma = list.find(',', start);
        ids.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

// Decodes one UTF-8 code point at i (advancing i); invalid bytes give U+FFFD.
char32_t wordLookupNextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte < 0x80 ? 0 : (byte >> 5) == 0x6 ? 1 : (byte >> 4) == 0xE ? 2 : (byte >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// Stored and typed words alike: fully case folded, decomposed, without their
// combining marks, and only letters and digits kept ("İstanbul" ->
// "istanbul", "Straße" -> "strasse", "ΟΔΟΣ" -> "οδοσ"). Stored words written
// with another fold are regenerated at open (kWordLookupFoldKey).
std::string foldLookupWord(const std::string& raw) {
    const std::string folded = fnd::text::caseFolded(raw, true);
    std::string out;
    out.reserve(folded.size());
    for (std::size_t i = 0; i < folded.size();) {
        const char32_t cp = wordLookupNextCodePoint(folded, i);
        if (fnd::text::isAlphanumeric(cp)) fnd::text::appendUtf8(out, cp);
    }
    return out;
}

// The TQM_metadata row naming the fold the stored words were written with.
constexpr const char* kWordLookupFoldKey = "wordLookupFold";
constexpr const char* kWordLookupFold = "caseFoldedWithoutMarks";

bool isLookupStopWord(const std::string& word) {
    return word == "the" || word == "with" || word == "and" || word == "an" || word == "or";
}

// Runs one statement inside a writer transaction; failures are skipped.
void runWordLookupStatement(SqlDatabase& db, const std::string& sql, const fnd::Array& args = {}) {
    db.executeUpdate(sql, args);
}

}  // namespace

// ---- Normalization

std::vector<std::string> TQMDataManager::toWordArray(const fnd::Value& value) {
    std::vector<std::string> words;
    if (value.isString()) {
        const std::string& text = value.string();
        std::size_t start = 0;
        while (true) {
            auto blank = text.find(' ', start);
            words.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
    } else if (value.isArray()) {
        for (const auto& element : value.array()) {
            auto inner = toWordArray(element);
            words.insert(words.end(), inner.begin(), inner.end());
        }
    } else if (!value.isNilOrNull()) {
        TQLog("Unhandled value type converting to word array %@ = %@", valueClassName(value), value.description());
    }
    return words;
}

std::vector<std::string> TQMDataManager::normalizeLookupWords(const fnd::Value& value) {
    std::vector<std::string> words;
    if (value.isNilOrNull()) return words;
    for (const auto& raw : toWordArray(value)) {
        std::string word = foldLookupWord(raw);
        if (fnd::text::length(word) >= 2 && !isLookupStopWord(word)) words.push_back(std::move(word));
    }
    return words;
}

std::string TQMDataManager::stringFromSet(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += ",";
        out += id;
    }
    return out;
}

// ---- Full generation

void TQMDataManager::generateWordLookupForAllTypesWithStatusBlock(const StatusBlock& status) {
    if (!wordLookupRequired()) return;
    TQLog("Word Lookup generation started.");
    const double start = fnd::Clock::current().monotonic();
    for (const auto& [type, schema] : itemSchemas()) {
        if (schema && schema->hasWordLookups()) generateWordLookupForSchema(*schema, status);
    }
    TQLog("Word Lookup for all types generated in %f seconds.", fnd::Clock::current().monotonic() - start);
}

void TQMDataManager::generateWordLookupForSchema(const TQMItemSchema& schema, const StatusBlock& status) {
    const double start = fnd::Clock::current().monotonic();
    const std::string table = schema.tableName();
    const std::string type = schema.type();
    std::string columns = "h_clientId";
    for (const auto& field : wordLookupSearchFields(schema)) columns += ", " + sqlIdent(field->name());
    const std::string select = "SELECT " + columns + " FROM " + table + " WHERE h_clientId > ? ORDER BY h_clientId LIMIT " +
                               std::to_string(kWordLookupPageSize) + " ";
    // The first page starts after the empty text, so every client id is read.
    std::optional<std::string> startKey = std::string();
    float fraction = 0.0f;
    WordMap words;
    while (startKey) {
        if (!startKey->empty() && std::isxdigit(static_cast<unsigned char>((*startKey)[0]))) {
            // The leading hex digits of the first two characters.
            fraction = static_cast<float>(std::stoi(startKey->substr(0, 2), nullptr, 16)) / 255.0f;
        }
        if (status) status("Generating word lookup for " + type, fraction);
        auto db = readOnlyDB();
        SqlResultSet page = db->executeQuery(select, {fnd::Value(*startKey)});
        TQLog("doing page of %@ starting with %@", type, *startKey);
        startKey = generateWordLookupforPage(page, schema, words);
        page.close();
    }
    for (auto& entry : words) {
        const std::string& searchIndex = entry.first;
        auto& indexWords = entry.second;
        auto wordTable = wordLookupTableName(schema, searchIndex);
        if (!wordTable) continue;
        auto writer = writerQueue();
        writer->writeInTransaction([&](SqlDatabase& db) {
            runWordLookupStatement(db, "DROP TABLE IF EXISTS " + *wordTable + " ");
            return true;
        });
        writer->writeInTransaction([&](SqlDatabase& db) {
            runWordLookupStatement(db, wordLookupCreateTable(*wordTable));
            return true;
        });
        writer->writeInTransaction([&](SqlDatabase& db) {
            const std::string insert = wordLookupInsert(*wordTable);
            for (const auto& [word, ids] : indexWords) {
                std::string list;
                for (const auto& id : ids) {
                    if (!list.empty()) list += ",";
                    list += id;
                }
                runWordLookupStatement(db, insert, {fnd::Value(word), fnd::Value(list)});
            }
            return true;
        });
        writer->writeInTransaction([&](SqlDatabase& db) {
            runWordLookupStatement(db, wordLookupCreateIndex(schema, searchIndex, *wordTable));
            return true;
        });
        indexWords.clear();  // this index's temporaries go before the next one's are written
    }
    TQLog("Word Lookup for type %@ Generated in %f seconds.", type, fnd::Clock::current().monotonic() - start);
}

std::optional<std::string> TQMDataManager::generateWordLookupforPage(SqlResultSet& page, const TQMItemSchema& schema,
                                                                     WordMap& words) {
    const auto fields = wordLookupSearchFields(schema);
    std::vector<std::pair<int, std::map<std::string, std::vector<std::string>>*>> columns;
    for (const auto& field : fields) columns.emplace_back(-1, &words[field->searchIndex()]);
    std::optional<std::string> lastId;
    bool first = true;
    while (page.next()) {
        if (first) {
            for (std::size_t f = 0; f < fields.size(); ++f) columns[f].first = page.columnIndexForName(fields[f]->name());
            first = false;
        }
        std::string id = page.stringForColumn(0);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int column = columns[f].first;
            if (column < 0 || page.isNull(column)) continue;
            for (auto& word : normalizeLookupWords(fnd::Value(page.stringForColumn(column)))) {
                auto& ids = (*columns[f].second)[word];
                // Rows come one at a time, so a repeat of this row's id is the last one.
                if (ids.empty() || ids.back() != id) ids.push_back(id);
            }
        }
        lastId = std::move(id);
    }
    return lastId;
}

// ---- Words of an older fold

void TQMDataManager::regenerateWordLookupsOfAnOlderFold() {
    bool tablesExist = false;
    bool current = false;
    {
        auto db = readOnlyDB();
        SqlResultSet tables =
            db->executeQuery("select count(*) from sqlite_master where type = 'table' and substr(name, -11) = '_WORDLOOKUP'");
        tablesExist = tables.next() && tables.longLongForColumn(0) > 0;
        tables.close();
        SqlResultSet fold = db->executeQuery("select value from TQM_metadata where key = ?", {fnd::Value(kWordLookupFoldKey)});
        current = fold.next() && fold.stringForColumn(0) == kWordLookupFold;
    }
    if (current) return;
    // Without the index kept, tables of an older fold wait until it is.
    if (tablesExist && !wordLookupRequired()) return;
    if (tablesExist) {
        TQLog("Regenerating the word lookup tables with the current word fold.");
        generateWordLookupForAllTypesWithStatusBlock(nullptr);
    }
    writerQueue()->inDatabase([](SqlDatabase& db) {
        db.executeUpdate("insert or replace into TQM_metadata (key, value) values (?, ?)",
                         {fnd::Value(kWordLookupFoldKey), fnd::Value(kWordLookupFold)});
    });
}

// ---- Incremental update

void TQMDataManager::enumerateItemsByType(const fnd::Array& items, const ItemsByIdBlock& block) {
    std::map<std::string, std::shared_ptr<TQMItemSchema>> schemas;  // none: no word lookups
    std::map<std::string, std::map<std::string, std::shared_ptr<TQMItem>>> byType;
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item || !item->header()) continue;
        const std::string type = item->header()->type();
        auto known = schemas.find(type);
        if (known == schemas.end()) {
            auto schema = itemSchemaByNameForItemType(type);
            known = schemas.emplace(type, schema && schema->hasWordLookups() ? schema : nullptr).first;
        }
        if (!known->second) continue;
        const std::string id = item->header()->id();
        if (id.empty()) continue;
        byType[type][id] = item;
    }
    for (const auto& [type, itemsById] : byType) block(schemas[type], itemsById);
}

void TQMDataManager::generateWordLookupForItems(const fnd::Array& items) {
    if (!wordLookupRequired()) return;
    enumerateItemsByType(items, [this](const std::shared_ptr<TQMItemSchema>& schema,
                                       const std::map<std::string, std::shared_ptr<TQMItem>>& itemsById) {
        std::vector<std::string> ids;
        for (const auto& [id, item] : itemsById) ids.push_back(id);
        auto old = itemsOfType(schema->type(), ids, false);
        generateWordLookupForItems(itemsById, old ? *old : fnd::Array{}, *schema);
    });
}

void TQMDataManager::deleteWordLookupForItems(const fnd::Array& items) {
    if (!wordLookupRequired()) return;
    enumerateItemsByType(items, [this](const std::shared_ptr<TQMItemSchema>& schema,
                                       const std::map<std::string, std::shared_ptr<TQMItem>>& itemsById) {
        fnd::Array old;
        for (const auto& [id, item] : itemsById) old.push_back(fnd::Value(item));
        generateWordLookupForItems({}, old, *schema);
    });
}

bool TQMDataManager::allSearchFields(const std::vector<std::shared_ptr<TQMSchemaField>>& fields,
                                     const TQMItem* oldItem, const TQMItem* newItem) {
    if (!oldItem && !newItem) return true;
    if (!oldItem || !newItem) return false;
    for (const auto& field : fields) {
        const fnd::Value before = oldItem->valueForKey(field->name());
        const fnd::Value after = newItem->valueForKey(field->name());
        if (!before.isString() || !after.isString() || before.string() != after.string()) return false;
    }
    return true;
}

void TQMDataManager::generateWordLookupForItems(const std::map<std::string, std::shared_ptr<TQMItem>>& newItems,
                                                const fnd::Array& oldItems, const TQMItemSchema& schema) {
    if (newItems.empty() && oldItems.empty()) return;
    const double start = fnd::Clock::current().monotonic();
    const auto fields = wordLookupSearchFields(schema);
    if (fields.empty()) return;
    using IdsByWord = std::map<std::string, std::set<std::string>>;
    std::map<std::string, IdsByWord> additions, removals;
    std::set<std::string> unchanged;
    for (const auto& value : oldItems) {
        auto old = value.objectAs<TQMItem>();
        if (!old || !old->header()) continue;
        auto found = newItems.find(old->header()->id());
        const TQMItem* newer = found == newItems.end() ? nullptr : found->second.get();
        if (allSearchFields(fields, old.get(), newer)) {
            unchanged.insert(old->header()->id());
            continue;
        }
        const std::string clientId = old->header()->clientId();
        if (clientId.empty()) continue;
        for (const auto& field : fields) {
            for (const auto& word : normalizeLookupWords(old->valueForKey(field->name())))
                removals[field->searchIndex()][word].insert(clientId);
        }
    }
    for (const auto& [id, item] : newItems) {
        if (unchanged.count(id) || !item || !item->header()) continue;
        const std::string clientId = item->header()->clientId();
        if (clientId.empty()) continue;
        for (const auto& field : fields) {
            auto& index = additions[field->searchIndex()];
            for (const auto& word : normalizeLookupWords(item->valueForKey(field->name()))) index[word].insert(clientId);
        }
    }
    std::set<std::string> searchIndexes;
    for (const auto& [index, w] : additions) searchIndexes.insert(index);
    for (const auto& [index, w] : removals) searchIndexes.insert(index);
    for (const auto& searchIndex : searchIndexes) {
        auto wordTable = wordLookupTableName(schema, searchIndex);
        if (!wordTable) continue;
        // The current ids of a word come from this index's table only.
        std::vector<std::string> indexFields;
        for (const auto& field : fields) {
            if (field->searchIndex() == searchIndex) indexFields.push_back(field->name());
        }
        const IdsByWord& adds = additions[searchIndex];
        const IdsByWord& removes = removals[searchIndex];
        std::set<std::string> touched;
        for (const auto& [word, ids] : adds) touched.insert(word);
        for (const auto& [word, ids] : removes) touched.insert(word);
        // Read and write in one exclusive transaction: no other update of a
        // word lands in between.
        writerQueue()->writeInTransaction([&](SqlDatabase& db) {
            runWordLookupStatement(db, wordLookupCreateTable(*wordTable));
            const std::string insert = wordLookupInsert(*wordTable);
            const std::string remove = "delete from " + *wordTable + " where word = ?";
            for (const auto& word : touched) {
                std::set<std::string> ids =
                    itemIdsForWordLookupWithSearchText(word, schema.type(), indexFields, db).value_or(std::set<std::string>{});
                if (auto r = removes.find(word); r != removes.end()) {
                    for (const auto& id : r->second) ids.erase(id);
                }
                if (auto a = adds.find(word); a != adds.end()) ids.insert(a->second.begin(), a->second.end());
                ids.erase(std::string());
                if (ids.empty()) {
                    runWordLookupStatement(db, remove, {fnd::Value(word)});
                } else {
                    runWordLookupStatement(db, insert, {fnd::Value(word), fnd::Value(stringFromSet(ids))});
                }
            }
            runWordLookupStatement(db, wordLookupCreateIndex(schema, searchIndex, *wordTable));
            return true;
        });
    }
    TQLog("Word Lookup for type %@ with %d items.  Generated in %f seconds.", schema.type(),
          static_cast<int>(newItems.size()), fnd::Clock::current().monotonic() - start);
}

std::optional<std::set<std::string>> TQMDataManager::itemIdsForWordLookupWithSearchText(
    const std::string& word, const std::string& type, const std::vector<std::string>& fields, SqlDatabase& db) {
    if (word.empty()) return std::nullopt;
    std::set<std::string> ids;
    auto schema = itemSchemaByNameForItemType(type);
    if (!schema) return ids;
    std::set<std::string> tables;
    for (const auto& name : fields) {
        auto field = schema->fieldsByName()->find(name);
        if (!field) continue;
        auto table = wordLookupTableName(*schema, field->searchIndex());
        if (!table || !tables.insert(*table).second) continue;
        SqlResultSet rows = db.executeQuery("select word, itemList from " + *table + " where word = ?", {fnd::Value(word)});
        while (rows.next()) {
            if (rows.isNull(1)) continue;
            for (auto& id : splitItemList(rows.stringForColumn(1))) ids.insert(std::move(id));
        }
    }
    return ids;
}

// ---- Search

std::shared_ptr<TQMQueryFilter> TQMDataManager::wordLookupWithSearchText(const std::string& searchText,
                                                                         const std::string& type,
                                                                         const std::vector<std::string>& fields) {
    if (!wordLookupRequired()) return nullptr;
    const double start = fnd::Clock::current().monotonic();
    auto result = TQMQueryFilter::queryFilter();
    auto clause = std::make_shared<TQMQueryFilterClause>();
    result->addClause(clause);
    const auto words = normalizeLookupWords(fnd::Value(searchText));
    if (words.empty()) return nullptr;
    auto schema = itemSchemaByNameForItemType(type);
    // A type that extends or names a main parent is searched in that type's tables.
    if (schema && !schema->mainParentType().empty()) schema = itemSchemaByNameForItemType(schema->mainParentType());
    // Stored words are folded the same way as the search words, so a prefix
    // match is a range on the primary key: [word, word + 0xFF) holds exactly
    // the texts that start with word, and SQLite reads it from the index
    // where "like 'word%'" would scan the whole table.
    std::string condition;
    fnd::Array bounds;
    for (const auto& word : words) {
        condition += condition.empty() ? "(word >= ? and word < ?)" : " or (word >= ? and word < ?)";
        bounds.push_back(fnd::Value(word));
        bounds.push_back(fnd::Value(word + '\xFF'));
    }

    // Ids gathered per search word in flat vectors, sorted once: a common
    // prefix reaches many words with long lists, and a tree set per word
    // would dominate the search.
    std::map<std::string, std::vector<std::string>> hits;  // search word -> ids
    if (schema) {
        auto db = readOnlyDB();
        for (const auto& name : fields) {
            auto field = schema->fieldsByName()->find(name);
            if (!field) continue;
            auto table = wordLookupTableName(*schema, field->searchIndex());
            if (!table) continue;
            SqlResultSet rows = db->executeQuery("select word,itemList from " + *table + " where " + condition, bounds);
            while (rows.next()) {
                if (rows.isNull(1)) continue;
                auto ids = splitItemList(rows.stringForColumn(1));
                if (ids.empty()) continue;
                const std::string stored = rows.stringForColumn(0);
                for (const auto& word : words) {
                    if (stored.compare(0, word.size(), word) != 0) continue;
                    auto& list = hits[word];
                    list.insert(list.end(), ids.begin(), ids.end());
                }
            }
        }
    }
    std::vector<std::string> found;
    bool firstHit = true;
    for (auto& [word, ids] : hits) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (firstHit) {
            found = std::move(ids);
            firstHit = false;
            continue;
        }
        std::vector<std::string> both;
        std::set_intersection(found.begin(), found.end(), ids.begin(), ids.end(), std::back_inserter(both));
        found = std::move(both);
    }
    int count = 0;
    if (found.empty()) {
        clause->addFilter(TQMFilter::initWithField("h_clientId", fnd::Value(std::string()), 8));
    } else {
        // The smallest ids in byte order, so the same data gives the same filter.
        fnd::Array ids;
        for (const auto& id : found) {
            if (ids.size() == kWordLookupMaxIds) break;
            ids.push_back(fnd::Value(id));
        }
        count = static_cast<int>(ids.size());
        clause->addFilter(TQMFilter::initWithField("h_clientId", fnd::Value(ids), 8));
    }
    TQLog("Contains words Elapsed Time: %f Items Found: %d", fnd::Clock::current().monotonic() - start, count);
    return result;
}

}  // namespace tq
