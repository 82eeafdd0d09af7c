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
    // Never through a link planted under the probe's name.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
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

// Whether the open file `fd` is the file `path` names now, the path itself
// (a link standing there is not the file it points at).
bool sameFile(int fd, const fs::path& path) {
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

// "" when an existing `folder` is the user's own and no one else can write
// in it: in a shared folder such as /tmp another user could have made it
// first, and plant links in it that the run would then write through.
std::string notOwnError(const fs::path& folder, const std::string& what) {
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0) return "";
    if (st.st_uid != ::geteuid()) return what + " " + folder.string() + " belongs to another user";
    if ((st.st_mode & 022) != 0)
        return what + " " + folder.string() + " can be written by other users; give --out a folder of your own";
    return "";
}

// "" when `folder` may be replaced or removed by the demo: it does not exist,
// or it is a folder a demo made (empty, holding the stamp file every run
// folder gets, or holding the lock file alone). Else why not, naming it as
// `what`.
std::string notTheDemosError(const fs::path& folder, const std::string& what) {
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    if (!fs::exists(status)) return "";
    if (!fs::is_directory(status)) return what + " " + folder.string() + " is not a folder";
    if (auto error = notOwnError(folder, what); !error.empty()) return error;
    std::string foreign;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == DemoFolders::kStampFile) return "";
        if (name != DemoFolders::kLockFile && foreign.empty()) foreign = name;
    }
    if (ec) return "cannot read " + what + " " + folder.string() + ": " + ec.message();
    if (foreign.empty()) return "";
    return what + " " + folder.string() + " holds files the demo did not make (\"" + foreign +
           "\" among them); a run replaces that folder whole, so the demo uses only a new or empty folder or "
           "one a demo made: give --out another folder";
}

// Takes the lock file in the output folder, held for the life of the process
// (the descriptor is never closed), and writes our process id in it for the
// message of a demo that finds it taken. A demo that ends removes the file
// while it holds the lock, so a lock taken on a file no longer at the path
// is let go and taken again on the path's new file.
// The message for a lock file (open at `fd`) that another demo holds.
std::string heldByAnotherDemo(int fd, const fs::path& output) {
    char pid[32] = {};
    const ssize_t n = ::pread(fd, pid, sizeof pid - 1, 0);
    const std::string holder = n > 0 ? std::string(pid, static_cast<std::size_t>(n)) : std::string();
    return "another tq-demo" + (holder.empty() ? std::string() : " (process " + holder + ")") +
           " is writing to the output folder " + output.string() +
           "; wait for it to end or give this one another folder with --out";
}

std::string lockOutput(const fs::path& output, int& fd) {
    const fs::path path = output / DemoFolders::kLockFile;
    for (;;) {
        // Not through a link planted in its place, and only a regular file.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) return "cannot open the lock file " + path.string() + ": " + std::strerror(errno);
        struct stat st = {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            ::close(fd);
            fd = -1;
            return "cannot use the lock file " + path.string() + ": it is not a file of this user's own";
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::string message = error == EWOULDBLOCK ? heldByAnotherDemo(fd, output) : std::string();
            ::close(fd);
            fd = -1;
            if (error == EWOULDBLOCK) return message;
            return "cannot lock " + path.string() + ": " + std::strerror(error);
        }
        if (sameFile(fd, path)) break;
        ::close(fd);
        fd = -1;
    }
    const std::string pid = std::to_string(::getpid());
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the note; only the message of a second demo is poorer.
    }
    return "";
}

// lockOutput's refusal when a live demo holds the lock file in the set-aside
// `previous`, else "". Only a demo in the middle of its publish holds it
// there: one that died there left the file, but the lock ended with it.
std::string publishingError(const fs::path& previous, const fs::path& output) {
    const int fd = ::open((previous / DemoFolders::kLockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return "";
    std::string error;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) error = heldByAnotherDemo(fd, output);
    ::close(fd);
    return error;
}

}  // namespace

