#include "store/model/LocationServices.h"

#include <mutex>

namespace tq {

namespace {
std::mutex& locationServicesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<LocationServices>& installedLocationServices() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::shared_ptr<LocationServices>& services = *new std::shared_ptr<LocationServices>();
    return services;
}
}  // namespace

std::shared_ptr<LocationServices> LocationServices::shared() {
    std::lock_guard lock(locationServicesMutex());
    return installedLocationServices();
}

void LocationServices::setShared(std::shared_ptr<LocationServices> services) {
    std::lock_guard lock(locationServicesMutex());
    installedLocationServices() = std::move(services);
}

}  // namespace tq
