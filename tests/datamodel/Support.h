#pragma once
// Small fakes and fixtures shared by the data model tests: a store fake that
// holds schemas in memory and answers block loads from a table the test
// fills, a sync fake, a log capture and a SQLite database in a temporary folder.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "datamodel/testing/SchemaOnlyStore.h"
#include "foundation/Value.h"
#include "store/StoreTestSupport.h"
#include "support/RecordedLog.h"

namespace fnd {
// Readable values in test failures.
inline void PrintTo(const Value& value, std::ostream* os) { *os << value.kindName() << " " << value.description(); }
}  // namespace fnd

namespace tqtest {

// Schemas as in the schema-only store; block and list loads answer from blockAnswers.
class FakeStore : public tq::testing::SchemaOnlyStore {
public:
    fnd::Array blocksForField(const std::string& fieldName, const tq::TQMItem& item) override;
    std::shared_ptr<tq::TQMItem> blockForField(const std::string& fieldName, const tq::TQMItem& item) override;
    fnd::Array listsForField(const std::string& fieldName, const tq::TQMItem& item) override;

    std::map<std::string, fnd::Array> blockAnswers;  // field name -> stored blocks
    std::map<std::string, int> asked;                // field name -> calls
};

class FakeSync : public tq::SyncServices {
public:
    std::optional<std::string> communityName() const override { return community; }
    bool zelmoreHasSynced() const override { return true; }
    std::optional<std::string> credentialedUserId() const override { return userId; }
    std::optional<std::string> zelmoreUserName() const override { return std::string("tester"); }
    std::optional<std::string> nextValueBase36String(const std::string&) override { return std::string("A1"); }
    std::optional<std::string> endPointForName(const std::string&) const override { return std::nullopt; }

    std::optional<std::string> community = std::string("north");
    std::optional<std::string> userId;
};

// Installs fresh fakes for the life of the scope.
class Services {
public:
    Services();
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    std::shared_ptr<FakeStore> store;
    std::shared_ptr<FakeSync> sync;
};

// Collects the verbose log statements for the life of the scope.
using LogCapture = VerboseLog;

// A SQLite database file in a fresh temporary folder, removed at the end.
class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    // Runs statements; false with lastError() on failure.
    bool exec(const std::string& sql);
    // Runs one statement with text parameters bound in order.
    bool run(const std::string& sql, const std::vector<fnd::Value>& params);
    std::vector<fnd::Dictionary> query(const std::string& sql);
    std::vector<std::string> columns(const std::string& table);
    const std::string& lastError() const { return error_; }

private:
    storetest::TempDir dir_;
    sqlite3* db_ = nullptr;
    std::string error_;
};

std::string readFixture(const std::string& relativePath);

}  // namespace tqtest
