#pragma once
// The calling thread's own read-only connection to a database file, with the
// time it was made. Each thread keeps one connection per file; it is closed
// when the thread exits. Every such connection has its read gate shut (see
// SqlDatabase::shutReadGate): statement text from synced data runs on it.
//
// Staleness goes by an open generation rather than by time: a connection made
// for an earlier generation than the caller asks for is replaced. Two opens in
// one clock tick (or under a manual clock) still replace it. The creation time
// is kept for logs.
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
    // a connection that did not open fail and give no rows.
    static std::shared_ptr<SqlDatabase> readOnly(const std::string& path, std::uint64_t generation);
    // When the thread's connection to path was made; none when it has none.
    static std::optional<fnd::Date> creationDate(const std::string& path);
    // Closes the calling thread's connections (tests, and a file about to be deleted).
    static void closeAllOnCurrentThread();
};

}  // namespace tq
