/*
 * Computes the identifier anew on every call from the current device object, holding no cache.
 */
#include "core/DeviceIdentifier.h"

#include "foundation/DeviceInfo.h"
#include "foundation/Md5.h"

namespace tq {

std::string uniqueDeviceIdentifier() {
    fnd::DeviceInfo& device = fnd::DeviceInfo::current();
    return fnd::md5Hex(device.vendorIdentifier() + device.bundleIdentifier());
}

}  // namespace tq
