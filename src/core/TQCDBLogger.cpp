#include "core/TQCDBLogger.h"

#include "core/TQCLog.h"
#include "foundation/UserDefaults.h"

namespace tq {

void TQCDBLogger::setDbLogger(std::weak_ptr<TQCDBLogWriter> writer) {
    std::lock_guard lock(mutex_);
    writer_ = std::move(writer);
}

std::shared_ptr<TQCDBLogWriter> TQCDBLogger::dbLogger() const {
    std::lock_guard lock(mutex_);
    return writer_.lock();
}

bool TQCDBLogger::dbLog(const fnd::LogMessage& message) {
    setSaveInterval(kSaveInterval);
    setSaveThreshold(kSaveThreshold);
    bool metric = message.flag == kTQCLogFlagUsageMetric || message.flag == kTQCLogFlagAppMetric;
    if (!metric || (message.flag & kTQCDBLogLevel) == 0) return false;
    messageBuffer_.push(message);
    bool dropped = false;
    while (messageBuffer_.count() > kMaxBufferedMessages && messageBuffer_.pop()) dropped = true;
    // Loggers run on the logging queue and log() only queues: the line comes
    // after this message, and as an error it is no metric of this logger's.
    if (dropped && !dropping_.exchange(true))
        TQLogWithFlag(kTQCLogFlagError, "Usage metrics: more than %d messages wait to be saved; the oldest are dropped",
                      static_cast<int>(kMaxBufferedMessages));
    return true;
}

void TQCDBLogger::dbSave() {
    if (!fnd::UserDefaults::standard().boolForKey("zelmoreHasSynced")) return;
    auto writer = dbLogger();
    if (writer && writer->lastLogTransmissionFailed()) {
        writer->sendLogItemsToServer();
        return;
    }
    fnd::Array items;
    while (auto message = messageBuffer_.pop()) {
        if (!writer) continue;
        fnd::Value item = writer->convertLogToItem(*message);
        if (!item.isNil()) items.push_back(std::move(item));
    }
    dropping_ = false;
    if (writer) writer->sendLogItemsToServer(items);
}

}  // namespace tq
