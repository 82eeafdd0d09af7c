#pragma once
// One SQLite connection (RAII): opened read-write-create or read-only, closed
// on destruction. Statements take their values as bound parameters (see
// SqlBinding.h for how each kind is stored); the connection keeps the code and
// message of its last failure.
//
// Every connection, read-only ones included, has its LIKE fold as the
// in-memory filters do: like() is fnd::text::likeMatches (Unicode case
// folding and canonical forms on both sides), in place of SQLite's, which
// folds ASCII letters only. Comparisons and collations stay SQLite's own
// (NOCASE folds ASCII letters only), so the file stays readable, and its
// indexes valid, for plain SQLite. No connection lets fts3_tokenizer() read
// or set a tokenizer's address (SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER off).
//
// Rules a caller keeps: a connection is used by one thread at a time (a
// connection queue, or the thread that owns a read-only connection). Cursors
// may outlive close(); they then read nothing more.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Value.h"
#include "store/sqlite/SqlResultSet.h"

struct sqlite3;

namespace tq {

class SqlStatement;

class SqlDatabase {
public:
    enum class OpenMode { ReadWriteCreate, ReadOnly };
    // A custom SQL function: receives its arguments (null marker, 64-bit
    // integer, double, string or data) and answers nil or null for NULL, an
    // integer, a double, a string or data.
    using Function = std::function<fnd::Value(const fnd::Array& arguments)>;

    explicit SqlDatabase(std::string path);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Opening and closing. open() answers false when SQLite cannot open the
    // file; statements on a connection that is not open fail.
    bool open(OpenMode mode = OpenMode::ReadWriteCreate);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }
    bool isReadOnly() const { return readOnly_; }

    // Statements. executeQuery answers a cursor (without rows when the
    // statement fails to prepare or bind); executeUpdate runs the statement to
    // its end and answers whether it succeeded. The number of arguments must
    // match the statement's parameters.
    SqlResultSet executeQuery(const std::string& sql, const fnd::Array& arguments = {});
    bool executeUpdate(const std::string& sql, const fnd::Array& arguments = {});
    // A statement its holder prepares once and runs many times (a batch
    // writing many rows of one shape), so no run looks it up by its text.
    // Not shared with the cache; nil when it does not prepare (the error is
    // recorded). Valid on this connection only.
    std::shared_ptr<SqlStatement> prepareStatement(const std::string& sql);
    // The statement executeUpdate would use for the text: the connection's
    // cached one when statements are cached and no cursor holds it, else a
    // new one (cached when caching is on). For holders as above that run it
    // many times on this connection.
    std::shared_ptr<SqlStatement> cachedStatement(const std::string& sql);
    // executeUpdate of such a statement.
    bool executeUpdate(SqlStatement& statement, const fnd::Array& arguments);
    // The same with arguments that live elsewhere (a row's values bound in
    // place from the item that holds them, without copies). None may be null.
    bool executeUpdate(SqlStatement& statement, const std::vector<const fnd::Value*>& arguments);
    // As executeUpdate, uncached and refusing text after the first statement
    // (only white space and ";" may follow), for statement text from data.
    bool executeSingleStatementUpdate(const std::string& sql);
    // Runs a query and reads its rows to the end (pragmas that answer a row).
    bool executeStatementToEnd(const std::string& sql);

    // Failures.
    // A cursor's failed step counts as the connection's last failure.
    int lastErrorCode() const { return errors_->code; }
    const std::string& lastErrorMessage() const { return errors_->message; }
    bool hadError() const { return errors_->code != 0 && errors_->code != 100 && errors_->code != 101; }

