/*
 * Keeps one SQLite connection and moves values between fnd::Value and SQLite's storage types.
 * run() finds or prepares its statement in statements_, binds the parameters, steps to the end and
 * copies out the rows; script() passes its text to sqlite3_exec and caches nothing. Both answer
 * false on failure, with the reason in lastError_. When the constructor cannot open the file, db_
 * stays null and later calls give up at once, so lastError_ still holds the opening error.
 */
#include "syncserver/SqliteDb.h"

#include <sqlite3.h>

#include <cstring>

namespace syncserver {

namespace {

// SQLite's text for the last error, with the system's reason when a call to
// the system failed under it ("database or disk is full (No space left on
// device)"): the reason is what tells a full disk from a read-only folder.
std::string systemReason(sqlite3* db) {
    // The low byte is the primary code; extended codes add detail above it. SQLITE_IOERR_WRITE is
    // 778, and 778 & 0xff is 10, SQLITE_IOERR.
    switch (sqlite3_errcode(db) & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
            break;
        default:
            return "";  // not a system call's failure: its errno would be stale
    }
    const int code = sqlite3_system_errno(db);
    return code == 0 ? std::string() : std::string(" (") + std::strerror(code) + ")";
}

std::string describeError(sqlite3* db) {
    return sqlite3_errmsg(db) + systemReason(db);
}

// Leaves a cached statement ready for its next use.
struct StatementReset {
    // Takes the place of a delete: statements_ goes on owning the statement. Bindings survive
    // sqlite3_reset, so without the clear a later run with fewer parameters would see old values.
    void operator()(sqlite3_stmt* statement) const {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementReset>;

int bind(sqlite3_stmt* statement, int index, const fnd::Value& value) {
    switch (value.kind()) {
        case fnd::Value::Kind::Nil:
        case fnd::Value::Kind::Null:
            return sqlite3_bind_null(statement, index);
        case fnd::Value::Kind::Boolean:
        case fnd::Value::Kind::Int32:
        case fnd::Value::Kind::Int64:
            return sqlite3_bind_int64(statement, index, value.integerValue());
        case fnd::Value::Kind::Double:
            return sqlite3_bind_double(statement, index, value.doubleValue());
        case fnd::Value::Kind::Data: {
            const auto& bytes = value.data();
            return sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()),
                                     SQLITE_TRANSIENT);
        }
        default: {
            // The text is a local that ends with this call, so SQLITE_TRANSIENT makes SQLite take
            // its own copy.
            const std::string text = value.stringValue();
            return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                                     SQLITE_TRANSIENT);
        }
    }
}

fnd::Value column(sqlite3_stmt* statement, int index) {
    switch (sqlite3_column_type(statement, index)) {
        case SQLITE_INTEGER:
            return fnd::Value::int64(sqlite3_column_int64(statement, index));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, index);
        case SQLITE_TEXT: {
            // Text first, then its length: the byte count is that of the UTF-8 form just fetched,
            // and it keeps text with a zero byte in it whole.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
            return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, index));
            return fnd::Data(bytes, bytes + sqlite3_column_bytes(statement, index));
        }
        default:
            return fnd::Value::null();
    }
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open still hands back a handle, unless there was no memory for one; the error
        // is read from it before it is closed.
        lastError_ = db ? describeError(db) : "out of memory";
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

SqliteDb::~SqliteDb() {
    // Statements go first: sqlite3_close refuses to close a connection that still has prepared
    // ones.
    for (auto& [text, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
}

bool SqliteDb::run(const std::string& sql, const std::vector<fnd::Value>& params, std::vector<Row>* rows) {
    if (!db_) return false;
    sqlite3_stmt* raw = nullptr;
    if (const auto cached = statements_.find(sql); cached != statements_.end()) {
        raw = cached->second;
    } else {
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
            lastError_ = describeError(db_);
            return false;
        }
        statements_.emplace(sql, raw);
    }
    // From here each way out resets the cached statement, after lastError_ has been taken from the
    // connection.
    Statement statement(raw);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (bind(raw, static_cast<int>(i + 1), params[i]) != SQLITE_OK) {
            lastError_ = describeError(db_);
            return false;
        }
    }
    for (;;) {
        const int rc = sqlite3_step(raw);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) {
            lastError_ = describeError(db_);
            return false;
        }
        // Without a place for the rows the loop still steps to SQLITE_DONE, so the statement runs
        // in full.
        if (!rows) continue;
        Row row;
        const int columns = sqlite3_column_count(raw);
        for (int c = 0; c < columns; ++c) row.push_back(column(raw, c));
        rows->push_back(std::move(row));
    }
}

// Stops at the first statement that fails; the ones before it keep their effect unless the text
// opened a transaction.
bool SqliteDb::script(const std::string& sql) {
    if (!db_) return false;
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        lastError_ = (error ? error : "unknown error") + systemReason(db_);
        sqlite3_free(error);
        return false;
    }
    return true;
}

std::int64_t SqliteDb::lastInsertId() const {
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

}  // namespace syncserver
