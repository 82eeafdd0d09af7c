#pragma once
// A store opened on a temporary documents folder, with the log recorded, the
// locale and zone pinned and a sync controller double installed.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/LogDispatcher.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace storetest {

// Saves a new item of the type holding the fields into the store, as if
// received; none (and a test failure) when the store has no such schema.
inline std::shared_ptr<tq::TQMItem> saveReceivedItem(tq::TQMDataManager& store, const std::string& type,
                                                     const fnd::Dictionary& fields) {
    auto item = store.itemInstanceForTypeName(type);
    if (!item) {
        ADD_FAILURE() << "no schema for " << type;
        return nullptr;
    }
    for (const auto& [name, value] : fields) item->setValueForKey(name, value);
    EXPECT_TRUE(store.saveItemsFromArray({fnd::Value(item)}));
    return item;
}

// Processes each schema (its JSON text) into the store; names the first one
// refused.
inline ::testing::AssertionResult registerSchemas(tq::TQMDataManager& store,
                                                  const std::vector<const char*>& schemas) {
    for (const char* json : schemas) {
        if (!store.processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json)) {
            return ::testing::AssertionFailure() << "schema refused: " << json;
        }
    }
    return ::testing::AssertionSuccess();
}

// Collects the object of every items-changed notification posted while it
// lives. drain() first lets the background work and the main queue run.
class ChangePostRecorder {
  public:
    ChangePostRecorder()
        : token_(fnd::NotificationCenter::defaultCenter().addObserver(
              tq::kTQMItemsChangeNotification, fnd::Value(), nullptr, [this](const fnd::Notification& n) {
                  std::lock_guard lock(mutex_);
                  posts_.push_back(n.object);
              })) {}
    ~ChangePostRecorder() { fnd::NotificationCenter::defaultCenter().removeObserver(token_); }
    ChangePostRecorder(const ChangePostRecorder&) = delete;
    ChangePostRecorder& operator=(const ChangePostRecorder&) = delete;

    std::vector<fnd::Value> drain() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        std::lock_guard lock(mutex_);
        return posts_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posts_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<fnd::Value> posts_;
    fnd::ObserverToken token_;
};

// The sync controller double is a FakeSync, or a subclass of it that a
// fixture needs (StoreFixtureWith<SignedInAnn>).
template <class Sync>
class StoreFixtureWith : public ::testing::Test {
  protected:
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(log, nullptr);
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = makeStore();
    }
    // A store of its own; a fixture may hand out the shared one instead.
    virtual std::shared_ptr<tq::TQMDataManager> makeStore() { return std::make_shared<tq::TQMDataManager>(); }
    void TearDown() override {
        tq::StoreServices::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::FileLocations::resetForTesting();
    }

    bool open(const std::string& name = "Store") { return store->openDatabaseWithName(name); }

    // Opens the store, registers the schemas and makes it the shared store
    // (TearDown clears that again).
    ::testing::AssertionResult openWithSchemas(const std::vector<const char*>& schemas) {
        if (!open()) return ::testing::AssertionFailure() << "store did not open";
        auto registered = registerSchemas(*store, schemas);
        if (!registered) return registered;
        tq::StoreServices::setShared(store);
        return ::testing::AssertionSuccess();
    }

    // Runs one statement on the writer connection (no community rewriting).
    bool write(const std::string& sql, const fnd::Array& args = {}) {
        bool ok = false;
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) { ok = db.executeUpdate(sql, args); });
        return ok;
    }
    // Saves a new item of the type holding the fields, as if received.
    std::shared_ptr<tq::TQMItem> saveItem(const std::string& type, const fnd::Dictionary& fields) {
        return saveReceivedItem(*store, type, fields);
    }
    // First column of the first row, read on this thread's read-only connection.
    std::string readOne(const std::string& sql) {
        auto rows = store->executeSelect(sql);
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }

    // The same for a pragma, which the read connection's gate lets through
    // only as the store's own read.
    std::string readPragma(const std::string& sql) {
        std::string first = "<no row>";
        bool any = false;
        store->readOwnPragma(sql, {}, [&](const tq::SqlResultSet& row) {
            if (!any) first = row.stringForColumn(0);
            any = true;
        });
        return first;
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    TempDir dir;
    std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
    std::shared_ptr<Sync> sync = std::make_shared<Sync>();
    std::shared_ptr<tq::TQMDataManager> store;
};

class StoreFixture : public StoreFixtureWith<FakeSync> {};

}  // namespace storetest