    // Set-up.
    void setShouldCacheStatements(bool cache);
    bool shouldCacheStatements() const { return cacheStatements_; }
    // How long a statement that meets a locked database keeps retrying.
    void setMaxBusyRetryTimeInterval(double seconds);
    // Every statement on a read-only connection ends within a bound: a
    // statement still stepping this long after it was prepared is
    // interrupted (its step fails with SQLITE_INTERRUPT, recorded as the
    // connection's failure), also inside one LIKE, which checks the bound as
    // it matches (GLOB, matched inside SQLite, is refused by the read gate). The bound is each statement's own, counted from
    // its prepare (which may read a schema another connection changed) or
    // its run: a bound that passed for an earlier statement, cut or not,
    // never cuts a later one. Reads run statement text from synced data (a
    // function's select core); one that never ends must not hold its thread.
    // Process-wide, read when each statement starts; 30 s unless set.
    static void setReadStatementTimeLimit(double seconds);
    static double readStatementTimeLimit();
    // Every read on a read-only connection is bounded in memory too: no
    // value it makes or reads may be longer than kReadValueBytesLimit (SQLite
    // fails the statement as SQLITE_TOOBIG, "string or blob too big"), and
    // a query's cursor fails once the rows it has read hold more than the
    // read bytes limit together (see SqlResultSet::limitBytesRead), so no
    // synced statement makes or hands out gigabytes within its time.
    // Process-wide, read when each query starts; kReadBytesLimit unless set.
    static constexpr int kReadValueBytesLimit = 64 << 20;
    static constexpr std::uint64_t kReadBytesLimit = std::uint64_t{256} << 20;
    static void setReadBytesLimit(std::uint64_t bytes);
    static std::uint64_t readBytesLimit();
    // The read gate. A connection with the gate shut prepares nothing but a
    // read of its own file: selects, CTEs and functions over the tables and
    // views of its main schema. Everything else fails to prepare with
    // SQLITE_AUTH and the refused step named in the failure's message:
    // ATTACH and DETACH, pragmas (statements and table-valued ones), every
    // temporary object, writes, transactions and savepoints; and functions
    // other than those a read calls (SQLite's scalar, math, date, aggregate,
    // window and JSON functions, the full-text helpers, and this
    // connection's own: its LIKE and those made with makeFunction), so no
    // fts3_tokenizer(), load_extension() nor GLOB. So a statement
    // whose text comes from synced data reads this store as it is and leaves
    // the connection as it found it. The thread read connections are made
    // with the gate shut (SqlThreadConnection); SQLite's own inner steps for
    // a virtual table (a full-text index's version check, an eponymous
    // table's set-up) pass.
    void shutReadGate();
    bool readGateShut() const { return gateShut_; }
    // For the store's own statements only (its pragma reads), never for text
    // from data: runs the statement past the gate, hands each row to `row`
    // and reads to the end within the call; answers whether every row was
    // read. The gate is shut again before it answers.
    bool forEachRowPastGate(const std::string& sql, const fnd::Array& arguments,
                            const std::function<void(const SqlResultSet& row)>& row);
    // Registers a function with a fixed argument count (UTF-8 text); the read
    // gate lets it through.
    bool makeFunction(const std::string& name, int argumentCount, Function function);

    // Transactions. begin* answer false when a transaction is already open
    // (SQLite refuses to nest BEGIN) or the lock cannot be taken. When SQLite
    // itself rolls back a transaction begun here (a full disk, an I/O error),
    // every statement that would write is refused until commit() or
    // rollback(): it would otherwise commit on its own, outside the unit the
    // caller meant.
    bool beginTransaction();          // BEGIN EXCLUSIVE
    bool beginDeferredTransaction();  // BEGIN DEFERRED
    bool commit();
    bool rollback();
    bool isInTransaction() const;

    std::int64_t lastInsertRowId() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

private:
    // Binds to a statement that is reset with its bindings cleared.
    // `argumentsOutliveRun`: the statement is run to its end and reset before
    // the arguments go (updates; not a cursor handed out).
    bool bind(SqlStatement& statement, const fnd::Array& arguments, bool argumentsOutliveRun);
    bool hasParameterCount(SqlStatement& statement, std::size_t count);
    bool bindArgument(SqlStatement& statement, int index, const fnd::Value& argument, bool argumentsOutliveRun);
    bool stepToEnd(SqlStatement& statement);
    // True (with the error recorded) when a transaction begun here has
    // been rolled back by SQLite.
    bool refusesOutsideLostTransaction();
    std::shared_ptr<SqlStatement> prepare(const std::string& sql, const fnd::Array& arguments,
                                          bool argumentsOutliveRun);
    void recordError();
    void recordError(int code, std::string message);

    static int readDeadlinePassed(void* connection);
    static int gateStep(void* connection, int action, const char* first, const char* second, const char* database,
                        const char* inner);
    // The failure of a prepare, naming the step the gate refused.
    void recordPrepareError();
    // On a read-only connection, the statement about to run ends by the limit.
    void startStatementClock();

    std::string path_;
    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point statementDeadline_{};
    bool readOnly_ = false;
    bool gateShut_ = false;
    bool gateLifted_ = false;  // forEachRowPastGate is running
    bool cacheStatements_ = false;
    bool transactionOpen_ = false;  // begun by begin*, not yet committed or rolled back
    std::set<std::string> ownFunctions_;  // made with makeFunction, in ASCII lower case
    std::unordered_map<std::string, std::vector<std::shared_ptr<SqlStatement>>> cache_;
    std::shared_ptr<SqlErrorState> errors_ = std::make_shared<SqlErrorState>();
};

}  // namespace tq
