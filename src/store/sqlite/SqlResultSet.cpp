/*
 * Walks the rows of a prepared statement and turns SQLite's columns into strings, numbers, data,
 * dates and dictionaries. next() steps the statement, and the column readers look at the row it
 * stopped on. The end of the rows, a failed step, a passed byte bound and destruction all lead to
 * close(), which resets the statement and lets it go; after that the readers answer empty, zero or
 * null values. Failures are recorded in errors_, which the connection reads too.
 */
#include "store/sqlite/SqlResultSet.h"

#include <sqlite3.h>

#include <deque>

#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlStatement.h"

namespace tq {

SqlResultSet::SqlResultSet(std::shared_ptr<SqlStatement> statement, std::shared_ptr<SqlErrorState> errors)
    : statement_(std::move(statement)), errors_(std::move(errors)) {
    // The mark keeps the statement cache from handing this statement to another query while the
    // cursor holds it; close() takes it off.
    if (statement_) statement_->setInUse(true);
}

SqlResultSet::~SqlResultSet() {
    close();
}

SqlResultSet::SqlResultSet(SqlResultSet&& other) noexcept
    : connection_(std::move(other.connection_)),
      statement_(std::move(other.statement_)),
      errors_(std::move(other.errors_)),
      columnsByName_(std::move(other.columnsByName_)),
      columnNames_(std::move(other.columnNames_)),
      lastStepCode_(other.lastStepCode_),
      byteLimit_(other.byteLimit_),
      bytesRead_(other.bytesRead_) {
    // The source must end without a statement, or its destructor would reset the one this cursor
    // is now stepping.
    other.statement_.reset();
}

SqlResultSet& SqlResultSet::operator=(SqlResultSet&& other) noexcept {
    if (this != &other) {
        close();
        statement_ = std::move(other.statement_);
        other.statement_.reset();
        errors_ = std::move(other.errors_);
        connection_ = std::move(other.connection_);
        columnsByName_ = std::move(other.columnsByName_);
        columnNames_ = std::move(other.columnNames_);
        lastStepCode_ = other.lastStepCode_;
        byteLimit_ = other.byteLimit_;
        bytesRead_ = other.bytesRead_;
    }
    return *this;
}

bool SqlResultSet::next() {
    if (!statement_) return false;
    sqlite3_stmt* handle = statement_->handle();
    int rc = sqlite3_step(handle);
    lastStepCode_ = rc;
    // A limit of 0 means no bound. Text and blobs count their bytes, other cells 8 each: an
    // integer, a 5-byte text and a NULL add 8 + 5 + 8 = 21. A total equal to the limit passes; the
    // row that goes beyond it is not handed out.
    if (rc == SQLITE_ROW && byteLimit_ != 0) {
        const int count = sqlite3_column_count(handle);
        for (int i = 0; i < count; ++i) {
            const int type = sqlite3_column_type(handle, i);
            bytesRead_ += type == SQLITE_TEXT || type == SQLITE_BLOB
                              ? static_cast<std::uint64_t>(sqlite3_column_bytes(handle, i))
                              : 8u;
        }
        if (bytesRead_ > byteLimit_) {
            lastStepCode_ = SQLITE_TOOBIG;
            if (errors_) {
                errors_->code = SQLITE_TOOBIG;
                errors_->message = "the read holds more than its bound of " + std::to_string(byteLimit_) + " bytes";
            }
            close();
            return false;
        }
    }
    if (rc == SQLITE_ROW) return true;
    // The message is copied before close(), since handle is a borrowed pointer and close() may
    // drop the last hold on its statement.
    if (rc != SQLITE_DONE && errors_) {
        errors_->code = rc;
        errors_->message = sqlite3_errmsg(sqlite3_db_handle(handle));
        if (rc == SQLITE_AUTH && !errors_->gateRefusal.empty()) errors_->message += ": " + errors_->gateRefusal;
    }
    // Closing at the end as well as on failure makes later calls answer false at once;
    // lastStepCode_ still tells the two apart.
    close();
    return false;
}

// Reads every row before the first callback, so a read that fails midway hands over nothing and
// answers false. A result without rows answers true without a callback.
bool SqlResultSet::forEachRowOnceAllRead(RowForm form, const std::function<void(fnd::Dictionary&& row)>& row) {
    // Held in blocks, so the hold never moves as it grows and gives its
    // memory back block by block as the rows are handed over.
    std::deque<fnd::Value> cells;
    std::size_t rows = 0;
    std::size_t count = 0;
    if (!forEachRow([&](const SqlResultSet& cursor) {
            // The names are read while a row is current, because the final step closes the cursor;
            // columnNames_ keeps them for the second pass.
            if (rows++ == 0) count = cursor.columnNames().size();
            for (std::size_t i = 0; i < count; ++i) cells.push_back(cursor.cellValue(static_cast<int>(i), form));
        })) {
        return false;
    }
    for (std::size_t r = 0; r < rows; ++r) {
        fnd::Dictionary dictionary;
        // Sized for its entries, as rowDictionary sizes them.
        std::size_t entries = count;
        // Rows already handed over have been popped, so the first count cells are the current
        // row's. With 4 columns and 1 NULL, 3 entries are reserved.
        if (form != RowForm::NullAsNull)
            for (std::size_t i = 0; i < count; ++i)
                if (cells[i].isNull()) --entries;
        dictionary.reserve(entries);
        for (std::size_t i = 0; i < count; ++i) {
            addCell(dictionary, columnNames_[i], std::move(cells.front()), form);
            cells.pop_front();
        }
        if (row) row(std::move(dictionary));
    }
    return true;
}

void SqlResultSet::close() {
    if (statement_) {
        // Reset comes before the mark is taken off, so a statement that counts as free is not
        // still in the middle of a run.
        statement_->reset();
        statement_->setInUse(false);
        statement_.reset();
    }
    connection_.reset();  // after its statement
}

int SqlResultSet::columnCount() const {
    return statement_ ? sqlite3_column_count(statement_->handle()) : 0;
}

std::string SqlResultSet::columnName(int index) const {
    if (!validColumn(index)) return {};
    const char* name = sqlite3_column_name(statement_->handle(), index);
    return name ? name : "";
}

int SqlResultSet::columnIndexForName(const std::string& name) const {
    if (!statement_) return -1;
    // Built at the first lookup, from the last column down: columns id, name, ID leave id at 0.
    if (columnsByName_.empty()) {
        int count = columnCount();
        // The first of two equal names wins, as a select reads left to right.
        for (int i = count - 1; i >= 0; --i) columnsByName_[asciiLower(columnName(i))] = i;
    }
    auto it = columnsByName_.find(asciiLower(name));
    return it == columnsByName_.end() ? -1 : it->second;
}

bool SqlResultSet::validColumn(int index) const {
    return statement_ && index >= 0 && index < columnCount();
}

bool SqlResultSet::isNull(int index) const {
    return !validColumn(index) || sqlite3_column_type(statement_->handle(), index) == SQLITE_NULL;
}

std::string SqlResultSet::stringForColumn(int index) const {
    if (isNull(index)) return {};
    // The text is asked for first: this may convert the cell, and the byte count must be that of
    // the converted form. Using the count also keeps what follows an embedded zero byte.
    auto* text = sqlite3_column_text(statement_->handle(), index);
    int size = sqlite3_column_bytes(statement_->handle(), index);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::int32_t SqlResultSet::intForColumn(int index) const {
    // SQLite keeps the low 32 bits of a larger integer: 4294967301 comes out as 5. NULL reads as 0
    // too, so only isNull tells them apart.
    return validColumn(index) ? sqlite3_column_int(statement_->handle(), index) : 0;
}

std::int64_t SqlResultSet::longLongForColumn(int index) const {
    return validColumn(index) ? sqlite3_column_int64(statement_->handle(), index) : 0;
}

double SqlResultSet::doubleForColumn(int index) const {
    return validColumn(index) ? sqlite3_column_double(statement_->handle(), index) : 0.0;
}

fnd::Data SqlResultSet::dataForColumn(int index) const {
    if (isNull(index)) return {};
    auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_->handle(), index));
    int size = sqlite3_column_bytes(statement_->handle(), index);
    return bytes ? fnd::Data(bytes, bytes + size) : fnd::Data();
}

