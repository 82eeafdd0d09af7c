/*
 * Measures a text in a font and, when it is too tall for its box, shrinks the font once in
 * proportion, without measuring again.
 */
#include "uikit/FontTQKExtensions.h"

#include <algorithm>
#include <cmath>

#include "graphics/TextMeasurer.h"

namespace tq {

void FontTQKExtensions::fitText(const gfx::Font& font, const std::string& text, fnd::Size size,
                                const FitHandler& handler) {
    if (!handler) return;
    const auto& measurer = gfx::TextMeasurer::shared();
    const fnd::Size bounding = measurer->size(text, font, {size.width, 0});
    double height = std::ceil(bounding.height + 10);
    if (!text.empty() && text.back() == '\n') height += measurer->lineHeight(font);
    const double width = std::ceil(bounding.width + 10);
    gfx::Font fitted = font;
    if (height >= size.height) {
        // If a 20 point font gives a height of 100 and the box is 50 high, the new size is 50 *
        // (20 / 100) = 10.
        const double pointSize = std::min(size.height * (font.pointSize() / height), font.pointSize());
        fitted = font.withSize(pointSize);
    }
    handler(fitted, {width, height});
}

gfx::Font FontTQKExtensions::fontToFitText(const gfx::Font& font, const std::string& text, fnd::Size size) {
    gfx::Font result = font;
    // The handler runs before fitText returns, so capturing the local by reference is sound.
    fitText(font, text, size, [&result](const gfx::Font& fitted, fnd::Size) { result = fitted; });
    return result;
}

}  // namespace tq
