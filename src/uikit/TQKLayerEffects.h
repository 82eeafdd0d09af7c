#pragma once
// Decorations added to a given layer: a rounded border, lines on chosen
// sides (solid or dashed), inner and outer shadows made of gradient strips,
// and rounded corners. Nothing added carries a name, so a layer decorated
// twice carries both decorations; added layers keep the size of the moment
// they were made.
//
// Side mask: 1 top, 2 bottom, 4 left, 8 right, 16 all four sides. (The view
// borders of ViewTQKExtensions read 4 as right and 8 as left.)
#include <cstdint>
#include <utility>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Path.h"
#include "ui/Layer.h"

namespace tq {

class TQKLayerEffects {
public:
    enum Side : std::int32_t { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8, kAll = 16 };

    static gfx::Path newPathForRoundedRect(const fnd::Rect& rect, double radius);
    static void borderOnLayer(ui::Layer& layer, const gfx::Color& color, float lineWidth, float cornerRadius);
    // A shape layer stroking the chosen sides at half the width (rounded)
    // from the edge; style 1 dashes 4 on, 4 off, any other style is solid.
    static void borderOnLayer(ui::Layer& layer, const gfx::Color& color, float lineWidth, std::int32_t sides,
                              std::int32_t style = 0);
    // The colour at alpha 0.5, then clear; height and inverse change nothing.
    static std::pair<gfx::Color, gfx::Color> gradientColorsFromColor(const gfx::Color& color, float height,
                                                                     bool inverse);
    // Strips inside the layer in the order top, right, bottom, left.
    static void innerShadowhadowOnLayer(ui::Layer& layer, const gfx::Color& color, float height, std::int32_t sides);
    static void innerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides);
    static void lightInnerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides);
    // Strips outside the layer in the order top, bottom, left, right; turns
    // masksToBounds off so that they show.
    static void outerShadowhadowOnLayer(ui::Layer& layer, const gfx::Color& color, float height, std::int32_t sides);
    static void outerShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides);
    static void lightOuterShadowhadowOnLayer(ui::Layer& layer, float height, std::int32_t sides);
    static void roundedCornersOnLayer(ui::Layer& layer, float radius);
};

}  // namespace tq
