#pragma once
// The device's last known location, from significant location changes only.
// Installs itself as the store's LocationServices when first made, so the
// item reporter geo-tags its reports without linking this library.
//
// Updates arrive on the thread that made the shared instance; readers take
// the location from any thread.
#include <memory>
#include <optional>
#include <utility>

#include "device/Location.h"
#include "device/LocationManager.h"
#include "store/model/LocationServices.h"

namespace tq {

class TQCLocationManager : public dev::LocationManagerDelegate,
                           public LocationServices,
                           public std::enable_shared_from_this<TQCLocationManager> {
  public:
    // Made once (and set up) on first use.
    static std::shared_ptr<TQCLocationManager> sharedInstance();
    // Forgets the shared instance and uninstalls it from LocationServices.
    static void resetForTesting();

    // Best accuracy, no distance filter, a heading filter of 5 degrees.
    void setup();
    // Asks for when-in-use permission and watches significant changes.
    bool startLocationServices();
    // False when location services are off on the device.
    bool endLocationServices();
    // The last location received; none before the first.
    std::optional<dev::Location> presentLocation() const { return presentLocation_; }
    const std::shared_ptr<dev::LocationManager>& locationManager() const { return locationManager_; }

    // LocationServices: (latitude, longitude) of presentLocation.
    std::optional<std::pair<double, double>> currentLocation() const override;

    // The corners of a box `widthInMiles` wide around `center` (latitude
    // from 69.11 miles per degree, longitude scaled by the cosine of the
    // centre's latitude); the halves are negated for a negative coordinate.
    static void searchGridTopLeft(dev::Location& topLeft, dev::Location& bottomRight, const dev::Location& center,
                                  float widthInMiles);

    // dev::LocationManagerDelegate
    void didUpdate(const dev::Location& newLocation, const std::optional<dev::Location>& oldLocation) override;
    std::optional<bool> shouldDisplayHeadingCalibration() override { return true; }

  private:
    TQCLocationManager() = default;
    std::shared_ptr<dev::LocationManager> locationManager_;
    std::optional<dev::Location> presentLocation_;
};

}  // namespace tq
