/*
 * Gives tests a store whose SQL really runs, so that generated statements are checked by SQLite
 * itself and not by comparing text. A test creates an InstalledStore, which publishes the store
 * and the sync fake through their shared accessors, where the code under test finds them. Tables
 * are set up with add() and exec(), and the results are read back with rows() or column(). The
 * counters and the statement list show how often the code went to the database, though the reading
 * helpers go through executeQuery() and are counted as well. A failed statement leaves its message
 * in lastError.
 */
#pragma once
// A small store for reference-data and filter tests: schemas in memory, rows
// in a real SQLite database in a temporary folder, every statement counted.
// Installs itself (and a sync fake whose first-sync flag the test flips) for
// the life of the fixture.
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "foundation/Value.h"
#include "store/StoreTestSupport.h"
#include "support/RecordedLog.h"

namespace tqtest {

// Owns the database connection, which is why it cannot be copied: two owners would close the same
// handle twice.
class SqliteStore : public tq::testing::SchemaOnlyStore {
public:
    SqliteStore() { sqlite3_open(dir_.file("store.db").c_str(), &db_); }
    ~SqliteStore() override { sqlite3_close(db_); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    // Counts registrations that arrive through the store interface. Schemas added with the add()
    // helper bypass this method and leave the counter alone.
    void addItemSchema(std::shared_ptr<tq::TQMItemSchema> schema, const std::string& type) override {
        SchemaOnlyStore::addItemSchema(std::move(schema), type);
        ++registrations;
    }

    // Calls the row callback once for each result row while the statement is still open. The
    // statement is counted and recorded before it is prepared, so one that fails to compile
    // appears in the list too.
    bool executeQuery(const std::string& sql, const fnd::Array& bindings,
                      const std::function<void(const fnd::Dictionary&)>& row) override {
        ++queries;
        statements.push_back(sql);
        sqlite3_stmt* stmt = nullptr;
        // When preparing fails SQLite leaves the statement null, so there is nothing to finalize
        // on this path.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            lastError = sqlite3_errmsg(db_);
            return false;
        }
        // SQLite numbers its parameters from 1 while the array starts at 0, so bindings[0] goes to
        // the first placeholder.
        for (std::size_t i = 0; i < bindings.size(); ++i) bind(stmt, static_cast<int>(i + 1), bindings[i]);
        // The loop ends on the first code that is not a row, and only SQLITE_DONE means success.
        // Rows delivered before a failure have already reached the callback, so a caller that
        // collects them must discard them itself.
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) row(readRow(stmt));
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) lastError = sqlite3_errmsg(db_);
        return rc == SQLITE_DONE;
    }
    bool executeUpdateQuery(const std::string& sql) override {
        ++updates;
        return exec(sql);
    }

    // Test helpers.
    std::shared_ptr<tq::TQMItemSchema> add(const std::string& json, bool createTable = true) {
        // Text that gives no schema returns null and stores nothing. Otherwise a schema of the
        // same type is replaced. Pass false for createTable to test code that has to cope with a
        // missing table or creates it itself.
        auto schema = tq::TQMItemSchema::initWithJSONString(json);
        if (!schema) return nullptr;
        schemas[schema->type()] = schema;
        if (createTable) {
            if (const auto sql = schema->createTableSQLStatement()) exec(*sql);
        }
        return schema;
    }
    bool exec(const std::string& sql) {
        // SQLite allocates the message and hands over ownership, so it is copied and then released
        // with sqlite3_free.
        char* message = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (message) {
            lastError = message;
            sqlite3_free(message);
        }
        return rc == SQLITE_OK;
    }
    std::vector<fnd::Dictionary> rows(const std::string& sql, const fnd::Array& bindings = {}) {
        std::vector<fnd::Dictionary> out;
        // Clears rows collected before a failure, so a failed query and an empty result look the
        // same here; lastError tells more.
        if (!executeQuery(sql, bindings, [&](const fnd::Dictionary& r) { out.push_back(r); })) out.clear();
        return out;
    }
    // The text of one column of every row, in order; {"<error>"} when the statement fails.
    std::vector<std::string> column(const std::string& sql, const std::string& name) {
        std::vector<std::string> out;
        // A row without the named column adds an empty string, which keeps the result as long as
        // the row list. A table without rows gives an empty list, which differs from the error
        // marker.
        const bool ok = executeQuery(sql, {}, [&](const fnd::Dictionary& r) {
            const auto it = r.find(name);
            out.push_back(it == r.end() ? std::string() : it->second.stringValue());
        });
        if (!ok) return {"<error>"};
        return out;
    }
    // Only compiles the statement to see whether SQLite accepts it against the current tables.
    // Nothing runs and no counter changes.
    bool prepares(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        const bool ok = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
        if (!ok) lastError = sqlite3_errmsg(db_);
        // Finalizing a null statement does nothing, so the failed case needs no branch of its own.
        sqlite3_finalize(stmt);
        return ok;
    }

    int queries = 0, updates = 0, registrations = 0;
    std::vector<std::string> statements;
    std::string lastError;

