// The device's camera: whether there is one, and the sessions made on it.
#include "device/CaptureSession.h"
#include "device/detail/CameraState.h"

namespace dev {
namespace detail {

CameraState& camera() {
    static CameraState state;
    return state;
}

std::vector<std::shared_ptr<CaptureSession>> runningSessions() {
    auto& c = camera();
    std::lock_guard lock(c.mutex);
    std::vector<std::shared_ptr<CaptureSession>> running;
    std::vector<std::weak_ptr<CaptureSession>> kept;
    for (const auto& weak : c.sessions) {
        auto session = weak.lock();
        if (!session) continue;
        kept.push_back(weak);
        if (session->isRunning()) running.push_back(std::move(session));
    }
    c.sessions = std::move(kept);
    return running;
}

}  // namespace detail

}  // namespace dev