std::optional<fnd::Date> SqlResultSet::dateForColumn(int index) const {
    return dateFromStoredValue(valueForColumn(index));
}

fnd::Value SqlResultSet::valueForColumn(int index) const {
    if (!validColumn(index)) return {};
    switch (sqlite3_column_type(statement_->handle(), index)) {
        case SQLITE_INTEGER:
            return fnd::Value::int64(longLongForColumn(index));
        case SQLITE_FLOAT:
            return fnd::Value(doubleForColumn(index));
        case SQLITE_TEXT:
            return fnd::Value(stringForColumn(index));
        case SQLITE_BLOB:
            return fnd::Value(dataForColumn(index));
        default:
            return fnd::Value::null();
    }
}

const std::vector<std::string>& SqlResultSet::columnNames() const {
    // The column names are the statement's for its life: read once per cursor.
    const int count = columnCount();
    // After close() the count is 0, but names read earlier are kept and still answered.
    if (statement_ && static_cast<int>(columnNames_.size()) != count) {
        columnNames_.clear();
        columnNames_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) columnNames_.push_back(columnName(i));
    }
    return columnNames_;
}

fnd::Value SqlResultSet::cellValue(int index, RowForm form) const {
    // NULL is caught before the form matters; as text it would become an empty string, and addCell
    // could not leave it out.
    if (isNull(index)) return fnd::Value::null();
    return form == RowForm::AllText ? fnd::Value(stringForColumn(index)) : valueForColumn(index);
}

void SqlResultSet::addCell(fnd::Dictionary& row, const std::string& name, fnd::Value&& cell, RowForm form) {
    if (form != RowForm::NullAsNull && cell.isNull()) return;
    row.insert_or_assign(name, std::move(cell));
}

fnd::Dictionary SqlResultSet::rowDictionary(RowForm form) const {
    fnd::Dictionary row;
    if (!statement_) return row;
    sqlite3_stmt* handle = statement_->handle();
    const auto& names = columnNames();
    const int count = static_cast<int>(names.size());
    // Sized for the entries it will hold, so it neither grows nor holds spare room.
    int entries = count;
    // Types are read before any cell is converted, as SQLite leaves a column's type undefined
    // after a conversion. 5 columns with 2 NULLs reserve 3 entries.
    if (form != RowForm::NullAsNull)
        for (int i = 0; i < count; ++i)
            if (sqlite3_column_type(handle, i) == SQLITE_NULL) --entries;
    row.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < count; ++i) addCell(row, names[static_cast<std::size_t>(i)], cellValue(i, form), form);
    return row;
}

}  // namespace tq
