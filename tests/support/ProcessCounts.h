#pragma once
// How many threads and open descriptors the test process has right now, read
// from /proc: work that keeps either after it is over grows without a bound
// in a process that runs for days.
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace tqtest {

// Entries of a /proc folder; 0 when it cannot be read.
inline std::size_t procEntryCount(const char* folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
    return count;
}

struct ProcessCounts {
    std::size_t threads = 0;
    std::size_t descriptors = 0;  // the one that reads the folder included, as at every reading

    static ProcessCounts now() { return {procEntryCount("/proc/self/task"), procEntryCount("/proc/self/fd")}; }
    // Neither count is above the other's.
    bool notAbove(const ProcessCounts& other) const {
        return threads <= other.threads && descriptors <= other.descriptors;
    }
};

}  // namespace tqtest
