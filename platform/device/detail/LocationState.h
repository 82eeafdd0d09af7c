#pragma once
// The device's location services as the location managers and the location
// test hooks share them: whether they are on, the authorization and the answer
// a request gets, and the managers made.
#include <memory>
#include <mutex>
#include <vector>

#include "device/LocationManager.h"

namespace dev::detail {

struct LocationState {
    std::mutex mutex;
    bool enabled = true;
    LocationManager::AuthorizationStatus status = LocationManager::AuthorizationStatus::NotDetermined;
    LocationManager::AuthorizationStatus answer = LocationManager::AuthorizationStatus::WhenInUse;
    std::vector<std::weak_ptr<LocationManager>> managers;
};

LocationState& location();
// The managers still alive; forgets the dead ones.
std::vector<std::shared_ptr<LocationManager>> liveManagers();

}  // namespace dev::detail
