/*
 * Decorates layers with borders, rounded corners and shadows made of gradient strips. The
 * one-sided borders and the shadows add new sublayers on each call, sized from the layer as it is
 * then, so they neither replace earlier ones nor follow a later resize by themselves. Rounding
 * clips the layer to its bounds while outer shadows need that clipping off, so the last call of
 * the two kinds decides.
 */
#include "uikit/TQKLayerEffects.h"

#include <cmath>
#include <memory>

#include "ui/GradientLayer.h"
#include "ui/ShapeLayer.h"

namespace tq {

namespace {

// Sharing a bit with kAll selects each side, so kAll has to be a bit apart from those of the
// single sides.
bool layerEffectsHasSide(std::int32_t sides, std::int32_t side) {
    return (sides & side) != 0 || (sides & TQKLayerEffects::kAll) != 0;
}

// The points are fractions of the strip, not of the layer: {0, 0} to {0, 1} runs from its top to
// its bottom. The first colour lies at the start and the second at the end.
void layerEffectsAddStrip(ui::Layer& layer, const std::pair<gfx::Color, gfx::Color>& colors, const fnd::Rect& frame,
                          fnd::Point start, fnd::Point end) {
    auto strip = std::make_shared<ui::GradientLayer>();
    strip->setFrame(frame);
    strip->setStartPoint(start);
    strip->setEndPoint(end);
    strip->setColors({colors.first, colors.second});
    layer.addSublayer(strip);
}

}  // namespace

// Goes round from the end of the top left corner, along the top edge first. For a 100 x 40
// rectangle at the origin with radius 10 it starts at (10, 0), runs to (90, 0) and bends to (100,
// 10). The radius should be at most half the shorter side: with 30 here, the inner top (30) would
// lie below the inner bottom (10) and the edges would run backwards.
gfx::Path TQKLayerEffects::newPathForRoundedRect(const fnd::Rect& rect, double radius) {
    const double left = rect.origin.x, top = rect.origin.y;
    const double right = left + rect.size.width, bottom = top + rect.size.height;
    const double innerLeft = left + radius, innerRight = right - radius;
    const double innerTop = top + radius, innerBottom = bottom - radius;
    gfx::Path path;
    path.moveTo({innerLeft, top});
    path.lineTo({innerRight, top});
    // The first point is the sharp corner being cut off, the second is where the arc meets the
    // next edge.
    path.addArcTo({right, top}, {right, innerTop}, radius);
    path.lineTo({right, innerBottom});
    path.addArcTo({right, bottom}, {innerRight, bottom}, radius);
    path.lineTo({innerLeft, bottom});
    path.addArcTo({left, bottom}, {left, innerBottom}, radius);
    path.lineTo({left, innerTop});
    path.addArcTo({left, top}, {innerLeft, top}, radius);
    path.close();
    return path;
}

void TQKLayerEffects::borderOnLayer(ui::Layer& layer, const gfx::Color& color, float lineWidth, float cornerRadius) {
    layer.setBorderColor(color);
    layer.setBorderWidth(lineWidth);
    layer.setCornerRadius(cornerRadius);
    // Clips the content to the rounded outline, and with it any strips an outer shadow has placed
    // outside the bounds.
    layer.setMasksToBounds(true);
}

void TQKLayerEffects::borderOnLayer(ui::Layer& layer, const gfx::Color& color, float lineWidth, std::int32_t sides,
                                    std::int32_t style) {
    const double width = layer.bounds().size.width;
    const double height = layer.bounds().size.height;
    // A stroke lies half on each side of its path, so the path moves inwards to keep the line
    // within the layer. Halves round up: width 2 gives 1, and width 3 gives 1.5 and so 2.
    const double d = std::round(lineWidth * 0.5f);
    gfx::Path path;
    if (layerEffectsHasSide(sides, kTop)) {
        path.moveTo({0, d});
        path.lineTo({width, d});
    }
    if (layerEffectsHasSide(sides, kRight)) {
        path.moveTo({width - d, 0});
        path.lineTo({width - d, height});
    }
    if (layerEffectsHasSide(sides, kBottom)) {
        path.moveTo({0, height - d});
        path.lineTo({width, height - d});
    }
    if (layerEffectsHasSide(sides, kLeft)) {
        path.moveTo({d, height});
        path.lineTo({d, 0});
    }
    // With no side chosen there is nothing to close, and the sublayer added below draws nothing.
    if (!path.elements().empty()) path.close();

    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setFrame(layer.bounds());
    // A clear fill leaves only the stroked sides visible.
    shape->setFillColor(gfx::Color::white(0, 0));
    shape->setStrokeColor(color);
    shape->setLineWidth(lineWidth);
    shape->setOpacity(1.0);
    shape->setLineCap(ui::ShapeLineCap::Round);
    // Style 1 draws dashes of 4 with gaps of 4; other values leave the line solid.
    if (style == 1) shape->setLineDashPattern({4, 4});
    shape->setPath(std::move(path));
    layer.addSublayer(shape);
}

// Both kinds of shadow take their colours from here: the given colour at half opacity where the
// shadow is strongest, fading to fully clear.
std::pair<gfx::Color, gfx::Color> TQKLayerEffects::gradientColorsFromColor(const gfx::Color& color, float, bool) {
    return {color.withAlpha(0.5), gfx::Color::white(0, 0)};
}

// The strips lie inside the layer, strongest at its edge and fading inwards. For a 100 x 50 layer
// and height 8 the right strip covers x 92 to 100 over the full 50, and its gradient starts at its
// right side. Where two chosen sides meet, their strips overlap in the corner.
void TQKLayerEffects::innerShadowhadowOnLayer(ui::Layer& layer, const gfx::Color& color, float height,
                                              std::int32_t sides) {
    const auto colors = gradientColorsFromColor(color, height, false);
    const double w = layer.frame().size.width, hf = layer.frame().size.height, h = height;
    if (layerEffectsHasSide(sides, kTop)) layerEffectsAddStrip(layer, colors, {0, 0, w, h}, {0, 0}, {0, 1});
    if (layerEffectsHasSide(sides, kRight)) layerEffectsAddStrip(layer, colors, {w - h, 0, h, hf}, {1, 0}, {0, 0});
    if (layerEffectsHasSide(sides, kBottom)) layerEffectsAddStrip(layer, colors, {0, hf - h, w, h}, {0, 1}, {0, 0});
    if (layerEffectsHasSide(sides, kLeft)) layerEffectsAddStrip(layer, colors, {0, 0, h, hf}, {0, 0}, {1, 0});
}

void TQKLayerEffects::innerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides) {
    innerShadowhadowOnLayer(layer, *gfx::Color::named("black"), height, sides);
}

