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


}  // namespace

// Outside the unnamed namespace: the sink below, declared in the header, holds one.
struct LogFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// An spdlog sink that picks its file by the day of each message's time stamp,
// not by the wall clock, so days simulated on a manual clock roll as real ones.
struct RollingFileLogger::Sink : spdlog::sinks::base_sink<std::mutex> {
    explicit Sink(const RollingFileLogger& owner) : owner(owner) {
        set_formatter_(std::make_unique<spdlog::pattern_formatter>("%v"));
    }

    void sink_it_(const spdlog::details::log_msg& msg) override {
        Date date = dateOf(msg);
        std::string day = dayText(date);
        if (day != currentDay || !file) {
            file.reset();
            currentDay = day;
            path = owner.filePathForDate(date);
            open();
            deleteOldFiles();
        }
        if (!file) return;
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        std::fwrite(buffer.data(), 1, buffer.size(), file.get());
        // Counted here: the file's size on disk lags the stream's buffer.
        bytes += buffer.size();
        if (bytes > owner.maximumFileBytes()) dropOldestPart();
    }

    // The file is written through the descriptor opened here, so nothing put
    // at its name later is written through either.
    void open() {
        file.reset();
        const int fd = openOwnFile(path);
        if (fd < 0) return;
        struct stat st {};
        bytes = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        file.reset(::fdopen(fd, "a"));
        if (!file) ::close(fd);
    }

    // Keeps the newest whole lines up to half the cap, so the next trim is
    // half a cap of lines away rather than at every write.
    void dropOldestPart() {
        std::fflush(file.get());
        const int fd = ::fileno(file.get());
        struct stat st {};
        const std::size_t size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
        const std::size_t keep = std::min(size, owner.maximumFileBytes() / 2);
        std::string kept(keep, '\0');
        const ssize_t got = ::pread(fd, kept.data(), keep, static_cast<off_t>(size - keep));
        kept.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        file.reset();
        // A cut inside a line drops the rest of that line too.
        const auto newline = kept.find('\n');
        kept.erase(0, newline == std::string::npos ? kept.size() : newline + 1);
        Files::writeAtomic(path, kept, Files::kPrivateMode);
        open();
    }

    void flush_() override {
        if (file) std::fflush(file.get());
    }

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
        file.reset();
        currentDay.clear();
        std::error_code ec;
        for (const auto& each : owner.listFilesNewestFirst()) fs::remove(each, ec);
    }

    const RollingFileLogger& owner;
    std::unique_ptr<std::FILE, LogFileCloser> file;
    std::string path;       // of the open file
    std::size_t bytes = 0;  // of the open file, written or buffered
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
