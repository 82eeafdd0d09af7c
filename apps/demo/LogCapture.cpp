/*
 * Collects the log messages its filter accepts, guarded by a mutex because they may arrive on
 * another thread, and hands out copies.
 */
#include "LogCapture.h"

namespace demo {

std::shared_ptr<LogCapture> LogCapture::install(Filter keep) {
    auto capture = std::make_shared<LogCapture>();
    capture->keep_ = std::move(keep);
    fnd::LogDispatcher::shared().addLogger(capture, nullptr);
    return capture;
}

void LogCapture::logMessage(const fnd::LogMessage& message) {
    // An empty filter keeps everything.
    if (keep_ && !keep_(message)) return;
    std::lock_guard lock(mutex_);
    statements_.push_back(Statement{message.message, message.flag});
}

std::vector<LogCapture::Statement> LogCapture::statements() const {
    // Flushed before the lock is taken: delivering queued messages runs logMessage, which needs
    // the same mutex, so flushing under the lock could block forever.
    fnd::LogDispatcher::shared().flush();
    std::lock_guard lock(mutex_);
    return statements_;
}

std::vector<std::string> LogCapture::textsWithFlag(int flag) const {
    std::vector<std::string> texts;
    for (const auto& statement : statements())
        if (statement.flag == flag) texts.push_back(statement.text);
    return texts;
}

std::string LogCapture::firstStartingWith(const std::string& prefix) const {
    for (const auto& statement : statements())
        if (statement.text.rfind(prefix, 0) == 0) return statement.text;
    return "";
}

}  // namespace demo