private:
    // Integers and booleans are tested before numbers in general, so 3 is stored as an integer and
    // 2.5 as a double. Whatever is neither null nor a number is bound as text.
    static void bind(sqlite3_stmt* stmt, int index, const fnd::Value& v) {
        if (v.isNilOrNull())
            sqlite3_bind_null(stmt, index);
        else if (v.isInteger() || v.isBoolean())
            sqlite3_bind_int64(stmt, index, v.integerValue());
        else if (v.isNumber())
            sqlite3_bind_double(stmt, index, v.doubleValue());
        else
            sqlite3_bind_text(stmt, index, v.stringValue().c_str(), -1, SQLITE_TRANSIENT);
    }
    // Builds the dictionary by column name. If a join returns two columns with the same name, the
    // later one overwrites the earlier, so such queries need aliases.
    static fnd::Dictionary readRow(sqlite3_stmt* stmt) {
        fnd::Dictionary r;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const std::string name = sqlite3_column_name(stmt, i);
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: r[name] = static_cast<long long>(sqlite3_column_int64(stmt, i)); break;
            case SQLITE_FLOAT: r[name] = sqlite3_column_double(stmt, i); break;
            case SQLITE_NULL: r[name] = fnd::Value::null(); break;
            default: r[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))); break;
            }
        }
        return r;
    }

    // The destructor's body closes the database before this member is destroyed, so the file is no
    // longer open when the folder goes.
    storetest::TempDir dir_;
    sqlite3* db_ = nullptr;
};

// Has a community name but no user, no end points and no next value. The first sync counts as not
// done until a test sets the flag.
class FlagSync : public tq::SyncServices {
public:
    std::optional<std::string> communityName() const override { return std::string("north"); }
    bool zelmoreHasSynced() const override { return synced; }
    std::optional<std::string> credentialedUserId() const override { return std::nullopt; }
    std::optional<std::string> zelmoreUserName() const override { return std::nullopt; }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::nullopt; }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }
    bool synced = false;
};

// Installs a fresh store (a SqliteStore, or a subclass) and sync fake for its lifetime.
template <class Store>
struct BasicInstalledStore {
    BasicInstalledStore() : store(std::make_shared<Store>()), sync(std::make_shared<FlagSync>()) {
        tq::StoreServices::setShared(store);
        tq::SyncServices::setShared(sync);
    }
    // Clears the shared services and does not bring back earlier ones, so two of these must not
    // overlap. A copy would clear them early in the same way, hence the deleted copying.
    ~BasicInstalledStore() {
        tq::StoreServices::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
    }
    BasicInstalledStore(const BasicInstalledStore&) = delete;
    BasicInstalledStore& operator=(const BasicInstalledStore&) = delete;
    std::shared_ptr<Store> store;
    std::shared_ptr<FlagSync> sync;
};
using InstalledStore = BasicInstalledStore<SqliteStore>;

}  // namespace tqtest
