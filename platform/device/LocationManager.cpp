#include "device/LocationManager.h"

#include <vector>

#include "device/testing/LocationTesting.h"
#include "foundation/DispatchQueue.h"

namespace dev {
namespace {

struct Device {
    std::mutex mutex;
    bool enabled = true;
    LocationManager::AuthorizationStatus status = LocationManager::AuthorizationStatus::NotDetermined;
    LocationManager::AuthorizationStatus answer = LocationManager::AuthorizationStatus::WhenInUse;
    std::vector<std::weak_ptr<LocationManager>> managers;
};

Device& device() {
    static Device d;
    return d;
}

bool allowed() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    return d.enabled && (d.status == LocationManager::AuthorizationStatus::WhenInUse ||
                         d.status == LocationManager::AuthorizationStatus::Always);
}

std::vector<std::shared_ptr<LocationManager>> liveManagers() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    std::vector<std::shared_ptr<LocationManager>> live;
    std::vector<std::weak_ptr<LocationManager>> kept;
    for (const auto& weak : d.managers) {
        if (auto manager = weak.lock()) {
            live.push_back(std::move(manager));
            kept.push_back(weak);
        }
    }
    d.managers = std::move(kept);
    return live;
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
    std::shared_ptr<LocationManager> manager(new LocationManager());
    auto& d = device();
    std::lock_guard lock(d.mutex);
    d.managers.push_back(manager);
    return manager;
}

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

double LocationManager::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return desiredAccuracy_;
}
void LocationManager::setDesiredAccuracy(double metres) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = metres;
}
double LocationManager::distanceFilter() const {
    std::lock_guard lock(mutex_);
    return distanceFilter_;
}
void LocationManager::setDistanceFilter(double metres) {
    std::lock_guard lock(mutex_);
    distanceFilter_ = metres;
}
double LocationManager::headingFilter() const {
    std::lock_guard lock(mutex_);
    return headingFilter_;
}
void LocationManager::setHeadingFilter(double degrees) {
    std::lock_guard lock(mutex_);
    headingFilter_ = degrees;
}

bool LocationManager::locationServicesEnabled() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    return d.enabled;
}

LocationManager::AuthorizationStatus LocationManager::authorizationStatus() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    return d.status;
}

void LocationManager::requestWhenInUseAuthorization() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    if (d.status == AuthorizationStatus::NotDetermined) d.status = d.answer;
}

void LocationManager::startUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updating_ = true;
}
void LocationManager::stopUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updating_ = false;
}
void LocationManager::startMonitoringSignificantLocationChanges() {
    std::lock_guard lock(mutex_);
    monitoring_ = true;
}
void LocationManager::stopMonitoringSignificantLocationChanges() {
    std::lock_guard lock(mutex_);
    monitoring_ = false;
}
bool LocationManager::isUpdating() const {
    std::lock_guard lock(mutex_);
    return updating_;
}
bool LocationManager::isMonitoringSignificantChanges() const {
    std::lock_guard lock(mutex_);
    return monitoring_;
}

bool LocationManager::receiving() const {
    std::lock_guard lock(mutex_);
    return updating_ || monitoring_;
}

void LocationManager::deliver(const Location& location) {
    // Checked again on the main queue: updates stopped in between are not delivered.
    fnd::DispatchQueue::main()->async([weak = weak_from_this(), location] {
        auto self = weak.lock();
        if (!self || !self->receiving() || !allowed()) return;
        std::optional<Location> old;
        std::shared_ptr<LocationManagerDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            old = self->last_;
            self->last_ = location;
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->didUpdate(location, old);
    });
}

void LocationManager::deliverFailure(const fnd::Error& error) {
    fnd::DispatchQueue::main()->async([weak = weak_from_this(), error] {
        auto self = weak.lock();
        if (!self || !self->receiving()) return;
        std::shared_ptr<LocationManagerDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate) delegate->didFail(error);
    });
}

namespace testing {

void injectLocation(double latitude, double longitude) {
    Location location{latitude, longitude, fnd::Date::now(), 5.0};
    for (const auto& manager : liveManagers()) manager->deliver(location);
}

void failLocation(const fnd::Error& error) {
    for (const auto& manager : liveManagers()) manager->deliverFailure(error);
}

void setLocationServicesEnabled(bool enabled) {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    d.enabled = enabled;
}

void setLocationAuthorization(LocationManager::AuthorizationStatus status) {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    d.status = status;
}

void setLocationAuthorizationAnswer(LocationManager::AuthorizationStatus answer) {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    d.answer = answer;
}

void resetLocation() {
    auto& d = device();
    std::lock_guard lock(d.mutex);
    d.enabled = true;
    d.status = LocationManager::AuthorizationStatus::NotDetermined;
    d.answer = LocationManager::AuthorizationStatus::WhenInUse;
    d.managers.clear();
}

}  // namespace testing
}  // namespace dev
