#pragma once
// Colours that depend on a value's size, from items of type "ColorFamily":
// each row names a family ("familyName"), an inclusive range ("fromValue" to
// "toValue") and a "#RRGGBB" colour ("color"). Rows whose "toValue" is "0"
// serve values that are not decimal numbers.
//
// The lookup is one background read of the shared store; the block is called
// on the queue that asked, once per row whose range holds the value (after
// one call with the first row's colour when the value is not a decimal
// number), or once with the default colour when no row matches. An empty
// family name also gets one call with the default colour before the method
// returns.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Value.h"
#include "graphics/Color.h"

namespace tq {

class TQCColorFamilyFinder {
public:
    using ColorHandler = std::function<void(const gfx::Color& color)>;

    static void colorForFamilyName(const std::string& familyName, const fnd::Value& value, ColorHandler handler);

    // The default colour for text that is empty or has no "#"; otherwise
    // colorFromHexString.
    static gfx::Color colorForString(const std::optional<std::string>& text);
    // Skips the first character and reads hexadecimal digits (0 when none).
    static gfx::Color colorFromHexString(const std::string& text);
    static gfx::Color defaultColor();  // clear
    // The component moved towards 1 by the fraction: c + (1 - c) * p.
    static double addGradientPercent(double percent, double component);
    // For an RGB colour: the colour with its components moved half-way to 1
    // (alpha kept), then the colour itself; none for grey colours.
    static std::optional<std::pair<gfx::Color, gfx::Color>> gradientColorsForColor(const gfx::Color& color);
    static std::optional<std::pair<gfx::Color, gfx::Color>> gradientColorsForString(
        const std::optional<std::string>& text);
};

}  // namespace tq
