/*
 * Keeps one shared location manager that remembers the latest position the device reports. The
 * first request creates it, sets up the device's manager with this object as delegate, and
 * installs it as the location service for the store. Updates then replace the remembered position,
 * which readers get as a latitude and longitude pair. A separate static helper computes the
 * corners of a search box and uses none of this state.
 */
#include "deviceservices/TQCLocationManager.h"

#include <cmath>
#include <mutex>

#include "core/TQCLog.h"

namespace tq {
namespace {

// Guards the slot below, so two threads asking first cannot make two managers.
std::mutex& locationSlotMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQCLocationManager>& locationSlot() {
    static std::shared_ptr<TQCLocationManager> manager;
    return manager;
}

}  // namespace

std::shared_ptr<TQCLocationManager> TQCLocationManager::sharedInstance() {
    std::lock_guard lock(locationSlotMutex());
    auto& slot = locationSlot();
    if (!slot) {
        // The shared pointer must exist before the setup call, which passes a weak pointer to this
        // object as the delegate; without an owner that pointer would be empty.
        slot = std::shared_ptr<TQCLocationManager>(new TQCLocationManager());
        slot->setup();
        LocationServices::setShared(slot);
    }
    return slot;
}

void TQCLocationManager::resetForTesting() {
    std::lock_guard lock(locationSlotMutex());
    // The service is uninstalled only if an instance was made here, so one installed by other code
    // is left alone.
    if (locationSlot()) LocationServices::setShared(nullptr);
    locationSlot().reset();
}

void TQCLocationManager::setup() {
    locationManager_ = dev::LocationManager::make();
    locationManager_->setDelegate(weak_from_this());
    locationManager_->setDesiredAccuracy(dev::LocationManager::kAccuracyBest);
    locationManager_->setDistanceFilter(dev::LocationManager::kDistanceFilterNone);
    locationManager_->setHeadingFilter(5);
}

bool TQCLocationManager::startLocationServices() {
    locationManager_->requestWhenInUseAuthorization();
    locationManager_->startMonitoringSignificantLocationChanges();
    return true;
}

bool TQCLocationManager::endLocationServices() {
    if (!dev::LocationManager::locationServicesEnabled()) return false;
    locationManager_->stopMonitoringSignificantLocationChanges();
    return true;
}

std::optional<std::pair<double, double>> TQCLocationManager::currentLocation() const {
    const auto location = presentLocation_;
    if (!location) return std::nullopt;
    return std::make_pair(location->latitude, location->longitude);
}

void TQCLocationManager::didUpdate(const dev::Location& newLocation, const std::optional<dev::Location>&) {
    presentLocation_ = newLocation;
    TQLog("Location: %f %f", newLocation.latitude, newLocation.longitude);
}

void TQCLocationManager::searchGridTopLeft(dev::Location& topLeft, dev::Location& bottomRight,
                                           const dev::Location& center, float widthInMiles) {
    constexpr double kPi = 3.14159265358979323846;
    // For a centre at latitude 60, longitude 10 and a width of 69.11 miles, the extents are 1 and
    // 2 degrees, as the cosine of 60 degrees is 0.5. The corners are then (60.5, 9) and (59.5,
    // 11).
    const float latitudeExtent = widthInMiles / 69.11f;
    const float longitudeExtent =
        widthInMiles / static_cast<float>(69.11f * std::cos(center.latitude * kPi / 180.0));
    const double latitudeHalf = latitudeExtent * (center.latitude < 0 ? -0.5 : 0.5);
    const double longitudeHalf = longitudeExtent * (center.longitude < 0 ? -0.5 : 0.5);
    // Copying the centre first carries over its other values; only the coordinates are replaced.
    topLeft = center;
    bottomRight = center;
    topLeft.latitude = center.latitude + latitudeHalf;
    topLeft.longitude = center.longitude - longitudeHalf;
    bottomRight.latitude = center.latitude - latitudeHalf;
    bottomRight.longitude = center.longitude + longitudeHalf;
}

}  // namespace tq
