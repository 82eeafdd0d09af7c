#include "store/sqlite/SqlResultSet.h"

#include <sqlite3.h>

#include "store/sqlite/SqlBinding.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlStatement.h"

namespace tq {

SqlResultSet::SqlResultSet(std::shared_ptr<SqlStatement> statement, std::shared_ptr<SqlErrorState> errors)
    : statement_(std::move(statement)), errors_(std::move(errors)) {
    if (statement_) statement_->setInUse(true);
}

SqlResultSet::~SqlResultSet() {
    close();
}

SqlResultSet::SqlResultSet(SqlResultSet&& other) noexcept
    : statement_(std::move(other.statement_)),
      errors_(std::move(other.errors_)),
      columnsByName_(std::move(other.columnsByName_)),
      columnNames_(std::move(other.columnNames_)),
      lastStepCode_(other.lastStepCode_) {
    other.statement_.reset();
}

SqlResultSet& SqlResultSet::operator=(SqlResultSet&& other) noexcept {
    if (this != &other) {
        close();
        statement_ = std::move(other.statement_);
        other.statement_.reset();
        errors_ = std::move(other.errors_);
        columnsByName_ = std::move(other.columnsByName_);
        columnNames_ = std::move(other.columnNames_);
        lastStepCode_ = other.lastStepCode_;
    }
    return *this;
}

bool SqlResultSet::next() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_->handle());
    lastStepCode_ = rc;
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE && errors_) {
        errors_->code = rc;
        errors_->message = sqlite3_errmsg(sqlite3_db_handle(statement_->handle()));
    }
    close();
    return false;
}

std::optional<std::vector<fnd::Dictionary>> SqlResultSet::allRows(RowForm form) {
    std::vector<fnd::Dictionary> rows;
    if (!forEachRow([&rows, form](const SqlResultSet& row) { rows.push_back(row.rowDictionary(form)); })) {
        return std::nullopt;
    }
    return rows;
}

void SqlResultSet::close() {
    if (!statement_) return;
    statement_->reset();
    statement_->setInUse(false);
    statement_.reset();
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
    auto* text = sqlite3_column_text(statement_->handle(), index);
    int size = sqlite3_column_bytes(statement_->handle(), index);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::int32_t SqlResultSet::intForColumn(int index) const {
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

fnd::Dictionary SqlResultSet::rowDictionary(RowForm form) const {
    fnd::Dictionary row;
    if (!statement_) return row;
    sqlite3_stmt* handle = statement_->handle();
    const int count = sqlite3_column_count(handle);
    // The column names are the statement's for its life: read once per cursor.
    if (static_cast<int>(columnNames_.size()) != count) {
        columnNames_.clear();
        columnNames_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) columnNames_.push_back(columnName(i));
    }
    // Sized for the entries it will hold, so it neither grows nor holds spare room.
    int entries = count;
    if (form != RowForm::NullAsNull)
        for (int i = 0; i < count; ++i)
            if (sqlite3_column_type(handle, i) == SQLITE_NULL) --entries;
    row.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < count; ++i) {
        const std::string& name = columnNames_[static_cast<std::size_t>(i)];
        if (sqlite3_column_type(handle, i) == SQLITE_NULL) {
            if (form == RowForm::NullAsNull) row.insert_or_assign(name, fnd::Value::null());
            continue;
        }
        row.insert_or_assign(name, form == RowForm::AllText ? fnd::Value(stringForColumn(i)) : valueForColumn(i));
    }
    return row;
}

}  // namespace tq