void TQKLayerEffects::lightInnerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides) {
    innerShadowhadowOnLayer(layer, *gfx::Color::named("darkGray"), height, sides);
}

// The mirror of the inner shadow: the strips lie just outside the layer, strongest where they
// touch it. For a 100 x 50 layer and height 8 the top strip starts at y -8 and the bottom one at y
// 50. They stop at the layer's own width and height, so the outer corners stay bare.
void TQKLayerEffects::outerShadowhadowOnLayer(ui::Layer& layer, const gfx::Color& color, float height,
                                              std::int32_t sides) {
    const auto colors = gradientColorsFromColor(color, height, false);
    const double w = layer.frame().size.width, hf = layer.frame().size.height, h = height;
    if (layerEffectsHasSide(sides, kTop)) layerEffectsAddStrip(layer, colors, {0, -h, w, h}, {0, 1}, {0, 0});
    if (layerEffectsHasSide(sides, kBottom)) layerEffectsAddStrip(layer, colors, {0, hf, w, h}, {0, 0}, {0, 1});
    if (layerEffectsHasSide(sides, kLeft)) layerEffectsAddStrip(layer, colors, {-h, 0, h, hf}, {1, 0}, {0, 0});
    if (layerEffectsHasSide(sides, kRight)) layerEffectsAddStrip(layer, colors, {w, 0, h, hf}, {0, 0}, {1, 0});
    // The strips are sublayers outside the bounds, so masking would hide them completely.
    layer.setMasksToBounds(false);
}

void TQKLayerEffects::outerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides) {
    outerShadowhadowOnLayer(layer, *gfx::Color::named("black"), height, sides);
}

void TQKLayerEffects::lightOuterShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides) {
    outerShadowhadowOnLayer(layer, *gfx::Color::named("darkGray"), height, sides);
}

void TQKLayerEffects::roundedCornersOnLayer(ui::Layer& layer, float radius) {
    layer.setCornerRadius(radius);
    // The radius alone shapes the layer's own background and border; masking makes the sublayers
    // follow the curve too.
    layer.setMasksToBounds(true);
}

}  // namespace tq
