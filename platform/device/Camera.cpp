// The device's camera, and its test hooks.
#include "device/BarcodeReader.h"
#include "device/CaptureSession.h"
#include "device/detail/CameraState.h"
#include "device/testing/CameraTesting.h"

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

namespace {

void deliverCodes(const std::vector<MachineReadableCode>& codes) {
    for (const auto& session : detail::runningSessions()) {
        for (const auto& output : session->outputs()) output->deliver(codes);
    }
}

}  // namespace

namespace testing {

void setCameraAvailable(bool available, bool hasTorch) {
    auto& c = detail::camera();
    std::lock_guard lock(c.mutex);
    c.available = available;
    c.hasTorch = hasTorch;
}

void injectCode(const std::string& type, const std::string& text) { deliverCodes({{type, text}}); }

std::size_t injectPicture(const gfx::Image& image) {
    auto codes = BarcodeReader::decode(image);
    if (!codes.empty()) deliverCodes(codes);
    return codes.size();
}

void resetCamera() {
    auto& c = detail::camera();
    std::lock_guard lock(c.mutex);
    c.available = false;
    c.hasTorch = true;
    c.sessions.clear();
}

}  // namespace testing
}  // namespace dev
