#pragma once
// Writes that fail as on a full disk, shared by the store and sync suites:
// - a store that becomes full at a chosen point: SQLite's max_page_count on
//   both connections that write (the writer and the sync event queue), so a
//   statement that needs a new page fails;
// - a connection whose commits fail after a chosen number more succeed, as
//   a store in WAL mode mostly fails on a full disk: at COMMIT, once the
//   statements inside have all run;
// - a statement that fails while its transaction stays open (for the
//   caller to roll back or, wrongly, commit the rest), as SQLite leaves it
//   after a constraint or a statement it aborts;
// - a folder that refuses every write (settings, secrets, pasteboards), for
//   the owner and root alike.
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace storetest {

// Lets `more` further commits of the queue's connection through and fails
// every one after (as SQLITE_CONSTRAINT_COMMITHOOK, the transaction rolled
// back); a negative `more` lets every commit through again. Answers whether
// the queue ran the change.
inline bool failCommitsAfter(tq::SqlDatabaseQueue& queue, int more) {
    static std::mutex mutex;
    static std::map<sqlite3*, std::unique_ptr<std::atomic<int>>> budgets;
    return queue.inDatabase([&](tq::SqlDatabase& db) {
        std::lock_guard lock(mutex);
        auto& budget = budgets[db.handle()];
        if (!budget) budget = std::make_unique<std::atomic<int>>(0);
        budget->store(more);
        if (more < 0) {
            sqlite3_commit_hook(db.handle(), nullptr, nullptr);
            return;
        }
        sqlite3_commit_hook(
            db.handle(),
            [](void* slot) -> int {
                auto& left = *static_cast<std::atomic<int>*>(slot);
                if (left.load() <= 0) return 1;
                --left;
                return 0;
            },
            budget.get());
    });
}

// Inserts into the table of rows for which `when` holds (an SQL condition on
// NEW) fail on the queue's connection and leave the transaction open; an
// empty condition lets them in again. Answers whether the queue took it.
inline bool refuseRows(tq::SqlDatabaseQueue& queue, const std::string& table, const std::string& when) {
    bool ok = false;
    const bool ran = queue.inDatabase([&](tq::SqlDatabase& db) {
        const std::string trigger = "temp.test_refuse_" + table;
        ok = db.executeStatementToEnd("DROP TRIGGER IF EXISTS " + trigger);
        if (ok && !when.empty())
            ok = db.executeStatementToEnd("CREATE TEMP TRIGGER " + trigger.substr(5) + " BEFORE INSERT ON main." +
                                          table + " WHEN " + when +
                                          " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    return ran && ok;
}

// A folder that refuses every write while the object lives: the folder is
// moved aside (its files kept, for a test to read) and a regular file put in
// its place, so nothing can be made under its path, not even by root. The
// folder comes back with allow() or at destruction.
class RefusingFolder {
  public:
    explicit RefusingFolder(std::string folder) : folder_(std::move(folder)), aside_(folder_ + ".aside") {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        std::filesystem::rename(folder_, aside_, error);
        std::ofstream(folder_) << "not a folder";
    }
    ~RefusingFolder() { allow(); }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    // Where the folder's files wait meanwhile.
    std::string aside(const std::string& name) const { return aside_ + "/" + name; }
    void allow() {
        if (allowed_) return;
        allowed_ = true;
        std::error_code error;
        std::filesystem::remove(folder_, error);
        std::filesystem::rename(aside_, folder_, error);
    }

  private:
    std::string folder_;
    std::string aside_;
    bool allowed_ = false;
};

// Lets the database file grow by `morePages` pages at most; answers whether
// both connections took the limit.
inline bool limitStoreGrowth(tq::TQMDataManager& store, long morePages) {
    bool limited = true;
    for (const auto& queue : {store.writerQueue(), store.zelmoreEventQueue()}) {
        const bool ran = queue && queue->inDatabase([&](tq::SqlDatabase& db) {
            auto pages = db.executeQuery("PRAGMA page_count");
            const long now = pages.next() ? pages.longLongForColumn(0) : 0;
            pages.close();
            limited = limited && now > 0 &&
                      db.executeStatementToEnd("PRAGMA max_page_count = " + std::to_string(now + morePages));
        });
        limited = limited && ran;
    }
    return limited;
}

// Room again, as when the disk was cleared.
inline bool liftStoreLimit(tq::TQMDataManager& store) {
    return limitStoreGrowth(store, 1L << 30);
}

// "ok" when SQLite finds the file sound, else its first complaint.
inline std::string storeIntegrity(tq::TQMDataManager& store) {
    std::string answer = "<no answer>";
    store.writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        auto rows = db.executeQuery("PRAGMA integrity_check");
        if (rows.next()) answer = rows.stringForColumn(0);
    });
    return answer;
}

}  // namespace storetest
