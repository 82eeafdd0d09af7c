/*
 * Keeps one SQLite file per community as a relational copy of its items and answers client SQL
 * from it. Changes pass through community(), which opens the file, begins a pending transaction
 * and makes tables from the schemas; an item's old rows are then cleared before its new ones go
 * in. Queries pass through run(), which commits that community's open writes, translates the
 * server dialect and prepares the text under an authorizer on a second, read-only connection.
 * Writes grouped between begin() and commit() share one transaction per community, and rollback()
 * drops the community objects it undoes, so the next use builds them afresh.
 */
#include "syncserver/RelationalReplica.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "datamodel/SqlText.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/TQMSchemaField.h"
#include "foundation/Files.h"
#include "foundation/Iso8601.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/SqliteDb.h"

namespace syncserver {

namespace {

// One row per list element, keyed by its position, so writing the same index of the same field
// again replaces the row. A shorter list does not remove the old tail by itself; deleteRows() has
// to run first.
constexpr const char* kListsTable =
    "CREATE TABLE if not exists TQM_lists (clientId text, type text, listField text, listValue text, listIndex "
    "integer, PRIMARY KEY (clientId, listField, listIndex) )";

// Functions a client statement may call: the server dialect's own two and
// SQLite's plain scalar and aggregate functions (none that reaches files,
// extensions or the connection).
const std::set<std::string>& allowedFunctions() {
    // Entries must be in lower case, because authorize() lower-cases the called name before
    // looking it up. The LIKE and GLOB operators reach the authorizer as functions too, so
    // dropping "like" or "glob" would refuse the operators as well.
    static const std::set<std::string> names{
        "tq_left",  "to_timestamp", "upper",   "lower",    "count",      "sum",     "total",  "min",
        "max",      "avg",          "coalesce", "ifnull",  "nullif",     "iif",     "length", "substr",
        "substring", "trim",        "ltrim",    "rtrim",   "abs",        "round",   "like",   "glob",
        "instr",    "replace",      "date",     "time",    "datetime",   "strftime", "julianday", "printf",
        "format",   "group_concat", "typeof",   "hex",     "char",       "unicode", "cast",   "sign"};
    return names;
}

// Folds ASCII letters only, which is also how SQLite compares table and column names, so the
// lower-case keys built with it match whatever spelling a statement uses.
std::string lower(std::string text) {
    return fnd::text::asciiLowercase(text);
}

// Two hex digits per byte, so "Ab" becomes "4162". Slashes, spaces and non-ASCII bytes in a name
// cannot disturb the file path, and two different names cannot share a file, even where the file
// system ignores case.
std::string hexName(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string utcText(double seconds) {
    // Rounds down rather than towards zero, which matters before 1970: -0.5 becomes -1 and gives
    // 23:59:59 of the day before, not midnight.
    const std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts);
    return buffer;
}

// A block type as a field names it: "type" or "category.type[.more]".
std::string blockTypeName(const std::string& text) {
    // A name still holding a placeholder has no fixed table, so the result is empty and
    // makeTable() treats the field as an ordinary column. Otherwise "a.b.c" and "a.b" both give
    // "b", and "b" stays "b".
    if (text.find("${") != std::string::npos) return {};
    const auto dot = text.find('.');
    if (dot == std::string::npos) return text;
    const auto next = text.find('.', dot + 1);
    return text.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
}

// left(text, n): the first n characters, or all but the last -n.
void sqlLeft(sqlite3_context* context, int, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its byte count because fetching may convert the value, for
    // example from a number, and the count has to be that of the converted text.
    const auto* bytes = sqlite3_value_text(args[0]);
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(args[0])));
    std::vector<std::size_t> starts;  // byte offset of every character
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so every other byte starts a character.
        // "héllo" takes 6 bytes and gives the starts 0, 1, 3, 4, 5.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    const sqlite3_int64 n = sqlite3_value_int64(args[1]);
    const auto count = static_cast<sqlite3_int64>(starts.size());
    // With the 5 characters of "héllo", n = 2 keeps 2 and ends at byte 3 ("hé"), while n = -1
    // keeps 4 and ends at byte 5 ("héll"). An n of -9 is clamped to 0 and gives empty text.
    const sqlite3_int64 keep = n >= 0 ? std::min(n, count) : std::max<sqlite3_int64>(0, count + n);
    // The first branch also keeps the index in range: a count at or past the last character, or an
    // empty text with no starts at all, takes the whole text.
    const std::size_t end = keep >= count ? text.size() : starts[static_cast<std::size_t>(keep)];
    sqlite3_result_text(context, text.data(), static_cast<int>(end), SQLITE_TRANSIENT);
}

