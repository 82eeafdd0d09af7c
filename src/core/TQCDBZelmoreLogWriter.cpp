/*
 * Forwards uploads and login queries to a replaceable sender, and makes items by parsing message
 * text as JSON. Forwarding calls copy the sender pointer under the lock and use it after release,
 * so replacing the sender cannot destroy it in the middle of a call. With no sender, sends do
 * nothing and the identity is empty.
 */
#include "core/TQCDBZelmoreLogWriter.h"

#include "core/TQMJsonSerialization.h"
#include "foundation/Console.h"

namespace tq {

std::shared_ptr<TQCDBZelmoreLogWriter> TQCDBZelmoreLogWriter::sharedInstance() {
    static std::once_flag once;
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQCDBZelmoreLogWriter>();
    // The holder starts out empty and is filled once, so threads racing on the first call all get
    // the same instance.
    std::call_once(once, [] { instance = std::make_shared<TQCDBZelmoreLogWriter>(); });
    return instance;
}

void TQCDBZelmoreLogWriter::setMetricLogSender(std::shared_ptr<TQCMetricLogSender> sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
}

std::shared_ptr<TQCMetricLogSender> TQCDBZelmoreLogWriter::metricLogSender() {
    std::lock_guard lock(mutex_);
    return sender_;
}

bool TQCDBZelmoreLogWriter::lastLogTransmissionFailed() {
    std::function<bool()> check;
    {
        // The inner scope ends the lock before the check runs and before metricLogSender locks the
        // mutex again.
        std::lock_guard lock(mutex_);
        check = transmissionFailedCheck_;
    }
    if (check) return check();
    auto sender = metricLogSender();
    // No sender counts as no failed upload, so a save goes on to convert its messages.
    return sender ? sender->lastLogTransmissionFailed() : false;
}

void TQCDBZelmoreLogWriter::sendLogItemsToServer() {
    if (auto sender = metricLogSender()) sender->sendLogItemsToServer();
}

void TQCDBZelmoreLogWriter::sendLogItemsToServer(const fnd::Array& items) {
    if (auto sender = metricLogSender()) sender->sendLogItemsToServer(items);
}

std::string TQCDBZelmoreLogWriter::currentIdentity() {
    auto sender = metricLogSender();
    return sender ? sender->currentIdentity() : std::string();
}

void TQCDBZelmoreLogWriter::sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) {
    if (auto sender = metricLogSender()) sender->sendLogItemsWrittenUnder(items, identity);
}

fnd::Value TQCDBZelmoreLogWriter::convertLogToItem(const fnd::LogMessage& message) {
    // A crash message goes to the system log only as a fixed line; the nil result makes the
    // database logger skip it.
    if (message.flag == fnd::LogMessage::kCrash) {
        fnd::Console::systemLog("CRASH LOG");
        return {};
    }
    return TQMJsonSerialization::parseJsonString(fnd::Value(message.message));
}

void TQCDBZelmoreLogWriter::setLastLogTransmissionFailedForTesting(std::function<bool()> check) {
    std::lock_guard lock(mutex_);
    transmissionFailedCheck_ = std::move(check);
}

// An empty function tests false, so the sender is asked again; the sender itself stays set.
void TQCDBZelmoreLogWriter::resetForTesting() { setLastLogTransmissionFailedForTesting({}); }

}  // namespace tq
