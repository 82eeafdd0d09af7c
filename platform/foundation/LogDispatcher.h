#pragma once
// The logging framework under the library's logging facade: log messages are
// handed to every registered logger, asynchronously, on one serial logging
// queue, in the order they were logged.
//
// Rules a caller keeps:
// - log() returns before any logger saw the message; flush() is the only way
//   to wait for the lines, and it blocks the caller.
// - Loggers are registered without a level; each logger carries its own
//   (LogLevel::Verbose, everything, unless set) and receives only the
//   messages it lets through. A message logged while no logger is registered
//   is dropped.
// - Loggers run on the logging queue; they must not call flush() themselves.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace fnd {

class LogDispatcherQueue;

// One log statement as loggers and formatters read it.
struct LogMessage {
    // A flag is a single bit; formatters compare the whole flag with these.
    enum Flag : int {
        kError = 1,
        kWarning = 2,
        kInfo = 4,
        kDebug = 8,
        kVerbose = 16,
        kUsageMetric = 32,
        kAppMetric = 64,
        kCrash = 128,
    };

    std::string message;
    int flag = 0;
    int context = 0;
    Date timestamp;        // read from fnd::Clock when the statement ran
    std::string file;      // the full path the statement passed
    std::string function;  // as the statement passed it
    int line = 0;
    std::string tag;  // empty: no tag

    // The last path component of `file`.
    std::string fileName() const;
};

// How much of the log a logger lets through: a level lets through its own
// flag and every more severe one. Metrics and the other flags beyond verbose
// pass only at Verbose, which lets through everything; crash reports pass at
// every level but Off.
enum class LogLevel { Off, Error, Warning, Info, Debug, Verbose };

// Whether a logger at `level` lets a message with `flag` through.
bool logLevelAllows(LogLevel level, int flag);
// The level named "off", "error", "warning", "info", "debug" or "verbose"
// (any case); nullopt for any other text.
std::optional<LogLevel> logLevelNamed(std::string_view name);

// Turns a message into the text of one line (no line break). Formatters may be
// called from several logging threads at once.
class LogFormatter {
public:
    virtual ~LogFormatter() = default;
    virtual std::string formatLogMessage(const LogMessage& message) = 0;
};

// Receives messages from the dispatcher.
class Logger {
public:
    virtual ~Logger() = default;

    // Called on the logging queue, once per message, in order.
    virtual void logMessage(const LogMessage& message) = 0;
    // Called on the logging queue by LogDispatcher::flush() after every earlier
    // message; returns once this logger's output is complete.
    virtual void flush() {}

    void setFormatter(std::shared_ptr<LogFormatter> formatter);
    std::shared_ptr<LogFormatter> formatter() const;

    // The messages this logger receives; Verbose (everything) unless set.
    void setLevel(LogLevel level) { level_.store(level, std::memory_order_relaxed); }
    LogLevel level() const { return level_.load(std::memory_order_relaxed); }

protected:
    // The formatter's line, or the bare message text without a formatter.
    std::string lineFor(const LogMessage& message) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LogFormatter> formatter_;
    std::atomic<LogLevel> level_{LogLevel::Verbose};
};

class LogDispatcher {
public:
    static LogDispatcher& shared();

    // Registers the logger (with the formatter it will use) after those
    // already registered. Registering the same logger twice changes nothing
    // but its formatter.
    void addLogger(std::shared_ptr<Logger> logger, std::shared_ptr<LogFormatter> formatter);
    std::vector<std::shared_ptr<Logger>> loggers() const;
    // Whether any logger is registered: a statement that would be dropped
    // need not be formatted. One atomic read, no lock.
    bool hasLoggers() const { return hasLoggers_.load(std::memory_order_relaxed); }
    // Waits for queued messages, then unregisters every logger.
    void removeAllLoggers();

    // Queues the message for every logger registered now; each receives it
    // when its level lets the message's flag through.
    void log(LogMessage message);
    // Waits until every message queued before the call reached every logger,
    // then lets each logger flush its output.
    void flush();

    // Tests: the same as removeAllLoggers().
    void resetForTesting();

    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

private:
    LogDispatcher();
    ~LogDispatcher();

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Logger>> loggers_;
    std::atomic<bool> hasLoggers_{false};  // !loggers_.empty(), set under mutex_
    std::shared_ptr<LogDispatcherQueue> queue_;
};

}  // namespace fnd
