#include "store/sqlite/SqlDatabase.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "datamodel/SqlText.h"
#include "foundation/Text.h"

#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlStatement.h"

namespace tq {

namespace {

fnd::Value argumentValue(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER: return fnd::Value::int64(sqlite3_value_int64(value));
        case SQLITE_FLOAT: return fnd::Value(sqlite3_value_double(value));
        case SQLITE_TEXT: {
            auto* text = sqlite3_value_text(value);
            int size = sqlite3_value_bytes(value);
            return fnd::Value(std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)));
        }
        case SQLITE_BLOB: {
            auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
            int size = sqlite3_value_bytes(value);
            return fnd::Value(bytes ? fnd::Data(bytes, bytes + size) : fnd::Data());
        }
        default: return fnd::Value::null();
    }
}

void setResult(sqlite3_context* context, const fnd::Value& result) {
    using Kind = fnd::Value::Kind;
    switch (result.kind()) {
        case Kind::Nil:
        case Kind::Null: sqlite3_result_null(context); return;
        case Kind::Boolean:
        case Kind::Int32:
        case Kind::Int64: sqlite3_result_int64(context, result.integerValue()); return;
        case Kind::Double:
        case Kind::Decimal: sqlite3_result_double(context, result.doubleValue()); return;
        case Kind::Data: {
            const fnd::Data& d = result.data();
            sqlite3_result_blob64(context, d.empty() ? "" : static_cast<const void*>(d.data()), d.size(),
                                  SQLITE_TRANSIENT);
            return;
        }
        default: break;
    }
    std::string text = result.isDate() ? storedDateText(result.date()) : result.stringValue();
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void callFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* function = static_cast<SqlDatabase::Function*>(sqlite3_user_data(context));
    fnd::Array arguments;
    arguments.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) arguments.push_back(argumentValue(argv[i]));
    try {
        setResult(context, (*function)(arguments));
    } catch (const std::exception& e) {
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "custom function failed", -1);
    }
}

void destroyFunction(void* function) { delete static_cast<SqlDatabase::Function*>(function); }

// Whether a statement's deadline (none: the zero time) has passed.
bool deadlinePassed(std::chrono::steady_clock::time_point deadline) {
    return deadline != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() > deadline;
}

// like(pattern, text[, escape]), which SQL's LIKE operator calls: SQLite's
// own folds ASCII letters only, so "mü%" would miss "MÜLLER". Same NULL
// answers, pattern length limit and escape rule as SQLite's.
void foldingLike(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int textBytes = sqlite3_value_bytes(argv[1]);
    if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    if (!pattern || !text) return;  // NULL
    char32_t escape = 0;
    if (argc == 3) {
        const auto* escapeText = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        if (!escapeText) return;
        const std::string_view e(escapeText, static_cast<std::size_t>(sqlite3_value_bytes(argv[2])));
        escape = fnd::text::firstCodePoint(e);
        std::string one;
        fnd::text::appendUtf8(one, escape);
        if (e.empty() || one != e) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    // One call can cost the text's length times the pattern's, past any
    // progress check of SQLite's: it checks the statement's deadline itself.
    const auto* deadline = static_cast<const std::chrono::steady_clock::time_point*>(sqlite3_user_data(context));
    const auto matched = fnd::text::likeMatchesUntil(
        std::string_view(text, static_cast<std::size_t>(textBytes)),
        std::string_view(pattern, static_cast<std::size_t>(patternBytes)), escape,
        [deadline] { return deadlinePassed(*deadline); });
    if (!matched) {
        sqlite3_result_error(context, "interrupted", -1);
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
        return;
    }
    sqlite3_result_int(context, *matched ? 1 : 0);
}

}  // namespace

namespace {
std::atomic<double> gReadStatementTimeLimit{30.0};
// SQLite calls the progress handler every this many virtual machine steps.
constexpr int kProgressSteps = 4096;
}  // namespace

void SqlDatabase::setReadStatementTimeLimit(double seconds) { gReadStatementTimeLimit = seconds; }

namespace {
std::atomic<std::uint64_t> gReadBytesLimit{SqlDatabase::kReadBytesLimit};
}  // namespace

void SqlDatabase::setReadBytesLimit(std::uint64_t bytes) { gReadBytesLimit = bytes; }

std::uint64_t SqlDatabase::readBytesLimit() { return gReadBytesLimit; }