// to_timestamp(seconds): "yyyy-MM-dd HH:mm:ss" in UTC.
void sqlToTimestamp(sqlite3_context* context, int, sqlite3_value** args) {
    // The numeric type is asked for, so text that looks like a number is accepted as well: '0'
    // gives 1970-01-01 00:00:00. NULL and other text give NULL instead of an error.
    const int kind = sqlite3_value_numeric_type(args[0]);
    if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) {
        sqlite3_result_null(context);
        return;
    }
    const std::string text = utcText(sqlite3_value_double(args[0]));
    sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The rules one statement is prepared under.
struct Authorization {
    std::string prefix;  // the community's table prefix, lower case
    const std::map<std::string, std::string>* tableTypes = nullptr;  // lower-case table -> type
    const std::set<std::string>* blockTables = nullptr;
    const std::function<bool(const std::string&)>* mayRead = nullptr;
    bool denied = false;
    std::string reason;

    // Keeps the first reason only, since that names what the statement was refused for, and
    // returns SQLITE_DENY so that the callback can pass it straight on and the prepare fails.
    int deny(std::string why) {
        if (!denied) reason = std::move(why);
        denied = true;
        return SQLITE_DENY;
    }
};

int authorize(void* userData, int action, const char* first, const char* second, const char*, const char*) {
    auto& rules = *static_cast<Authorization*>(userData);
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ: {
            const std::string table = lower(first ? first : "");
            if (table == "tqm_lists") return SQLITE_OK;
            // A table must both carry the community's prefix and be one that makeTable()
            // registered. SQLite's own catalogue tables are in neither group, so a statement
            // cannot list the schema.
            const auto found = rules.tableTypes->find(table);
            if (table.rfind(rules.prefix, 0) != 0 || found == rules.tableTypes->end())
                return rules.deny("Table not readable: " + std::string(first ? first : ""));
            if (rules.blockTables->count(table) == 0 && !(*rules.mayRead)(found->second))
                return rules.deny("The user may not read " + found->second);
            return SQLITE_OK;
        }
        case SQLITE_FUNCTION: {
            const std::string name = lower(second ? second : "");
            if (allowedFunctions().count(name)) return SQLITE_OK;
            return rules.deny("Function not allowed: " + name);
        }
        default:
            return rules.deny("Only reading statements are allowed");
    }
}

// Lengths come from sqlite3_column_bytes and not from a terminator, so text with embedded zero
// bytes stays whole and an empty blob gives empty data.
fnd::Value columnValue(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return fnd::Value::int64(sqlite3_column_int64(statement, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, index);
        case SQLITE_TEXT:
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, index)),
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
            return fnd::Data(bytes, bytes + sqlite3_column_bytes(statement, index));
        }
        default:
            return fnd::Value::null();
    }
}

// A stored "yyyy-MM-dd HH:mm:ss" back as the ISO text items carry.
fnd::Value isoFromReplicaDate(const fnd::Value& value) {
    if (!value.isString()) return value;
    const std::string& text = value.string();
    // Only the exact 19-character form is turned: "2024-05-01 10:20:30" becomes
    // "2024-05-01T10:20:30Z". Values that were stored unparsed, such as a bare "2024-05-01", come
    // back as they are.
    if (text.size() != 19 || text[10] != ' ') return value;
    return text.substr(0, 10) + "T" + text.substr(11) + "Z";
}

}  // namespace

// Returns the fixed-width UTC form, which sorts as text in time order. "2024-05-01T10:20:30Z"
// gives "2024-05-01 10:20:30", and fractions of a second are dropped. Without a result, the
// callers in this file store the original value unchanged.
std::optional<std::string> replicaDateText(const std::string& iso) {
    if (iso.find('T') == std::string::npos) {
        if (iso.size() == 19 && iso[10] == ' ') return iso;  // already in the replica's form
        return std::nullopt;
    }
    const auto date = fnd::Iso8601::parse(iso);
    if (!date) return std::nullopt;
    return utcText(date->timeIntervalSince1970());
}

