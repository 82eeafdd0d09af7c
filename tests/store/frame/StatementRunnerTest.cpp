/*
 * Checks how the store runs SQL and queued work: completing table names with a community, updates
 * with retries, selects, and blocks that report back on a queue. The fixture opens a new store for
 * each of its tests and signs in the community "north", so a statement naming _sales_X reaches the
 * table north_sales_X that the test created. Refused statements are judged by the lines in the
 * recorded log. Callbacks capture the test's locals by reference, so the asynchronous tests pump
 * the run loop or wait until idle before those locals go away.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "StoreFixture.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/CommunityTableNames.h"

namespace {

using storetest::StoreFixture;
using tq::SqlDatabase;

class StatementRunnerTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(open());
    }
    // A failed assertion leaves this helper but not its caller, so call it inside
    // ASSERT_NO_FATAL_FAILURE.
    void addSchema(const std::string& json) {
        auto schema = tq::TQMItemSchema::initWithJSONString(json);
        ASSERT_NE(schema, nullptr);
        store->addItemSchema(schema, schema->type());
    }
};

TEST(CommunityTableNames, OnlyReferencesOutsideLiteralsGetTheirOwnCommunity) {
    // An empty answer means no community is known. Customer is a prefix of CustomerNote but has
    // another community, so a rewriter that matched only the start of a type would give north
    // where south is expected.
    auto lookup = [](const std::string& type) -> std::string {
        if (type == "Customer") return "north";
        if (type == "CustomerNote") return "south";
        return "";
    };
    struct Case {
        const char* sql;
        const char* expected;
    };
    // In north_sales_Customer the underscore follows a letter, so the name is already complete and
    // must not gain a second community. The doubled quote in 'it''s' does not end the literal. For
    // _sales_Customer_FTS the lookup answers north only when asked for Customer, so the suffix
    // must be dropped before asking and kept in the result.
    const std::vector<Case> cases = {
        {"select * from _sales_Customer", "select * from north_sales_Customer"},
        {"select * from _sales_Customer c, _sales_CustomerNote n where n.c = c.id",
         "select * from north_sales_Customer c, south_sales_CustomerNote n where n.c = c.id"},
        {"select * from _sales_Customer where name like 'a _sales_Customer%'",
         "select * from north_sales_Customer where name like 'a _sales_Customer%'"},
        {"select * from _sales_Customer where n = 'it''s _sales_Customer' or n = ' _x_y'",
         "select * from north_sales_Customer where n = 'it''s _sales_Customer' or n = ' _x_y'"},
        {"select * from north_sales_Customer", "select * from north_sales_Customer"},
        {"select * from _sales_Other", "select * from _sales_Other"},  // no community known: left as it is
        {"select _a from t", "select _a from t"},
        {"select * from _sales_Customer_FTS", "select * from north_sales_Customer_FTS"},
        // An apostrophe in a comment or a quoted name opens no text.
        {"select * -- the customer's rows\nfrom _sales_Customer", "select * -- the customer's rows\nfrom north_sales_Customer"},
        {"select name as \"it's\" from _sales_Customer /* it's */ join _sales_CustomerNote n",
         "select name as \"it's\" from north_sales_Customer /* it's */ join south_sales_CustomerNote n"},
        {"select * from _sales_Customer where n = \" _sales_Customer\" -- _sales_Customer",
         "select * from north_sales_Customer where n = \" _sales_Customer\" -- _sales_Customer"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tq::rewriteCommunityTableNames(c.sql, lookup), c.expected) << c.sql;
}

TEST_F(StatementRunnerTest, CommunityComesFromTheSchemaElseTheSignedInCommunity) {
    ASSERT_NO_FATAL_FAILURE(
        addSchema(R"({"type":"Customer","category":"sales","community":"west","fields":[]})"));
    // Customer has a schema, whose west wins over the signed-in north; Unknown has none and falls
    // back to north.
    EXPECT_EQ(store->populateCommunityNameForSQLStatement("select * from _sales_Customer, _sales_Unknown"),
              "select * from west_sales_Customer, north_sales_Unknown");
    // The store holds this same sync object and must ask it again for the next statement. With
    // neither source left, the name stays incomplete.
    sync->community.reset();
    EXPECT_EQ(store->populateCommunityNameForSQLStatement("select * from _sales_Unknown"),
              "select * from _sales_Unknown");
}

