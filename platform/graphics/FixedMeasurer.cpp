/*
 * Multiplies unit count by size: ten units at 12 points advance 60, bold 66.
 */
#include "graphics/FixedMeasurer.h"

namespace gfx {

double FixedMeasurer::advance(std::u16string_view text, const Font& font) const {
    double perUnit = (font.isBold() ? 0.55 : 0.5) * font.pointSize();
    return perUnit * static_cast<double>(text.size());
}

}  // namespace gfx
