#pragma once
// Sets the library's loggers up once, at application start, and gives access
// to the rolling log files.
//
// setupLogging registers, all sharing one TQCLogFormatter: the system-log
// logger, the console logger, the rolling file logger (one file a day in
// "<caches>/Logs/", at most 7 files) and, with a writer, a database logger.
// Statements made before setup reach no logger.
//
// What reaches the console and the system log is the host's choice, made at
// run time: a level given to setupLogging, else the environment variable
// TQKIT_LOG_LEVEL ("off", "error", "warning", "info", "debug" or "verbose"),
// else warnings and errors. The library's ordinary statements are verbose, so
// by default they reach only the rolling file, which keeps everything. The
// database logger keeps its own choice (usage metrics).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/TQCDBLogWriter.h"
#include "foundation/LogDispatcherFileLogger.h"
#include "foundation/Value.h"

namespace tq {

class TQCLogFormatter;

class TQCLogging {
public:
    static constexpr int kFlushAttempts = 10;
    static constexpr std::size_t kMaximumNumberOfLogFiles = 7;
    // What errorLogData reads at most, all files together.
    static constexpr std::size_t kMaximumErrorLogBytes = 4 * 1024 * 1024;
    static constexpr const char* kLevelVariable = "TQKIT_LOG_LEVEL";
    static constexpr fnd::LogLevel kDefaultConsoleLevel = fnd::LogLevel::Warning;

    static TQCLogging& sharedInstance();

    // `label` is not used. A null writer means no database logger. A second
    // setup reuses the stored file logger. `consoleLevel` is what the console
    // and system-log loggers let through; without one, the level an earlier
    // setup was given, else TQKIT_LOG_LEVEL, else kDefaultConsoleLevel. A
    // TQKIT_LOG_LEVEL that names no level is ignored with a plain warning on
    // standard error, once per process.
    void setupLogging(const std::string& label, const std::shared_ptr<TQCDBLogWriter>& dbWriter,
                      std::optional<fnd::LogLevel> consoleLevel = std::nullopt);

    // Waits until every queued message reached every logger, then, while the
    // shared TQCDBZelmoreLogWriter reports a metric upload pending, waits 1 s
    // on fnd::Clock, at most 10 times, writing a line to the system log before
    // each wait. Blocks the caller.
    void flushLogs();

    // The contents of the newest log files (at most 7), newest first, at most
    // kMaximumErrorLogBytes together: the file where that runs out gives only
    // its newest whole lines, and older files nothing. Only what was written
    // since the current login (markLoginStart) is given: the lines before it
    // are another session's, perhaps another user's. A file trimmed past its
    // byte cap since the mark may give fewer of the newer lines, never older
    // ones. A listed file that cannot be read is skipped. Empty before setup.
    std::vector<fnd::Data> errorLogData() const;

    // Marks the end of the log as it stands (after a flush) as the start of
    // the current login's lines, kept in the user default kLoginLogStartKey.
    // The sync client marks at each login and logout; until the first mark
    // the feedback mail carries no log at all.
    void markLoginStart();
    // Empties the log (a device reset): every log file goes (a link at a log
    // file's name is removed, never followed) and the empty log is marked as
    // the start. The feedback mail (errorLogData) likewise reads no file
    // through a link.
    void clearLogFiles();
    static constexpr const char* kLoginLogStartKey = "logOfCurrentLoginStartsAt";

    // The rolling file logger. Set one before setup to choose its folder.
    std::shared_ptr<fnd::RollingFileLogger> fileLogger() const;
    void setFileLogger(std::shared_ptr<fnd::RollingFileLogger> logger);

    // Tests: unregisters every logger and forgets the file logger, the
    // level given to setup and the warning of a bad level name.
    void resetForTesting();

    TQCLogging(const TQCLogging&) = delete;
    TQCLogging& operator=(const TQCLogging&) = delete;

private:
    TQCLogging() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<fnd::RollingFileLogger> fileLogger_;
    std::optional<fnd::LogLevel> givenLevel_;
    bool unknownNameReported_ = false;
};

}  // namespace tq
