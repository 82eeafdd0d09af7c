/*
 * Ties a prepared handle's lifetime to this object and rewinds it between uses.
 */
#include "store/sqlite/SqlStatement.h"

#include <sqlite3.h>

namespace tq {

SqlStatement::SqlStatement(sqlite3_stmt* statement, std::string sql) : statement_(statement), sql_(std::move(sql)) {}

SqlStatement::~SqlStatement() { sqlite3_finalize(statement_); }

void SqlStatement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset alone keeps the old bound values.
    sqlite3_clear_bindings(statement_);
}

}  // namespace tq
