#pragma once
// The identifier the sync client registers the device with: 32 lower-case hex
// digits, the MD5 digest of the vendor identifier (UUID text) followed
// directly by the application's bundle identifier. It stays the same as long
// as the vendor identifier (kept in user defaults) does.
#include <string>

namespace tq {

std::string uniqueDeviceIdentifier();

}  // namespace tq
