#pragma once
// A serial queue that owns one read-write connection. A block given to it runs
// with the connection, one block at a time, while the caller waits: plainly,
// in a transaction begun exclusive (the write lock is taken at once), or in a
// deferred transaction (the lock is taken at the first write). A transaction
// commits when the block returns unless the block sets its rollback flag.
//
// A block that throws ends there: the exception goes no further than the
// queue, which logs it once ("A block on the connection to <path> threw"),
// rolls back whatever the block left open (its transaction and the
// savepoints in it, or the transaction a savepoint of a plain block began)
// and answers false, as for a block that did not run. The next block finds
// the connection outside any transaction.
//
// Rules a caller keeps: never call a queue from inside one of its own blocks.
// That would wait for itself; the queue detects it, logs "connection queue
// re-entered", asserts in debug builds and answers false without running the
// block (so no BEGIN is ever nested).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "store/sqlite/SqlDatabase.h"

namespace fnd {
class DispatchQueue;
}

namespace tq {

class SqlDatabaseQueue {
  public:
    using Block = std::function<void(SqlDatabase& db)>;
    using TransactionBlock = std::function<void(SqlDatabase& db, bool& rollback)>;

    // Opens a read-write-create connection on path; none when it cannot open.
    static std::shared_ptr<SqlDatabaseQueue> create(const std::string& path, const std::string& label);
    ~SqlDatabaseQueue();
    SqlDatabaseQueue(const SqlDatabaseQueue&) = delete;
    SqlDatabaseQueue& operator=(const SqlDatabaseQueue&) = delete;

    // Each answers whether the block ran to its end (a transaction: and
    // committed); false when it threw.
    bool inDatabase(const Block& block);
    bool inTransaction(const TransactionBlock& block);
    bool inDeferredTransaction(const TransactionBlock& block);
    // An exclusive transaction that commits when write answers true and rolls
    // back when it answers false; answers whether it committed.
    bool writeInTransaction(const std::function<bool(SqlDatabase& db)>& write);

    // Closes the connection; later blocks see a closed connection.
    void close();
    const std::string& path() const { return path_; }
    // Whether the calling thread is running one of this queue's blocks.
    bool isRunningBlockOnCurrentThread() const;

  private:
    SqlDatabaseQueue(std::string path, std::unique_ptr<SqlDatabase> db,
                     std::shared_ptr<fnd::DispatchQueue> queue);
    bool run(const std::function<void()>& body);
    bool transaction(bool exclusive, const TransactionBlock& block);

    std::string path_;
    std::unique_ptr<SqlDatabase> db_;
    std::shared_ptr<fnd::DispatchQueue> queue_;
    std::atomic<std::thread::id> runningOn_{};
};

}  // namespace tq
