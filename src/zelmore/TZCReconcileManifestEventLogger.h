#pragma once
// Carries the progress messages of a reconciliation to the screen that shows
// them: each message goes to the delegate on the main queue, in the order
// logged. Without a delegate a message is dropped; nothing is stored or
// written to the log.
//
// Rules a caller keeps: logMessage may be called from any thread.
#include <memory>
#include <mutex>
#include <string>

namespace tq {

class TZCReconcileManifestEventLogger;

class TZCReconcileManifestEventLoggerDelegate {
  public:
    virtual ~TZCReconcileManifestEventLoggerDelegate() = default;
    virtual void reconcileManifestEventLoggerDidLogMessage(TZCReconcileManifestEventLogger& logger,
                                                           const std::string& message) = 0;
};

class TZCReconcileManifestEventLogger {
  public:
    static TZCReconcileManifestEventLogger& sharedInstance();

    // Held weakly: the screen owns its delegate.
    void setDelegate(std::weak_ptr<TZCReconcileManifestEventLoggerDelegate> delegate);
    std::shared_ptr<TZCReconcileManifestEventLoggerDelegate> delegate() const;

    void logMessage(const std::string& message);

    TZCReconcileManifestEventLogger(const TZCReconcileManifestEventLogger&) = delete;
    TZCReconcileManifestEventLogger& operator=(const TZCReconcileManifestEventLogger&) = delete;

  private:
    TZCReconcileManifestEventLogger() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<TZCReconcileManifestEventLoggerDelegate> delegate_;
};

}  // namespace tq
