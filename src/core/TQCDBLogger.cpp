/*
 * Buffers accepted metric messages and, at a save, converts them to items grouped by login for the
 * writer. dbLog stamps and stores, dbSave drains. The mutex guards only the weak writer pointer;
 * both methods work on a strong copy, so the writer stays alive during their calls and runs
 * without that lock held.
 */
#include "core/TQCDBLogger.h"

#include <algorithm>
#include <utility>
#include <vector>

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
    // The flag must equal one of the two metric values exactly; a message combining them with
    // other bits is refused.
    bool metric = message.flag == kTQCLogFlagUsageMetric || message.flag == kTQCLogFlagAppMetric;
    if (!metric || (message.flag & kTQCDBLogLevel) == 0) return false;
    const auto writer = dbLogger();
    messageBuffer_.push({message, writer ? writer->currentIdentity() : std::string()});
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
    // Asked before anything is popped, so a retry leaves the buffered messages for a later save.
    if (writer && writer->lastLogTransmissionFailed()) {
        writer->sendLogItemsToServer();
        return;
    }
    // Each login's items apart, in the order its first message came.
    std::vector<std::pair<std::string, fnd::Array>> batches;
    while (auto stamped = messageBuffer_.pop()) {
        // With no writer the loop still runs to the end, so the buffer is emptied and its messages
        // are discarded.
        if (!writer) continue;
        fnd::Value item = writer->convertLogToItem(stamped->message);
        if (item.isNil()) continue;
        // Logins arriving as A, B, A give two batches: A with two items, then B with one.
        auto batch = std::find_if(batches.begin(), batches.end(),
                                  [&](const auto& entry) { return entry.first == stamped->identity; });
        if (batch == batches.end()) batch = batches.insert(batches.end(), {stamped->identity, fnd::Array{}});
        batch->second.push_back(std::move(item));
    }
    // The buffer has been drained, so the next drop may write its error line again.
    dropping_ = false;
    if (!writer) return;
    // When no message yields an item, the writer still gets one call with an empty array.
    if (batches.empty()) writer->sendLogItemsToServer(fnd::Array{});
    for (const auto& [identity, items] : batches) writer->sendLogItemsWrittenUnder(items, identity);
}

}  // namespace tq
