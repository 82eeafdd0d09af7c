#pragma once
// Sends usage metrics to the metrics server and builds log items.
//
// A batch from the log writer is written as "uxLog.log" in the caches folder
// (the compact JSON array of its records) and posted to "<metrics
// server>/sendLog" as a multipart form. The file stays until the server
// answers 2xx, so the database logger retries it at its next save; any other
// answer or a transport failure keeps it. One post runs at a time: a retry
// while one is in flight does nothing, and a batch written during a post is
// posted when that post completes (the completion deletes the file only when
// no newer batch replaced it).
//
// A batch keeps the identity it was written under (the server, the user and
// the community, in "uxLog.identity" beside it) and is posted with that
// identity, only while it is the current one: a batch of another identity
// (user names compare as the server compares them), or of none known, is
// dropped and logged when its post comes.
//
// The metrics server is setMetricsServerUrl(), else the main bundle's info
// value "TQMMetricsServerURL"; with neither, a batch is dropped and logged.
// The login token is sent as the endpoint requires and never logged. A
// metrics address that may not carry it (credentialsMayGoTo: https, or plain
// http only to this device) gets no post at all: the batch file stays, and
// the refusal is logged once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/TQCMetricLogSender.h"
#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMLoggingAPI : public TQCMetricLogSender, public std::enable_shared_from_this<TQMLoggingAPI> {
public:
    // The one instance; it installs itself as the shared log writer's sender.
    static std::shared_ptr<TQMLoggingAPI> sharedInstance();
    static void setMetricsServerUrl(std::optional<std::string> url);
    static std::optional<std::string> metricsServerUrl();

    void sendLogItemsToServer(const fnd::Array& items) override;
    void sendLogItemsToServer() override;
    bool lastLogTransmissionFailed() override;
    bool isPostInFlight() const;
    static std::string uxMetricsLogsFileName();

    // ---- Log items (unsaved; none when the type has no schema in the store)
    static std::shared_ptr<TQMItem> createNewLog(const std::string& itemType);
    static std::shared_ptr<TQMItem> createStandardLogItem(const std::string& message, const std::string& logLevel,
                                                          const std::string& methodName, const fnd::Date& timeStamp,
                                                          const std::string& fileName, int lineNumber);
    static std::shared_ptr<TQMItem> createLogFileItem(const fnd::Data& data, const fnd::Date& timeStamp,
                                                      const std::string& summary);
    // Builds a "Crash Report" log file item and saves it as a client
    // transaction, so the sync client sends it; false when it could not.
    static bool sendCrashReportToServer(const fnd::Data& data, const fnd::Date& timeStamp, const std::string& summary);

    // Registers TQMLogDetail ("LogDetail") and TQMLogFile ("LogFile").
    static void registerClasses();
    void resetForTesting();

private:
    void postFile();
    void postCompleted(std::uint64_t generation, bool delivered);

    mutable std::mutex mutex_;
    bool inFlight_ = false;
    std::uint64_t generation_ = 0;  // raised by every batch written
};

}  // namespace tq
