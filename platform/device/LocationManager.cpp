/*
 * Keeps a device-wide list of managers and carries fixes and failures from the device to each
 * manager's delegate. Device state (services enabled, authorization, the list) sits behind its own
 * mutex, and each manager guards its settings with another; the two are never held together here.
 * Delivery hops to the main queue and decides there, from the state at that moment, whether the
 * delegate hears of it.
 */
#include "device/LocationManager.h"

#include <vector>

#include "device/detail/LocationState.h"
#include "foundation/DispatchQueue.h"

namespace dev {
namespace detail {

LocationState& location() {
    static LocationState state;
    return state;
}

// Returns strong references, so the managers stay alive while the caller uses them after the lock
// is gone. Expired entries are dropped on the way: of three entries with one manager destroyed,
// two are returned and two stay listed.
std::vector<std::shared_ptr<LocationManager>> liveManagers() {
    auto& d = location();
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

}  // namespace detail

namespace {

bool allowed() {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    return d.enabled && (d.status == LocationManager::AuthorizationStatus::WhenInUse ||
                         d.status == LocationManager::AuthorizationStatus::Always);
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
    // The constructor is private, which rules out make_shared. Shared ownership is required, since
    // deliver relies on weak_from_this. The list takes only a weak reference, so the caller
    // decides how long the manager lives.
    std::shared_ptr<LocationManager> manager(new LocationManager());
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    d.managers.push_back(manager);
    return manager;
}

// Held weakly: the caller must keep the delegate alive, and once it is gone deliveries pass
// silently.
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
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    return d.enabled;
}

LocationManager::AuthorizationStatus LocationManager::authorizationStatus() {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    return d.status;
}

void LocationManager::requestWhenInUseAuthorization() {
    auto& d = detail::location();
    std::lock_guard lock(d.mutex);
    // Only the first request takes the answer. Once the status is decided, for instance Denied,
    // further requests change nothing, whichever manager makes them.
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

// Either mode is enough, so stopping one while the other runs does not stop delivery.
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
            // The fix replaces last_ even when no delegate is left. With fixes A then B, the
            // delegate gets A with no old fix, then B with A. A fix turned away above never
            // becomes the old one.
            old = self->last_;
            self->last_ = location;
            delegate = self->delegate_.lock();
        }
        // Called with the lock released, so the delegate may call back into the manager, for
        // example to stop updating, without deadlock.
        if (delegate) delegate->didUpdate(location, old);
    });
}

// Does not ask allowed(), unlike deliver, so a failure reaches a receiving manager even when use
// is denied.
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

}  // namespace dev
