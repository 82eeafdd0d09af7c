#pragma once
// Colours at locations (0-1) along a line, in RGB. Drawn linearly from a start
// point to an end point and not extended before the start or after the end.
#include <vector>

#include "graphics/Color.h"

namespace gfx {

class Gradient {
  public:
    struct Stop {
        double location;
        Color color;  // always RGB
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    // With no locations (or not one per colour) the colours spread evenly
    // from 0 to 1. Grey colours are turned into RGB.
    Gradient(const std::vector<Color>& colors, const std::vector<double>& locations = {});
    // Four components (r, g, b, a) per location.
    static Gradient fromComponents(const std::vector<double>& rgba, const std::vector<double>& locations);

    const std::vector<Stop>& stops() const { return stops_; }

  private:
    Gradient() = default;
    std::vector<Stop> stops_;
};

}  // namespace gfx
