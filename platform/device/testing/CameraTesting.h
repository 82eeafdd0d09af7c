#pragma once
// Test hooks of the camera. The library never includes this header.
#include <string>

#include "device/CaptureSession.h"
#include "graphics/Image.h"

namespace dev::testing {

void setCameraAvailable(bool available, bool hasTorch = true);
// A code seen by the camera: reaches every metadata output of a running
// session that asked for its type, on the delegate's queue.
void injectCode(const std::string& type, const std::string& text);
// A picture seen by the camera: its codes are read and delivered as above.
// Answers how many codes were read.
std::size_t injectPicture(const gfx::Image& image);
// No camera; sessions forgotten.
void resetCamera();

}  // namespace dev::testing
