#pragma once
// Test hooks of location services. The library never includes this header.
#include "device/LocationManager.h"

namespace dev::testing {

// A fix at the clock's now (accuracy 5 m), handed to every receiving manager
// on the main queue.
void injectLocation(double latitude, double longitude);
void failLocation(const fnd::Error& error);
void setLocationServicesEnabled(bool enabled);
void setLocationAuthorization(LocationManager::AuthorizationStatus status);
// What requestWhenInUseAuthorization turns a not-determined status into.
void setLocationAuthorizationAnswer(LocationManager::AuthorizationStatus answer);
// Services on, not determined, answered with when-in-use; managers forgotten.
void resetLocation();

}  // namespace dev::testing
