#pragma once
// What measuring, text layout and drawing must agree on: the units that end a
// line, and that a width or height that is not positive sets no limit.
#include <cmath>
#include <limits>

namespace gfx::internal {

inline bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029';
}

inline double limitOrInfinity(double v) {
    return (std::isfinite(v) && v > 0) ? v : std::numeric_limits<double>::infinity();
}

}  // namespace gfx::internal