double SqlDatabase::readStatementTimeLimit() { return gReadStatementTimeLimit; }

int SqlDatabase::readDeadlinePassed(void* connection) {
    return deadlinePassed(static_cast<const SqlDatabase*>(connection)->statementDeadline_) ? 1 : 0;
}

void SqlDatabase::startStatementClock() {
    if (!readOnly_) return;
    statementDeadline_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(gReadStatementTimeLimit.load()));
}

namespace {

const char* gateActionName(int action) {
    switch (action) {
        case SQLITE_ATTACH: return "ATTACH";
        case SQLITE_DETACH: return "DETACH";
        case SQLITE_PRAGMA: return "PRAGMA";
        case SQLITE_INSERT: return "INSERT";
        case SQLITE_UPDATE: return "UPDATE";
        case SQLITE_DELETE: return "DELETE";
        case SQLITE_TRANSACTION: return "a transaction";
        case SQLITE_SAVEPOINT: return "a savepoint";
        case SQLITE_READ: return "a read of another database's table";
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW: return "a temporary object";
        default: return "a statement that is not a read";
    }
}

bool sameName(const char* a, const char* b) { return a && sqlite3_stricmp(a, b) == 0; }

// The functions a read of this store calls: SQLite's core scalar, math,
// date, aggregate, window and JSON functions and the full-text helpers a
// search reads with. Left out are those that reach past the rows
// (load_extension, fts3_tokenizer, which reads and plants pointers, fts5,
// which hands one out), the full-text "optimize" (a write) and the R-tree
// checks, and GLOB, which SQLite matches inside one step the read limit
// cannot cut.
constexpr const char* kReadFunctions[] = {
    // Core scalar functions (with the operators SQLite calls as functions).
    "->", "->>", "abs", "changes", "char", "coalesce", "concat", "concat_ws", "format", "hex", "if", "ifnull", "iif",
    "instr", "last_insert_rowid", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif",
    "octet_length", "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign", "soundex",
    "sqlite_compileoption_get", "sqlite_compileoption_used", "sqlite_offset", "sqlite_source_id", "sqlite_version",
    "substr", "substring", "total_changes", "trim", "typeof", "unhex", "unicode", "unistr", "unistr_quote",
    "unlikely", "upper", "zeroblob",
    // Math.
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh", "degrees", "exp",
    "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians", "sin", "sinh", "sqrt", "tan",
    "tanh", "trunc",
    // Dates.
    "current_date", "current_time", "current_timestamp", "date", "datetime", "julianday", "strftime", "time",
    "timediff", "unixepoch",
    // Aggregates and windows.
    "avg", "count", "group_concat", "string_agg", "sum", "total", "cume_dist", "dense_rank", "first_value", "lag",
    "last_value", "lead", "nth_value", "ntile", "percent_rank", "rank", "row_number",
    // JSON.
    "json", "json_array", "json_array_length", "json_error_position", "json_extract", "json_group_array",
    "json_group_object", "json_insert", "json_object", "json_patch", "json_pretty", "json_quote", "json_remove",
    "json_replace", "json_set", "json_type", "json_valid", "jsonb", "jsonb_array", "jsonb_extract",
    "jsonb_group_array", "jsonb_group_object", "jsonb_insert", "jsonb_object", "jsonb_patch", "jsonb_remove",
    "jsonb_replace", "jsonb_set",
    // Full-text reads.
    "match", "matchinfo", "offsets", "snippet", "highlight", "bm25",
};

bool isReadFunction(const char* name) {
    if (!name) return false;
    return std::any_of(std::begin(kReadFunctions), std::end(kReadFunctions),
                       [name](const char* allowed) { return sqlite3_stricmp(allowed, name) == 0; });
}

}  // namespace

