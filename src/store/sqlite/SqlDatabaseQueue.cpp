/*
 * Runs blocks one at a time against one SQLite connection and answers each with true or false.
 * Plain blocks, transactions and close all go through run(), which hands the body to the serial
 * queue, waits for it, stops its exceptions and clears up after it; transaction() adds the begin
 * and the commit or rollback. runningOn_ holds the thread that is inside a block, so a nested call
 * is recognised before it can wait for itself.
 */
#include "store/sqlite/SqlDatabaseQueue.h"

#include <cassert>
#include <exception>
#include <string>

#include "core/TQCLog.h"
#include "foundation/DispatchQueue.h"

namespace tq {

std::shared_ptr<SqlDatabaseQueue> SqlDatabaseQueue::create(const std::string& path,
                                                           const std::string& label) {
    auto db = std::make_unique<SqlDatabase>(path);
    if (!db->open(SqlDatabase::OpenMode::ReadWriteCreate)) {
        TQLog("Could not open database %@: %@", path, db->lastErrorMessage());
        return nullptr;
    }
    return std::shared_ptr<SqlDatabaseQueue>(
        new SqlDatabaseQueue(path, std::move(db), fnd::DispatchQueue::serial(label)));
}

SqlDatabaseQueue::SqlDatabaseQueue(std::string path, std::unique_ptr<SqlDatabase> db,
                                   std::shared_ptr<fnd::DispatchQueue> queue)
    : path_(std::move(path)), db_(std::move(db)), queue_(std::move(queue)) {}

SqlDatabaseQueue::~SqlDatabaseQueue() = default;

bool SqlDatabaseQueue::isRunningBlockOnCurrentThread() const {
    // Between blocks the stored id is the default one, which equals no running thread's.
    return runningOn_.load() == std::this_thread::get_id();
}

bool SqlDatabaseQueue::run(const std::function<void()>& body) {
    if (isRunningBlockOnCurrentThread()) {
        TQLog("connection queue re-entered");
        assert(!"connection queue re-entered");
        return false;
    }
    bool ran = false;
    queue_->sync([&] {
        runningOn_.store(std::this_thread::get_id());
        // Declared before Unwind and so destroyed after it: the rollback still runs with this
        // thread marked as inside the block.
        struct Clear {
            std::atomic<std::thread::id>& id;
            ~Clear() { id.store(std::thread::id()); }
        } clear{runningOn_};
        // Whatever a block left open when it did not return (its
        // transaction, the savepoints in it, or one a savepoint began) is
        // rolled back on the way out, so that the next block begins afresh.
        struct Unwind {
            SqlDatabase& db;
            const bool& returned;
            ~Unwind() {
                if (!returned && db.isInTransaction()) db.rollback();
            }
        } unwind{*db_, ran};
        try {
            body();
            // Reached only when body returns. Unwind reads it by reference, so a throw leads to
            // the rollback and to the answer false.
            ran = true;
        } catch (const std::exception& e) {
            TQLogWithFlag(kTQCLogFlagError, "A block on the connection to %@ threw: %@", path_,
                          std::string(e.what()));
        } catch (...) {
            TQLogWithFlag(kTQCLogFlagError, "A block on the connection to %@ threw", path_);
        }
    });
    return ran;
}

bool SqlDatabaseQueue::inDatabase(const Block& block) {
    return run([&] {
        if (block) block(*db_);
    });
}

bool SqlDatabaseQueue::transaction(bool exclusive, const TransactionBlock& block) {
    bool committed = false;
    bool ran = run([&] {
        bool begun = exclusive ? db_->beginTransaction() : db_->beginDeferredTransaction();
        if (!begun) {
            TQLog("Could not begin transaction: %@", db_->lastErrorMessage());
            // run() counts this as a finished block; committed, still false, makes the answer
            // false.
            return;
        }
        bool rollback = false;
        if (block) block(*db_, rollback);
        if (rollback) {
            db_->rollback();
        } else {
            committed = db_->commit();
            // A failed commit, on a busy database for example, can leave the transaction open, and
            // run() does not unwind a block that returned.
            if (!committed && db_->isInTransaction()) db_->rollback();
        }
    });
    return ran && committed;
}

bool SqlDatabaseQueue::inTransaction(const TransactionBlock& block) {
    return transaction(true, block);
}

bool SqlDatabaseQueue::inDeferredTransaction(const TransactionBlock& block) {
    return transaction(false, block);
}

bool SqlDatabaseQueue::writeInTransaction(const std::function<bool(SqlDatabase& db)>& write) {
    // If write throws, the commit is not reached either, and run() rolls back.
    return transaction(true, [&](SqlDatabase& db, bool& rollback) { rollback = !write(db); });
}

void SqlDatabaseQueue::close() {
    // Waits its turn on the queue; from inside a block it is refused and the connection stays
    // open.
    run([&] { db_->close(); });
}

}  // namespace tq
