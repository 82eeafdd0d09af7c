#pragma once
// A store that becomes full at a chosen point, as on a full disk: SQLite's
// max_page_count on both connections that write (the writer and the sync
// event queue). Shared by the store and sync suites.
#include <string>

#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace storetest {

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
