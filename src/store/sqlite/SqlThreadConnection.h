#pragma once
// The calling thread's own read-only connection to a database file, with the
// time it was made. Each thread keeps one connection per file; it is closed
// when the thread exits, or when its file is retired. Every such connection
// has its read gate shut (see SqlDatabase::shutReadGate): statement text from
// synced data runs on it.
//
// Staleness goes by an open generation rather than by time: a connection made
// for an earlier generation than the caller asks for is replaced. Two opens in
// one clock tick (or under a manual clock) still replace it. The creation time
// is kept for logs.
//
// A file closed, moved aside or removed is retired (retire): every thread's
// connection to it goes at once, idle threads' too, so no descriptor keeps a
// store that is no longer in use (nor a removed file's disk). A connection
// in use is never closed under its reader: a thread holds the connection it
// was given (and a cursor of it holds it too, see SqlResultSet::keepOpen), and
// the last holder closes it, on the thread that used it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"

namespace tq {

class SqlDatabase;

class SqlThreadConnection {
public:
    // The thread's connection to path, made anew when missing or made for an
    // older generation. The result of the open is not checked: statements on
    // a connection that did not open fail and give no rows. Asked for a
    // generation that is retired, it is made for the caller alone, not kept.
    static std::shared_ptr<SqlDatabase> readOnly(const std::string& path, std::uint64_t generation);
    // When the thread's connection to path was made; none when it has none.
    static std::optional<fnd::Date> creationDate(const std::string& path);
    // Closes the calling thread's connections (tests, and a file about to be deleted).
    static void closeAllOnCurrentThread();
    // Every thread's connection to path made for `generation` or an earlier
    // one leaves its thread's keeping (closed unless a reader holds it, then
    // once the last one lets go); one asked for such a generation later is not
    // kept either.
    static void retire(const std::string& path, std::uint64_t generation);
    // How many connections the threads keep to path, for tests.
    static std::size_t keptCountForTesting(const std::string& path);
};

}  // namespace tq
