/*
 * Finds key images by name in the framework bundle and sets them as stretchable button
 * backgrounds. If no image is found the button is left as it was and the caller gets none.
 */
#include "controls/KeyButtonImages.h"

#include "foundation/Bundle.h"
#include "graphics/Color.h"
#include "uikit/ImageTQKExtensions.h"

namespace tq {

std::optional<gfx::Image> keyButtonImageNamed(const std::string& name) {
    auto bundle = fnd::Bundle::framework();
    // Checked first because the bundle is dereferenced in the lookup.
    if (!bundle || name.empty()) return std::nullopt;
    return gfx::Image::named(name, *bundle);
}

std::optional<gfx::Image> applyKeyButtonBackground(TQCButton& button, const std::string& imageName,
                                                   const fnd::EdgeInsets& capInsets, bool tintHighlighted) {
    auto image = keyButtonImageNamed(imageName);
    if (!image) return std::nullopt;
    button.makeStretchableButton(*image, capInsets, ui::ControlStateNormal);
    if (tintHighlighted) {
        // The highlighted copy is made from the same image and uses the same cap insets, so both
        // states stretch alike.
        const auto darker = ImageTQKExtensions::addTintColor(*image, *gfx::Color::named("darkGray"), 0.5);
        button.makeStretchableButton(darker, capInsets, ui::ControlStateHighlighted);
    }
    return image;
}

}  // namespace tq