int SqlDatabase::gateStep(void* connection, int action, const char* first, const char* second, const char* database,
                          const char*) {
    auto* self = static_cast<SqlDatabase*>(connection);
    if (self->gateLifted_) return SQLITE_OK;
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        // A function names itself second; the connection's own (its folding
        // LIKE, those made with makeFunction) are the store's.
        case SQLITE_FUNCTION:
            if (isReadFunction(second) || (second && self->ownFunctions_.count(asciiLower(second)))) return SQLITE_OK;
            self->errors_->gateRefusal = std::string("the read gate refused the function ") + (second ? second : "");
            return SQLITE_DENY;
        // A read names no database when it reads no column (count(*)).
        case SQLITE_READ:
            if (!database || sameName(database, "main")) return SQLITE_OK;
            break;
        // A full-text index checks the file's version before each read.
        case SQLITE_PRAGMA:
            if (sameName(first, "data_version") && !second) return SQLITE_OK;
            break;
        // SQLite's set-up of a virtual table (json_each, a full-text index)
        // declares it as if it wrote the schema table; a read-only file and
        // SQLite's own guard keep that table unwritten.
        case SQLITE_UPDATE:
            if (sameName(first, "sqlite_master") && sameName(database, "main")) return SQLITE_OK;
            break;
        default: break;
    }
    self->errors_->gateRefusal = std::string("the read gate refused ") + gateActionName(action);
    if (first) self->errors_->gateRefusal += std::string(" ") + first;
    if (database && action != SQLITE_ATTACH) self->errors_->gateRefusal += std::string(" in ") + database;
    return SQLITE_DENY;
}

void SqlDatabase::shutReadGate() {
    gateShut_ = true;
    if (db_) sqlite3_set_authorizer(db_, &SqlDatabase::gateStep, this);
}

bool SqlDatabase::forEachRowPastGate(const std::string& sql, const fnd::Array& arguments,
                                     const std::function<void(const SqlResultSet& row)>& row) {
    // A statement prepared past the gate is prepared again past it when the
    // schema changed under it: it is read to its end while the gate is open.
    struct Lift {
        bool& lifted;
        explicit Lift(bool& l) : lifted(l) { lifted = true; }
        ~Lift() { lifted = false; }
        Lift(const Lift&) = delete;
        Lift& operator=(const Lift&) = delete;
    } lift(gateLifted_);
    auto statement = prepareStatement(sql);
    if (!statement || !bind(*statement, arguments, true)) return false;
    recordError(0, "");
    SqlResultSet rows(std::move(statement), errors_);
    return rows.forEachRow([&](const SqlResultSet& each) {
        if (row) row(each);
    });
}

SqlDatabase::SqlDatabase(std::string path) : path_(std::move(path)) {}

SqlDatabase::~SqlDatabase() { close(); }

bool SqlDatabase::open(OpenMode mode) {
    if (db_) return true;
    // Memory statistics put one process-wide mutex around every SQLite
    // allocation, which readers on several threads then queue on; nothing
    // here reads those statistics. Only possible before SQLite starts, so a
    // process that started it already keeps its setting.
    static const bool statisticsOff = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)statisticsOff;
    readOnly_ = mode == OpenMode::ReadOnly;
    int flags = readOnly_ ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_NOMUTEX;  // one thread at a time by contract
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        recordError(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 0);
    // The two-argument fts3_tokenizer() reads and sets a tokenizer's address:
    // a statement from synced data could read a process address or plant one
    // the next full-text search on the connection calls.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kSqlLikePatternLimit);
    for (const int argumentCount : {2, 3}) {
        sqlite3_create_function_v2(db, "like", argumentCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   &statementDeadline_, foldingLike, nullptr, nullptr, nullptr);
    }
    if (readOnly_) {
        sqlite3_progress_handler(db, kProgressSteps, &SqlDatabase::readDeadlinePassed, this);
        sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kReadValueBytesLimit);
    }
    if (gateShut_) sqlite3_set_authorizer(db, &SqlDatabase::gateStep, this);
    db_ = db;
    recordError(0, "");
    return true;
}

void SqlDatabase::close() {
    transactionOpen_ = false;
    cache_.clear();
    if (!db_) return;
    // Cursors still open keep their statements; close_v2 finishes the close
    // when the last of them is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqlDatabase::recordError() {
    if (!db_) {
        recordError(SQLITE_MISUSE, "database is not open");
        return;
    }
    recordError(sqlite3_errcode(db_), sqlite3_errmsg(db_));
}

void SqlDatabase::recordPrepareError() {
    // SQLite reports a refused function as an error of the statement, not
    // of authorization: whatever its code, a prepare the gate refused a step
    // of failed for want of authorization.
    if (db_ && !errors_->gateRefusal.empty()) {
        recordError(SQLITE_AUTH, std::string(sqlite3_errmsg(db_)) + ": " + errors_->gateRefusal);
        return;
    }
    recordError();
}

void SqlDatabase::recordError(int code, std::string message) {
    errors_->code = code;
    errors_->message = std::move(message);
}

