#pragma once
// Small line icons drawn in code, for the buttons of screens whose bundles
// carry no artwork: stacked cards, a grid, a map pin, a list and an info
// mark. Each icon is stroked in one colour, centred in a square of the size
// given, at the main screen's scale; every call makes a new image.
#include "graphics/Color.h"
#include "graphics/Image.h"

namespace tq {

class TQKDrawnIcons {
public:
    enum class Icon { Cards, Grid, MapPin, List, Info };

    static gfx::Image iconImage(Icon icon, double side, const gfx::Color& color);
};

}  // namespace tq
