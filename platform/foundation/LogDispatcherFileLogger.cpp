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

#include <spdlog/details/file_helper.h>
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

// Logs tell what the user did: the day's file is created (or narrowed, when
// an older run left it open to others) readable by the owner alone before
// spdlog opens it for appending.
void makePrivate(const std::string& path) {
    Files::createDirectory(fs::path(path).parent_path().string(), true, Files::kPrivateFolderMode);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, Files::kPrivateMode);
    if (fd < 0) return;
    ::fchmod(fd, Files::kPrivateMode);
    ::close(fd);
}

}  // namespace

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
            const std::string path = owner.filePathForDate(date);
            open(path);
            deleteOldFiles(path);
        }
        spdlog::memory_buf_t buffer;
        formatter_->format(msg, buffer);
        file->write(buffer);
        // Counted here: the file's size on disk lags the helper's buffer.
        bytes += buffer.size();
        if (bytes > owner.maximumFileBytes()) dropOldestPart();
    }

    void open(const std::string& path) {
        auto helper = std::make_unique<spdlog::details::file_helper>();
        makePrivate(path);
        helper->open(path, false);  // creates the folder; throws on failure
        bytes = helper->size();
        file = std::move(helper);
    }

    // Keeps the newest whole lines up to half the cap, so the next trim is
    // half a cap of lines away rather than at every write.
    void dropOldestPart() {
        const std::string path = file->filename();
        file->flush();
        file.reset();
        std::string kept;
        {
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg()));
            const std::size_t keep = std::min(size, owner.maximumFileBytes() / 2);
            kept.resize(keep);
            in.seekg(static_cast<std::streamoff>(size - keep));
            in.read(kept.data(), static_cast<std::streamsize>(keep));
            kept.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
        }
        // A cut inside a line drops the rest of that line too.
        const auto newline = kept.find('\n');
        kept.erase(0, newline == std::string::npos ? kept.size() : newline + 1);
        Files::writeAtomic(path, kept, Files::kPrivateMode);
        open(path);
    }

    void flush_() override {
        if (file) file->flush();
    }

    // Keeps the open file and the newest others up to the maximum. The open
    // one counts first whatever its date: after a clock that ran ahead, every
    // other file may be dated later than today.
    void deleteOldFiles(const std::string& openPath) {
        const fs::path openName = fs::path(openPath).filename();
        std::size_t kept = 1;
        std::error_code ec;
        for (const auto& path : owner.listFilesNewestFirst()) {
            if (fs::path(path).filename() == openName) continue;
            if (kept < owner.maximumNumberOfLogFiles()) {
                ++kept;
                continue;
            }
            fs::remove(path, ec);
        }
    }

    const RollingFileLogger& owner;
    std::unique_ptr<spdlog::details::file_helper> file;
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
        if (!isDayText(day) || !it->is_regular_file(ec)) continue;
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

void RollingFileLogger::flush() {
    try {
        sink_->flush();
    } catch (...) {
    }
}

}  // namespace fnd
