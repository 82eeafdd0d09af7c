// A writer killed in the middle of a transaction: a child process runs a
// large write on the store and is killed (SIGKILL, from inside a row trigger,
// so the moment is exact) while the transaction is open. The reopened store
// holds every earlier page or commit whole and nothing of the killed one,
// and the event queue matches the rows.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using storetest::StoreFixture;

const std::vector<const char*> kCrashSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","supportedOperations":["Create","Update","Save","Delete"],
        "fields":[{"name":"code","dataType":"string"},
                  {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"},
                  {"name":"tags","dataType":"list"}]})",
    R"({"type":"Note","category":"sales","community":"north","supportedOperations":["Save"],
        "fields":[{"name":"text","dataType":"string"}]})",
};

constexpr int kReceived = 1000;  // four pages of 250
constexpr int kKillAtOrderRow = 600;

std::shared_ptr<tq::TQMItem> order(const std::string& clientId) {
    fnd::Array lines{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("a")}}),
                     fnd::Value(fnd::Dictionary{{"sku", fnd::Value("b")}})};
    auto item = tq::TQMItem::initWithType("Order",
                                          {{"code", fnd::Value("k")},
                                           {"lines", fnd::Value(lines)},
                                           {"tags", fnd::Value(fnd::Array{fnd::Value("t")})}},
                                          std::nullopt);
    item->header()->setClientId(clientId);
    return item;
}

std::shared_ptr<tq::TQMItem> note(const std::string& clientId) {
    auto item = tq::TQMItem::initWithType("Note", {{"text", fnd::Value("n")}}, std::nullopt);
    item->header()->setClientId(clientId);
    return item;
}

fnd::Array orders(const std::string& prefix, int count) {
    fnd::Array out;
    for (int i = 0; i < count; ++i) out.push_back(fnd::Value(order(prefix + std::to_string(i))));
    return out;
}

// The child's side: run by the parent as this program with the disabled
// test selected and the folder and mode in the environment.
TEST(CrashChild, DISABLED_WriteUntilKilled) {
    const char* dir = std::getenv("TQ_CRASH_DIR");
    const char* mode = std::getenv("TQ_CRASH_MODE");
    ASSERT_TRUE(dir && mode);
    fnd::FileLocations::setRoot(dir);
    fnd::UserDefaults::resetForTesting(std::string(dir) + "/prefs.defaults");
    auto sync = std::make_shared<storetest::FakeSync>();
    sync->community = "north";
    sync->synced = true;
    tq::SyncServices::setShared(sync);
    auto store = std::make_shared<tq::TQMDataManager>();
    tq::StoreServices::setShared(store);
    ASSERT_TRUE(store->openDatabaseWithName("Store"));
    ASSERT_TRUE(storetest::registerSchemas(*store, kCrashSchemas));
    int orderRows = 0;
    store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        db.makeFunction("kill_point", 0, [&](const fnd::Array&) {
            if (++orderRows == kKillAtOrderRow) ::kill(::getpid(), SIGKILL);
            return fnd::Value(0);
        });
        db.executeUpdate(
            "create temp trigger kill_on_order after insert on north_sales_Order "
            "begin select kill_point(); end");
    });
    if (std::string(mode) == "page") {
        store->saveItemsFromArray(orders("R", kReceived));
    } else if (std::string(mode) == "received") {
        fnd::Array stored;
        store->saveReceivedItems(orders("R", kReceived), stored);
    } else {
        store->beginTransaction("big");
        fnd::Array notes;
        for (int i = 0; i < 300; ++i) notes.push_back(fnd::Value(note("N" + std::to_string(i))));
        store->persistItemsFromArrayInTransaction(notes, "big");
        store->transactCreateOrUpdateWithItemsInTransaction(orders("C", kKillAtOrderRow + 100), "big");
        store->transactDeleteWithItemsInTransaction(orders("Old", 50), "big");
        store->commitTransaction("big");
    }
    std::_Exit(3);  // not killed: the parent reports it
}

class CrashSafetyTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        fnd::UserDefaults::resetForTesting(dir.file("prefs.defaults"));
        sync->synced = true;
        ASSERT_TRUE(openWithSchemas(kCrashSchemas));
        // Earlier work that must survive: 50 stored orders with an open
        // submit event for one of them.
        ASSERT_TRUE(store->saveItemsFromArray(orders("Old", 50)));
        ASSERT_TRUE(store->persistItem(note("Kept")));
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    void TearDown() override {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        StoreFixture::TearDown();
    }
    // Runs the child to its death and reopens the store afterwards.
    void runChildUntilKilled(const std::string& mode) {
        store->closeDatabase();
        store.reset();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args{self, "--gtest_also_run_disabled_tests",
                                      "--gtest_filter=CrashChild.DISABLED_WriteUntilKilled"};
        std::vector<std::string> env{"TQ_CRASH_DIR=" + dir.path(), "TQ_CRASH_MODE=" + mode};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execve(self.c_str(), argv.data(), envp.data());
            std::_Exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        ASSERT_EQ(WTERMSIG(status), SIGKILL);
        store = std::make_shared<tq::TQMDataManager>();
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(open());
        ASSERT_TRUE(storetest::registerSchemas(*store, kCrashSchemas));
        EXPECT_EQ(readPragma("pragma integrity_check"), "ok");
    }
    std::string count(const std::string& sql) { return readOne("select count(*) from " + sql); }
};

