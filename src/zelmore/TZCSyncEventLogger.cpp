#include "zelmore/TZCSyncEventLogger.h"

#include "core/TQCLog.h"
#include "foundation/DispatchQueue.h"

namespace tq {

TZCSyncEventLogger& TZCSyncEventLogger::sharedInstance() {
    static TZCSyncEventLogger* logger = new TZCSyncEventLogger();  // lives for the process
    return *logger;
}

void TZCSyncEventLogger::setDelegate(std::weak_ptr<TZCSyncEventLoggerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<TZCSyncEventLoggerDelegate> TZCSyncEventLogger::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void TZCSyncEventLogger::logMessage(const std::string& message) {
    TQLog("SYNC LOG: %@", message);
    if (!delegate()) return;
    // The listener is read again on the main queue: it may have gone meanwhile.
    fnd::DispatchQueue::main()->async([this, message] {
        if (auto listener = delegate()) listener->syncEventLoggerDidLogMessage(*this, message);
    });
}

}  // namespace tq
