#pragma once
// File, device and push-token helpers of the sync client, and the number
// and thread checks other subsystems ask for.
#include <string>

#include "foundation/Value.h"

namespace tq {

class TZCInfrastructureUtils {
  public:
    // This platform keeps no device backup: always YES, nothing changes.
    static bool addSkipBackupAttributeToFile(const std::string& path);
    // Every device here counts as new enough.
    static bool iPad3orNewer() { return true; }
    // The push token as upper-case hex, two digits per byte, no separators.
    static std::string serializeDeviceToken(const fnd::Data& token);
};

// A number that is a Boolean.
inline bool isBoolean(const fnd::Value& number) {
    return number.isBoolean();
}
// A number that is a 32-bit signed integer.
inline bool isInteger(const fnd::Value& number) {
    return number.isInt32();
}

// The calling thread's operating-system id as decimal text.
std::string uniqueIdentifier();

}  // namespace tq
