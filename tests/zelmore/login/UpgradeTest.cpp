// The numbered upgrade of stored data, across restarts of the controller over
// one defaults file.
#include <atomic>

#include "LoginFixture.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "statements/FullTextTable.h"
#include "store/StoreTestSupport.h"
#include "zelmore/TQCUpgradeSupport.h"

namespace {

using logintest::LoginFixture;

// The indexed field gives the full-text step something to build, and the list field gives the
// list-view step a view, named after the table with "_tags" at its end.
constexpr const char* kNoteSchema =
    R"({"type":"UpgradeNote","category":"sales","community":"Acme","fields":[
        {"name":"text","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Texts"},
        {"name":"tags","dataType":"list","listElementType":"string"}]})";
// A ClientComposite type gets no table of its own, so the creator-column step has to pass over it
// instead of altering a table that is not there.
constexpr const char* kCompositeSchema =
    R"({"type":"UpgradeView","category":"sales","community":"Acme","schemaType":"ClientComposite",
        "fields":[{"name":"text","dataType":"string"}]})";

// Records the window call and the progress texts in the order they came.
class UpgradeDelegate : public logintest::RecordingDelegate {
  public:
    bool implementsMakeKeyAndVisible() const override { return true; }
    void makeKeyAndVisible() override {
        std::lock_guard<std::mutex> lock(mutex);
        // The suffix is added only on the main thread, so an expected "makeKeyAndVisible (main)"
        // also checks that a chain running on the background queue moved this call over to the
        // main thread.
        events.push_back(std::string("makeKeyAndVisible") + (fnd::Thread::isMainThread() ? " (main)" : ""));
    }
    // Flattens one progress call into a line that can be compared: "Upgrading search indexes",
    // false and 0 become "Upgrading search indexes no 0", and a progress of 0.5 ends in "50". The
    // cast cuts off fractions of a percent.
    void registeringWithMessage(const std::string& message, bool syncingData, float progress) override {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(message + (syncingData ? " yes " : " no ") + std::to_string(int(progress * 100)));
    }
    // Gives a copy taken under the lock, so a test can go through it while the background chain
    // may still be adding events.
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    std::vector<std::string> events;
};

class UpgradeTest : public LoginFixture {
  protected:
    // Both pointers name one object: the fixture works with delegate, the tests read events
    // through upgradeDelegate. It is put in place before the base SetUp, so that the setup already
    // finds this delegate.
    void SetUp() override {
        upgradeDelegate = std::make_shared<UpgradeDelegate>();
        delegate = upgradeDelegate;
        LoginFixture::SetUp();
    }
    std::shared_ptr<tq::TQMDataManager> store() { return tq::TQMDataManager::sharedInstance(); }
    bool registerSchema(const char* json) {
        return store()->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json);
    }
    // The type is the one SQLite keeps in sqlite_master, here "table" or "view". A query that
    // gives no row counts as not existing.
    bool exists(const std::string& type, const std::string& name) {
        auto rows = store()->executeSelectWithArgs("select count(*) from sqlite_master where type = ? and name = ?",
                                                   {fnd::Value(type), fnd::Value(name)});
        return rows.next() && rows.longLongForColumn(0) > 0;
    }
    bool hasColumn(const std::string& table, const std::string& column) {
        bool found = false;
        store()->readOwnPragma("select name from pragma_table_info(?)", {fnd::Value(table)},
                               [&](const tq::SqlResultSet& row) { found = found || row.stringForColumn(0) == column; });
        return found;
    }
    // A new process start over the same defaults file.
    void restartDefaults() { fnd::UserDefaults::resetForTesting((dir / "prefs.defaults").string()); }
    // Runs the chain where the host runs it, on the store's background queue.
    void runChainInBackground() {
        // The flag is shared with the queued block and not a local, because the wait below can
        // give up after 20 seconds while the block still has to write to it.
        auto done = std::make_shared<std::atomic<bool>>(false);
        store()->executeAsynch([done] {
            tq::TQCUpgradeSupport::upgradeToCurrentVersion();
            *done = true;
        });
        // Runs the main loop instead of blocking, since the chain hands work to the main thread. A
        // failed assertion leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(fnd::RunLoop::main()->runUntil([&] { return done->load(); }, 20));
    }
    std::shared_ptr<UpgradeDelegate> upgradeDelegate;
};

