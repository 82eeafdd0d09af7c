/*
 * Checks how database work is serialized and how connections are shared: blocks are handed to a
 * queue that owns one connection, runs them one at a time and wraps them in a transaction when
 * asked. A transaction is kept or undone by a flag, by the block's result or by a thrown
 * exception, and the tests then read the table through the same queue to see what remained.
 * Further tests cover the read-only connection held for each thread and the registry of named
 * queues, where a higher generation number replaces what was held. The last group checks how names
 * are quoted before they go into SQL text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/LogDispatcher.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/StoreTestSupport.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/sqlite/SqlIdent.h"
#include "store/sqlite/SqlQueueRegistry.h"
#include "store/sqlite/SqlThreadConnection.h"

namespace {

using tq::SqlDatabase;
using tq::SqlDatabaseQueue;

// The count starts at -1 so that a failed query cannot pass for an empty table. It enters the
// queue itself, so it must not be called from inside a block of the same queue.
int countRows(SqlDatabaseQueue& queue, const std::string& table) {
    int count = -1;
    queue.inDatabase([&](SqlDatabase& db) {
        auto rows = db.executeQuery("select count(*) from " + table);
        if (rows.next()) count = rows.intForColumn(0);
    });
    return count;
}

class SqlDatabaseQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queue = SqlDatabaseQueue::create(dir.file("q.sqlite"), "test.queue");
        ASSERT_NE(queue, nullptr);
        ASSERT_TRUE(
            queue->inDatabase([](SqlDatabase& db) { db.executeUpdate("create table t (v integer)"); }));
    }

    // Members are destroyed in reverse order, so the folder is declared first: the queue lets go
    // of its file before the folder goes away.
    storetest::TempDir dir;
    std::shared_ptr<SqlDatabaseQueue> queue;
};

TEST_F(SqlDatabaseQueueTest, TransactionsCommitOrRollBackByTheFlag) {
    struct Case {
        const char* name;
        bool deferred;
        bool rollback;
        int rowsAfter;
    };
    // The cases share one table and run in this order, so rowsAfter is a running total. The first
    // commit makes it 1, the rollback leaves 1, the deferred commit makes it 2 and the last
    // rollback leaves 2.
    const std::vector<Case> cases = {
        {"exclusive commit", false, false, 1},
        {"exclusive rollback", false, true, 1},
        {"deferred commit", true, false, 2},
        {"deferred rollback", true, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = [&](SqlDatabase& db, bool& rollback) {
            EXPECT_TRUE(db.isInTransaction());
            db.executeUpdate("insert into t values (1)");
            rollback = c.rollback;
        };
        bool committed = c.deferred ? queue->inDeferredTransaction(block) : queue->inTransaction(block);
        // The answer tells whether the work was committed, so a rollback the block asked for also
        // gives false.
        EXPECT_EQ(committed, !c.rollback);
        EXPECT_EQ(countRows(*queue, "t"), c.rowsAfter);
    }
}

TEST_F(SqlDatabaseQueueTest, WriteInTransactionKeepsOnlyWhatAWriteThatSucceededDid) {
    // A write that fails after its first row leaves nothing behind.
    EXPECT_FALSE(queue->writeInTransaction([](SqlDatabase& db) {
        EXPECT_TRUE(db.isInTransaction());
        // The first insert succeeds and the second names a table that does not exist, so the block
        // answers false with one row already written. The count of 0 below shows that this row was
        // rolled back.
        return db.executeUpdate("insert into t values (1)") &&
               db.executeUpdate("insert into missing values (1)");
    }));
    EXPECT_EQ(countRows(*queue, "t"), 0);
    EXPECT_TRUE(queue->writeInTransaction(
        [](SqlDatabase& db) { return db.executeUpdate("insert into t values (2)"); }));
    EXPECT_EQ(countRows(*queue, "t"), 1);
    // A commit that fails is no success: a deferred foreign key breaks only at COMMIT.
    ASSERT_TRUE(queue->inDatabase([](SqlDatabase& db) {
        db.executeUpdate("pragma foreign_keys = on");
        db.executeUpdate("create table p (id integer primary key)");
        db.executeUpdate("create table c (pid integer references p(id) deferrable initially deferred)");
    }));
    // The block itself answers true, since no parent row 7 is missed until COMMIT. SQLite keeps
    // the transaction open when such a commit fails, so the queue has to roll it back for the row
    // to disappear.
    EXPECT_FALSE(queue->writeInTransaction(
        [](SqlDatabase& db) { return db.executeUpdate("insert into c values (7)"); }));
    EXPECT_EQ(countRows(*queue, "c"), 0);
}

// A block that throws, on each way into the queue (a transaction of each
// kind, a savepoint inside one, a savepoint a plain block began): the
// queue answers false, logs it once, and leaves nothing of it open; the
// next transaction begins and commits.
TEST_F(SqlDatabaseQueueTest, ABlockThatThrowsIsRolledBackAndTheNextWriteWorks) {
    // Leaves as much unfinished work as it can: a row, optionally an open savepoint, and a second
    // row. The return type is spelled out because the body only throws, and the "write" case needs
    // a bool.
    const auto throwing = [](SqlDatabase& db, bool savepoint) -> bool {
        EXPECT_TRUE(db.executeUpdate("insert into t values (1)"));
        if (savepoint) EXPECT_TRUE(db.executeUpdate("savepoint inner"));
        EXPECT_TRUE(db.executeUpdate("insert into t values (2)"));
        throw std::runtime_error("a host service failed");
    };
    struct Case {
        const char* name;
        std::function<bool()> run;
    };
    // Each case enters the queue another way. The last one throws an int, which a handler for
    // std::exception alone would let through.
    const std::vector<Case> cases = {
        {"exclusive", [&] { return queue->inTransaction([&](SqlDatabase& db, bool&) { throwing(db, false); }); }},
        {"deferred",
         [&] { return queue->inDeferredTransaction([&](SqlDatabase& db, bool&) { throwing(db, true); }); }},
        {"write", [&] { return queue->writeInTransaction([&](SqlDatabase& db) { return throwing(db, true); }); }},
        {"plain block with a savepoint",
         [&] {
             return queue->inDatabase([&](SqlDatabase& db) {
                 // Outside a transaction a SAVEPOINT starts one in SQLite. A plain block can
                 // therefore leave a transaction open too, and the queue has to end it when the
                 // block throws.
                 EXPECT_TRUE(db.executeUpdate("savepoint outer"));
                 throwing(db, false);
             });
         }},
        {"not an exception", [&] { return queue->inTransaction([](SqlDatabase&, bool&) { throw 7; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<storetest::LogRecorder>();
        // The dispatcher is shared by the whole process, so it is reset for each case. Otherwise
        // the recorders of earlier cases could still be attached.
        fnd::LogDispatcher::shared().resetForTesting();
        fnd::LogDispatcher::shared().addLogger(log, nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.run());
        // The report has to go through the logger alone, with nothing printed to standard error.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        int told = 0;
        for (const auto& line : log->lines()) told += line.find("threw") != std::string::npos;
        EXPECT_EQ(told, 1);
        // Starts as true so that a block that never ran would fail the check below.
        bool open = true;
        ASSERT_TRUE(queue->inDatabase([&](SqlDatabase& db) { open = db.isInTransaction(); }));
        EXPECT_FALSE(open);
        EXPECT_EQ(countRows(*queue, "t"), 0);
        EXPECT_TRUE(queue->writeInTransaction(
            [](SqlDatabase& db) { return db.executeUpdate("insert into t values (3)"); }));
        EXPECT_EQ(countRows(*queue, "t"), 1);
        // The next case again expects 0 rows after its throw, so the row that proved the queue
        // usable is removed.
        ASSERT_TRUE(queue->inDatabase([](SqlDatabase& db) { db.executeUpdate("delete from t"); }));
    }
    fnd::LogDispatcher::shared().resetForTesting();
}

TEST_F(SqlDatabaseQueueTest, AnExclusiveTransactionTakesTheWriteLockAtOnce) {
    SqlDatabase other(queue->path());
    ASSERT_TRUE(other.open());
    // The lock is held by the very block that tries this write, so waiting could not help. With no
    // retry time the insert fails at once.
    other.setMaxBusyRetryTimeInterval(0);
    bool otherWriteFailed = false;
    queue->inTransaction([&](SqlDatabase&, bool&) {
        // Nothing written yet, and still the other connection cannot write.
        otherWriteFailed = !other.executeUpdate("insert into t values (9)");
    });
    EXPECT_TRUE(otherWriteFailed);
    bool deferredLeftItFree = false;
    // A deferred transaction takes no lock until its first statement, so the other connection can
    // write although the queue's transaction has begun.
    queue->inDeferredTransaction(
        [&](SqlDatabase&, bool&) { deferredLeftItFree = other.executeUpdate("insert into t values (9)"); });
    EXPECT_TRUE(deferredLeftItFree);
}

TEST_F(SqlDatabaseQueueTest, BlocksFromManyThreadsRunOneAtATime) {
    queue->inDatabase([](SqlDatabase& db) {
        db.executeStatementToEnd("PRAGMA synchronous=OFF");  // the test is about turns, not the disk
        db.executeUpdate("insert into t values (0)");
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 25; ++n) {
                queue->inDatabase([](SqlDatabase& db) {
                    // A read-modify-write that loses counts unless blocks take turns.
                    auto rows = db.executeQuery("select v from t");
                    rows.next();
                    auto v = rows.longLongForColumn(0);
                    // The cursor is closed before the update so that no read of the row is still
                    // in progress when it changes.
                    rows.close();
                    db.executeUpdate("update t set v = ?", {fnd::Value::int64(v + 1)});
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    std::int64_t v = 0;
    queue->inDatabase([&](SqlDatabase& db) {
        auto rows = db.executeQuery("select v from t");
        if (rows.next()) v = rows.longLongForColumn(0);
    });
    // Four threads add one 25 times each, giving 100. Two blocks that read the same value would
    // lose an addition and leave less.
    EXPECT_EQ(v, 100);
}

TEST_F(SqlDatabaseQueueTest, AClosedQueueRunsBlocksOnAClosedConnection) {
    queue->close();
    bool open = true;
    // True here means that the block ran, not that the database can be used, so a block has to
    // look at the connection or at its statements' results. A transaction cannot begin on a closed
    // connection, so in the next check its block is not run and the answer is false.
    EXPECT_TRUE(queue->inDatabase([&](SqlDatabase& db) { open = db.isOpen(); }));
    EXPECT_FALSE(open);
    EXPECT_FALSE(
        queue->inTransaction([](SqlDatabase&, bool&) { ADD_FAILURE() << "ran without a transaction"; }));
}

// SQLite can create a database file but not its missing folders, so the open fails and create
// answers null instead of a queue without a connection.
TEST(SqlDatabaseQueueCreate, AnUnopenableFileGivesNoQueue) {
    EXPECT_EQ(SqlDatabaseQueue::create("/nonexistent-dir/x/q.sqlite", "bad"), nullptr);
}

using SqlDatabaseQueueDeathTest = SqlDatabaseQueueTest;

TEST_F(SqlDatabaseQueueDeathTest, ReEntryIsRefusedInsteadOfWaitingForItself) {
    // This style runs the test anew in a fresh process for the death check instead of going on in
    // a forked copy, which matters where threads are in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner flag starts as true, so it can only become false through the refused call. The
    // outer block is unharmed and still answers true.
    auto reenter = [&] {
        bool inner = true;
        bool outer = queue->inDatabase(
            [&](SqlDatabase&) { inner = queue->inTransaction([](SqlDatabase&, bool&) {}); });
        return outer && !inner;
    };
    // Debug builds stop at the assertion; release builds answer false.
    EXPECT_DEBUG_DEATH(EXPECT_TRUE(reenter()), "connection queue re-entered");
}

TEST(SqlThreadConnection, OnePerThreadAndGenerationClosedAtThreadExit) {
    fnd::testing::ScopedManualClock clock(fnd::Date(1700000000.0));
    storetest::TempDir dir;
    auto writer = SqlDatabaseQueue::create(dir.file("r.sqlite"), "writer");
    ASSERT_NE(writer, nullptr);
    writer->inDatabase([](SqlDatabase& db) {
        db.executeUpdate("create table t (v)");
        db.executeUpdate("insert into t values (7)");
    });
    const std::string path = dir.file("r.sqlite");

    // The generation is passed by the caller. The pointer is kept to the end of the test, so a
    // later connection cannot get the same address and the comparison below means something.
    auto first = tq::SqlThreadConnection::readOnly(path, 1);
    EXPECT_EQ(tq::SqlThreadConnection::readOnly(path, 1), first);
    EXPECT_EQ(tq::SqlThreadConnection::creationDate(path), fnd::Date(1700000000.0));
    // A new open in the same clock tick still replaces the connection.
    auto second = tq::SqlThreadConnection::readOnly(path, 2);
    EXPECT_NE(second, first);
    // Asking with the older generation 1 gives the newer connection and does not go back. Only a
    // higher number replaces what the thread holds.
    EXPECT_EQ(tq::SqlThreadConnection::readOnly(path, 1), second);
    auto rows = second->executeQuery("select v from t");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.intForColumn(0), 7);
    rows.close();

    // A weak pointer watches the other thread's connection without keeping it alive. It expires
    // only if the thread's own hold is released when the thread ends, which join waits for.
    std::weak_ptr<SqlDatabase> otherThreads;
    std::thread([&] {
        auto mine = tq::SqlThreadConnection::readOnly(path, 2);
        EXPECT_NE(mine, second);
        otherThreads = mine;
    }).join();
    EXPECT_TRUE(otherThreads.expired());
    tq::SqlThreadConnection::closeAllOnCurrentThread();
    EXPECT_FALSE(tq::SqlThreadConnection::creationDate(path).has_value());
}

TEST(SqlQueueRegistry, MakesOneQueuePerNameAndGenerationUnderConcurrentCallers) {
    fnd::testing::ScopedManualClock clock(fnd::Date(1700000000.0));
    storetest::TempDir dir;
    tq::SqlQueueRegistry registry;
    // Atomic because more than one thread could call the maker if the registry failed to hold the
    // others back. The count has to be right in just that case.
    std::atomic<int> made{0};
    auto make = [&] {
        ++made;
        return SqlDatabaseQueue::create(dir.file("n.sqlite"), "named");
    };
    std::vector<std::shared_ptr<SqlDatabaseQueue>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop variable moves on while the thread runs.
        // Each thread writes only its own slot, so the vector needs no lock.
        threads.emplace_back([&, i] { seen[i] = registry.queueNamed("writer", 1, make); });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 1);
    for (const auto& q : seen) EXPECT_EQ(q, seen[0]);
    EXPECT_EQ(registry.creationDate("writer"), fnd::Date(1700000000.0));

    clock->advance(5);
    // Same name, higher generation: a second queue is made, and its creation date is the advanced
    // clock, 1700000000 plus 5.
    auto fresh = registry.queueNamed("writer", 2, make);
    EXPECT_NE(fresh, seen[0]);
    EXPECT_EQ(made.load(), 2);
    EXPECT_EQ(registry.creationDate("writer"), fnd::Date(1700000005.0));

    // A maker that gives null leaves no entry behind, neither a queue nor a date.
    EXPECT_EQ(registry.queueNamed("broken", 2, [] { return std::shared_ptr<SqlDatabaseQueue>(); }), nullptr);
    EXPECT_EQ(registry.existingQueue("broken"), nullptr);
    EXPECT_FALSE(registry.creationDate("broken").has_value());
}

TEST(SqlIdent, PlainNamesStayAndEverythingElseIsQuoted) {
    struct Case {
        const char* name;
        const char* expected;
    };
    // A name stays bare only if it is made of ASCII letters, digits and underscores, does not
    // begin with a digit and is not a keyword in either case. Otherwise it is put in double
    // quotes, and a quote inside is doubled: a"b becomes "a""b".
    const std::vector<Case> cases = {
        {"name", "name"},
        {"h_clientId", "h_clientId"},
        {"_x9", "_x9"},
        {"order", "\"order\""},
        {"SELECT", "\"SELECT\""},
        {"9lives", "\"9lives\""},
        {"Cust omer", "\"Cust omer\""},
        {"a\"b", "\"a\"\"b\""},
        {"x;drop table t", "\"x;drop table t\""},
        {"", "\"\""},
        {"na\xC3\xAFve", "\"na\xC3\xAFve\""},
    };
    for (const auto& c : cases) EXPECT_EQ(tq::sqlIdent(c.name), c.expected) << c.name;
}

TEST(SqlIdent, NamesFoldOnlyTheirAsciiLetters) {
    // "CAFÉ" and "café" are two names to SQLite: only A-Z fold.
    EXPECT_EQ(tq::asciiLower("North_Sales_Order9"), "north_sales_order9");
    // The bytes C3 89 are an upper-case E with an accent. Full Unicode folding would turn them
    // into C3 A9, so the unchanged pair shows that bytes outside A-Z are left alone.
    EXPECT_EQ(tq::asciiLower("CAF\xC3\x89"), "caf\xC3\x89");
}

TEST(SqlIdent, QuotedNamesNameExactlyOneColumn) {
    storetest::TempDir dir;
    SqlDatabase db(dir.file("i.sqlite"));
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate("create table t (id integer)"));
    // A keyword, a name with a quote in it, and one that would end the column list and start a
    // second statement if it were pasted in bare.
    for (std::string field : {"order", "a\"b", "x integer); drop table t; --"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(db.executeUpdate("alter table t add column " + tq::sqlIdent(field) + " text"))
            << db.lastErrorMessage();
        // The table has no rows, so nothing is stored. The update succeeds only if the quoted name
        // is found as a column.
        ASSERT_TRUE(db.executeUpdate("update t set " + tq::sqlIdent(field) + " = ?", {fnd::Value("v")}));
    }
    // Columns are listed by position, so the names come back in the order they were added, after
    // id.
    auto rows = db.executeQuery("select name from pragma_table_info('t') order by cid");
    std::vector<std::string> names;
    while (rows.next()) names.push_back(rows.stringForColumn(0));
    EXPECT_EQ(names, (std::vector<std::string>{"id", "order", "a\"b", "x integer); drop table t; --"}));
}

}  // namespace
