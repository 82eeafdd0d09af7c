#include "DemoFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace demo {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kFullBelowBytes = 4u << 20;

std::string megabytes(std::uintmax_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// "" when a file can be created, written and removed in `folder`.
std::string writeProbeError(const fs::path& folder) {
    const fs::path probe = folder / ".tq-demo-write-check";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    const char byte = 'x';
    const bool written = ::write(fd, &byte, 1) == 1 && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return written ? std::string() : std::strerror(writeErrno);
}

std::string roomError(const fs::path& folder) {
    std::error_code ec;
    const auto space = fs::space(folder, ec);
    if (ec || space.available >= DemoFolders::kNeededBytes) return "";
    return "the disk holding " + folder.string() + " is full: " + megabytes(space.available) +
           " free, the demo needs about " + megabytes(DemoFolders::kNeededBytes);
}

}  // namespace

std::string DemoFolders::prepare(const fs::path& requested) {
    std::error_code ec;
    const fs::path output = fs::absolute(requested, ec).lexically_normal();
    if (ec) return "cannot use the output folder " + requested.string() + ": " + ec.message();
    fs::create_directories(output, ec);
    if (ec) return "cannot create the output folder " + output.string() + ": " + ec.message();
    if (!fs::is_directory(output, ec)) return "the output folder " + output.string() + " is not a folder";
    if (auto error = writeProbeError(output); !error.empty())
        return "cannot write in the output folder " + output.string() + ": " + error;
    if (auto error = roomError(output); !error.empty()) return error;
    fs::remove(output / "Demo.sqlite", ec);
    if (ec) return "cannot replace " + (output / "Demo.sqlite").string() + ": " + ec.message();

    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return "no temporary folder to work in: " + ec.message() + " (TMPDIR=" + (getenv("TMPDIR") ? getenv("TMPDIR") : "") + ")";
    std::string pattern = (temp / "tq-demo-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return "cannot create a work folder in " + temp.string() + ": " + std::strerror(errno);
    {
        std::lock_guard lock(mutex_);
        output_ = output;
        work_ = pattern;
    }
    if (auto error = roomError(pattern); !error.empty()) return error;
    return "";
}

fs::path DemoFolders::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

fs::path DemoFolders::work() const {
    std::lock_guard lock(mutex_);
    return work_;
}

void DemoFolders::removeWork() {
    std::lock_guard lock(mutex_);
    if (work_.empty()) return;
    std::error_code ec;
    fs::remove_all(work_, ec);
    work_.clear();
}

std::string DemoFolders::keepDatabase(const std::string& from, const std::string& name) const {
    const fs::path target = output() / name;
    const fs::path partial = output() / (name + ".partial");
    sqlite3* source = nullptr;
    sqlite3* copy = nullptr;
    std::string error;
    // The copy holds customer data: it is created readable by the owner
    // alone before SQLite opens it (SQLite keeps the mode of a file it finds,
    // and gives its journal the same).
    std::error_code ignored;
    fs::remove(partial, ignored);
    if (const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = "cannot read the store " + from + ": " + sqlite3_errmsg(source);
    } else if (sqlite3_open_v2(partial.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
               SQLITE_OK) {
        error = "cannot write " + partial.string() + ": " + sqlite3_errmsg(copy);
    } else {
        sqlite3_busy_timeout(source, 5000);
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
        if (!backup) {
            error = "cannot copy the store to " + target.string() + ": " + sqlite3_errmsg(copy);
        } else {
            const int stepped = sqlite3_backup_step(backup, -1);
            sqlite3_backup_finish(backup);
            if (stepped != SQLITE_DONE)
                error = "cannot copy the store to " + target.string() + ": " + sqlite3_errstr(stepped);
        }
    }
    sqlite3_close(source);
    sqlite3_close(copy);
    std::error_code ec;
    if (error.empty()) fs::rename(partial, target, ec);
    if (ec) error = "cannot write " + target.string() + ": " + ec.message();
    if (!error.empty()) fs::remove(partial, ec);
    return error;
}

std::string DemoFolders::fullDiskNote() const {
    for (const auto& folder : {output(), work()}) {
        std::error_code ec;
        if (folder.empty()) continue;
        const auto space = fs::space(folder, ec);
        if (!ec && space.available < kFullBelowBytes)
            return " (the disk holding " + folder.string() + " is full: " + megabytes(space.available) + " free)";
    }
    return "";
}

}  // namespace demo