TEST_F(UpgradeTest, AnUnversionedSyncedDeviceGetsItsFlagsAndCommunity) {
    auto& c = controller();
    // The step sets the flags only for a device that has synced. With no TQPlatformVersion stored,
    // the version reads as "unversioned".
    c.setZelmoreHasSynced(true);
    fnd::UserDefaults::standard().setObject("zelmoreServerCommunityName", fnd::Value("Acme"));
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "unversioned");
    // upgradeFrom makes a single step and returns the version reached; getting its own argument
    // back means that the step was not made.
    EXPECT_EQ(tq::TQCUpgradeSupport::upgradeFrom("unversioned"), "1");
    EXPECT_EQ(c.communityName(), std::optional<std::string>("Acme"));
    EXPECT_TRUE(c.tokenScopeIsSent());
    EXPECT_TRUE(c.manifestSetupRequested());
    EXPECT_TRUE(c.manifestSetupComplete());
    EXPECT_TRUE(c.optimizeComplete());
    EXPECT_TRUE(logs->contains("Upgrading zelmore from 'unversioned' to '1': zelmore has synced, so setting "
                               "tokenScope, manifest, optimize flags, and community name"));
}

TEST_F(UpgradeTest, VersionOneAddsTheCreatorColumnOnlyWhereItIsMissing) {
    ASSERT_TRUE(registerSchema(kNoteSchema));
    ASSERT_TRUE(registerSchema(kCompositeSchema));
    const std::string table = store()->itemSchemaByNameForItemType("UpgradeNote")->tableName();
    // A newly registered table already has the column, so it is dropped to bring back the state of
    // a version "1" store.
    ASSERT_TRUE(store()->executeUpdateQuery("alter table " + table + " drop column h_createdBy"));
    ASSERT_FALSE(hasColumn(table, "h_createdBy"));
    EXPECT_EQ(tq::TQCUpgradeSupport::upgradeFrom("1"), "2");
    EXPECT_TRUE(hasColumn(table, "h_createdBy"));
    EXPECT_EQ(tq::TQCUpgradeSupport::upgradeFrom("1"), "2");  // already there: still fine
    EXPECT_FALSE(exists("table", store()->itemSchemaByNameForItemType("UpgradeView")->tableName()));
}

// A read of a table's columns cut at its time limit says nothing of the
// creator column: the step is not counted as made.
TEST_F(UpgradeTest, ACutReadOfTheColumnsLeavesVersionOneToBeMadeAgain) {
    std::string wide = R"({"type":"UpgradeWide","category":"sales","community":"Acme","fields":[)";
    // Builds fields f0 to f799, with a comma before each but the first, so that reading the
    // columns is long enough to be cut by the tiny limit below.
    for (int i = 0; i < 800; ++i) wide += (i ? "," : "") + std::string(R"({"name":"f)") + std::to_string(i) + R"(","dataType":"string"})";
    wide += "]}";
    ASSERT_TRUE(registerSchema(wide.c_str()));
    const std::string table = store()->itemSchemaByNameForItemType("UpgradeWide")->tableName();
    ASSERT_TRUE(store()->executeUpdateQuery("alter table " + table + " drop column h_createdBy"));
    {
        // The limit holds for this block alone; the same step, made again after it, finds the
        // column missing and adds it.
        storetest::ScopedReadTimeLimit limit(1e-6);
        EXPECT_EQ(tq::TQCUpgradeSupport::upgradeFrom("1"), "1");
    }
    EXPECT_FALSE(hasColumn(table, "h_createdBy"));
    EXPECT_EQ(tq::TQCUpgradeSupport::upgradeFrom("1"), "2");
    EXPECT_TRUE(hasColumn(table, "h_createdBy"));
}

// A column that cannot be added (the store refuses writes, as a locked or
// full disk does) keeps the stored version at "1": the chain stops there,
// and the next start makes the step again.
TEST_F(UpgradeTest, ACreatorColumnThatCannotBeAddedIsAddedAtTheNextStart) {
    ASSERT_TRUE(registerSchema(kNoteSchema));
    const std::string table = store()->itemSchemaByNameForItemType("UpgradeNote")->tableName();
    ASSERT_TRUE(store()->executeUpdateQuery("alter table " + table + " drop column h_createdBy"));
    fnd::UserDefaults::standard().setObject("TQPlatformVersion", fnd::Value("1"));
    fnd::UserDefaults::standard().synchronize();
    // Only the database refuses writes. The version lives in the defaults file, which could still
    // be written, so a version left at "1" shows that the chain stopped and not that saving it
    // failed.
    ASSERT_TRUE(store()->executeUpdateQuery("PRAGMA query_only = 1"));
    ASSERT_NO_FATAL_FAILURE(runChainInBackground());
    ASSERT_TRUE(store()->executeUpdateQuery("PRAGMA query_only = 0"));
    EXPECT_FALSE(hasColumn(table, "h_createdBy"));
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "1");

    // Reads the file again, so the check below sees the version that was saved and not one kept in
    // memory.
    restartDefaults();
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "1");
    ASSERT_NO_FATAL_FAILURE(runChainInBackground());
    EXPECT_TRUE(hasColumn(table, "h_createdBy"));
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), tq::TQCUpgradeSupport::kCurrentVersion);
}