namespace {

// Prepares one statement; nullptr with rc SQLITE_OK means empty text.
sqlite3_stmt* prepareRaw(sqlite3* db, const std::string& sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, nullptr);
    if (rc != SQLITE_OK || raw == nullptr) {
        sqlite3_finalize(raw);
        return nullptr;
    }
    return raw;
}

}  // namespace

std::shared_ptr<SqlStatement> SqlDatabase::prepare(const std::string& sql, const fnd::Array& arguments,
                                                   bool argumentsOutliveRun) {
    if (!db_) {
        recordError();
        return nullptr;
    }
    auto statement = cachedStatement(sql);
    if (!statement) return nullptr;
    startStatementClock();
    statement->reset();
    if (!bind(*statement, arguments, argumentsOutliveRun)) return nullptr;
    return statement;
}

std::shared_ptr<SqlStatement> SqlDatabase::cachedStatement(const std::string& sql) {
    if (cacheStatements_) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            for (auto& cached : it->second) {
                if (!cached->inUse()) return cached;
            }
        }
    }
    auto statement = prepareStatement(sql);
    if (statement && cacheStatements_) cache_[sql].push_back(statement);
    return statement;
}

std::shared_ptr<SqlStatement> SqlDatabase::prepareStatement(const std::string& sql) {
    if (!db_) {
        recordError();
        return nullptr;
    }
    // The prepare may read the schema anew (another connection changed it),
    // which the progress handler checks against the deadline: an earlier
    // statement's, long passed, would cut it, and every prepare after it.
    startStatementClock();
    errors_->gateRefusal.clear();
    int rc = SQLITE_OK;
    sqlite3_stmt* raw = prepareRaw(db_, sql, rc);
    if (!raw) {
        if (rc == SQLITE_OK) {
            recordError(SQLITE_MISUSE, "empty statement");
        } else {
            recordPrepareError();
        }
        return nullptr;
    }
    return std::make_shared<SqlStatement>(raw, sql);
}

bool SqlDatabase::hasParameterCount(SqlStatement& statement, std::size_t count) {
    const int expected = sqlite3_bind_parameter_count(statement.handle());
    if (expected == static_cast<int>(count)) return true;
    recordError(SQLITE_RANGE,
                "expected " + std::to_string(expected) + " bound arguments, got " + std::to_string(count));
    return false;
}

bool SqlDatabase::bindArgument(SqlStatement& statement, int index, const fnd::Value& argument,
                               bool argumentsOutliveRun) {
    // The statement comes reset with its bindings cleared, so a NULL is
    // bound already (a row of many columns has many).
    if (argument.isNilOrNull()) return true;
    if (bindSqlValue(statement.handle(), index, argument, argumentsOutliveRun) == SQLITE_OK) return true;
    recordError();
    statement.reset();
    return false;
}

bool SqlDatabase::bind(SqlStatement& statement, const fnd::Array& arguments, bool argumentsOutliveRun) {
    if (!hasParameterCount(statement, arguments.size())) return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!bindArgument(statement, static_cast<int>(i) + 1, arguments[i], argumentsOutliveRun)) return false;
    }
    return true;
}

bool SqlDatabase::refusesOutsideLostTransaction() {
    if (!transactionOpen_ || !db_ || sqlite3_get_autocommit(db_) == 0) return false;
    recordError(SQLITE_ABORT, "The transaction was rolled back by an earlier failure");
    return true;
}

bool SqlDatabase::stepToEnd(SqlStatement& statement) {
    if (refusesOutsideLostTransaction()) {
        statement.reset();
        return false;
    }
    int rc;
    do {
        rc = sqlite3_step(statement.handle());
    } while (rc == SQLITE_ROW);
    bool ok = rc == SQLITE_DONE;
    if (ok) {
        recordError(0, "");
    } else {
        // The step's own code; sqlite3_reset below reports it again.
        recordError(rc, sqlite3_errmsg(db_));
    }
    statement.reset();
    return ok;
}

SqlResultSet SqlDatabase::executeQuery(const std::string& sql, const fnd::Array& arguments) {
    auto statement = prepare(sql, arguments, false);
    if (!statement) return {};
    recordError(0, "");
    SqlResultSet rows(std::move(statement), errors_);
    if (readOnly_) rows.limitBytesRead(gReadBytesLimit.load());
    return rows;
}

