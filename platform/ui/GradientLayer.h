#pragma once
#include <vector>

#include "ui/Layer.h"

namespace ui {

// Colours between two points given in unit coordinates of the bounds
// (default top centre to bottom centre).
class GradientLayer : public Layer {
  public:
    const std::vector<gfx::Color>& colors() const { return colors_; }
    void setColors(std::vector<gfx::Color> colors) { colors_ = std::move(colors); }
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> locations) { locations_ = std::move(locations); }
    fnd::Point startPoint() const { return start_; }
    void setStartPoint(fnd::Point p) { start_ = p; }
    fnd::Point endPoint() const { return end_; }
    void setEndPoint(fnd::Point p) { end_ = p; }
    void drawInContext(gfx::Context& context) override;

  private:
    std::vector<gfx::Color> colors_;
    std::vector<double> locations_;
    fnd::Point start_{0.5, 0};
    fnd::Point end_{0.5, 1};
};

}  // namespace ui
