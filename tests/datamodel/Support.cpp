/*
 * Implements the fakes and the SQLite helper that the data model tests run on. Services publishes
 * its fakes in process-wide slots that the code under test reads, and empties them when it goes.
 * Block loads are counted and answered from a table the test fills. TempDatabase keeps the message
 * of a failed call in error_, to be read before the next call.
 */
#include "Support.h"

#include <fstream>
#include <sstream>

namespace tqtest {

// operator[] creates the entry it misses, so a field the test never filled answers with no blocks
// and still gets a call count.
fnd::Array FakeStore::blocksForField(const std::string& fieldName, const tq::TQMItem&) {
    ++asked[fieldName];
    return blockAnswers[fieldName];
}

std::shared_ptr<tq::TQMItem> FakeStore::blockForField(const std::string& fieldName, const tq::TQMItem&) {
    ++asked[fieldName];
    const auto& blocks = blockAnswers[fieldName];
    return blocks.empty() ? nullptr : blocks[0].objectAs<tq::TQMItem>();
}

fnd::Array FakeStore::listsForField(const std::string& fieldName, const tq::TQMItem&) {
    ++asked[fieldName];
    return blockAnswers[fieldName];
}

Services::Services() : store(std::make_shared<FakeStore>()), sync(std::make_shared<FakeSync>()) {
    tq::StoreServices::setShared(store);
    tq::SyncServices::setShared(sync);
}

// The slots are set to null, not to what they held before, so two Services must not overlap in one
// test.
Services::~Services() {
    tq::StoreServices::setShared(nullptr);
    tq::SyncServices::setShared(nullptr);
}

TempDatabase::TempDatabase() { sqlite3_open(dir_.file("items.sqlite").c_str(), &db_); }

// The body runs before dir_ is destroyed, so the file is closed when its folder is removed.
TempDatabase::~TempDatabase() { sqlite3_close(db_); }

bool TempDatabase::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    error_ = message ? message : "";
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool TempDatabase::run(const std::string& sql, const std::vector<fnd::Value>& params) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
        return false;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        const fnd::Value& p = params[i];
        if (p.isNilOrNull()) sqlite3_bind_null(stmt, at);
        else if (p.isInteger() || p.isBoolean()) sqlite3_bind_int64(stmt, at, p.integerValue());
        else if (p.isDouble()) sqlite3_bind_double(stmt, at, p.doubleValue());
        else if (p.isData()) sqlite3_bind_blob(stmt, at, p.data().data(), static_cast<int>(p.data().size()), SQLITE_TRANSIENT);
        else sqlite3_bind_text(stmt, at, p.stringValue().c_str(), -1, SQLITE_TRANSIENT);
    }
    // One step is all it gets, so a statement that returns a row counts as failed.
    const int rc = sqlite3_step(stmt);
    error_ = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

std::vector<fnd::Dictionary> TempDatabase::query(const std::string& sql) {
    std::vector<fnd::Dictionary> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        fnd::Dictionary row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const std::string name = sqlite3_column_name(stmt, i);
            // The stored type of each value, not the declared type of its column, decides what
            // kind of value the row gets.
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row[name] = fnd::Value(static_cast<long long>(sqlite3_column_int64(stmt, i))); break;
                case SQLITE_FLOAT: row[name] = sqlite3_column_double(stmt, i); break;
                case SQLITE_TEXT: row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); break;
                case SQLITE_BLOB: {
                    // An empty blob may come back as a null pointer with length 0, which still
                    // makes a valid empty range.
                    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
                    row[name] = fnd::Data(bytes, bytes + sqlite3_column_bytes(stmt, i));
                    break;
                }
                default: row[name] = fnd::Value::null();
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

std::vector<std::string> TempDatabase::columns(const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : query("select name from pragma_table_info(" + std::string("'") + table + "')"))
        names.push_back(row.at("name").string());
    return names;
}

// A file that cannot be opened gives an empty string, not an error, so a wrong path shows up only
// where the text is used.
std::string readFixture(const std::string& relativePath) {
    std::ifstream in(std::string(TQ_FIXTURES_DIR) + "/" + relativePath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace tqtest
