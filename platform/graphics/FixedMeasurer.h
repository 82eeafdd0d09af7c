#pragma once
// Deterministic metrics for tests: every UTF-16 unit advances 0.5 x the point
// size (0.55 for bold), a line is 1.2 x the point size high (ascender 0.95,
// descender -0.25). The face plays no part, so numbers do not depend on the
// fonts installed. Nothing is rounded; callers round as they would on screen.
#include "graphics/TextMeasurer.h"

namespace gfx {

class FixedMeasurer : public TextMeasurer {
  public:
    double advance(std::u16string_view text, const Font& font) const override;
    double lineHeight(const Font& font) const override { return 1.2 * font.pointSize(); }
    double ascender(const Font& font) const override { return 0.95 * font.pointSize(); }
    double descender(const Font& font) const override { return -0.25 * font.pointSize(); }
};

}  // namespace gfx
