#pragma once
// Where the device is, for code below the device layer: the location manager
// installs itself at start-up. With none installed there is no location.
#include <memory>
#include <optional>
#include <utility>

namespace tq {

class LocationServices {
  public:
    virtual ~LocationServices() = default;
    // (latitude, longitude) in degrees of the last reported location; none
    // before the first report.
    virtual std::optional<std::pair<double, double>> currentLocation() const = 0;

    static std::shared_ptr<LocationServices> shared();
    static void setShared(std::shared_ptr<LocationServices> services);
};

}  // namespace tq
