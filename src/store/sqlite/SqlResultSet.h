#pragma once
// A row cursor over one select. Step with next(); read the current row's
// columns by index or by name (names match without regard to ASCII case).
// close() (or destruction) hands the statement back to its connection's cache.
// A default-made cursor, like the cursor of a failed select, has no rows.
//
// Rules a caller keeps: use a cursor on the thread that runs its connection
// and close it before the connection's next use of the same statement text
// would need it (an open cursor only makes the cache prepare another copy).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tq {

class SqlStatement;

// The last failure of a connection, shared with its cursors so that a failed
// step is reported by the connection too.
struct SqlErrorState {
    int code = 0;
    std::string message;
    // The step the connection's read gate refused last, told with a failure
    // for want of authorization (at a prepare, or at a step of a
    // table-valued function that SQLite authorizes only then).
    std::string gateRefusal;
};

class SqlResultSet {
public:
    // How a row becomes a dictionary.
    enum class RowForm {
        NullAsNull,  // NULL columns hold the null marker
        NullAbsent,  // NULL columns are left out
        AllText,     // every non-NULL column as its text; NULL columns left out
    };

    SqlResultSet() = default;
    SqlResultSet(std::shared_ptr<SqlStatement> statement, std::shared_ptr<SqlErrorState> errors);
    ~SqlResultSet();
    SqlResultSet(SqlResultSet&& other) noexcept;
    SqlResultSet& operator=(SqlResultSet&& other) noexcept;
    SqlResultSet(const SqlResultSet&) = delete;
    SqlResultSet& operator=(const SqlResultSet&) = delete;

    // Stepping. next() answers false at the end and on an error (see
    // lastErrorCode); the cursor then closes itself.
    bool next();
    // Bounds what the cursor's rows may hold together, counted as each row
    // is read (a text or data cell by its bytes, any other by 8): the step
    // that takes the total past `bytes` fails as SQLITE_TOOBIG with the
    // bound in its message (the connection's failure too), so a caller that
    // holds the rows it reads never holds more. 0: no bound.
    void limitBytesRead(std::uint64_t bytes) { byteLimit_ = bytes; }
    void close();
    bool isOpen() const { return statement_ != nullptr; }
    // The cursor holds `connection` (its statement's) until it is closed:
    // a connection a reader was lent (SqlThreadConnection) is then closed by
    // no one else while the cursor may still step.
    void keepOpen(std::shared_ptr<const void> connection) { connection_ = std::move(connection); }
    // SQLite's code of the step that ended the cursor: SQLITE_DONE (101) at a
    // normal end, the failure's code otherwise, 0 before that.
    int lastStepCode() const { return lastStepCode_; }
    // Whether every row was read: the last step was SQLITE_DONE, so no
    // failure (nor a query that never ran) ended the cursor early.
    bool readToEnd() const { return lastStepCode_ == 101; }
    // Hands each row to `row`, then answers readToEnd(): false when the
    // select failed or a step failed (a read cut at its time limit too).
    // Rows handed out before a false answer are not the whole answer: a
    // caller drops them, or reports the failure, and never uses them as all.
    template <typename RowFn>
    bool forEachRow(RowFn&& row) {
        while (next()) row(*this);
        return readToEnd();
    }
    // Every row in the form given, handed to `row` in order only once the
    // cursor has read to its end; false, with no row handed, when it did not
    // (so a caller that streams rows on hands out all or nothing). Until then
    // the rows are held as their column values, not as dictionaries: each
    // dictionary is made as it is handed over, and the values it took go.
    bool forEachRowOnceAllRead(RowForm form, const std::function<void(fnd::Dictionary&& row)>& row);

    // Columns.
    int columnCount() const;
    std::string columnName(int index) const;
    int columnIndexForName(const std::string& name) const;  // -1 when absent

    // Values of the current row. An unknown name or index reads as NULL.
    bool isNull(int index) const;
    bool isNull(const std::string& name) const { return isNull(columnIndexForName(name)); }
    std::string stringForColumn(int index) const;  // "" for NULL
    std::string stringForColumn(const std::string& name) const { return stringForColumn(columnIndexForName(name)); }
    std::int32_t intForColumn(int index) const;
    std::int32_t intForColumn(const std::string& name) const { return intForColumn(columnIndexForName(name)); }
    std::int64_t longLongForColumn(int index) const;
    std::int64_t longLongForColumn(const std::string& name) const { return longLongForColumn(columnIndexForName(name)); }
    double doubleForColumn(int index) const;
    double doubleForColumn(const std::string& name) const { return doubleForColumn(columnIndexForName(name)); }
    bool boolForColumn(int index) const { return longLongForColumn(index) != 0; }
    bool boolForColumn(const std::string& name) const { return boolForColumn(columnIndexForName(name)); }
    fnd::Data dataForColumn(int index) const;
    fnd::Data dataForColumn(const std::string& name) const { return dataForColumn(columnIndexForName(name)); }
    // The column read in the stored date form; none for NULL or unreadable text.
    std::optional<fnd::Date> dateForColumn(int index) const;
    std::optional<fnd::Date> dateForColumn(const std::string& name) const {
        return dateForColumn(columnIndexForName(name));
    }
    // The column as it is stored: null marker, 64-bit integer, double, string
    // or data; nil for an unknown column.
    fnd::Value valueForColumn(int index) const;
    fnd::Value valueForColumn(const std::string& name) const { return valueForColumn(columnIndexForName(name)); }

    fnd::Dictionary rowDictionary(RowForm form = RowForm::NullAsNull) const;

private:
    bool validColumn(int index) const;
    // The current row's column as a dictionary holds it in `form`; the null
    // marker for NULL (left out of the dictionary unless NullAsNull).
    fnd::Value cellValue(int index, RowForm form) const;
    static void addCell(fnd::Dictionary& row, const std::string& name, fnd::Value&& cell, RowForm form);
    const std::vector<std::string>& columnNames() const;

    std::shared_ptr<const void> connection_;  // let go after the statement
    std::shared_ptr<SqlStatement> statement_;
    std::shared_ptr<SqlErrorState> errors_;
    mutable std::unordered_map<std::string, int> columnsByName_;
    mutable std::vector<std::string> columnNames_;  // by index, made by the first rowDictionary
    int lastStepCode_ = 0;
    std::uint64_t byteLimit_ = 0;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace tq
