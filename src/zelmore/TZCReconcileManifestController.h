#pragma once
// Runs manifest reconciliation with the server, on request of the user: the
// device uploads a summary manifest (one checksum per item type); the server
// either declares the store complete or names the types it wants in detail;
// the device then uploads a detail manifest of those types, and the server
// reports how many differences it found and sends the differing items with
// the next sync. The store itself is not changed here.
//
// One request at a time runs on the serial queue
// "com.tarvexlabs.reconcileManifest"; the requests' answers arrive on that
// queue too, and the 15-second waits between status requests are timers on
// it (fnd::Clock), so no thread sleeps. Progress messages go to
// TZCReconcileManifestEventLogger.
//
// Rules a caller keeps: the screen reads currentReconcileState() and
// reconcileSessionId() from any thread; anything but state 0 means that a
// reconciliation runs. A second start while one runs begins another exchange.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "net/HttpResponse.h"

namespace tq {

class TZCReconcileManifestController {
  public:
    static constexpr double kRequestTimeoutSeconds = 30;
    static constexpr double kStatusWaitSeconds = 15;

    enum State : std::int64_t { Idle = 0, SummaryRunning = 1, DetailRunning = 2 };

    static TZCReconcileManifestController& sharedInstance();
    // A fresh controller for the next test: blocks and answers still queued
    // for the old one do nothing.
    static void resetForTesting();

    // Answers, once, how an exchange ended: true when the server took it to
    // its end (no differences, or the differences queued for the next
    // sync), false when it refused or failed it, or answered a status this
    // client does not know.
    using Completion = std::function<void(bool reconciled)>;

    // Starts a reconciliation and returns at once.
    void reconcileWithSummaryManifest();
    // The same, for the sync client's repair of received items the store
    // could not keep: `done` runs on the controller's queue. A start replaces
    // the answer of an exchange still running, which then hears false.
    void reconcileWithSummaryManifest(Completion done);
    // Gives the running exchange up: no completion, no more status
    // requests, and answers still on their way are ignored. The next start
    // begins afresh.
    void abandonExchange();
    // The detail phase for the types the server named.
    void reconcileWithDetailManifest(const std::vector<std::string>& types);
    // Queues one status request for the current session id.
    void getReconcileStatus();
    // Finishes: no session, idle, and "reconcileTime" set to now.
    void reconcileComplete();

    // The HTTP answers: `method` tells an upload ("POST") from a status
    // request ("GET").
    void requestFinished(const std::string& method, const net::HttpResponse& response);
    void requestFailed(const fnd::Error& error);

    // "http(s)://<host>:<port>" from "zelmoreServerHost" and
    // "zelmoreServerPort", built anew for every request (no fail-over).
    std::string serverURL();
    static std::string cacheDirectory();

    std::string serverName() const;
    const std::string& summaryDataFile() const { return summaryDataFile_; }
    const std::string& detailDataFile() const { return detailDataFile_; }
    std::string reconcileSessionId() const;
    std::int64_t currentReconcileState() const { return state_.load(); }
    const fnd::DispatchQueuePtr& queue() const { return queue_; }

    TZCReconcileManifestController(const TZCReconcileManifestController&) = delete;
    TZCReconcileManifestController& operator=(const TZCReconcileManifestController&) = delete;
    ~TZCReconcileManifestController();

  private:
    TZCReconcileManifestController();

    // Sends one multipart upload of a manifest file.
    void startUpload(const std::string& type, const std::string& community, const std::string& file,
                     const std::string& fileName);
    void startStatusRequest(const std::string& sessionId);
    // Whether an answer of the exchange numbered `exchange` still counts.
    bool live(std::uint64_t exchange) const { return current() && exchange == exchange_.load(); }
    void setSessionId(std::string id);
    // Hands the exchange's outcome to its completion, if it has one.
    void finishExchange(bool reconciled);
    // Queues a block on the controller's queue that does nothing once the
    // controller has been replaced.
    void onQueue(std::function<void()> block);
    bool current() const;

    const fnd::DispatchQueuePtr queue_;
    const std::string summaryDataFile_;
    const std::string detailDataFile_;
    const std::uint64_t generation_;
    // Moves on when an exchange is given up; requests and waits of an
    // earlier value do nothing.
    std::atomic<std::uint64_t> exchange_{0};
    std::atomic<std::int64_t> state_{Idle};
    mutable std::mutex mutex_;
    std::string serverName_;
    std::string reconcileSessionId_;
    Completion done_;
};

}  // namespace tq
