/*
 * Builds colours from RGB, grey or HSB numbers or from a name, and works back from RGB to hue,
 * saturation and brightness. Component values are clamped where they are stored, so a colour holds
 * numbers from 0 to 1 and no NaN, which also keeps the defaulted equality meaningful.
 */
#include "graphics/Color.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace gfx {

namespace {
// NaN needs its own test, because comparisons with it are false and std::clamp would hand it back
// unchanged.
double clamp01(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}
}  // namespace

Color Color::rgba(double r, double g, double b, double a) {
    Color c;
    c.space_ = Space::RGB;
    c.c_[0] = clamp01(r);
    c.c_[1] = clamp01(g);
    c.c_[2] = clamp01(b);
    c.c_[3] = clamp01(a);
    return c;
}

// The space stays grey and the two middle slots stay 0, so equal greys compare equal slot by slot.
Color Color::white(double w, double a) {
    Color c;
    c.c_[0] = clamp01(w);
    c.c_[3] = clamp01(a);
    return c;
}

Color Color::hsb(double h, double s, double v, double a) {
    h = std::isnan(h) ? 0.0 : h - std::floor(h);  // hue wraps around
    s = clamp01(s);
    v = clamp01(v);
    if (s == 0) return rgba(v, v, v, a);
    // Hue 1/12 at full saturation and brightness gives sector 0.5, so i is 0, f and t are 0.5, p
    // is 0, and the result is the orange (1, 0.5, 0).
    double sector = h * 6.0;
    // A tiny negative hue can round up to exactly 1.0 after wrapping; the remainder turns sector 6
    // back into 0.
    int i = static_cast<int>(std::floor(sector)) % 6;
    double f = sector - std::floor(sector);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0:
            return rgba(v, t, p, a);
        case 1:
            return rgba(q, v, p, a);
        case 2:
            return rgba(p, v, t, a);
        case 3:
            return rgba(p, q, v, a);
        case 4:
            return rgba(t, p, v, a);
        default:
            return rgba(v, p, q, a);
    }
}

std::optional<Color> Color::named(std::string_view name) {
    static const std::pair<std::string_view, Color> table[] = {
        {"black", white(0)},
        {"darkGray", white(1.0 / 3.0)},
        {"lightGray", white(2.0 / 3.0)},
        {"gray", white(0.5)},
        {"white", white(1)},
        {"clear", white(0, 0)},
        {"red", rgba(1, 0, 0)},
        {"green", rgba(0, 1, 0)},
        {"blue", rgba(0, 0, 1)},
        {"cyan", rgba(0, 1, 1)},
        {"yellow", rgba(1, 1, 0)},
        {"magenta", rgba(1, 0, 1)},
        {"orange", rgba(1, 0.5, 0)},
        {"purple", rgba(0.5, 0, 0.5)},
        {"brown", rgba(0.6, 0.4, 0.2)},
    };
    for (const auto& [n, c] : table)
        if (n == name) return c;
    return std::nullopt;
}

std::vector<double> Color::components() const {
    if (space_ == Space::Grey) return {c_[0], c_[3]};
    return {c_[0], c_[1], c_[2], c_[3]};
}

std::optional<HSB> Color::getHSB() const {
    if (space_ == Space::Grey) return std::nullopt;
    double r = c_[0], g = c_[1], b = c_[2];
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double delta = mx - mn;
    HSB out;
    out.brightness = mx;
    out.saturation = mx == 0 ? 0 : delta / mx;
    out.alpha = c_[3];
    if (delta > 0) {
        double h;
        if (mx == r)
            h = (g - b) / delta;
        else if (mx == g)
            h = 2 + (b - r) / delta;
        else
            h = 4 + (r - g) / delta;
        // Magenta (1, 0, 1) gives -1 here, then -1/6, and the added turn makes it 5/6.
        h /= 6.0;
        if (h < 0) h += 1.0;
        out.hue = h;
    }
    return out;
}

Color Color::withAlpha(double a) const {
    Color c = *this;
    c.c_[3] = clamp01(a);
    return c;
}

}  // namespace gfx