TEST_F(CrashSafetyTest, ReceivedPageKilledMidWayIsWhollyAbsent) {
    ASSERT_NO_FATAL_FAILURE(runChildUntilKilled("page"));
    // Pages one and two committed; page three died at its 100th row.
    EXPECT_EQ(count("north_sales_Order where h_clientId like 'R%'"), "500");
    EXPECT_EQ(count("north_block_Line where parent_id like 'R%'"), "1000");
    EXPECT_EQ(count("TQM_lists where clientId like 'R%'"), "500");
    EXPECT_EQ(count("north_sales_Order where h_clientId in ('R499', 'R500')"), "1");
    EXPECT_EQ(count("north_sales_Order where h_clientId like 'Old%'"), "50");
    EXPECT_EQ(readOne("select group_concat(clientId || '/' || submitAction) from zelmore_events"),
              "Kept/Save");
}

// The bulk writer of received pages, killed in its third page: the pages
// before it stand and are numbered, the killed page's mark on its table went
// with it, and the local edits of the next process are numbered.
TEST_F(CrashSafetyTest, ReceivedPageKilledMidWayLeavesLaterEditsNumbered) {
    ASSERT_NO_FATAL_FAILURE(runChildUntilKilled("received"));
    EXPECT_EQ(count("north_sales_Order where h_clientId like 'R%'"), "500");
    EXPECT_EQ(count("TQM_writeOrder where clientId like 'R%'"), "500");
    EXPECT_EQ(count("TQM_bulkWriting"), "0");
    EXPECT_EQ(count("sqlite_master where type = 'trigger' and name like 'tqm_order_%'"), "4");
    const auto before = store->writeMark();
    for (const std::string id : {"Old1", "R3", "New1"}) {
        EXPECT_TRUE(store->transactCreateOrUpdateWithItem(order(id))) << id;
        EXPECT_GT(std::stoll(readOne("select ifnull(max(writeNumber), -1) from TQM_writeOrder where clientId = '" +
                                     id + "'")),
                  before)
            << id;
    }
}

// Two processes in a row killed inside a poll page, with a local edit
// between them: neither leaves a mark, and the edits of each process after
// a kill are numbered past everything before them.
TEST_F(CrashSafetyTest, PollPagesKilledTwiceLeaveLaterEditsNumbered) {
    for (const std::string id : {"Between", "After"}) {
        SCOPED_TRACE(id);
        ASSERT_NO_FATAL_FAILURE(runChildUntilKilled("received"));
        EXPECT_EQ(count("north_sales_Order where h_clientId like 'R%'"), "500");
        EXPECT_EQ(count("TQM_bulkWriting"), "0");
        EXPECT_EQ(count("sqlite_master where type = 'trigger' and name like 'tqm_order_%'"), "4");
        const auto before = store->writeMark();
        EXPECT_EQ(readOne("select max(writeNumber) <= " + std::to_string(before) + " from TQM_writeOrder"), "1");
        for (const std::string& edited : {id, std::string("R7")}) {
            EXPECT_TRUE(store->transactCreateOrUpdateWithItem(order(edited))) << edited;
            EXPECT_GT(std::stoll(readOne("select ifnull(max(writeNumber), -1) from TQM_writeOrder where "
                                         "clientId = '" + edited + "'")),
                      before)
                << edited;
        }
    }
}

TEST_F(CrashSafetyTest, NamedTransactionKilledMidCommitLeavesNothingOfIt) {
    ASSERT_NO_FATAL_FAILURE(runChildUntilKilled("commit"));
    EXPECT_EQ(count("north_sales_Note"), "1");
    EXPECT_EQ(count("north_sales_Order where h_clientId like 'C%'"), "0");
    EXPECT_EQ(count("north_block_Line where parent_id like 'C%'"), "0");
    EXPECT_EQ(count("north_sales_Order where h_clientId like 'Old%'"), "50");
    EXPECT_EQ(count("north_block_Line where parent_id like 'Old%'"), "100");
    EXPECT_EQ(readOne("select group_concat(clientId || '/' || submitAction) from zelmore_events"),
              "Kept/Save");
}

}  // namespace
