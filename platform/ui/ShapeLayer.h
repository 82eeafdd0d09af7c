/*
 * Holds a path together with the colours, width, cap and dash pattern that drawInContext has to
 * draw it with. Paths and dash patterns are taken by value and moved in, so a caller can hand over
 * a temporary without a copy.
 */
#pragma once
#include <vector>

#include "ui/Layer.h"

namespace ui {

enum class ShapeLineCap { Butt = 0, Round = 1, Square = 2 };

// A path filled and stroked in the layer's coordinates.
class ShapeLayer : public Layer {
  public:
    const gfx::Path& path() const { return path_; }
    void setPath(gfx::Path path) { path_ = std::move(path); }
    std::optional<gfx::Color> fillColor() const { return fill_; }
    void setFillColor(std::optional<gfx::Color> c) { fill_ = c; }
    std::optional<gfx::Color> strokeColor() const { return stroke_; }
    void setStrokeColor(std::optional<gfx::Color> c) { stroke_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    ShapeLineCap lineCap() const { return lineCap_; }
    void setLineCap(ShapeLineCap cap) { lineCap_ = cap; }
    const std::vector<double>& lineDashPattern() const { return dash_; }
    void setLineDashPattern(std::vector<double> dash) { dash_ = std::move(dash); }
    void drawInContext(gfx::Context& context) override;

  private:
    gfx::Path path_;
    // Fill and stroke start out differently: a new layer has a fill colour but no stroke colour.
    // Setting nullopt takes either away.
    std::optional<gfx::Color> fill_ = gfx::Color::white(0);
    std::optional<gfx::Color> stroke_;
    double lineWidth_ = 1;
    ShapeLineCap lineCap_ = ShapeLineCap::Butt;
    std::vector<double> dash_;
};

}  // namespace ui