TEST_F(UpgradeTest, StoredVersionTwoRebuildsSearchIndexesBehindTheWindow) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    ASSERT_TRUE(registerSchema(kNoteSchema));
    // With this flag set, step "2" shows its progress through the delegate; the events checked
    // below depend on it.
    controller().setOptimizeComplete(true);
    fnd::UserDefaults::standard().setObject("TQPlatformVersion", fnd::Value("2"));
    fnd::UserDefaults::standard().synchronize();
    restartDefaults();
    // The login may have recorded events of its own; those of the upgrade are counted from here.
    const std::size_t before = upgradeDelegate->snapshot().size();

    ASSERT_NO_FATAL_FAILURE(runChainInBackground());

    const auto events = upgradeDelegate->snapshot();
    ASSERT_GE(events.size(), before + 3);
    EXPECT_EQ(events[before], "makeKeyAndVisible (main)");
    EXPECT_EQ(events[before + 1], "Upgrading search indexes no 0");
    // Searched for and not expected at a fixed place, as progress on other types' indexes may come
    // before it.
    EXPECT_NE(std::find(events.begin() + long(before), events.end(), "Generating FTS for UpgradeNote Texts no 50"),
              events.end());
    const auto fts = tq::fullTextTableName(*store()->itemSchemaByNameForItemType("UpgradeNote"), "Texts");
    ASSERT_TRUE(fts);
    EXPECT_TRUE(exists("table", *fts));
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "4");
}

// A full-text table that cannot be made (the store refuses writes, as a
// locked or full disk does) keeps the stored version at "2": the next start
// builds it.
TEST_F(UpgradeTest, AFullTextBuildThatFailsIsMadeAgainAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(loginUntilManifestSetUp());
    ASSERT_TRUE(registerSchema(kNoteSchema));
    controller().setOptimizeComplete(true);
    fnd::UserDefaults::standard().setObject("TQPlatformVersion", fnd::Value("2"));
    fnd::UserDefaults::standard().synchronize();
    const auto fts = tq::fullTextTableName(*store()->itemSchemaByNameForItemType("UpgradeNote"), "Texts");
    ASSERT_TRUE(fts);
    // Registering the schema may already have made the table. Without the drop, its presence later
    // would not tell whether the chain built it.
    ASSERT_TRUE(store()->executeUpdateQuery("drop table if exists " + *fts));
    ASSERT_TRUE(store()->executeUpdateQuery("PRAGMA query_only = 1"));
    ASSERT_NO_FATAL_FAILURE(runChainInBackground());
    // Writes have to be allowed again before the second run, or that one would fail in the same
    // way.
    ASSERT_TRUE(store()->executeUpdateQuery("PRAGMA query_only = 0"));
    EXPECT_FALSE(exists("table", *fts));
    restartDefaults();
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "2");

    ASSERT_NO_FATAL_FAILURE(runChainInBackground());
    EXPECT_TRUE(exists("table", *fts));
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), tq::TQCUpgradeSupport::kCurrentVersion);
}

TEST_F(UpgradeTest, StoredVersionThreeOnlyMakesTheListViews) {
    ASSERT_TRUE(registerSchema(kNoteSchema));
    const std::string view = store()->itemSchemaByNameForItemType("UpgradeNote")->tableName() + "_tags";
    // Dropped so that the view found at the end can only come from step "3".
    ASSERT_TRUE(store()->executeUpdateQuery("drop view if exists " + view));
    controller().setOptimizeComplete(true);  // a step "2" would show the progress screen
    fnd::UserDefaults::standard().setObject("TQPlatformVersion", fnd::Value("3"));
    fnd::UserDefaults::standard().synchronize();
    restartDefaults();

    ASSERT_NO_FATAL_FAILURE(runChainInBackground());

    EXPECT_TRUE(exists("view", view));
    // No login came before, so the list has to be empty as a whole: a window call or progress text
    // would mean that step "2" had run too.
    EXPECT_TRUE(upgradeDelegate->snapshot().empty());
    // Loads the defaults from the file again, to check that "4" was saved for the next start.
    restartDefaults();
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "4");
}

TEST_F(UpgradeTest, AnUnknownVersionEndsTheChainAtTheCurrentVersion) {
    // No step starts from "9". The chain logs that and stores the current version, so the next
    // start does not meet the unknown one again.
    fnd::UserDefaults::standard().setObject("TQPlatformVersion", fnd::Value("9"));
    tq::TQCUpgradeSupport::upgradeToCurrentVersion();
    EXPECT_EQ(tq::TQCUpgradeSupport::existingVersion(), "4");
    EXPECT_TRUE(logs->contains("Dont know how to upgrade from version 9 !!"));
}

}  // namespace
