#pragma once
// A small SQLite connection for the server's own state: statements with bound
// parameters only (outside input never becomes SQL text), rows as values.
// Not thread-safe: the server serialises access to it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace syncserver {

using Row = std::vector<fnd::Value>;

class SqliteDb {
  public:
    // Opens (creating) the database file; check ok() afterwards.
    explicit SqliteDb(const std::string& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    bool ok() const { return db_ != nullptr; }
    const std::string& lastError() const { return lastError_; }

    // Runs one statement with the parameters bound in order (?1, ?2, ...):
    // strings as text, integers and Booleans as integers, doubles as reals,
    // data as blobs, nil and null as NULL. Answers the rows; false (and
    // lastError) on failure.
    bool run(const std::string& sql, const std::vector<fnd::Value>& params, std::vector<Row>* rows = nullptr);
    bool run(const std::string& sql) { return run(sql, {}, nullptr); }
    // Several statements without parameters (schema set-up).
    bool script(const std::string& sql);

    std::int64_t lastInsertId() const;

  private:
    sqlite3* db_ = nullptr;
    std::string lastError_;
    // Prepared statements by their text: seeding runs the same few
    // statements a hundred thousand times.
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace syncserver
