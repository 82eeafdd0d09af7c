/*
 * Plays the part of the location hardware: fixes and failures go straight to the live managers,
 * while the other hooks set the shared state under its mutex.
 */
#include "device/testing/LocationTesting.h"

#include "device/detail/LocationState.h"
#include "foundation/Date.h"

namespace dev::testing {

void injectLocation(double latitude, double longitude) {
    // Built once before the loop, so every manager gets the same time stamp.
    Location location{latitude, longitude, fnd::Date::now(), 5.0};
    for (const auto& manager : detail::liveManagers()) manager->deliver(location);
}

void failLocation(const fnd::Error& error) {
    for (const auto& manager : detail::liveManagers()) manager->deliverFailure(error);
}

void setLocationServicesEnabled(bool enabled) {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    d.enabled = enabled;
}

void setLocationAuthorization(LocationManager::AuthorizationStatus status) {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    d.status = status;
}

void setLocationAuthorizationAnswer(LocationManager::AuthorizationStatus answer) {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    // Changes only the answer to a later request; the present status stays as it is.
    d.answer = answer;
}

void resetLocation() {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    d.enabled = true;
    d.status = LocationManager::AuthorizationStatus::NotDetermined;
    d.answer = LocationManager::AuthorizationStatus::WhenInUse;
    // The list holds weak pointers, so clearing it destroys no manager that is still owned
    // elsewhere.
    d.managers.clear();
}

}  // namespace dev::testing