std::string DemoFolders::prepare(const fs::path& requested) {
    std::error_code ec;
    fs::path output = fs::absolute(requested, ec).lexically_normal();
    if (ec) return "cannot use the output folder " + requested.string() + ": " + ec.message();
    // "out/" and "." end in a separator once normal: the folder is the one
    // before it, or the run folder would be made inside the output.
    if (!output.has_filename()) output = output.parent_path();
    if (!output.has_filename()) return "cannot use the root folder " + output.string() + " as the output folder";
    // An older output that a publish set aside and never got to replace.
    const fs::path previous = previousOutput(output);
    if (!fs::exists(output, ec) && fs::is_directory(previous, ec) && notTheDemosError(previous, "").empty()) {
        // A running demo between the two renames of its publish holds the
        // lock file that went aside with it; put back, its new output could
        // not take the place.
        if (auto error = publishingError(previous, output); !error.empty()) return error;
        fs::rename(previous, output, ec);
    }
    // Checked before anything is written: a run replaces the output folder
    // and the failed-run folder whole.
    if (auto error = notTheDemosError(output, "the output folder"); !error.empty()) return error;
    const fs::path failed = output.parent_path() / (output.filename().string() + ".failed");
    if (auto error = notTheDemosError(failed, "the folder for a failed run's files"); !error.empty()) return error;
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
    // Holding the lock, any run folder beside the output is one a killed run
    // left, and a set-aside older output is a publish's that got its new
    // output in place (the stamp says a run put it there).
    const std::string runPrefix = "." + output.filename().string() + ".run-";
    for (const auto& entry : fs::directory_iterator(output.parent_path(), ec))
        if (entry.path().filename().string().rfind(runPrefix, 0) == 0 &&
            notTheDemosError(entry.path(), "").empty())
            fs::remove_all(entry.path(), ec);
    if (fs::exists(output / kStampFile, ec) && fs::is_directory(previous, ec) &&
        notTheDemosError(previous, "").empty())
        fs::remove_all(previous, ec);
    std::string run = (output.parent_path() / (runPrefix + "XXXXXX")).string();
    if (!::mkdtemp(run.data()))
        return "cannot create the run's folder beside " + output.string() + ": " + std::strerror(errno);
    {
        std::lock_guard lock(mutex_);
        output_ = run;
    }
    const fs::path stamp = fs::path(run) / kStampFile;
    const int fd = ::open(stamp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string note = "Made by tq-demo: its next run replaces this folder whole.\n";
    const bool stamped = fd >= 0 && ::write(fd, note.data(), note.size()) == static_cast<ssize_t>(note.size());
    const int stampErrno = errno;
    if (fd >= 0) ::close(fd);
    if (!stamped) return "cannot write " + stamp.string() + ": " + std::strerror(stampErrno);
    return "";
}

fs::path DemoFolders::previousOutput(const fs::path& output) {
    return output.parent_path() / ("." + output.filename().string() + ".previous");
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
    // One atomic exchange where the file system has it, else two renames;
    // between them the older output waits under the name the next start
    // puts back in place of a missing output.
    if (::renameat2(AT_FDCWD, output_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) != 0) {
        const fs::path aside = previousOutput(final_);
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
    if (auto error = notTheDemosError(failed, "the folder for a failed run's files"); !error.empty())
        return "cannot keep this run's files in " + failed.string() + ": " + error;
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
    // Only the file held: where the publish could not link the lock file into
    // the new folder, the path may name the lock of a demo started since.
    const fs::path path = final_ / kLockFile;
    if (sameFile(lockFd_, path)) ::unlink(path.c_str());
}

void DemoFolders::discard() {
    std::lock_guard lock(mutex_);
    if (output_.empty() || output_ == final_) return;
    std::error_code ec;
    fs::remove_all(output_, ec);
    output_ = final_;
}

}  // namespace demo
