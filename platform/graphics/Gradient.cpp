/*
 * Turns colours or flat component lists into RGB stops, kept in the given order with their
 * locations unsorted and unclamped.
 */
#include "graphics/Gradient.h"

namespace gfx {

Gradient::Gradient(const std::vector<Color>& colors, const std::vector<double>& locations) {
    const size_t n = colors.size();
    const bool given = locations.size() == n;
    for (size_t i = 0; i < n; ++i) {
        // Three colours without locations land at 0, 0.5 and 1; a lone colour sits at 0, avoiding
        // a division by zero.
        double at =
            given ? locations[i] : (n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1));
        const Color& c = colors[i];
        stops_.push_back({at, Color::rgba(c.red(), c.green(), c.blue(), c.alpha())});
    }
}

Gradient Gradient::fromComponents(const std::vector<double>& rgba, const std::vector<double>& locations) {
    Gradient g;
    // The shorter list decides: ten components fill two stops at most.
    for (size_t i = 0; i < locations.size() && 4 * i + 3 < rgba.size(); ++i)
        g.stops_.push_back(
            {locations[i], Color::rgba(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3])});
    return g;
}

}  // namespace gfx