TEST_F(StatementRunnerTest, UpdatesRunOnTheWriterWithCommunityNamesAndLogFailures) {
    ASSERT_TRUE(store->executeUpdateQuery("create table north_sales_Customer (name text)"));
    ASSERT_TRUE(store->executeUpdateQuery("insert into _sales_Customer values ('a')"));
    EXPECT_EQ(readOne("select count(*) from north_sales_Customer"), "1");
    // The logged name includes north, which shows that the rewriting happens before SQLite sees
    // the statement, for failing ones too.
    EXPECT_FALSE(store->executeUpdateQuery("insert into _sales_Missing values ('a')"));
    EXPECT_TRUE(log->contains("  1: no such table: north_sales_Missing"));

    bool bound = false;
    store->writerQueue()->inDatabase([&](SqlDatabase& db) {
        // This overload runs on the connection it is given, so it is called inside the writer's
        // block. The bound value needs no quoting, although it holds an apostrophe.
        bound = store->executeQuery("insert into north_sales_Customer values (?)", {fnd::Value("O'Brien")}, db);
    });
    EXPECT_TRUE(bound);
    EXPECT_EQ(readOne("select name from north_sales_Customer where name like 'O%'"), "O'Brien");
}

TEST_F(StatementRunnerTest, ErrorLinesDifferOnlyInTheirPrefix) {
    store->writerQueue()->inDatabase([&](SqlDatabase& db) {
        // Fails on the missing table and logs nothing itself. The error stays on the connection,
        // so the three calls below report the same one.
        db.executeUpdate("select * from nowhere");
        store->logDBErrors(db);
        store->logDBErrors(db, std::nullopt);
        store->logDBErrors(db, std::string("Saving failed"));
    });
    auto lines = log->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  1: no such table: nowhere");
    EXPECT_EQ(lines[1], "SQLite error 1: no such table: nowhere");
    EXPECT_EQ(lines[2], "Saving failed  1: no such table: nowhere");
    for (const auto& m : log->messages()) EXPECT_EQ(m.flag, 16);
}

TEST_F(StatementRunnerTest, RetriesSleepOnTheClockAfterEveryFailedTry) {
    // Sleeps move this clock instead of taking real time, so the time slept can be read from it
    // exactly.
    fnd::testing::ScopedManualClock clock(fnd::Date(1700000000.0));
    // With zero tries the answer is false, with nothing logged and no time passed.
    EXPECT_FALSE(store->executeUpdateQuery("insert into nowhere values (1)", 0, 2.0));
    EXPECT_TRUE(log->lines().empty());
    EXPECT_EQ(fnd::Date::now(), fnd::Date(1700000000.0));

    // Three tries with 2 seconds after each, the last included, move the clock by 3 * 2 = 6
    // seconds.
    EXPECT_FALSE(store->executeUpdateQuery("insert into nowhere values (1)", 3, 2.0));
    std::vector<std::string> tries;
    for (const auto& line : log->lines()) {
        // Keeps the lines that start with "Update"; the log may hold other lines about the same
        // failures.
        if (line.rfind("Update", 0) == 0) tries.push_back(line);
    }
    // The statement can hold the user's values: the log counts the tries only.
    EXPECT_EQ(tries, (std::vector<std::string>{"Update failed on try #0", "Update failed on try #1",
                                               "Update failed on try #2"}));
    EXPECT_EQ(fnd::Date::now(), fnd::Date(1700000006.0));  // slept three times

    // The first try succeeds, so no sleep follows and the clock stays where the failures left it.
    EXPECT_TRUE(store->executeUpdateQuery("create table once (v)", 3, 2.0));
    EXPECT_EQ(fnd::Date::now(), fnd::Date(1700000006.0));
}

