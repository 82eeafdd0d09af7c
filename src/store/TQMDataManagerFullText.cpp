// Full-text tables kept in step with the item tables by triggers.
#include <algorithm>
#include <cstdio>
#include <set>

#include "core/TQCLog.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Clock.h"
#include "foundation/Format.h"
#include "foundation/Text.h"
#include "statements/FullTextTable.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"

namespace tq {

namespace {
// The last option of every full-text table: unicode61 folds case and drops
// accents for every letter, where SQLite's default tokenizer does so for
// ASCII only. A table made without it is rebuilt at open.
constexpr const char* kFullTextTokenizerOption = ", tokenize=unicode61";

// Builds SQLite FTS4 tables for the search fields of each item type, one table per search index,
// and the triggers that carry later writes of the item table into them. Generation goes from all
// types to one schema to one table, where a list of statements runs in a single transaction. A
// separate pass looks for tables made with other tokenizer options and sends their types through
// the same generation. The last function turns typed text into prefix terms for matching.
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}
}  // namespace

// Compares the stored definitions of the full-text tables with the tokenizer option, then
// regenerates the types that own an outdated one. A table that matches no search field of a known
// schema is left as it is.
void TQMDataManager::rebuildFullTextTablesOfAnotherTokenizer() {
    std::set<std::string> outdated;
    {
        // The inner scope ends the read of sqlite_master before any table is dropped and created
        // again. The exact suffix test passes over the helper tables of FTS4, whose names go on
        // after "_FTS", as in "_FTS_content".
        auto db = readOnlyDB();
        SqlResultSet tables =
            db->executeQuery("select name, sql from sqlite_master where type = 'table' and substr(name, -4) = '_FTS'");
        if (!tables.forEachRow([&outdated](const SqlResultSet& table) {
                // SQLite keeps the create statement as it was written, so this is a plain text
                // comparison. Any change to the constant, even one space, marks the existing
                // tables as outdated.
                if (table.stringForColumn(1).find(kFullTextTokenizerOption) == std::string::npos)
                    outdated.insert(table.stringForColumn(0));
            })) {
            logDBErrors(*db);
            return;  // the next start looks again
        }
    }
    if (outdated.empty()) return;
    for (const auto& [type, schema] : itemSchemas()) {
        if (!schema || !schema->fieldsByName()) continue;
        bool rebuild = false;
        for (const auto& [name, field] : schema->fieldsByName()->entries()) {
            if (!field || !field->isSearchField()) continue;
            const auto table = fullTextTableName(*schema, field->searchIndex());
            // One outdated table is enough: generateFTSForSchema then remakes the tables of all
            // usable indexes of the type, including those already up to date.
            rebuild = rebuild || (table && outdated.count(*table) > 0);
        }
        if (!rebuild) continue;
        TQLog("Rebuilding the full-text tables of %@ with the unicode61 tokenizer.", type);
        // The result can be ignored: a failed rebuild is rolled back, so the old table stays and
        // is found again by the next call.
        generateFTSForSchema(*schema, nullptr);
    }
}

bool TQMDataManager::generateFTSForAllTypes(const StatusBlock& status) {
    double start = fnd::Clock::current().monotonic();
    bool ok = true;
    for (const auto& [type, schema] : itemSchemas()) {
        if (!schema->hasWordLookups() || schema->category() == "composite" || schema->isClientComposite()) continue;
        // The call stands before "&& ok" so that it still runs after an earlier type has failed.
        // The other way round, the first failure would skip the remaining types.
        ok = generateFTSForSchema(*schema, status) && ok;
    }
    double elapsed = fnd::Clock::current().monotonic() - start;
    if (status)
        status(fnd::formatPrintf("Text Search for all types generated in %f seconds.", {fnd::Value(elapsed)}), 1.0f);
    return ok;
}

// Fields that name the same index share a table: a and b on index x and c on index y give two
// tables, one with a and b, one with c. The full field list is passed on, and generateFTSTable
// picks out its own.
bool TQMDataManager::generateFTSForSchema(const TQMItemSchema& schema, const StatusBlock& status) {
    std::vector<std::shared_ptr<TQMSchemaField>> searchFields;
    std::set<std::string> indexes;
    if (auto fields = schema.fieldsByName()) {
        for (const auto& [name, field] : fields->entries()) {
            if (!field || !field->isSearchField()) continue;
            searchFields.push_back(field);
            indexes.insert(field->searchIndex());
        }
    }
    bool ok = true;
    for (const auto& index : indexes) {
        if (status) status("Generating FTS for " + schema.type() + " " + index, 0.5f);
        ok = generateFTSTable(schema, index, searchFields) && ok;
    }
    return ok;
}

