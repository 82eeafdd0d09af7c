/*
 * Carries log messages from the calling thread to the registered loggers. log() copies the logger
 * list under the mutex and posts one task to the queue, where each logger's level is checked
 * before it gets the message. flush() and removeAllLoggers() wait by running a block on that same
 * queue, behind what was posted earlier.
 */
#include "foundation/LogDispatcher.h"

#include <algorithm>
#include <cctype>

#include "foundation/LogDispatcherQueue.h"
#include "foundation/Text.h"

namespace fnd {

std::string LogMessage::fileName() const {
    auto slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Tests the flag against a mask that grows with the level. At Debug the mask is 1 + 128 + 2 + 4 +
// 8 = 143, so kUsageMetric (32) shares no bit with it and is held back. A flag of 0 passes only at
// Verbose.
bool logLevelAllows(LogLevel level, int flag) {
    constexpr int kSevere = LogMessage::kError | LogMessage::kCrash;
    switch (level) {
        case LogLevel::Off: return false;
        case LogLevel::Error: return (flag & kSevere) != 0;
        case LogLevel::Warning: return (flag & (kSevere | LogMessage::kWarning)) != 0;
        case LogLevel::Info: return (flag & (kSevere | LogMessage::kWarning | LogMessage::kInfo)) != 0;
        case LogLevel::Debug:
            return (flag & (kSevere | LogMessage::kWarning | LogMessage::kInfo | LogMessage::kDebug)) != 0;
        case LogLevel::Verbose: return true;
    }
    return true;
}

std::optional<LogLevel> logLevelNamed(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(fnd::text::asciiLower(c));
    static const std::pair<const char*, LogLevel> kNames[] = {
        {"off", LogLevel::Off},   {"error", LogLevel::Error}, {"warning", LogLevel::Warning},
        {"info", LogLevel::Info}, {"debug", LogLevel::Debug}, {"verbose", LogLevel::Verbose}};
    for (const auto& [text, level] : kNames)
        if (lower == text) return level;
    return std::nullopt;
}

void Logger::setFormatter(std::shared_ptr<LogFormatter> formatter) {
    std::lock_guard lock(mutex_);
    formatter_ = std::move(formatter);
}

std::shared_ptr<LogFormatter> Logger::formatter() const {
    std::lock_guard lock(mutex_);
    return formatter_;
}

std::string Logger::lineFor(const LogMessage& message) const {
    // formatter() hands out its own reference under the lock, so formatting runs unlocked and a
    // concurrent setFormatter() cannot destroy the formatter in use.
    auto f = formatter();
    return f ? f->formatLogMessage(message) : message.message;
}

LogDispatcher& LogDispatcher::shared() {
    // Never destroyed: statements may run during static destruction.
    static LogDispatcher* instance = new LogDispatcher();
    return *instance;
}

LogDispatcher::LogDispatcher() : queue_(LogDispatcherQueue::make("fnd.logging")) {}

LogDispatcher::~LogDispatcher() = default;

void LogDispatcher::addLogger(std::shared_ptr<Logger> logger, std::shared_ptr<LogFormatter> formatter) {
    if (!logger) return;
    // Done before the duplicate check, so registering a known logger again still replaces its
    // formatter, with null too.
    logger->setFormatter(std::move(formatter));
    std::lock_guard lock(mutex_);
    if (std::find(loggers_.begin(), loggers_.end(), logger) == loggers_.end()) loggers_.push_back(std::move(logger));
    hasLoggers_.store(true, std::memory_order_relaxed);
}

std::vector<std::shared_ptr<Logger>> LogDispatcher::loggers() const {
    std::lock_guard lock(mutex_);
    return loggers_;
}

void LogDispatcher::removeAllLoggers() {
    // Must come before the lock: a queued flush() block takes mutex_ through loggers(), so waiting
    // while holding it would deadlock.
    queue_->sync([] {});
    std::lock_guard lock(mutex_);
    loggers_.clear();
    hasLoggers_.store(false, std::memory_order_relaxed);
}

void LogDispatcher::resetForTesting() { removeAllLoggers(); }

void LogDispatcher::log(LogMessage message) {
    // The task owns this snapshot: a logger removed afterwards stays alive and still gets the
    // message, one added afterwards does not.
    auto targets = loggers();
    if (targets.empty()) return;
    queue_->post([targets = std::move(targets), message = std::move(message)] {
        for (const auto& logger : targets) {
            if (!logLevelAllows(logger->level(), message.flag)) continue;
            try {
                logger->logMessage(message);
            } catch (...) {
                // One failing logger must not keep the line from the others.
            }
        }
    });
}

void LogDispatcher::flush() {
    queue_->sync([this] {
        for (const auto& logger : loggers()) {
            try {
                logger->flush();
            } catch (...) {
            }
        }
    });
}

}  // namespace fnd
