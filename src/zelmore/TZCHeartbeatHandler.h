#pragma once
// Measures the server's response time with a GET of the heartbeat endpoint
// and keeps the average of the last five measurements in a process-wide ring.
// Every outcome reports the average (0 on failure or an unusable answer) and
// posts "ZelmoreNetworkTestEnd".
//
// Rules a caller keeps: start heartbeats on one thread only (the state
// thread). The ring has a lock of its own: reset() may come from any thread
// (the reachability notification's) while the state thread adds samples.
#include <array>
#include <cstdint>
#include <optional>
#include "foundation/Date.h"
#include "zelmore/TZCRestStateHandler.h"

namespace tq {

class TZCHeartbeatHandler : public TZCRestStateHandler {
  public:
    static constexpr const char* kNetworkTestEndNotification = "ZelmoreNetworkTestEnd";

    std::string className() const override { return "TZCHeartbeatHandler"; }

    // Empties the ring; called when reachability changes, from any thread.
    static void reset();
    // Stores one measurement in the ring and answers the average of the
    // non-zero slots (0 when there is none).
    static std::int32_t addSample(std::int32_t milliseconds);

    std::optional<fnd::Date> startTime() const { return startTime_; }
    std::optional<fnd::Date> responseTime() const { return responseTime_; }

  protected:
    std::string requestMethod() const override { return "GET"; }
    void createRequest(net::HttpRequest& request) override;
    void processRESTResponse(const fnd::Data& data) override;
    void requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) override;

  private:
    static bool isValidReply(const fnd::Data& data);
    void report(std::int32_t average);

    std::optional<fnd::Date> startTime_;
    std::optional<fnd::Date> responseTime_;
    // The round trip is timed on Clock::monotonic(): a wall clock set
    // meanwhile does not change it.
    std::optional<double> startMonotonic_;
};

}  // namespace tq
