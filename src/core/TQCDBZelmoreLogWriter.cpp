#include "core/TQCDBZelmoreLogWriter.h"

#include "core/TQMJsonSerialization.h"
#include "foundation/Console.h"

namespace tq {

std::shared_ptr<TQCDBZelmoreLogWriter> TQCDBZelmoreLogWriter::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<TQCDBZelmoreLogWriter> instance;
    std::call_once(once, [] { instance = std::make_shared<TQCDBZelmoreLogWriter>(); });
    return instance;
}

bool TQCDBZelmoreLogWriter::lastLogTransmissionFailed() {
    std::function<bool()> check;
    {
        std::lock_guard lock(mutex_);
        check = transmissionFailedCheck_;
    }
    return check ? check() : false;
}

void TQCDBZelmoreLogWriter::sendLogItemsToServer() {}

void TQCDBZelmoreLogWriter::sendLogItemsToServer(const fnd::Array&) {}

fnd::Value TQCDBZelmoreLogWriter::convertLogToItem(const fnd::LogMessage& message) {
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

void TQCDBZelmoreLogWriter::resetForTesting() { setLastLogTransmissionFailedForTesting({}); }

}  // namespace tq
