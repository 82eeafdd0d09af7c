// The old-style word index: per item table and search index a table of
// normalized words and the client ids of the items holding them, its full
// generation, its incremental update and its search.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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

// Until the first download is done no write keeps the word tables: the
// generation that ends it builds them whole.
bool firstDownloadDone() {
    auto sync = SyncServices::shared();
    return sync && sync->zelmoreHasSynced();
}

// Whether the type has word tables at all: a text-search field of an item
// type. Block rows have none: they are written only as part of their parent
// (its save, delete, truncation or replacement), and are read under it.
bool keepsWordTables(const TQMItemSchema& schema) {
    if (!schema.hasWordLookups() || schema.isBlock()) return false;
    for (const auto& [name, field] : schema.fieldsByName()->entries())
        if (field && field->isSearchField()) return true;
    return false;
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

// The TQM_metadata row that says the word tables hold the words of every
// stored row, written with the fold it names. A release whose writes left
// some rows' words behind recorded another value, so its tables are rebuilt
// once at open; so are tables whose row is missing: a generation cut short,
// a first download not yet ended by its generation, a schema change whose
// rebuild did not run. The releases that wrote "caseFoldedWithoutMarks,
// every write" left the words of rows written before the controller
// started behind, and kept that record.
constexpr const char* kWordLookupFoldKey = "wordLookupFold";
constexpr const char* kWordLookupFold = "caseFoldedWithoutMarks, every write, also before the start";

// What a type's word tables hold: its table, and each text-search field
// (own or inherited) with its search index; empty for a type that keeps none.
std::string wordLookupLayout(const TQMItemSchema* schema) {
    if (!schema || !keepsWordTables(*schema)) return {};
    std::vector<std::string> fields;
    for (const auto& field : wordLookupSearchFields(*schema)) fields.push_back(field->name() + '\t' + field->searchIndex());
    std::sort(fields.begin(), fields.end());
    std::string layout = schema->tableName();
    for (const auto& field : fields) layout += '\n' + field;
    return layout;
}

bool wordLookupMarkedCurrent(SqlDatabase& db) {
    SqlResultSet fold = db.executeQuery("select value from TQM_metadata where key = ?", {fnd::Value(kWordLookupFoldKey)});
    return fold.next() && fold.stringForColumn(0) == kWordLookupFold;
}

bool isLookupStopWord(const std::string& word) {
    return word == "the" || word == "with" || word == "and" || word == "an" || word == "or";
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

bool TQMDataManager::generateWordLookupForAllTypesWithStatusBlock(const StatusBlock& status) {
    if (!wordLookupRequired()) return true;
    TQLog("Word Lookup generation started.");
    const double start = fnd::Clock::current().monotonic();
    bool ok = true;
    for (const auto& [type, schema] : itemSchemas()) {
        if (schema && keepsWordTables(*schema)) ok = generateWordLookupForSchema(*schema, status) && ok;
    }
    TQLog("Word Lookup for all types generated in %f seconds.", fnd::Clock::current().monotonic() - start);
    return ok;
}

bool TQMDataManager::generateWordLookupForSchema(const TQMItemSchema& schema, const StatusBlock& status) {
    const double start = fnd::Clock::current().monotonic();
    const std::string table = schema.tableName();
    const std::string type = schema.type();
    std::string columns = "h_clientId";
    for (const auto& field : wordLookupSearchFields(schema)) columns += ", " + sqlIdent(field->name());
    const std::string select = "SELECT " + columns + " FROM " + table + " WHERE h_clientId > ? ORDER BY h_clientId LIMIT " +
                               std::to_string(kWordLookupPageSize) + " ";
    auto writer = writerQueue();
    if (!writer) return false;
    // One exclusive transaction reads the rows and replaces every word table
    // of the type: no write of an item lands in between, and a failure
    // anywhere (a full disk, a refused statement) leaves the tables as they
    // were. Each table is built under a temporary name and swapped in, so
    // none is ever missing.
    const bool ok = writer->writeInTransaction([&](SqlDatabase& db) {
        // The first page starts after the empty text, so every client id is read.
        std::optional<std::string> startKey = std::string();
        float fraction = 0.0f;
        WordMap words;
        while (startKey) {
            if (!startKey->empty() && fnd::text::isAsciiHexDigit((*startKey)[0])) {
                // The leading hex digits of the first two characters.
                fraction = static_cast<float>(std::stoi(startKey->substr(0, 2), nullptr, 16)) / 255.0f;
            }
            if (status) status("Generating word lookup for " + type, fraction);
            SqlResultSet page = db.executeQuery(select, {fnd::Value(*startKey)});
            TQLog("doing page of %@ starting with %@", type, *startKey);
            startKey = generateWordLookupforPage(page, schema, words);
            // A page cut short by a failure would leave words out.
            if (!page.readToEnd()) {
                logDBErrors(db);
                return false;
            }
        }
        for (auto& [searchIndex, indexWords] : words) {
            auto wordTable = wordLookupTableName(schema, searchIndex);
            if (!wordTable) continue;
            const std::string building = *wordTable + "_REBUILDING";
            bool built = db.executeUpdate("DROP TABLE IF EXISTS " + building) &&
                         db.executeUpdate(wordLookupCreateTable(building));
            const std::string insert = wordLookupInsert(building);
            for (auto entry = indexWords.begin(); built && entry != indexWords.end(); ++entry) {
                std::string list;
                for (const auto& id : entry->second) {
                    if (!list.empty()) list += ",";
                    list += id;
                }
                built = db.executeUpdate(insert, {fnd::Value(entry->first), fnd::Value(list)});
            }
            built = built && db.executeUpdate("DROP TABLE IF EXISTS " + *wordTable) &&
                    db.executeUpdate("ALTER TABLE " + building + " RENAME TO " + *wordTable) &&
                    db.executeUpdate(wordLookupCreateIndex(schema, searchIndex, *wordTable));
            if (!built) {
                logDBErrors(db, "The word lookup of " + type + " could not be rebuilt");
                return false;
            }
            indexWords.clear();  // this index's temporaries go before the next one's are written
        }
        return true;
    });
    TQLog("Word Lookup for type %@ %@ in %f seconds.", type, std::string(ok ? "generated" : "NOT generated"),
          fnd::Clock::current().monotonic() - start);
    return ok;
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

// ---- Words of an older fold, or left behind

bool TQMDataManager::generateWordLookupsAndRecordThem(const StatusBlock& status) {
    if (!wordLookupRequired()) return true;
    const std::uint64_t behind = wordLookupsMarkedBehind_.load();
    if (!generateWordLookupForAllTypesWithStatusBlock(status)) {
        TQLog("The word lookup tables were not all regenerated; the next open tries again.");
        return false;
    }
    return recordWordLookupsCurrent(behind);
}

bool TQMDataManager::recordWordLookupsCurrent(std::uint64_t unlessMarkedBehindSince) {
    bool marked = false;
    bool overtaken = false;
    if (auto queue = writerQueue()) {
        queue->inDatabase([&](SqlDatabase& db) {
            // Marks behind are counted on this same connection, so none can
            // land between this check and the record.
            if (wordLookupsMarkedBehind_.load() != unlessMarkedBehindSince) {
                overtaken = true;
                return;
            }
            marked = db.executeUpdate("insert or replace into TQM_metadata (key, value) values (?, ?)",
                                      {fnd::Value(kWordLookupFoldKey), fnd::Value(kWordLookupFold)});
        });
    }
    if (overtaken) {
        TQLog("The word lookup tables were marked behind while they were rebuilt; the next open rebuilds them.");
        return false;
    }
    if (!marked) TQLog("The word fold could not be recorded; the next open regenerates the word lookup again.");
    return marked;
}

bool TQMDataManager::wordLookupsAwaitRebuild() {
    // The mark alone says the words are current: a word table may be
    // missing (an upgrade cut short under an older release) while the
    // items are there.
    bool current = false;
    {
        auto db = readOnlyDB();
        current = wordLookupMarkedCurrent(*db);
    }
    // Without the index kept, tables of an older fold wait until it is; a
    // first download under way ends with the generation.
    return !current && wordLookupRequired() && firstDownloadDone();
}

bool TQMDataManager::wordLookupsBeingBuilt() const {
    std::lock_guard lock(wordRebuildMutex_);
    return wordRebuildRunning_;
}

void TQMDataManager::regenerateWordLookupsOfAnOlderFold(const StatusBlock& status) {
    if (!wordLookupsAwaitRebuild()) return;
    TQLog("Regenerating the word lookup tables with the current word fold.");
    {
        std::lock_guard lock(wordRebuildMutex_);
        wordRebuildRunning_ = true;
    }
    struct Ended {
        TQMDataManager& store;
        ~Ended() {
            {
                std::lock_guard lock(store.wordRebuildMutex_);
                store.wordRebuildRunning_ = false;
            }
            store.wordRebuildEnded_.notify_all();
        }
    } ended{*this};
    generateWordLookupsAndRecordThem(status);
}

bool TQMDataManager::leavesWordLookupBehind(const TQMItemSchema& schema) const {
    return keepsWordTables(schema) && !followsWordLookup(schema);
}

bool TQMDataManager::markWordLookupsBehind(SqlDatabase& db) {
    if (db.executeUpdate("delete from TQM_metadata where key = ?", {fnd::Value(kWordLookupFoldKey)})) {
        ++wordLookupsMarkedBehind_;
        return true;
    }
    logDBErrors(db, "The word lookup tables could not be marked behind");
    return false;
}

// ---- Schema changes

TQMDataManager::WordLookupRebuild TQMDataManager::wordLookupRebuildForSchema(const TQMItemSchema& schema) {
    // Whether or not the index is kept now (before the controller starts
    // nobody says), a change marks the tables behind: they are rebuilt
    // once it is.
    WordLookupRebuild rebuild;
    const std::string type = schema.type();
    const auto registered = itemSchemaByNameForItemType(type);
    if (wordLookupLayout(registered.get()) == wordLookupLayout(&schema)) return rebuild;
    if (keepsWordTables(schema)) rebuild.types.push_back(type);
    // The types that extend it hold its fields among theirs.
    for (const auto& [name, other] : itemSchemas()) {
        if (!other || name == type || !keepsWordTables(*other)) continue;
        std::set<std::string> seen{name};
        for (std::string base = other->extendsType(); !base.empty() && seen.insert(base).second;) {
            if (base == type) {
                rebuild.types.push_back(name);
                break;
            }
            auto baseSchema = itemSchemaByNameForItemType(base);
            base = baseSchema ? baseSchema->extendsType() : std::string();
        }
    }
    if (rebuild.types.empty()) return rebuild;
    // Marked behind before the schema is stored: a kill before the rebuild
    // leaves the tables to the next open's generation.
    auto queue = writerQueue();
    const bool marked = queue && queue->writeInTransaction([&](SqlDatabase& db) {
        rebuild.wereCurrent = wordLookupMarkedCurrent(db);
        if (!markWordLookupsBehind(db)) return false;
        rebuild.markedBehind = wordLookupsMarkedBehind_.load();
        return true;
    });
    if (!marked) rebuild.wereCurrent = false;
    return rebuild;
}

void TQMDataManager::rebuildWordLookupsForSchema(const WordLookupRebuild& rebuild) {
    // During the first download the generation that ends it builds them;
    // without the index kept, the open that keeps it.
    if (rebuild.types.empty() || !firstDownloadDone() || !wordLookupRequired()) return;
    bool ok = true;
    for (const auto& type : rebuild.types) {
        auto schema = itemSchemaByNameForItemType(type);
        if (schema && followsWordLookup(*schema)) ok = generateWordLookupForSchema(*schema, nullptr) && ok;
    }
    if (!ok) {
        TQLog("The word lookup tables of a changed schema were not rebuilt; the next open rebuilds them.");
        return;
    }
    // Every other type's tables followed their writes meanwhile, unless a
    // write that kept no words marked them behind since.
    if (rebuild.wereCurrent) recordWordLookupsCurrent(rebuild.markedBehind);
}

// ---- Following the writes of items

void TQMDataManager::WordLookupChange::add(const std::string& table, const std::string& createIndex,
                                           const std::string& word, const std::string& clientId, int change) {
    auto& entry = tables[table];
    if (entry.createIndex.empty()) entry.createIndex = createIndex;
    auto& ids = entry.words[word];
    const int net = (ids[clientId] += change);
    if (net != 0) return;
    // A word an id loses and gains again (kept by an edit) is no change.
    ids.erase(clientId);
    if (ids.empty()) entry.words.erase(word);
    if (entry.words.empty()) tables.erase(table);
}

void TQMDataManager::WordLookupChange::note(const std::string& table, const std::string& createIndex,
                                            const std::string& word, const std::string& clientId, bool added) {
    add(table, createIndex, word, clientId, added ? 1 : -1);
}

void TQMDataManager::WordLookupChange::merge(const WordLookupChange& later) {
    // Each write reads the words its rows held before from the rows the
    // earlier writes left, so the sums add up to the last version's words
    // against the first one's.
    for (const auto& [table, entry] : later.tables)
        for (const auto& [word, ids] : entry.words)
            for (const auto& [id, change] : ids) add(table, entry.createIndex, word, id, change);
}

bool TQMDataManager::followsWordLookup(const TQMItemSchema& schema) const {
    return keepsWordTables(schema) && firstDownloadDone() && wordLookupRequired();
}

bool TQMDataManager::noteStoredLookupWords(const TQMItemSchema& schema, const fnd::Array& clientIds, bool added,
                                           WordLookupChange& change, SqlDatabase& db) {
    const auto fields = wordLookupSearchFields(schema);
    if (fields.empty() || clientIds.empty()) return true;
    std::string columns = "h_clientId";
    for (const auto& field : fields) columns += ", " + sqlIdent(field->name());
    // Each field's word table and its index, named once for all the rows.
    std::vector<std::optional<std::pair<std::string, std::string>>> tables;
    tables.reserve(fields.size());
    for (const auto& field : fields) {
        auto table = wordLookupTableName(schema, field->searchIndex());
        if (table)
            tables.emplace_back(std::make_pair(*table, wordLookupCreateIndex(schema, field->searchIndex(), *table)));
        else
            tables.emplace_back(std::nullopt);
    }
    SqlResultSet rows = db.executeQuery("SELECT " + columns + " FROM " + schema.tableName() +
                                            " WHERE h_clientId IN (SELECT value FROM json_each(?))",
                                        {fnd::Value(clientIds)});
    // A row holds a word once per table, however often its fields repeat it.
    std::set<std::pair<const std::string*, std::string>> rowWords;
    while (rows.next()) {
        const std::string clientId = rows.stringForColumn(0);
        rowWords.clear();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int column = static_cast<int>(f) + 1;
            if (rows.isNull(column) || !tables[f]) continue;
            const auto& [table, createIndex] = *tables[f];
            for (auto& word : normalizeLookupWords(fnd::Value(rows.stringForColumn(column)))) {
                if (rowWords.emplace(&table, word).second) change.note(table, createIndex, word, clientId, added);
            }
        }
    }
    if (rows.readToEnd()) return true;
    logDBErrors(db, "The words of " + schema.type() + " rows could not be read");
    return false;
}

bool TQMDataManager::applyWordLookupChange(const WordLookupChange& change, SqlDatabase& db) {
    for (const auto& [table, entry] : change.tables) {
        if (!db.executeUpdate(wordLookupCreateTable(table)) || !db.executeUpdate(entry.createIndex)) {
            logDBErrors(db, "The word lookup " + table + " could not be made");
            return false;
        }
        const std::string read = "select itemList from " + table + " where word = ?";
        const std::string insert = wordLookupInsert(table);
        const std::string remove = "delete from " + table + " where word = ?";
        // Only words whose ids change are here: a word an edit keeps is
        // neither read nor written, however many items share it.
        for (const auto& [word, ids] : entry.words) {
            std::set<std::string> held;
            {
                SqlResultSet rows = db.executeQuery(read, {fnd::Value(word)});
                while (rows.next()) {
                    if (rows.isNull(0)) continue;
                    for (auto& id : splitItemList(rows.stringForColumn(0))) held.insert(std::move(id));
                }
                if (!rows.readToEnd()) {
                    logDBErrors(db, "The word lookup " + table + " could not be read");
                    return false;
                }
            }
            std::set<std::string> next = held;
            for (const auto& [id, change] : ids) {
                if (change > 0)
                    next.insert(id);
                else
                    next.erase(id);
            }
            next.erase(std::string());
            if (next == held) continue;
            const bool ok = next.empty() ? db.executeUpdate(remove, {fnd::Value(word)})
                                         : db.executeUpdate(insert, {fnd::Value(word), fnd::Value(stringFromSet(next))});
            if (!ok) {
                logDBErrors(db, "The word lookup " + table + " could not be written");
                return false;
            }
        }
    }
    return true;
}

bool TQMDataManager::emptyWordLookup(const TQMItemSchema& schema, SqlDatabase& db) {
    if (!followsWordLookup(schema)) return !leavesWordLookupBehind(schema) || markWordLookupsBehind(db);
    std::set<std::string> indexes;
    for (const auto& field : wordLookupSearchFields(schema)) indexes.insert(field->searchIndex());
    for (const auto& searchIndex : indexes) {
        auto table = wordLookupTableName(schema, searchIndex);
        if (!table) continue;
        if (!db.executeUpdate(wordLookupCreateTable(*table)) || !db.executeUpdate("DELETE FROM " + *table)) {
            logDBErrors(db, "The word lookup " + *table + " could not be emptied");
            return false;
        }
    }
    return true;
}

// ---- Search

std::shared_ptr<TQMQueryFilter> TQMDataManager::wordLookupWithSearchText(const std::string& searchText,
                                                                         const std::string& type,
                                                                         const std::vector<std::string>& fields) {
    if (!wordLookupRequired()) return nullptr;
    {
        // The tables of an older fold are being rebuilt, one type after
        // another: an answer now would mix two folds.
        std::unique_lock lock(wordRebuildMutex_);
        wordRebuildEnded_.wait(lock, [this] { return !wordRebuildRunning_; });
    }
    const double start = fnd::Clock::current().monotonic();
    auto result = TQMQueryFilter::queryFilter();
    auto clause = std::make_shared<TQMQueryFilterClause>();
    result->addClause(clause);
    const auto words = normalizeLookupWords(fnd::Value(searchText));
    if (words.empty()) return nullptr;
    auto schema = itemSchemaByNameForItemType(type);
    // A type that extends or names a main parent is searched in that type's tables.
    if (schema && !schema->mainParentType().empty()) schema = itemSchemaByNameForItemType(schema->mainParentType());
    // A type without word tables (a block type) has no word index to search.
    if (schema && !keepsWordTables(*schema)) return nullptr;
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
        // Tables not recorded current (rows written before the start, or
        // during the first download, that their rebuild has not reached)
        // would answer without those rows: no filter, so the caller
        // searches the rows themselves.
        if (!wordLookupMarkedCurrent(*db)) {
            TQLog("The word lookup tables await their rebuild; no word filter for %@", type);
            return nullptr;
        }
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
            // A read cut short would leave ids out: no filter then either.
            if (!rows.readToEnd()) {
                logDBErrors(*db, "The word lookup " + *table + " could not be read; no word filter for " + type);
                return nullptr;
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
