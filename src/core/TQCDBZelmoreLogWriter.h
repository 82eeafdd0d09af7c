#pragma once
// The library's log writer: one shared instance. It forwards batches to the
// installed metric sender (the metric upload installs itself); with none
// installed, sending does nothing and lastLogTransmissionFailed() answers
// false.
#include <functional>
#include <memory>
#include <mutex>

#include "core/TQCDBLogWriter.h"
#include "core/TQCMetricLogSender.h"

namespace tq {

class TQCDBZelmoreLogWriter : public TQCDBLogWriter {
public:
    static std::shared_ptr<TQCDBZelmoreLogWriter> sharedInstance();

    bool lastLogTransmissionFailed() override;
    void sendLogItemsToServer() override;
    void sendLogItemsToServer(const fnd::Array& items) override;
    // The sender's; "" with none installed.
    std::string currentIdentity() override;
    void sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) override;
    // A crash log (flag 128) writes "CRASH LOG" to the system log and gives
    // nil; any other message is its text parsed as JSON (nil when it is not).
    fnd::Value convertLogToItem(const fnd::LogMessage& message) override;

    void setMetricLogSender(std::shared_ptr<TQCMetricLogSender> sender);
    std::shared_ptr<TQCMetricLogSender> metricLogSender();

    // Tests: answers lastLogTransmissionFailed() with `check` (an empty
    // function restores the default).
    void setLastLogTransmissionFailedForTesting(std::function<bool()> check);
    void resetForTesting();

private:
    std::mutex mutex_;
    std::function<bool()> transmissionFailedCheck_;
    std::shared_ptr<TQCMetricLogSender> sender_;
};

}  // namespace tq
