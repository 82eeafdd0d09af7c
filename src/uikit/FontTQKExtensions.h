#pragma once
// A font that shrinks until a text fits the height of a box.
#include <functional>
#include <string>

#include "foundation/Geometry.h"
#include "graphics/Font.h"

namespace tq {

class FontTQKExtensions {
public:
    using FitHandler = std::function<void(const gfx::Font& font, fnd::Size measured)>;

    // Measures the text in the font, wrapped at the box's width, with 10
    // points to spare on each side (one more line when it ends with a line
    // feed). A text lower than the box keeps the font; otherwise the size
    // shrinks by box height / measured height, never growing. The handler
    // gets that font and the size measured in the given font.
    static void fitText(const gfx::Font& font, const std::string& text, fnd::Size size, const FitHandler& handler);
    static gfx::Font fontToFitText(const gfx::Font& font, const std::string& text, fnd::Size size);
};

}  // namespace tq
