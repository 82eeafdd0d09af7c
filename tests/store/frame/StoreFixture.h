#pragma once
// A store opened on a temporary documents folder, with the log recorded, the
// locale and zone pinned and a sync controller double installed.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "datamodel/SyncServices.h"
#include "foundation/FileLocations.h"
#include "foundation/LogDispatcher.h"
#include "foundation/testing/Pin.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace storetest {

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(log, nullptr);
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = std::make_shared<tq::TQMDataManager>();
    }
    void TearDown() override {
        tq::SyncServices::setShared(nullptr);
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::FileLocations::resetForTesting();
    }

    bool open(const std::string& name = "Store") { return store->openDatabaseWithName(name); }

    // Runs one statement on the writer connection (no community rewriting).
    bool write(const std::string& sql, const fnd::Array& args = {}) {
        bool ok = false;
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) { ok = db.executeUpdate(sql, args); });
        return ok;
    }
    // First column of the first row, read on this thread's read-only connection.
    std::string readOne(const std::string& sql) {
        auto rows = store->executeSelect(sql);
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    TempDir dir;
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
    std::shared_ptr<FakeSync> sync = std::make_shared<FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
};

}  // namespace storetest
