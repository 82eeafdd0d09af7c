#include "foundation/LogDispatcherFileLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "foundation/Files.h"
#include "foundation/TimeZone.h"

namespace fnd {
namespace {

namespace fs = std::filesystem;

// "yyyy-MM-dd" of the date in the device time zone.
std::string dayText(Date date) {
    double local = date.timeIntervalSince1970() + TimeZone::defaultZone().secondsFromGMT(date);
    auto days = static_cast<long>(std::floor(local / 86400.0));
    std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

bool isDayText(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

Date dateOf(const spdlog::details::log_msg& msg) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(msg.time.time_since_epoch()).count();
    return Date(static_cast<double>(micros) / 1e6);
}

spdlog::log_clock::time_point timePointOf(Date date) {
    auto micros = static_cast<long long>(std::llround(date.timeIntervalSince1970() * 1e6));
    return spdlog::log_clock::time_point(
        std::chrono::duration_cast<spdlog::log_clock::duration>(std::chrono::microseconds(micros)));
}

// The logger's own folder: a link standing in its place is removed, so that
// no line is written through it into a folder elsewhere.
void makeOwnFolder(const std::string& folder) {
    if (Files::isSymbolicLink(folder)) ::unlink(folder.c_str());
    Files::createDirectory(folder, true, Files::kPrivateFolderMode);
}

// Opens the day's file for appending, the logger's own: never through a link,
// never anything but a regular file of this user. Whatever else stands at the
// name (a link, a FIFO, another user's file) is removed and a new file made
// in its place. Logs tell what the user did, so the file is readable by the
// owner alone, even when an older run left it open to others. -1 when the
// file cannot be had; its lines are then lost.
int openOwnFile(const std::string& path) {
    makeOwnFolder(fs::path(path).parent_path().string());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK: opening a FIFO planted at the name would otherwise wait.
        const int fd = ::open(path.c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                              Files::kPrivateMode);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::fchmod(fd, Files::kPrivateMode) == 0)
            return fd;
        const bool foreign = fd >= 0 || errno == ELOOP || errno == ENXIO;
        if (fd >= 0) ::close(fd);
        if (!foreign || ::unlink(path.c_str()) != 0) return -1;
    }
    return -1;
}

// Writes the whole of `bytes` at the end of the file open at `fd` (appending),
// or nothing: a write cut short (a full disk, a file size limit) is taken back,
// so no line is torn and the next one never glued onto half of it.
bool appendWhole(int fd, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written > 0 && ::ftruncate(fd, st.st_size) != 0) {
                // The torn part cannot be taken back: end it, so the next
                // line starts a line of its own.
                while (::write(fd, "\n", 1) < 0 && errno == EINTR) {
                }
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// The newest `keep` bytes of the file open for writing at `fd`, through a
// descriptor of its own for reading (the file is open write-only); nullopt
// when they cannot be read, or the name no longer leads to that file.
std::optional<std::string> newestBytes(int fd, const std::string& path, std::size_t keep) {
    struct stat written {};
    if (::fstat(fd, &written) != 0) return std::nullopt;
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (reader < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    if (::fstat(reader, &st) == 0 && st.st_dev == written.st_dev && st.st_ino == written.st_ino) {
        const auto size = static_cast<std::size_t>(st.st_size);
        keep = std::min(keep, size);
        std::string kept(keep, '\0');
        std::size_t got = 0;
        while (got < keep) {
            const ssize_t n = ::pread(reader, kept.data() + got, keep - got, static_cast<off_t>(size - keep + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (got == keep) out = std::move(kept);
    }
    ::close(reader);
    return out;
}

}  // namespace

// An spdlog sink that picks its file by the day of each message's time stamp,
// not by the wall clock, so days simulated on a manual clock roll as real ones.
struct RollingFileLogger::Sink : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(const RollingFileLogger& owner) : owner(owner) {
        set_formatter_(std::make_unique<spdlog::pattern_formatter>("%v"));
    }
    ~Sink() override { closeFile(); }

    void sink_it_(const spdlog::details::log_msg& msg) override {
        Date date = dateOf(msg);
        std::string day = dayText(date);
        if (day != currentDay || fd < 0) {
            closeFile();
            currentDay = day;
            path = owner.filePathForDate(date);
            open();
            deleteOldFiles();
        }
        if (fd < 0) return;
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        // Written at once, unbuffered: a line is in the file whole or not at all.
        if (!appendWhole(fd, std::string_view(buffer.data(), buffer.size()))) return;
        bytes += buffer.size();
        if (bytes > owner.maximumFileBytes()) dropOldestPart();
    }

    // The file is written through the descriptor opened here, so nothing put
    // at its name later is written through either.
    void open() {
        closeFile();
        fd = openOwnFile(path);
        if (fd < 0) return;
        struct stat st {};
        bytes = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    }

    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Keeps the newest whole lines up to half the cap, so the next trim is
    // half a cap of lines away rather than at every write. When they cannot
    // be read (or the trimmed file cannot be written), the file stays as it
    // is and the next line tries again.
    void dropOldestPart() {
        auto kept = newestBytes(fd, path, owner.maximumFileBytes() / 2);
        if (!kept) return;
        // A cut inside a line drops the rest of that line too.
        const auto newline = kept->find('\n');
        kept->erase(0, newline == std::string::npos ? kept->size() : newline + 1);
        if (!Files::writeAtomic(path, *kept, Files::kPrivateMode)) return;
        open();
    }

    // Every line reaches the file as it is written.
    void flush_() override {}

    // Keeps the open file and the newest others up to the maximum. The open
    // one counts first whatever its date: after a clock that ran ahead, every
    // other file may be dated later than today.
    void deleteOldFiles() {
        const fs::path openName = fs::path(path).filename();
        std::size_t kept = 1;
        std::error_code ec;
        for (const auto& other : owner.listFilesNewestFirst()) {
            if (fs::path(other).filename() == openName) continue;
            if (kept < owner.maximumNumberOfLogFiles()) {
                ++kept;
                continue;
            }
            fs::remove(other, ec);
        }
    }

    void removeAllFiles() {
        std::lock_guard lock(mutex_);
        closeFile();
        currentDay.clear();
        std::error_code ec;
        for (const auto& each : owner.listFilesNewestFirst()) fs::remove(each, ec);
    }

    const RollingFileLogger& owner;
    int fd = -1;            // the open file, written at its end
    std::string path;       // of the open file
    std::size_t bytes = 0;  // of the open file
    std::string currentDay;
};

RollingFileLogger::RollingFileLogger(std::string folder, std::string baseName, std::size_t maximumNumberOfLogFiles,
                                     std::size_t maximumFileBytes)
    : folder_(std::move(folder)),
      baseName_(std::move(baseName)),
      maximumNumberOfLogFiles_(std::max<std::size_t>(1, maximumNumberOfLogFiles)),
      maximumFileBytes_(std::max<std::size_t>(2, maximumFileBytes)),
      sink_(std::make_shared<Sink>(*this)) {}

RollingFileLogger::~RollingFileLogger() = default;

std::string RollingFileLogger::filePathForDate(Date date) const {
    return (fs::path(folder_) / (baseName_ + " " + dayText(date) + ".log")).string();
}

std::vector<std::string> RollingFileLogger::listFilesNewestFirst() const {
    std::vector<std::pair<std::string, std::string>> found;  // day, path
    std::error_code ec;
    const std::string prefix = baseName_ + " ";
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 14 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".log") != 0)
            continue;
        std::string day = name.substr(prefix.size(), 10);
        if (!isDayText(day)) continue;
        // A link at a log file's name is no log file: read, mailed or emptied
        // through it, another file would be. It goes.
        const auto status = it->symlink_status(ec);
        if (fs::is_symlink(status)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        found.emplace_back(day, it->path().string());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::move(f.second));
    return paths;
}

void RollingFileLogger::logMessage(const LogMessage& message) {
    std::string line = lineFor(message);
    spdlog::details::log_msg msg(timePointOf(message.timestamp), spdlog::source_loc{}, spdlog::string_view_t(),
                                 spdlog::level::info, spdlog::string_view_t(line.data(), line.size()));
    try {
        sink_->log(msg);
    } catch (...) {
        // The line is lost; logging about it would only come back here.
    }
}

void RollingFileLogger::removeAllFiles() {
    try {
        sink_->removeAllFiles();
    } catch (...) {
    }
}

void RollingFileLogger::flush() {
    try {
        sink_->flush();
    } catch (...) {
    }
}

}  // namespace fnd
