#pragma once
// The in-memory sync log: the newest 1000 lines of the sync event logger,
// newest first, each stamped "[<short date>, <medium time>] " in the device's
// locale and time zone. A line may carry what the server sent, so each keeps
// at most kMaximumLineBytes of its message (see boundedLine) and the log, and a
// screen that shows it, stays bounded whatever arrives. Nothing is stored on disk; the log starts empty at
// every launch. Creating it makes it the event logger's listener.
//
// Rules a caller keeps: use it on the main thread only; it has no lock.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include "foundation/DateFormatter.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {

class TQCSyncLog;

class TQCSyncLogDelegate {
  public:
    virtual ~TQCSyncLogDelegate() = default;
    virtual void syncLogWasUpdated(TQCSyncLog& log) = 0;
};

class TQCSyncLog : public TZCSyncEventLoggerDelegate {
  public:
    static constexpr std::size_t kMaximumLines = 1000;
    static constexpr std::size_t kMaximumLineBytes = 2048;

    // The message as a log line keeps it: a longer one is cut after at most
    // kMaximumLineBytes bytes, never inside a character, and ends with "…".
    static std::string boundedLine(std::string_view message);

    static TQCSyncLog& sharedInstance();

    // Held strongly.
    void setDelegate(std::shared_ptr<TQCSyncLogDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<TQCSyncLogDelegate>& delegate() const { return delegate_; }

    // The lines, newest first.
    const std::deque<std::string>& messages() const { return messages_; }
    // The lines joined by line feeds; "" when there is none.
    std::string string() const;

    void syncEventLoggerDidLogMessage(TZCSyncEventLogger& logger, const std::string& message) override;

    // Tests: forgets the lines and the listener, takes the locale and time
    // zone in force now, and listens to the event logger again.
    void resetForTesting();

  private:
    // Held by a shared pointer for the process: the event logger keeps a weak one.
    static const std::shared_ptr<TQCSyncLog>& shared();
    TQCSyncLog();
    void makeFormatter();

    std::shared_ptr<TQCSyncLogDelegate> delegate_;
    std::deque<std::string> messages_;
    std::unique_ptr<fnd::DateFormatter> dateFormatter_;
};

// The name the rest of the library knows it by.
using SyncLog = TQCSyncLog;

}  // namespace tq
