/*
 * Turns configuration text, numbers and arrays into opaque colours, and derives colours of another
 * brightness from existing ones. Text is scanned into a number and then split into channels, while
 * arrays go through the function that takes channels from 0 to 255. The brightness functions
 * convert to hue, saturation and brightness, change what they need, and answer none when that
 * conversion does.
 */
#include "uikit/ColorTQKExtensions.h"

#include <algorithm>

#include "foundation/CharacterSet.h"
#include "foundation/Scanner.h"

namespace tq {

std::optional<gfx::Color> ColorTQKExtensions::colorForHexString(std::string_view text) {
    if (text.empty()) return std::nullopt;
    fnd::Scanner scanner(text);
    scanner.setCharactersToBeSkipped(fnd::CharacterSet::fromCharacters("#"));
    std::uint32_t value = scanner.scanHex().value_or(0);
    return colorForHexValue(value);
}

gfx::Color ColorTQKExtensions::colorForHexValue(std::uint32_t value) {
    // 0xFF8000 gives red 255 / 255 = 1, green 128 / 255, about 0.502, and blue 0. The masks drop
    // higher bits, so 0x80FF8000 is the same colour.
    return gfx::Color::rgba(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0,
                            1.0);
}

std::optional<gfx::Color> ColorTQKExtensions::colorForRGBArray(const fnd::Value& array) {
    if (!array.isArray() || array.array().size() != 3) return std::nullopt;
    const auto& parts = array.array();
    return colorWithStandardRed(parts[0].doubleValue(), parts[1].doubleValue(), parts[2].doubleValue());
}

gfx::Color ColorTQKExtensions::colorWithStandardRed(double red, double green, double blue) {
    return gfx::Color::rgba(red / 255.0, green / 255.0, blue / 255.0, 1.0);
}

std::optional<gfx::Color> ColorTQKExtensions::colorByChangingBrightness(const gfx::Color& color, double brightness,
                                                                        double saturation) {
    auto hsb = color.getHSB();
    if (!hsb) return std::nullopt;
    return gfx::Color::hsb(hsb->hue, saturation, brightness, hsb->alpha);
}

std::optional<gfx::Color> ColorTQKExtensions::colorByAdjustingBrightness(const gfx::Color& color, double factor) {
    auto hsb = color.getHSB();
    if (!hsb) return std::nullopt;
    return gfx::Color::hsb(hsb->hue, hsb->saturation, hsb->brightness * factor, hsb->alpha);
}

std::optional<gfx::Color> ColorTQKExtensions::lighterColor(const gfx::Color& color) {
    auto hsb = color.getHSB();
    if (!hsb) return std::nullopt;
    // A brightness of 0.5 becomes 0.65, while 0.8 would become 1.04 and is held at 1.
    return gfx::Color::hsb(hsb->hue, hsb->saturation, std::min(hsb->brightness * 1.3, 1.0), hsb->alpha);
}

}  // namespace tq
