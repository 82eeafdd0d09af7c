#pragma once
// Colours from configuration text and values, and brightness and saturation
// changes. Colour text is hexadecimal RRGGBB after any number of leading "#"
// and an optional "0x"; higher bits are ignored and alpha is always 1.
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/Value.h"
#include "graphics/Color.h"

namespace tq {

class ColorTQKExtensions {
public:
    // None for an empty text. White space is not skipped, so " #FF0000" and a
    // text without hexadecimal digits read as value 0 (opaque black).
    static std::optional<gfx::Color> colorForHexString(std::string_view text);
    // Opaque colour from bits 16-23 (red), 8-15 (green) and 0-7 (blue).
    static gfx::Color colorForHexValue(std::uint32_t value);
    // An array of exactly three numbers 0-255; none for any other count.
    static std::optional<gfx::Color> colorForRGBArray(const fnd::Value& array);
    static gfx::Color colorWithStandardRed(double red, double green, double blue);

    // The colour's hue and alpha with the given saturation and brightness;
    // none for colours without a hue (grey colours).
    static std::optional<gfx::Color> colorByChangingBrightness(const gfx::Color& color, double brightness,
                                                               double saturation);
    // Brightness multiplied by the factor, not clamped; none for grey colours.
    static std::optional<gfx::Color> colorByAdjustingBrightness(const gfx::Color& color, double factor);
    // Brightness multiplied by 1.3 and capped at 1; none for grey colours.
    static std::optional<gfx::Color> lighterColor(const gfx::Color& color);
};

}  // namespace tq
