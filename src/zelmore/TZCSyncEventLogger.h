#pragma once
// Entry point of the sync log: request handlers write one short progress line
// per request, failure and processed answer ("getItems {request 12} Sync
// Requested"). Each line goes to the debug log and, when a listener is set, to
// that listener on the main queue, in the order of the calls.
//
// Rules a caller keeps: never pass a token, password or code in a line.
// logMessage may be called from any thread.
#include <memory>
#include <mutex>
#include <string>

namespace tq {

class TZCSyncEventLogger;

class TZCSyncEventLoggerDelegate {
  public:
    virtual ~TZCSyncEventLoggerDelegate() = default;
    virtual void syncEventLoggerDidLogMessage(TZCSyncEventLogger& logger, const std::string& message) = 0;
};

class TZCSyncEventLogger {
  public:
    static TZCSyncEventLogger& sharedInstance();

    // Held weakly: the listener's owner keeps it alive.
    void setDelegate(std::weak_ptr<TZCSyncEventLoggerDelegate> delegate);
    std::shared_ptr<TZCSyncEventLoggerDelegate> delegate() const;

    void logMessage(const std::string& message);

    TZCSyncEventLogger(const TZCSyncEventLogger&) = delete;
    TZCSyncEventLogger& operator=(const TZCSyncEventLogger&) = delete;

  private:
    TZCSyncEventLogger() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<TZCSyncEventLoggerDelegate> delegate_;
};

}  // namespace tq
