#pragma once
// A code read from a picture or the camera: its type and its text.
#include <string>

namespace dev {

struct MachineReadableCode {
    static constexpr const char* kTypeQR = "QR";
    static constexpr const char* kTypeEAN13 = "EAN-13";

    std::string type;
    std::string stringValue;
    friend bool operator==(const MachineReadableCode&, const MachineReadableCode&) = default;
};

}  // namespace dev
