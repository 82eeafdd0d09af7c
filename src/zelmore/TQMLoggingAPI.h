#pragma once
// Sends usage metrics to the metrics server and builds log items.
//
// A batch from the log writer is written as "uxLog.log" in the caches folder
// (the compact JSON array of its records) and posted to "<metrics
// server>/sendLog" as a multipart form. The file stays until the server
// answers 2xx, so the database logger retries it at its next save; any other
// answer or a transport failure keeps it. One post runs at a time: a retry
// while one is in flight does nothing, and a batch written during a post (or
// while one waits) is kept behind it and posted after it.
//
// A batch keeps the identity it was written under (the server, the user and
// the community, in "uxLog.identity" beside it) and is posted with that
// identity, only while it is the current one (user names compare as the
// server compares them), and only with a token: without one it waits. The
// token is read once the batch's identity is known, and that identity is
// checked again after it, so a change of login meanwhile (its token goes
// first, the next one comes last) sends nothing with the wrong token. A
// batch of another identity is kept for that identity's return, in
// "uxLog.kept" (at most kMaxKeptBatches identities besides the current one,
// whose batches never make room for another's; kMaxKeptRecords records
// each; past that the oldest go, logged), and goes out first when
// it is current again; one of no known identity (no user) is dropped and
// logged. Records the logger hands over stamped with an identity
// (sendLogItemsWrittenUnder) follow the same rule; new records of the
// current identity wait there too, behind its waiting or kept batches.
// Each kept batch is a file of its own, moved out of and back into
// "uxLog.log" by one rename: a kill at any instant leaves every record in
// exactly one place, so none is lost or sent twice for it. Kept batches go
// out one post each, oldest first, one after another while posts succeed.
// A previous release's kept batch (one per identity) is read and sent once.
//
// A new batch whose file cannot be written (nor kept behind a waiting one)
// is dropped and logged with its count: it is not posted, and nothing
// waits for it. A waiting batch of another login that cannot be kept (a
// full disk) stays whole where it is, unsent, and is kept at a later save.
// A waiting batch the server can never take (not a list of records, cut
// short, a link, more than may be read back) is dropped with a log line, and
// the records after it go out.
//
// The metrics server is setMetricsServerUrl(), else the main bundle's info
// value "TQMMetricsServerURL"; with neither, a batch is dropped and logged.
// The login token is sent as the endpoint requires and never logged. A
// metrics address that may not carry it (credentialsMayGoTo: https, or plain
// http only to this device) gets no post at all: the batch file stays, and
// the refusal is logged once.
#include <cstdint>
#include <functional>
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
    // Also true while a batch kept for the current identity waits.
    bool lastLogTransmissionFailed() override;
    std::string currentIdentity() override;
    void sendLogItemsWrittenUnder(const fnd::Array& items, const std::string& identity) override;
    static constexpr std::size_t kMaxKeptBatches = 8;
    static constexpr std::size_t kMaxKeptRecords = 1000;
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
    // Tests: hears each step that moves a batch between the waiting and the
    // kept files, after it is made (a throw there stands for a kill).
    static void setStepHookForTesting(std::function<void(const std::string&)> hook);

  private:
    // `holding`: a completion hands its in-flight slot over (released when
    // no post starts), so no one sees nothing in flight in between.
    void postFile(bool holding = false);
    // A waiting batch of another identity is kept for it (or dropped, of
    // none known), unless its post is in flight. Its identity or records
    // that cannot be read now leave it waiting as it is. Under mutex_.
    void keepWaitingBatchOfAnotherLogin();
    void postCompleted(std::uint64_t generation, bool delivered);

    mutable std::mutex mutex_;
    bool inFlight_ = false;
    std::uint64_t generation_ = 0;  // raised by every batch written
};

}  // namespace tq