bool SqlDatabase::executeUpdate(const std::string& sql, const fnd::Array& arguments) {
    auto statement = prepare(sql, arguments, true);
    if (!statement) return false;
    return stepToEnd(*statement);
}

namespace {

// A statement is left reset with its bindings cleared by every run and every
// failed bind, so one at rest needs neither again (a row writer runs one per
// row); only a statement stopped part way (a cursor's) is reset first.
void resetIfRunning(SqlStatement& statement) {
    if (sqlite3_stmt_busy(statement.handle())) statement.reset();
}

}  // namespace

bool SqlDatabase::executeUpdate(SqlStatement& statement, const fnd::Array& arguments) {
    if (!db_) {
        recordError();
        return false;
    }
    startStatementClock();
    resetIfRunning(statement);
    if (!bind(statement, arguments, true)) return false;
    return stepToEnd(statement);
}

bool SqlDatabase::executeUpdate(SqlStatement& statement, const std::vector<const fnd::Value*>& arguments) {
    if (!db_) {
        recordError();
        return false;
    }
    startStatementClock();
    resetIfRunning(statement);
    if (!hasParameterCount(statement, arguments.size())) return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (!bindArgument(statement, static_cast<int>(i) + 1, *arguments[i], true)) return false;
    }
    return stepToEnd(statement);
}

bool SqlDatabase::executeSingleStatementUpdate(const std::string& sql) {
    if (!db_) {
        recordError();
        return false;
    }
    startStatementClock();
    errors_->gateRefusal.clear();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, &tail);
    if (rc != SQLITE_OK || raw == nullptr) {
        if (rc == SQLITE_OK) {
            recordError(SQLITE_MISUSE, "empty statement");
        } else {
            recordPrepareError();
        }
        sqlite3_finalize(raw);
        return false;
    }
    SqlStatement statement(raw, sql);
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
            recordError(SQLITE_MISUSE, "more than one statement");
            return false;
        }
    }
    if (refusesOutsideLostTransaction()) return false;
    do {
        rc = sqlite3_step(raw);
    } while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) {
        recordError(rc, sqlite3_errmsg(db_));
        return false;
    }
    recordError(0, "");
    return true;
}

bool SqlDatabase::executeStatementToEnd(const std::string& sql) {
    SqlResultSet rows = executeQuery(sql);
    if (!rows.isOpen()) return false;
    while (rows.next()) {
    }
    return rows.lastStepCode() == SQLITE_DONE;  // a failed step recorded its error
}

void SqlDatabase::setShouldCacheStatements(bool cache) {
    cacheStatements_ = cache;
    if (!cache) cache_.clear();
}

void SqlDatabase::setMaxBusyRetryTimeInterval(double seconds) {
    if (!db_) return;
    double ms = std::floor(seconds * 1000.0);
    if (!(ms > 0)) ms = 0;
    if (ms > INT_MAX) ms = INT_MAX;
    sqlite3_busy_timeout(db_, static_cast<int>(ms));
}

bool SqlDatabase::makeFunction(const std::string& name, int argumentCount, Function function) {
    if (!db_ || !function) return false;
    auto* holder = new Function(std::move(function));
    // SQLite calls destroyFunction also when the registration fails.
    int rc = sqlite3_create_function_v2(db_, name.c_str(), argumentCount, SQLITE_UTF8, holder, callFunction, nullptr,
                                        nullptr, destroyFunction);
    if (rc != SQLITE_OK) {
        recordError();
        return false;
    }
    ownFunctions_.insert(asciiLower(name));
    return true;
}

bool SqlDatabase::beginTransaction() {
    transactionOpen_ = executeUpdate("BEGIN EXCLUSIVE TRANSACTION");
    return transactionOpen_;
}
bool SqlDatabase::beginDeferredTransaction() {
    transactionOpen_ = executeUpdate("BEGIN DEFERRED TRANSACTION");
    return transactionOpen_;
}
bool SqlDatabase::commit() {
    const bool committed = executeUpdate("COMMIT TRANSACTION");
    transactionOpen_ = transactionOpen_ && !committed && isInTransaction();
    return committed;
}
bool SqlDatabase::rollback() {
    const bool rolledBack = executeUpdate("ROLLBACK TRANSACTION");
    transactionOpen_ = false;
    return rolledBack;
}
bool SqlDatabase::isInTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::int64_t SqlDatabase::lastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }
int SqlDatabase::changes() const { return db_ ? sqlite3_changes(db_) : 0; }

}  // namespace tq
