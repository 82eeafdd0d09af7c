#include "DemoFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// Takes the lock file in the output folder, held for the life of the process
// (the descriptor is never closed), and writes our process id in it for the
// message of a demo that finds it taken. A demo that ends removes the file
// while it holds the lock, so a lock taken on a file no longer at the path
// is let go and taken again on the path's new file.
std::string lockOutput(const fs::path& output, int& fd) {
    const fs::path path = output / DemoFolders::kLockFile;
    for (;;) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return "cannot open the lock file " + path.string() + ": " + std::strerror(errno);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            char pid[32] = {};
            const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
            const std::string holder = n > 0 ? std::string(pid, static_cast<std::size_t>(n)) : std::string();
            ::close(fd);
            fd = -1;
            if (error == EWOULDBLOCK)
                return "another tq-demo" + (holder.empty() ? std::string() : " (process " + holder + ")") +
                       " is writing to the output folder " + output.string() +
                       "; wait for it to end or give this one another folder with --out";
            return "cannot lock " + path.string() + ": " + std::strerror(error);
        }
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            break;
        ::close(fd);
        fd = -1;
    }
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the note; only the message of a second demo is poorer.
    }
    return "";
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

    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return "no temporary folder to work in: " + ec.message() + " (TMPDIR=" + (getenv("TMPDIR") ? getenv("TMPDIR") : "") + ")";
    std::string pattern = (temp / "tq-demo-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return "cannot create a work folder in " + temp.string() + ": " + std::strerror(errno);
    {
        std::lock_guard lock(mutex_);
        work_ = pattern;
    }
    if (auto error = roomError(pattern); !error.empty()) return error;
    if (auto error = lockOutput(output, lockFd_); !error.empty()) return error;
    {
        std::lock_guard lock(mutex_);
        final_ = output;
    }
    // Holding the lock, any run folder beside the output is one a killed run left.
    const std::string runPrefix = "." + output.filename().string() + ".run-";
    for (const auto& entry : fs::directory_iterator(output.parent_path(), ec))
        if (entry.path().filename().string().rfind(runPrefix, 0) == 0) fs::remove_all(entry.path(), ec);
    std::string run = (output.parent_path() / (runPrefix + "XXXXXX")).string();
    if (!::mkdtemp(run.data()))
        return "cannot create the run's folder beside " + output.string() + ": " + std::strerror(errno);
    std::lock_guard lock(mutex_);
    output_ = run;
    return "";
}

fs::path DemoFolders::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

fs::path DemoFolders::finalOutput() const {
    std::lock_guard lock(mutex_);
    return final_;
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

std::string DemoFolders::publish() {
    std::lock_guard lock(mutex_);
    if (output_.empty() || output_ == final_) return "";
    std::error_code ec;
    // The lock file goes along under its name, so the output folder names the
    // held lock at every moment of the exchange.
    fs::create_hard_link(final_ / kLockFile, output_ / kLockFile, ec);
    const fs::path previous = output_;
    // One atomic exchange where the file system has it, else two renames.
    if (::renameat2(AT_FDCWD, output_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) != 0) {
        const fs::path aside = output_.string() + ".old";
        fs::rename(final_, aside, ec);
        if (ec) return "cannot replace " + final_.string() + " with " + output_.string() + ": " + ec.message();
        fs::rename(output_, final_, ec);
        if (ec) {
            std::error_code back;
            fs::rename(aside, final_, back);
            return "cannot replace " + final_.string() + " with " + output_.string() + ": " + ec.message();
        }
        fs::remove_all(aside, ec);
    } else {
        fs::remove_all(previous, ec);  // now the older output
    }
    output_ = final_;
    return "";
}

fs::path DemoFolders::failedOutput() const {
    std::lock_guard lock(mutex_);
    return final_.empty() ? fs::path() : final_.parent_path() / (final_.filename().string() + ".failed");
}

std::string DemoFolders::keepFailed() {
    const fs::path failed = failedOutput();
    std::lock_guard lock(mutex_);
    if (output_.empty() || output_ == final_) return "";
    std::error_code ec;
    fs::remove_all(failed, ec);
    fs::rename(output_, failed, ec);
    if (ec) return "cannot keep this run's files in " + failed.string() + ": " + ec.message();
    output_ = failed;
    return "";
}

void DemoFolders::removeLock() {
    std::lock_guard lock(mutex_);
    if (lockFd_ < 0 || final_.empty()) return;
    ::unlink((final_ / kLockFile).c_str());
}

void DemoFolders::discard() {
    std::lock_guard lock(mutex_);
    if (output_.empty() || output_ == final_) return;
    std::error_code ec;
    fs::remove_all(output_, ec);
    output_ = final_;
}

}  // namespace demo
