#pragma once
// The rolling file logger: one file per day, "<folder>/<baseName> yyyy-MM-dd.log",
// where the day is the message's time stamp in the device time zone. It rolls
// to a new file when the day changes (a rolling frequency of 86,400 s) and then
// deletes the oldest of its files beyond the maximum (7 unless given); the
// file it just opened is always kept, even when every other is dated later.
//
// No file grows past its size cap (4 MiB unless given): a write that takes a
// file past it drops the file's oldest part, keeping the newest lines up to
// half the cap, so a retry loop that logs all day keeps at most the cap per
// day and never fills the disk. The file keeps its name. A trim that cannot
// read the newest lines or write them leaves the file as it is (the next
// line tries again); it never empties it.
//
// Each line is written to the file at once (no buffer to lose at an end), and
// whole or not at all: a write cut short (a full disk) is taken back.
//
// The folder is created when the first line is written; each file is readable
// by the owner alone (0600). The folder and the files are the logger's own: it
// never writes, lists, reads or removes through a symbolic link. A link in
// place of the folder or at a file's name (or anything at that name but a
// regular file of this user) is removed and replaced by the logger's own.
// A file that cannot be opened loses its lines; nothing is logged about it,
// since this is the logger.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LogDispatcher.h"

namespace fnd {

class RollingFileLogger : public Logger {
public:
    static constexpr double kRollingFrequency = 86400.0;
    static constexpr std::size_t kDefaultMaximumNumberOfLogFiles = 7;
    static constexpr std::size_t kDefaultMaximumFileBytes = 4 * 1024 * 1024;

    RollingFileLogger(std::string folder, std::string baseName,
                      std::size_t maximumNumberOfLogFiles = kDefaultMaximumNumberOfLogFiles,
                      std::size_t maximumFileBytes = kDefaultMaximumFileBytes);
    ~RollingFileLogger() override;

    const std::string& folder() const { return folder_; }
    const std::string& baseName() const { return baseName_; }
    double rollingFrequency() const { return kRollingFrequency; }
    std::size_t maximumNumberOfLogFiles() const { return maximumNumberOfLogFiles_; }
    std::size_t maximumFileBytes() const { return maximumFileBytes_; }

    // Full paths of this logger's files in the folder, newest day first: the
    // regular files at its names. A link at one of its names is removed.
    std::vector<std::string> listFilesNewestFirst() const;
    // The file of the day of `date`, whether or not it exists yet.
    std::string filePathForDate(Date date) const;

    void logMessage(const LogMessage& message) override;
    void flush() override;
    // Removes every file of the logger, the one open too; the next line
    // starts a new file.
    void removeAllFiles();

private:
    struct Sink;
    std::string folder_;
    std::string baseName_;
    std::size_t maximumNumberOfLogFiles_;
    std::size_t maximumFileBytes_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace fnd
