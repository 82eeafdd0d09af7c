/*
 * Changes the shared camera state under its mutex and feeds codes to the outputs of the running
 * sessions. A code given as text and the codes decoded from a picture take the same delivery path.
 */
#include "device/testing/CameraTesting.h"

#include "device/BarcodeReader.h"
#include "device/detail/CameraState.h"

namespace dev::testing {

namespace {

void deliverCodes(const std::vector<MachineReadableCode>& codes) {
    for (const auto& session : detail::runningSessions()) {
        for (const auto& output : session->outputs()) output->deliver(codes);
    }
}

}  // namespace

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
    // Counts the codes decoded, so it can be above zero even when no session runs to receive them.
    return codes.size();
}

void resetCamera() {
    auto& c = detail::camera();
    std::lock_guard lock(c.mutex);
    c.available = false;
    c.hasTorch = true;
    c.sessions.clear();
}

}  // namespace dev::testing
