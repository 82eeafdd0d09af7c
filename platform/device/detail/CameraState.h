#pragma once
// The device's one camera as the capture classes and the camera test hooks
// share it: whether there is one, and the sessions made on it.
#include <memory>
#include <mutex>
#include <vector>

namespace dev {
class CaptureSession;
}

namespace dev::detail {

struct CameraState {
    std::mutex mutex;
    bool available = false;
    bool hasTorch = true;
    std::vector<std::weak_ptr<CaptureSession>> sessions;
};

CameraState& camera();
// The live sessions that run now; forgets the dead ones.
std::vector<std::shared_ptr<CaptureSession>> runningSessions();

}  // namespace dev::detail