TEST_F(StatementRunnerTest, RowsReachTheBlockAndAnEmptySelectGivesOneNil) {
    ASSERT_TRUE(write("create table north_sales_Customer (name text, n integer)"));
    ASSERT_TRUE(write("insert into north_sales_Customer values ('a', 1), (null, 2)"));
    std::vector<fnd::Value> rows;
    store->executeQuery("select * from _sales_Customer order by n", [&](const fnd::Value& row) { rows.push_back(row); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["name"], fnd::Value("a"));
    EXPECT_TRUE(rows[1]["name"].isNull());
    EXPECT_EQ(rows[1]["n"], fnd::Value(2));

    // An empty result and a refused statement look the same to the block: one call with nil. Only
    // the log tells them apart.
    for (const char* sql : {"select * from _sales_Customer where n > 5", "select * from nowhere"}) {
        std::vector<fnd::Value> none;
        store->executeQuery(sql, [&](const fnd::Value& row) { none.push_back(row); });
        ASSERT_EQ(none.size(), 1u) << sql;
        EXPECT_TRUE(none[0].isNil()) << sql;
    }
    EXPECT_TRUE(log->contains("  1: no such table: nowhere"));

    std::vector<fnd::Dictionary> bound;
    // The overload with bound values also returns whether the statement ran, so a failure can be
    // seen without the log.
    EXPECT_TRUE(store->executeQuery("select name from _sales_Customer where n = ?", {fnd::Value(1)},
                                    [&](const fnd::Dictionary& row) { bound.push_back(row); }));
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].at("name"), fnd::Value("a"));
    EXPECT_FALSE(store->executeQuery("select * from nowhere", {}, nullptr));
}

TEST_F(StatementRunnerTest, ASelectSQLiteRefusesReadsAsNoRowsAndIsLogged) {
    auto rows = store->executeSelect("select * from nowhere");
    EXPECT_FALSE(rows.next());
    EXPECT_TRUE(log->contains("  1: no such table: nowhere"));
    auto bound = store->executeSelectWithArgs("select * from elsewhere where a = ?", {fnd::Value(1)});
    EXPECT_FALSE(bound.next());
    EXPECT_TRUE(log->contains("  1: no such table: elsewhere"));
    // One line per refused select: calling next() on its empty result adds none.
    EXPECT_EQ(log->lines().size(), 2u);
}

TEST_F(StatementRunnerTest, DataPointsArriveOnTheCallersQueue) {
    ASSERT_TRUE(write("create table north_sales_Sale (label text, amount real, extra text)"));
    ASSERT_TRUE(write("insert into north_sales_Sale values ('a', 1.5, 'x'), (null, 2, 'y'), ('c', null, 'z')"));
    struct Case {
        const char* sql;
        fnd::Array expected;
    };
    auto pair = [](const char* a, const char* b) { return fnd::Value(fnd::Array{fnd::Value(a), fnd::Value(b)}); };
    // Points are pairs of text: the 2 stored in a real column reads "2.0", and a null in either
    // column becomes "". A select with three columns, without rows or refused by SQLite still
    // calls back, with an empty array.
    const std::vector<Case> cases = {
        {"select label, amount from _sales_Sale order by extra", {pair("a", "1.5"), pair("", "2.0"), pair("c", "")}},
        {"select label, amount, extra from _sales_Sale", {}},
        {"select label, amount from _sales_Sale where 0", {}},
        {"select * from nowhere", {}},
    };
    for (const auto& c : cases) {
        // Stays empty until the callback runs, which tells an empty array of points from no answer
        // at all.
        std::optional<fnd::Array> got;
        bool onMain = false;
        store->dataPointsFromSqlStatement(c.sql, [&](const fnd::Array& points) {
            onMain = fnd::Thread::isMainThread();
            got = points;
        });
        ASSERT_TRUE(fnd::testing::runUntil([&] { return got.has_value(); })) << c.sql;
        EXPECT_TRUE(onMain);
        EXPECT_EQ(fnd::Value(*got), fnd::Value(c.expected)) << c.sql;
    }
}