namespace {

// Bytes from 0x80 up count as part of a name, as they do in SQLite, so "left" after a non-ASCII
// letter is not taken for a word of its own.
bool isWordCharacter(char c) {
    return fnd::text::isAsciiAlphanumeric(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

// Walks the text once and copies string literals, quoted identifiers and comments as units, so
// that "left" inside them is never rewritten. An unterminated unit is copied to the end of the
// text, leaving SQLite to report the error.
std::string serverDialectForSqlite(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'') {
            out += c;
            ++i;
            while (i < sql.size()) {
                if (sql[i] == '\'') {
                    out += '\'';
                    ++i;
                    if (i < sql.size() && sql[i] == '\'') {  // a doubled quote stays inside
                        out += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                // The server dialect writes a literal percent sign twice, so 'a%%' becomes 'a%'.
                // This applies within string literals only; elsewhere the text keeps both signs.
                if (sql[i] == '%' && i + 1 < sql.size() && sql[i + 1] == '%') {
                    out += '%';
                    i += 2;
                    continue;
                }
                out += sql[i++];
            }
        } else if (c == '"') {  // an identifier: copied as it is
            const auto end = sql.find('"', i + 1);
            const auto stop = end == std::string::npos ? sql.size() : end + 1;
            out.append(sql, i, stop - i);
            i = stop;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const auto end = sql.find('\n', i);
            // Stops in front of the line break, which the main loop then copies, so the comment
            // still ends where it did and the next line stays part of the statement.
            const auto stop = end == std::string::npos ? sql.size() : end;
            out.append(sql, i, stop - i);
            i = stop;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const auto end = sql.find("*/", i + 2);
            const auto stop = end == std::string::npos ? sql.size() : end + 2;
            out.append(sql, i, stop - i);
            i = stop;
        } else if ((c == 'l' || c == 'L') && (i == 0 || !isWordCharacter(sql[i - 1])) &&
                   i + 4 <= sql.size() && fnd::text::equalsIgnoringAsciiCase(sql.substr(i, 4), "left") &&
                   (i + 4 == sql.size() || !isWordCharacter(sql[i + 4]))) {
            // "left(" is the server dialect's function; in SQLite LEFT is a
            // keyword, so the call goes to the function registered as tq_left.
            std::size_t next = i + 4;
            while (next < sql.size() && fnd::text::isAsciiSpace(sql[next])) ++next;
            // Only the word is replaced, and any spaces are copied later: "left (a, 2)" becomes
            // "tq_left (a, 2)", while "a LEFT JOIN b" keeps its keyword because J follows. Text
            // already holding tq_left is left alone, since the underscore before "left" is a word
            // character.
            out += next < sql.size() && sql[next] == '(' ? "tq_left" : sql.substr(i, 4);
            i += 4;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// What is needed to write rows of one type. The order of fields is also the order of the trailing
// placeholders in insertText, so the values in writeItem() must be gathered by walking the same
// vector.
struct RelationalReplica::Table {
    std::string type;
    std::string name;
    bool block = false;
    std::shared_ptr<tq::TQMItemSchema> schema;
    struct Field {
        std::string name;
        unsigned kind = 0;
        bool date = false;
        bool list = false;       // a list of scalar values: JSON text plus TQM_lists rows
        std::string blockType;   // a block or list-of-blocks field: rows of that block table
    };
    std::vector<Field> fields;
    std::string insertText;  // for the item's header columns and every field column
};

// State of one replica file: the writer connection, the reader that run() opens on first need, and
// lookups filled by makeTable(). The lower-case sets exist for the authorizer and the date
// conversion, which get their names from SQLite.
struct RelationalReplica::Community {
    std::string name;
    std::string path;
    std::string prefix;  // lower case
    std::unique_ptr<SqliteDb> writer;
    sqlite3* reader = nullptr;
    bool loaded = false;  // the schemas of the source are read
    bool inTransaction = false;
    std::map<std::string, Table> tables;             // by type
    std::map<std::string, std::string> tableTypes;   // lower-case table name -> type
    std::set<std::string> blockTables;               // lower-case names
    std::set<std::pair<std::string, std::string>> dateColumns;  // lower-case (table, column)

    // The reader is a plain handle owned by this object and is closed here; the writer closes
    // through its own pointer afterwards.
    ~Community() {
        if (reader) sqlite3_close(reader);
    }
};

RelationalReplica::RelationalReplica(std::string pathPrefix, SchemaSource schemas)
    : pathPrefix_(std::move(pathPrefix)), schemas_(std::move(schemas)) {}

RelationalReplica::~RelationalReplica() = default;

// Paths are gathered first because the community objects hold them, and the objects go before the
// files so that no connection of this replica is still open on a file being removed.
void RelationalReplica::clear() {
    std::vector<std::string> paths;
    for (const auto& [name, community] : communities_) paths.push_back(community->path);
    communities_.clear();
    inTransaction_ = false;
    for (const auto& path : paths) {
        fnd::Files::remove(path);
        fnd::Files::remove(path + "-journal");
    }
    // Files of communities not opened in this process (a data folder reused).
    const auto slash = pathPrefix_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : pathPrefix_.substr(0, slash);
    // A prefix of "data/sync" gives the folder "data" and the stem "sync-replica-", matching the
    // names that community() builds.
    const std::string stem = (slash == std::string::npos ? pathPrefix_ : pathPrefix_.substr(slash + 1)) + "-replica-";
    for (const auto& name : fnd::Files::list(folder).value_or(std::vector<std::string>{})) {
        if (name.rfind(stem, 0) == 0) fnd::Files::remove(folder + "/" + name);
    }
}

// Sets the flag only. The BEGIN itself is run by community() for each community as it is first
// used, so untouched communities have no transaction to commit.
void RelationalReplica::begin() {
    inTransaction_ = true;
}

std::string RelationalReplica::commit() {
    inTransaction_ = false;
    for (auto& [name, community] : communities_) {
        if (!community->inTransaction) continue;
        if (!community->writer->run("COMMIT")) {
            // The message is taken before rollback(), which destroys this community and its
            // writer. The failed one still has inTransaction set, so rollback() undoes it along
            // with those not reached yet; communities committed earlier in the loop stay
            // committed. The loop must not go on after this, as map entries have been erased.
            const std::string error = community->path + ": " + community->writer->lastError();
            rollback();
            return error;
        }
        community->inTransaction = false;
    }
    return "";
}

void RelationalReplica::rollback() {
    inTransaction_ = false;
    for (auto it = communities_.begin(); it != communities_.end();) {
        if (!it->second->inTransaction) {
            ++it;
            continue;
        }
        // A failed COMMIT may have ended the transaction already; ROLLBACK
        // then has nothing to undo.
        it->second->writer->run("ROLLBACK");
        // The whole object is dropped, not just its flag, because its table lookups may describe
        // tables that the rollback has removed. The next community() call reopens the file and
        // reads the schemas again. References to the community or its tables are invalid from here
        // on.
        it = communities_.erase(it);
    }
}

// The way in for every operation on a community, lookups included: the first call opens the file
// and sets up the lists table. Calling it before a write matters, since this is where a pending
// begin() turns into a real BEGIN.
RelationalReplica::Community& RelationalReplica::community(const std::string& name) {
    auto& slot = communities_[name];
    if (!slot) {
        slot = std::make_unique<Community>();
        slot->name = name;
        slot->path = pathPrefix_ + "-replica-" + hexName(name) + ".sqlite";
        std::string tablePart = name;
        // Spaces and apostrophes become underscores, so "Bob's Club" gives the prefix
        // "bob_s_club_". The authorizer compares lower-case table names with it.
        for (char& c : tablePart) {
            if (c == ' ' || c == '\'') c = '_';
        }
        slot->prefix = lower(tablePart) + "_";
        slot->writer = std::make_unique<SqliteDb>(slot->path);
        // These settings have to be made before any BEGIN on the connection, as SQLite does not
        // change them inside a transaction.
        slot->writer->script("PRAGMA synchronous = OFF; PRAGMA journal_mode = MEMORY;");
        slot->writer->run(kListsTable);
        slot->writer->run("CREATE INDEX IF NOT EXISTS TQM_lists_by_type ON TQM_lists (type, listField, listValue)");
    }
    Community& community = *slot;
    // Tables made from the schema source belong to the open transaction too:
    // a rollback leaves none of them.
    if (inTransaction_ && !community.inTransaction) community.inTransaction = community.writer->run("BEGIN");
    if (!community.loaded && schemas_) {
        // Set before the source is called, so a source that asks this replica for the same
        // community does not start loading a second time.
        community.loaded = true;
        for (const auto& schema : schemas_(name)) makeTable(community, schema);
    }
    return community;
}

// Creates the SQL table and then the in-memory description used for writing and for authorizing
// reads. A null result means the schema was refused or its SQL failed, and nothing is registered,
// so items of that type are ignored. Defining a type again replaces its description under the same
// key.
RelationalReplica::Table* RelationalReplica::makeTable(Community& community, const fnd::Value& json) {
    if (!json.isDictionary() || !json["type"].isString()) return nullptr;
    auto schema = tq::TQMItemSchema::withDict(json);
    if (!schema || schema->type().empty() || !schema->hasValidTableName()) return nullptr;
    const auto statement = schema->isBlock() ? schema->createBlockTableSQLStatement() : schema->createTableSQLStatement();
    if (!statement || !community.writer->run(*statement)) return nullptr;

    Table table;
    table.type = schema->type();
    table.name = schema->tableName();
    table.block = schema->isBlock();
    table.schema = schema;
    const std::string lowerName = lower(table.name);
    std::vector<std::string> columns;
    if (table.block) {
        // writeItem() fills these six positions by hand in this order, followed by the block's own
        // fields, so the two lists must change together.
        columns = {"parent_id", "parent_type", "parent_fieldName", "parent_sequence", "h_type", "h_clientId"};
        community.writer->run("CREATE INDEX IF NOT EXISTS " + table.name + "_by_parent ON " + table.name +
                              " (parent_type, parent_fieldName, parent_id)");
        community.writer->run("CREATE INDEX IF NOT EXISTS " + table.name + "_by_client_id ON " + table.name +
                              " (h_clientId)");
        community.blockTables.insert(lowerName);
    } else {
        // The header columns come from the same property list that writeItem() walks, which keeps
        // each value under its own column.
        for (const auto& [property, kind] : tq::TQMItemHeader::propsDictNoBlock()) {
            columns.push_back("h_" + property);
            if (kind.stringValue() == "NSDate") community.dateColumns.insert({lowerName, lower("h_" + property)});
        }
    }
    for (const auto& field : schema->fields()) {
        // Skipped fields get no entry in table.fields either, so neither the insert text nor the
        // values gathered for it contain them.
        if (field->belongsToListOfMaps() || field->name().empty()) continue;
        Table::Field entry;
        entry.name = field->name();
        entry.kind = field->fieldType();
        entry.date = field->isDate();
        if (field->isBlock() || field->isListOfBlocks()) {
            // If the name comes back empty, the field has no table of its own, and its value is
            // kept as JSON text in the item's row.
            entry.blockType = blockTypeName(field->blockType());
        } else {
            entry.list = field->isList();
        }
        if (entry.date) community.dateColumns.insert({lowerName, lower(entry.name)});
        table.fields.push_back(entry);
        columns.push_back(entry.name);
    }
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + tq::sqlQuotedFieldName(columns[i]);
        // One mark per column: three columns give "?, ?, ?". Values are bound by position, with
        // nothing in the SQL to show a wrong order.
        marks += (i ? ", ?" : "?");
    }
    table.insertText = "insert or replace into " + table.name + " (" + names + ") values (" + marks + ")";
    community.tableTypes[lowerName] = table.type;
    auto [slot, inserted] = community.tables.insert_or_assign(table.type, std::move(table));
    return &slot->second;
}

RelationalReplica::Table* RelationalReplica::table(Community& community, const std::string& type) {
    const auto found = community.tables.find(type);
    return found == community.tables.end() ? nullptr : &found->second;
}

// A schema that makeTable() refuses is dropped silently; tableName() returning an empty text is
// how a caller can tell.
void RelationalReplica::defineSchema(const std::string& name, const fnd::Value& schema) {
    makeTable(community(name), schema);
}

std::string RelationalReplica::tableName(const std::string& name, const std::string& type) {
    const Table* found = table(community(name), type);
    return found ? found->name : std::string();
}

// Builds the index name from the columns in their order, so "due" and "title" on table T give
// T_order_due_title. The same request again finds the existing index and changes nothing, while
// another order makes another index.
bool RelationalReplica::addIndex(const std::string& name, const std::string& type,
                                 const std::vector<std::string>& columns) {
    Community& c = community(name);
    const Table* found = table(c, type);
    if (!found || columns.empty()) return false;
    std::string indexName = found->name + "_order";
    std::string list;
    for (const auto& column : columns) {
        // The column name is pasted into the SQL text, where it cannot be bound as a parameter, so
        // each one must pass as an identifier before the statement is run.
        if (!tq::isValidIdentifierPart(column)) return false;
        indexName += "_" + column;
        list += (list.empty() ? "" : ", ") + tq::sqlBareColumnName(column);
    }
    return c.writer->run("CREATE INDEX IF NOT EXISTS " + indexName + " ON " + found->name + " (" + list + ")");
}

// Removes an item together with its block and list rows. Block rows refer to the parent by h_id
// and not by clientId, so the ids are read first and the item's own row goes last.
void RelationalReplica::deleteRows(Community& community, Table& table, const std::string& clientId) {
    std::vector<Row> rows;
    community.writer->run("SELECT h_id FROM " + table.name + " WHERE h_clientId = ?1", {clientId}, &rows);
    if (rows.empty()) return;  // a new item: nothing of it is stored yet
    for (const auto& field : table.fields) {
        if (field.blockType.empty()) continue;
        // The parameter named table hides the method of that name, hence this->. A block type
        // without a table has no rows here and is passed over.
        const Table* blocks = this->table(community, field.blockType);
        if (!blocks) continue;
        for (const auto& row : rows) {
            community.writer->run("DELETE FROM " + blocks->name +
                                      " WHERE parent_type = ?1 AND parent_fieldName = ?2 AND parent_id = ?3",
                                  {table.type, field.name, row[0]});
        }
    }
    community.writer->run("DELETE FROM TQM_lists WHERE clientId = ?1 AND type = ?2", {clientId, table.type});
    community.writer->run("DELETE FROM " + table.name + " WHERE h_clientId = ?1", {clientId});
}

namespace {

// A field's value as its column holds it.
fnd::Value replicaColumnValue(const fnd::Value& value, bool date, unsigned kind) {
    // The order of the tests decides the form: absent becomes NULL, a parsable date becomes
    // replica text, a boolean field becomes 1 or 0, and lists and maps become JSON text. A date
    // that cannot be parsed is kept as it came.
    if (value.isNil()) return fnd::Value::null();
    if (date && value.isString()) {
        const auto text = replicaDateText(value.string());
        return text ? fnd::Value(*text) : value;
    }
    if (kind == tq::kFieldBoolean && value.isBoolean()) return fnd::Value::int64(value.boolValue() ? 1 : 0);
    if (value.isArray() || value.isDictionary()) return fnd::Json::write(value).value_or("");
    return value;
}

// Lets a block field arrive as a list, as a single map or as JSON text of either; a single map
// counts as a list of one. Everything else, absent values included, gives no elements and so no
// block rows.
fnd::Array asElements(const fnd::Value& value) {
    if (value.isArray()) return value.array();
    if (value.isDictionary()) return fnd::Array{value};
    if (value.isString()) {
        const fnd::Value parsed = fnd::Json::parse(value.string());
        if (parsed.isArray()) return parsed.array();
        if (parsed.isDictionary()) return fnd::Array{parsed};
    }
    return {};
}

}  // namespace

// Inserts the item's row, then its list rows, then its block rows. It removes nothing, so callers
// clear the item first: if a list shrank from 3 elements to 2, the row with index 2 would
// otherwise remain.
void RelationalReplica::writeItem(Community& community, Table& table, const fnd::Value& item) {
    const fnd::Value& headers = item["headers"];
    const fnd::Value& data = item["data"];
    const std::string clientId = headers["clientId"].stringValue();
    std::vector<fnd::Value> values;
    for (const auto& [property, kind] : tq::TQMItemHeader::propsDictNoBlock()) {
        const fnd::Value& value = headers[property];
        if (value.isNil() || value.isNull()) {
            values.push_back(fnd::Value::null());
        } else if (kind.stringValue() == "NSDate") {
            const auto text = replicaDateText(value.stringValue());
            values.push_back(text ? fnd::Value(*text) : value);
        } else {
            values.push_back(value.stringValue());
        }
    }
    for (const auto& field : table.fields) {
        const fnd::Value& value = data[field.name];
        // A field with its own block table leaves NULL in the item's row; its content goes to that
        // table further down.
        values.push_back(field.blockType.empty() ? replicaColumnValue(value, field.date, field.kind)
                                                 : fnd::Value::null());
    }
    community.writer->run(table.insertText, values);

    for (const auto& field : table.fields) {
        const fnd::Value& value = data[field.name];
        // The list also stays as JSON text in its column; these rows hold the separate elements as
        // text, with positions counted from 0.
        if (field.list && value.isArray()) {
            const auto& elements = value.array();
            for (std::size_t i = 0; i < elements.size(); ++i) {
                community.writer->run(
                    "insert or replace into TQM_lists (clientId, type, listField, listValue, listIndex) values "
                    "(?1, ?2, ?3, ?4, ?5)",
                    {clientId, table.type, field.name, elements[i].stringValue(), static_cast<long long>(i)});
            }
        }
        if (field.blockType.empty()) continue;
        const Table* blocks = this->table(community, field.blockType);
        if (!blocks) continue;
        const fnd::Array elements = asElements(value);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const fnd::Value& element = elements[i];
            // An element may be a full item with its fields under "data" or a bare map of fields;
            // both end up in the same columns.
            const fnd::Value& fields = element["data"].isDictionary() ? element["data"] : element;
            std::vector<fnd::Value> row{headers["id"].isNil() ? fnd::Value::null() : headers["id"],
                                        table.type,
                                        field.name,
                                        static_cast<long long>(i),
                                        blocks->type,
                                        clientId + ":" + std::to_string(i)};
            // Blocks are unfolded one level deep: a block inside a block stays as JSON text in its
            // column and gets no rows of its own.
            for (const auto& blockField : blocks->fields)
                row.push_back(replicaColumnValue(fields[blockField.name], blockField.date, blockField.kind));
            community.writer->run(blocks->insertText, row);
        }
    }
}

// Replaces the stored item completely. Items without a text type or clientId, of an unknown type
// or of a block type are ignored without a report, since block rows are written only through their
// parent.
void RelationalReplica::putItem(const std::string& name, const fnd::Value& item) {
    const fnd::Value& headers = item["headers"];
    if (!headers["type"].isString() || !headers["clientId"].isString()) return;
    Community& c = community(name);
    Table* found = table(c, headers["type"].string());
    if (!found || found->block) return;
    deleteRows(c, *found, headers["clientId"].string());
    writeItem(c, *found, item);
}

void RelationalReplica::removeItem(const std::string& name, const std::string& type, const std::string& clientId) {
    Community& c = community(name);
    Table* found = table(c, type);
    if (found && !found->block) deleteRows(c, *found, clientId);
}

// Swaps all stored items of one type for the given ones. Items in the list with another type are
// skipped.
void RelationalReplica::rebuildType(const std::string& name, const std::string& type,
                                    const std::vector<fnd::Value>& items) {
    Community& c = community(name);
    Table* found = table(c, type);
    if (!found || found->block) return;
    // SQLite has no nested BEGIN, so a transaction is opened here only if the community has none,
    // and only that one is committed at the end. Inside an outer transaction the change waits for
    // the outer commit().
    const bool ownTransaction = !c.inTransaction && c.writer->run("BEGIN");
    std::vector<Row> rows;
    // The client ids are all read before the first delete, so no rows are removed from a table
    // that is still being stepped through.
    c.writer->run("SELECT h_clientId FROM " + found->name, {}, &rows);
    for (const auto& row : rows) deleteRows(c, *found, row[0].stringValue());
    for (const auto& item : items) {
        if (item["headers"]["type"].stringValue() == type) writeItem(c, *found, item);
    }
    if (ownTransaction) c.writer->run("COMMIT");
}

ReplicaResult RelationalReplica::query(const std::string& name, const std::string& sql,
                                       const std::function<bool(const std::string&)>& mayRead) {
    return run(name, sql, mayRead, true);
}

// Goes through the same preparation as query(), permission checks included, but stops before the
// first row, so a success has no rows.
ReplicaResult RelationalReplica::check(const std::string& name, const std::string& sql,
                                       const std::function<bool(const std::string&)>& mayRead) {
    return run(name, sql, mayRead, false);
}

ReplicaResult RelationalReplica::run(const std::string& name, const std::string& sql,
                                     const std::function<bool(const std::string&)>& mayRead, bool execute) {
    ReplicaResult result;
    // Clears the rows as well, so a failure midway through stepping does not hand back a partial
    // answer.
    auto fail = [&result](ReplicaResult::Outcome outcome, std::string message) {
        result.outcome = outcome;
        result.message = std::move(message);
        result.rows.clear();
        return result;
    };
    Community& c = community(name);
    // The reader is a separate connection and sees only committed data, so the writer's
    // transaction must end before the query. What it held is then beyond a later rollback(). If
    // begin() is still in force, the next community() call opens a new transaction.
    if (c.inTransaction) {
        c.writer->run("COMMIT");
        c.inTransaction = false;
    }
    if (!c.reader) {
        if (sqlite3_open_v2(c.path.c_str(), &c.reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            std::string message = c.reader ? sqlite3_errmsg(c.reader) : "cannot open the replica";
            // SQLite usually hands out a handle even when opening fails, and it must be closed;
            // the message is copied first because it belongs to that handle. Resetting the pointer
            // lets the next query try again.
            sqlite3_close(c.reader);
            c.reader = nullptr;
            return fail(ReplicaResult::Outcome::SqlError, message);
        }
        sqlite3_create_function_v2(c.reader, "tq_left", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlLeft,
                                   nullptr, nullptr, nullptr);
        sqlite3_create_function_v2(c.reader, "to_timestamp", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   sqlToTimestamp, nullptr, nullptr, nullptr);
    }
    const std::string text = serverDialectForSqlite(sql);
    Authorization rules;
    rules.prefix = c.prefix;
    rules.tableTypes = &c.tableTypes;
    rules.blockTables = &c.blockTables;
    rules.mayRead = &mayRead;
    sqlite3_set_authorizer(c.reader, authorize, &rules);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int prepared =
        sqlite3_prepare_v2(c.reader, text.c_str(), static_cast<int>(text.size()), &statement, &tail);
    // The rules live on this stack frame, so the callback is detached before the function can
    // return and leave the connection with a dangling pointer.
    sqlite3_set_authorizer(c.reader, nullptr, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(statement, sqlite3_finalize);
    if (prepared != SQLITE_OK) {
        // A refusal by the authorizer shows up as a failed prepare; the denied flag tells it from
        // a plain mistake in the SQL.
        if (rules.denied || prepared == SQLITE_AUTH) return fail(ReplicaResult::Outcome::Forbidden, rules.reason);
        return fail(ReplicaResult::Outcome::SqlError, sqlite3_errmsg(c.reader));
    }
    // Text that is empty or holds only comments prepares successfully but yields no statement.
    if (!statement) return fail(ReplicaResult::Outcome::SqlError, "No SQL statement");
    // SQLite compiles the first statement and points tail at what follows. "SELECT 1;;" passes,
    // while "SELECT 1; SELECT 2" is refused, as is anything else but spaces and semicolons in that
    // rest.
    for (const char* rest = tail; rest && *rest; ++rest) {
        if (!fnd::text::isAsciiSpace(*rest) && *rest != ';')
            return fail(ReplicaResult::Outcome::Forbidden, "One statement only");
    }
    if (!sqlite3_stmt_readonly(statement)) return fail(ReplicaResult::Outcome::Forbidden, "Only reading statements are allowed");
    if (!execute) return result;

    const int columns = sqlite3_column_count(statement);
    std::vector<std::string> names;
    std::vector<bool> dates;
    for (int i = 0; i < columns; ++i) {
        names.emplace_back(sqlite3_column_name(statement, i));
        const char* table = sqlite3_column_table_name(statement, i);
        const char* origin = sqlite3_column_origin_name(statement, i);
        // SQLite reports the real table and column behind a result, so a date column is recognised
        // under an alias too. An expression such as max(...) has no origin and keeps the replica's
        // text form.
        dates.push_back(table && origin && c.dateColumns.count({lower(table), lower(origin)}) != 0);
    }
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return fail(ReplicaResult::Outcome::SqlError, sqlite3_errmsg(c.reader));
        // A row is a list of pairs and not a map, so the columns keep the order of the statement
        // and two columns with the same name both survive.
        std::vector<std::pair<std::string, fnd::Value>> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            fnd::Value value = columnValue(statement, i);
            row.emplace_back(names[static_cast<std::size_t>(i)], dates[static_cast<std::size_t>(i)] ? isoFromReplicaDate(value) : value);
        }
        result.rows.push_back(std::move(row));
    }
    return result;
}

}  // namespace syncserver
