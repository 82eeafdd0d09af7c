#pragma once
// Position updates for one client. Fixes come from the device (on Linux:
// injected by the host or a test) and reach the delegate on the main queue,
// but only while updating or monitoring significant changes, with location
// services enabled and use authorized.
#include <memory>
#include <mutex>
#include <optional>

#include "device/Location.h"
#include "foundation/Error.h"

namespace dev {

class LocationManagerDelegate {
  public:
    virtual ~LocationManagerDelegate() = default;
    // The new fix and the one delivered before it to this manager.
    virtual void didUpdate(const Location& newLocation, const std::optional<Location>& oldLocation) = 0;
    virtual void didFail(const fnd::Error& error) { (void)error; }
    // Whether the compass calibration may be shown; none when not implemented.
    virtual std::optional<bool> shouldDisplayHeadingCalibration() { return std::nullopt; }
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
  public:
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Always = 3, WhenInUse = 4 };
    static constexpr double kAccuracyBest = -1.0;
    static constexpr double kDistanceFilterNone = -1.0;

    static std::shared_ptr<LocationManager> make();

    void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);
    double desiredAccuracy() const;
    void setDesiredAccuracy(double metres);
    double distanceFilter() const;
    void setDistanceFilter(double metres);
    double headingFilter() const;
    void setHeadingFilter(double degrees);

    // --- authorization
    static bool locationServicesEnabled();
    static AuthorizationStatus authorizationStatus();
    // Asks once; the answer is what the host or a test set (granted by default).
    void requestWhenInUseAuthorization();

    // --- updates
    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startMonitoringSignificantLocationChanges();
    void stopMonitoringSignificantLocationChanges();
    bool isUpdating() const;
    bool isMonitoringSignificantChanges() const;

    // Used by the device's fix delivery.
    void deliver(const Location& location);
    void deliverFailure(const fnd::Error& error);

  private:
    LocationManager() = default;
    bool receiving() const;

    mutable std::mutex mutex_;
    std::weak_ptr<LocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kAccuracyBest;
    double distanceFilter_ = kDistanceFilterNone;
    double headingFilter_ = 1.0;
    bool updating_ = false;
    bool monitoring_ = false;
    std::optional<Location> last_;
};

}  // namespace dev