bool TQMDataManager::generateFTSTable(const TQMItemSchema& schema, const std::string& searchIndexName,
                                      const std::vector<std::shared_ptr<TQMSchemaField>>& searchFields) {
    // The index name becomes part of table and trigger names.
    const bool usable = !searchIndexName.empty() && isAsciiWord(searchIndexName);
    auto fts = usable ? fullTextTableName(schema, searchIndexName) : std::nullopt;
    if (!fts) {
        TQLog("Skipping FTS index %@ of %@", searchIndexName, schema.type());
        // An index without a usable name counts as skipped, not failed, so it does not turn the
        // overall result to false.
        return true;
    }
    // At least one field must belong to the index, or the column list in the create statement
    // would be empty. generateFTSForSchema ensures this by taking index names from the fields
    // themselves.
    std::vector<std::string> names;
    for (const auto& field : searchFields) {
        if (field && field->searchIndex() == searchIndexName) names.push_back(field->name());
    }
    std::sort(names.begin(), names.end());  // by UTF-8 bytes
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<std::string> columns, newColumns;
    for (const auto& name : names) {
        columns.push_back(sqlIdent(name));
        newColumns.push_back("new." + sqlIdent(name));
    }
    const std::string table = schema.tableName();
    const std::string& f = *fts;
    // Both lists follow the same sorted order, so names b and a give "a, b" beside "new.a, new.b",
    // quoting aside. The insert triggers depend on this to put each value in its column.
    const std::string cols = join(columns, ", ");
    const std::string newCols = join(newColumns, ", ");
    // With the content option FTS4 keeps only the index and reads the text from the item table. To
    // remove a row's terms it must still see the old text there, so the deleting triggers run
    // before the write and the inserting ones after it. An update is thus a delete followed by an
    // insert. docid equals the item's rowid, which ties the two tables together. 'rebuild' fills
    // the new table from existing rows, and 'optimize' then merges the index.
    const std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS " + f,
        "DROP TRIGGER IF EXISTS " + f + "_bu",
        "DROP TRIGGER IF EXISTS " + f + "_bd",
        "DROP TRIGGER IF EXISTS " + f + "_au",
        "DROP TRIGGER IF EXISTS " + f + "_ai",
        "CREATE VIRTUAL TABLE " + f + " USING fts4(content=\"" + table + "\", h_clientId, " + cols +
            ", notindexed=h_clientId" + kFullTextTokenizerOption + ")",
        "INSERT INTO " + f + "(" + f + ") VALUES('rebuild')",
        "INSERT INTO " + f + "(" + f + ") VALUES('optimize')",
        "CREATE TRIGGER " + f + "_bu BEFORE UPDATE ON " + table + " BEGIN DELETE FROM " + f +
            " WHERE docid=old.rowid; END",
        "CREATE TRIGGER " + f + "_bd BEFORE DELETE ON " + table + " BEGIN DELETE FROM " + f +
            " WHERE docid=old.rowid; END",
        "CREATE TRIGGER " + f + "_au AFTER UPDATE ON " + table + " BEGIN INSERT INTO " + f + "(docid, h_clientId, " +
            cols + ") VALUES(new.rowid, new.h_clientId, " + newCols + "); END",
        "CREATE TRIGGER " + f + "_ai AFTER INSERT ON " + table + " BEGIN INSERT INTO " + f + "(docid, h_clientId, " +
            cols + ") VALUES(new.rowid, new.h_clientId, " + newCols + "); END",
    };
    // One writer block and one transaction: no write lands between the
    // rebuild and the triggers. A failed statement (logged) undoes them all:
    // triggers kept over a missing full-text table would fail every write
    // of the type.
    auto queue = writerQueue();
    if (!queue) return false;
    return queue->writeInTransaction([&](SqlDatabase& db) {
        for (const auto& sql : statements)
            if (!executeUpdateQuery(sql, db)) return false;
        return true;
    });
}

// Returns one entry per input, in the same order, so positions still match. "ab c  de" splits into
// "ab", "c", "" and "de" and gives "ab* de*", which FTS4 reads as both prefixes being required.
// Input with no piece of two characters gives an empty string that callers must expect.
std::vector<std::string> TQMDataManager::stringsToPrefixMatchTerms(const std::vector<std::string>& strings) {
    std::vector<std::string> out;
    out.reserve(strings.size());
    for (const auto& text : strings) {
        std::vector<std::string> terms;
        std::size_t start = 0;
        // The "<=" lets an empty text or a trailing space produce one last empty piece, which the
        // length test drops. The last piece sets start to size + 1, and that ends the loop.
        while (start <= text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            std::string piece = text.substr(start, end - start);
            if (fnd::text::characterCount(piece) >= 2) terms.push_back(piece + "*");
            start = end + 1;
        }
        out.push_back(join(terms, " "));
    }
    return out;
}

}  // namespace tq
