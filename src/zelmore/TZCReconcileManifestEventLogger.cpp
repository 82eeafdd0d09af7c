#include "zelmore/TZCReconcileManifestEventLogger.h"

#include "foundation/DispatchQueue.h"

namespace tq {

TZCReconcileManifestEventLogger& TZCReconcileManifestEventLogger::sharedInstance() {
    static TZCReconcileManifestEventLogger* logger = new TZCReconcileManifestEventLogger();  // lives for the process
    return *logger;
}

void TZCReconcileManifestEventLogger::setDelegate(std::weak_ptr<TZCReconcileManifestEventLoggerDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<TZCReconcileManifestEventLoggerDelegate> TZCReconcileManifestEventLogger::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_.lock();
}

void TZCReconcileManifestEventLogger::logMessage(const std::string& message) {
    if (!delegate()) return;
    // The delegate is read again on the main queue: the screen may have gone.
    fnd::DispatchQueue::main()->async([this, message] {
        if (auto listener = delegate()) listener->reconcileManifestEventLoggerDidLogMessage(*this, message);
    });
}

}  // namespace tq
