/*
 * Keeps recent sync messages in memory as stamped lines and tells one delegate about each. The
 * first use of shared() builds the log and makes it the event logger's delegate; from then on
 * messages arrive through syncEventLoggerDidLogMessage, which fills the deque that messages() and
 * string() read.
 */
#include "zelmore/TQCSyncLog.h"

#include "foundation/Clock.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace tq {

const std::shared_ptr<TQCSyncLog>& TQCSyncLog::shared() {
    // The holder is never deleted, so the log's strong reference lasts to the end of the process.
    static auto* holder = [] {
        auto* made = new std::shared_ptr<TQCSyncLog>(new TQCSyncLog());
        TZCSyncEventLogger::sharedInstance().setDelegate(*made);
        return made;
    }();
    return *holder;
}

TQCSyncLog& TQCSyncLog::sharedInstance() { return *shared(); }

TQCSyncLog::TQCSyncLog() { makeFormatter(); }

void TQCSyncLog::makeFormatter() {
    dateFormatter_ = std::make_unique<fnd::DateFormatter>();
    dateFormatter_->setLocale(fnd::Locale::current());
    dateFormatter_->setTimeZone(fnd::TimeZone::defaultZone());
    dateFormatter_->setDateStyle(fnd::DateFormatter::Style::Short);
    dateFormatter_->setTimeStyle(fnd::DateFormatter::Style::Medium);
}

std::string TQCSyncLog::string() const {
    std::string text;
    for (std::size_t i = 0; i < messages_.size(); ++i) {
        if (i > 0) text += '\n';
        text += messages_[i];
    }
    return text;
}

std::string TQCSyncLog::boundedLine(std::string_view message) {
    if (message.size() <= kMaximumLineBytes) return std::string(message);
    // message[end] is the first byte left out. With a three-byte character at offsets 2047 to
    // 2049, end steps from 2048 back to 2047 and the whole character is dropped. The ellipsis
    // comes on top of the limit.
    std::size_t end = kMaximumLineBytes;
    // Back to the start of the character the cut would split.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
    return std::string(message.substr(0, end)) + "\u2026";
}

void TQCSyncLog::syncEventLoggerDidLogMessage(TZCSyncEventLogger&, const std::string& message) {
    messages_.push_front("[" + dateFormatter_->format(fnd::Clock::current().now()) + "] " + boundedLine(message));
    // One line is added per call, so dropping one is enough to return to the limit. The delegate
    // is told after that and sees the trimmed log.
    if (messages_.size() > kMaximumLines) messages_.pop_back();
    if (delegate_) delegate_->syncLogWasUpdated(*this);
}

void TQCSyncLog::resetForTesting() {
    messages_.clear();
    delegate_.reset();
    makeFormatter();
    // A test may have given the event logger another listener (or none).
    if (this == shared().get()) TZCSyncEventLogger::sharedInstance().setDelegate(shared());
}

}  // namespace tq
