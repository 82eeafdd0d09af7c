#pragma once
// One prepared SQLite statement, finalized when the last owner lets go. A
// connection's statement cache and an open row cursor may share one; the
// in-use flag keeps a cached statement from serving two cursors at once.
#include <string>

struct sqlite3_stmt;

namespace tq {

class SqlStatement {
public:
    SqlStatement(sqlite3_stmt* statement, std::string sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    sqlite3_stmt* handle() const { return statement_; }
    const std::string& sql() const { return sql_; }

    bool inUse() const { return inUse_; }
    void setInUse(bool inUse) { inUse_ = inUse; }
    // Back to the start with no bindings, ready for the next use.
    void reset();

private:
    sqlite3_stmt* statement_;
    std::string sql_;
    bool inUse_ = false;
};

}  // namespace tq
