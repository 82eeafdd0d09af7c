#pragma once
// Pixels compared in whole 0-255 steps, so anti-aliasing rounding does not matter.
#include <cmath>
#include <ostream>

#include "graphics/Color.h"

namespace gfxtest {

struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    friend std::ostream& operator<<(std::ostream& o, const Rgba& c) {
        return o << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    }
};

inline Rgba rgba(const gfx::Color& c) {
    auto b = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    return {b(c.red()), b(c.green()), b(c.blue()), b(c.alpha())};
}

}  // namespace gfxtest
