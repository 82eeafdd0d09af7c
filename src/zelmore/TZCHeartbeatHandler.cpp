#include "zelmore/TZCHeartbeatHandler.h"

#include <limits>
#include <mutex>
#include <string_view>

#include "foundation/Clock.h"
#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace tq {
namespace {

constexpr std::size_t kSlots = 5;

// Reset from the reachability notification's thread, filled on the state
// thread: every use holds the mutex.
struct Ring {
    std::mutex mutex;
    std::array<std::int32_t, kSlots> samples{};
    std::size_t index = 0;
};

Ring& ring() {
    // Never destroyed: the library's threads may use it past the end of main.
    static Ring& instance = *new Ring();
    return instance;
}

void heartbeatSyncLog(const std::string& line) {
    TZCSyncEventLogger::sharedInstance().logMessage(line);
}

// The round trip in milliseconds. A time that is not positive is no
// measurement (0, which the ring leaves out); a time beyond the int range
// counts as the longest one.
std::int32_t elapsedMilliseconds(double seconds) {
    const double milliseconds = seconds * 1000;
    if (!(milliseconds > 0)) return 0;
    if (milliseconds >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(milliseconds);
}

}  // namespace

void TZCHeartbeatHandler::reset() {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.samples = {};
    r.index = 0;
}

std::int32_t TZCHeartbeatHandler::addSample(std::int32_t milliseconds) {
    Ring& r = ring();
    std::lock_guard lock(r.mutex);
    r.samples[r.index] = milliseconds;
    r.index = r.index > 3 ? 0 : r.index + 1;
    float sum = 0;
    int used = 0;
    for (std::int32_t sample : r.samples) {
        if (sample == 0) continue;
        sum += static_cast<float>(sample);
        ++used;
    }
    if (used == 0) return 0;
    // Samples up to the int maximum can round the float mean just past it.
    const float mean = sum / static_cast<float>(used);
    return mean >= static_cast<float>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(mean);
}

bool TZCHeartbeatHandler::isValidReply(const fnd::Data& data) {
    const fnd::Value reply =
        fnd::Json::parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!reply.isArray()) return false;
    for (const auto& element : reply.array()) {
        if (element.isDictionary()) return true;
    }
    return false;
}

void TZCHeartbeatHandler::createRequest(net::HttpRequest& request) {
    request.setUrl(urlBase() + "/tz/api/monitoring/heartbeats");
    heartbeatSyncLog("Heartbeat {request " + std::to_string(callNumber()) + "}");
    auto& clock = fnd::Clock::current();
    startTime_ = clock.now();
    startMonotonic_ = clock.monotonic();
}

void TZCHeartbeatHandler::processRESTResponse(const fnd::Data& data) {
    // A second delivery of the same answer must not count twice.
    if (responseTime_) return;
    auto& clock = fnd::Clock::current();
    responseTime_ = clock.now();
    const double answered = clock.monotonic();
    std::int32_t current = 0;
    std::int32_t average = 0;
    if (isValidReply(data)) {
        const double elapsed = answered - startMonotonic_.value_or(answered);
        current = elapsedMilliseconds(elapsed);
        average = addSample(current);
    }
    heartbeatSyncLog("Heartbeat {response " + std::to_string(callNumber()) + "} cur:" + std::to_string(current) +
            " avg:" + std::to_string(average));
    report(average);
}

void TZCHeartbeatHandler::requestFailedAsync(int status, const std::optional<fnd::Error>& transportError) {
    heartbeatSyncLog("Heartbeat {failed " + std::to_string(callNumber()) + "}");
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->setPingInMS(0);
    TZCRestStateHandler::requestFailedAsync(status, transportError);
    fnd::NotificationCenter::defaultCenter().post(kNetworkTestEndNotification);
}

void TZCHeartbeatHandler::report(std::int32_t average) {
    if (auto loginHost = TZCLoginRequestHost::shared()) loginHost->setPingInMS(average);
    fnd::NotificationCenter::defaultCenter().post(kNetworkTestEndNotification);
}

}  // namespace tq
