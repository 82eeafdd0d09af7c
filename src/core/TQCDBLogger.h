#pragma once
// The database logger: keeps usage-metric messages and, at each save, hands
// them to its writer as one batch of items, oldest first.
//
// It accepts a message whose flag is 32 or 64 and whose bit is set in the
// database level kTQCDBLogLevel (so only usage metrics). It saves every 5
// accepted messages, 30 s after the first unsaved one, and when the log is
// flushed. While the writer reports an earlier batch still waiting, a save only
// retries that upload and keeps the buffer.
//
// Each message keeps the login it came in under (the writer's
// currentIdentity()), and a save hands each login's messages to the writer
// apart (sendLogItemsWrittenUnder, oldest login first): a message never goes
// out under a login that did not write it.
//
// Nothing is saved before the first sync has completed (the user default
// "zelmoreHasSynced" that the sync controller keeps); until then messages wait
// in the buffer.
//
// The buffer holds at most kMaxBufferedMessages: a first sync that never
// completes, or an upload that waits for the life of the process, would
// otherwise grow it without end. Past the cap the oldest message is dropped;
// the first drop since the buffer was last emptied writes one error line.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/TQCDBLogWriter.h"
#include "core/TSStack.h"
#include "foundation/LogDispatcherDatabaseLogger.h"

namespace tq {

class TQCDBLogger : public fnd::DatabaseLogger {
public:
    static constexpr std::size_t kSaveThreshold = 5;
    static constexpr double kSaveInterval = 30.0;
    static constexpr std::size_t kMaxBufferedMessages = 1000;

    // Held weakly: the writer must outlive the logger (the shared writer does).
    void setDbLogger(std::weak_ptr<TQCDBLogWriter> writer);
    std::shared_ptr<TQCDBLogWriter> dbLogger() const;
    std::size_t bufferedMessageCount() const { return messageBuffer_.count(); }

protected:
    bool dbLog(const fnd::LogMessage& message) override;
    void dbSave() override;

private:
    mutable std::mutex mutex_;
    struct Stamped {
        fnd::LogMessage message;
        std::string identity;  // the writer's currentIdentity() when it came in
    };
    std::weak_ptr<TQCDBLogWriter> writer_;
    TSStack<Stamped> messageBuffer_;
    std::atomic<bool> dropping_{false};
};

}  // namespace tq
