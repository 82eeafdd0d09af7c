#pragma once
// The server's relational copy of each community's items, in the tables the
// device uses (so the client's server-dialect SQL runs unchanged): one table
// per type with "h_" header columns and one column per field, block tables
// whose "parent_id" holds the parent's server id, and "TQM_lists" for list
// fields. Dates are kept as "yyyy-MM-dd HH:mm:ss" in UTC, the text the
// client's date literals compare with.
//
// Each community has a database file of its own, so a statement can only
// ever see that community's rows (TQM_lists included). Statements from
// clients run on a separate read-only connection whose authorizer allows
// reading the community's tables and "TQM_lists" and calling a fixed list of
// SQL functions, and nothing else.
//
// Kept in step by ServerData: every item written or deleted there is written
// or deleted here. Not thread-safe: the server serialises access.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Value.h"

struct sqlite3;

namespace syncserver {

class SqliteDb;

// What one client statement gave.
struct ReplicaResult {
    enum class Outcome { Rows, Forbidden, SqlError };
    Outcome outcome = Outcome::Rows;
    std::string message;  // why it was refused or did not prepare
    // Each row as column name -> value, in the statement's column order;
    // date columns of the replica as ISO 8601 texts.
    std::vector<std::vector<std::pair<std::string, fnd::Value>>> rows;
};

class RelationalReplica {
  public:
    // The schemas of a community, in load order (the server's own store).
    using SchemaSource = std::function<std::vector<fnd::Value>(const std::string& community)>;

    // Files are "<pathPrefix>-replica-<hex of the community>.sqlite".
    RelationalReplica(std::string pathPrefix, SchemaSource schemas);
    ~RelationalReplica();
    RelationalReplica(const RelationalReplica&) = delete;
    RelationalReplica& operator=(const RelationalReplica&) = delete;

    // Closes and removes every community's database, for re-seeding.
    void clear();
    // Batches writes of a seeding in one transaction per community. commit()
    // answers "" when every community's transaction was stored, else why one
    // was not (naming its file); the communities not yet stored by then are
    // rolled back, as rollback() does. rollback() undoes the transactions of
    // every community and forgets what it knew of their tables, so the next
    // use reads them again from the files and the schema source.
    void begin();
    std::string commit();
    void rollback();

    // Creates the type's table (a block table for category "block").
    void defineSchema(const std::string& community, const fnd::Value& schema);
    // Writes (replaces) one item in item JSON form, with its block and list
    // rows. Items of types without a usable schema are left out.
    void putItem(const std::string& community, const fnd::Value& item);
    void removeItem(const std::string& community, const std::string& type, const std::string& clientId);
    // Empties the type's table and writes the items given.
    void rebuildType(const std::string& community, const std::string& type, const std::vector<fnd::Value>& items);
    // CREATE INDEX on the type's table over the columns given (in order).
    bool addIndex(const std::string& community, const std::string& type, const std::vector<std::string>& columns);
    // The table name of a type ("" when it has none).
    std::string tableName(const std::string& community, const std::string& type);

    // Runs one read-only statement of a client. `mayRead` answers whether
    // the session's user may read a type; tables of other types are refused.
    ReplicaResult query(const std::string& community, const std::string& sql,
                        const std::function<bool(const std::string& type)>& mayRead);
    // Only prepares the statement under the same rules (an export's query).
    ReplicaResult check(const std::string& community, const std::string& sql,
                        const std::function<bool(const std::string& type)>& mayRead);

  private:
    struct Table;
    struct Community;
    Community& community(const std::string& name);
    Table* table(Community& community, const std::string& type);
    Table* makeTable(Community& community, const fnd::Value& schema);
    void writeItem(Community& community, Table& table, const fnd::Value& item);
    void deleteRows(Community& community, Table& table, const std::string& clientId);
    ReplicaResult run(const std::string& communityName, const std::string& sql,
                      const std::function<bool(const std::string& type)>& mayRead, bool execute);

    std::string pathPrefix_;
    SchemaSource schemas_;
    bool inTransaction_ = false;
    std::map<std::string, std::unique_ptr<Community>> communities_;
};

// Server-dialect SQL as SQLite runs it: every "%%" inside a string literal
// turned back into "%" (the client doubles each percent sign of a value and
// writes no ESCAPE clause), and calls of left() renamed to tq_left() (LEFT is
// a keyword in SQLite).
std::string serverDialectForSqlite(const std::string& sql);
// "yyyy-MM-dd HH:mm:ss" in UTC for an ISO 8601 text; nullopt when it is none.
std::optional<std::string> replicaDateText(const std::string& iso);

}  // namespace syncserver