TEST_F(StatementRunnerTest, CompletionHandlersRunOnTheMainQueueWithTheResult) {
    struct Case {
        const char* name;
        bool withBlock;
        bool onWriteQueue;
        fnd::Value expected;
    };
    const std::vector<Case> cases = {
        {"background", true, false, fnd::Value("done")},
        {"background, no block", false, false, fnd::Value()},
        {"write queue", true, true, fnd::Value("done")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> called{false};
        bool onMain = false;
        // Starts as a value no case expects, so the empty value of the case without a block must
        // really have been delivered.
        fnd::Value result("unset");
        auto handler = [&](const fnd::Value& r) {
            onMain = fnd::Thread::isMainThread();
            result = r;
            // Set last: once the waiting test sees it, the two plain variables above are written.
            called = true;
        };
        tq::TQMDataManager::WorkBlock block;
        if (c.withBlock) block = [] { return fnd::Value("done"); };
        if (c.onWriteQueue) {
            store->executeAsynchOnThreadWithCompletionHandler(handler, block);
        } else {
            store->executeAsynchWithCompletionHandler(handler, block);
        }
        ASSERT_TRUE(fnd::testing::runUntil([&] { return called.load(); }));
        EXPECT_TRUE(onMain);
        EXPECT_EQ(result, c.expected);
    }
    std::atomic<bool> ran{false};
    // Without a handler nothing announces the end, so ran is checked only after the wait until
    // idle below.
    store->executeAsynchWithCompletionHandler(nullptr, [&] {
        ran = true;
        return fnd::Value();
    });
    store->executeAsynch([] {});
    // A null block is accepted, and the work queued after it must still complete.
    store->executeAsynch(nullptr);
    std::atomic<bool> worked{false};
    bool completedOnMain = false;
    std::atomic<bool> completed{false};
    store->executeAsynch([&] { worked = true; },
                         [&] {
                             // Reading worked here also checks the order: the completion may run
                             // only after the work is done.
                             completedOnMain = fnd::Thread::isMainThread() && worked.load();
                             completed = true;
                         });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return completed.load(); }));
    EXPECT_TRUE(completedOnMain);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_TRUE(ran.load());
}

TEST_F(StatementRunnerTest, WriteQueueWorkFromASerialQueueRunsInOrderAndAnswersThere) {
    auto caller = fnd::DispatchQueue::serial("caller");
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> handled{0};
    // Submitting from inside this queue makes it the current one, and the handlers are expected to
    // come back to it.
    caller->sync([&] {
        for (int i = 0; i < 3; ++i) {
            store->executeAsynchOnThreadWithCompletionHandler(
                [&](const fnd::Value& r) {
                    std::lock_guard lock(mutex);
                    events.push_back("handler " + r.stringValue() + (caller->isCurrent() ? " on caller" : " elsewhere"));
                    ++handled;
                },
                [&, i] {
                    // Counts the blocks between this line and the decrement; a value above 1 means
                    // two of them ran at once.
                    if (++running > 1) ++overlaps;
                    {
                        std::lock_guard lock(mutex);
                        events.push_back("work " + std::to_string(i));
                    }
                    --running;
                    return fnd::Value(i);
                });
        }
    });
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    ASSERT_EQ(handled.load(), 3);
    EXPECT_EQ(overlaps.load(), 0);
    std::vector<std::string> work, handlers;
    // Work and handlers run on different queues and may interleave, for example work 1 before
    // handler 0, so each order is checked on its own.
    for (const auto& e : events) (e.rfind("work", 0) == 0 ? work : handlers).push_back(e);
    EXPECT_EQ(work, (std::vector<std::string>{"work 0", "work 1", "work 2"}));
    EXPECT_EQ(handlers, (std::vector<std::string>{"handler 0 on caller", "handler 1 on caller", "handler 2 on caller"}));
}

TEST_F(StatementRunnerTest, ContainsRelation) {
    EXPECT_TRUE(tq::TQMDataManager::containsRelation("AccountContacts.name"));
    EXPECT_FALSE(tq::TQMDataManager::containsRelation("name"));
}

TEST_F(StatementRunnerTest, RuntimeIsLogged) {
    fnd::testing::ScopedManualClock clock(fnd::Date(1700000000.0));
    // The block itself moves the manual clock, so the measured time is exactly 1.5 seconds, logged
    // with six decimals.
    store->logRuntimeOfBlock([&] { clock->advance(1.5); }, "load");
    EXPECT_TRUE(log->contains("load took 1.500000 seconds"));
}

}  // namespace
