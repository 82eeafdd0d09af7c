/*
 * Turns words into images for the two sides of a switch. Both setters go through imageForText,
 * which measures the text, works out its origin and draws it at the main screen's scale.
 */
#include "uikit/SwitchTQKExtensions.h"

#include <cmath>

#include "graphics/ImageContext.h"
#include "graphics/TextMeasurer.h"
#include "ui/Screen.h"

namespace tq {

void SwitchTQKExtensions::setOnText(ui::Switch& control, const std::string& text) {
    control.setOnImage(imageForText(text, gfx::Color::white(1)));
}

void SwitchTQKExtensions::setOffText(ui::Switch& control, const std::string& text) {
    control.setOffImage(imageForText(text, *gfx::Color::named("gray")));
}

gfx::Image SwitchTQKExtensions::imageForText(const std::string& text, const gfx::Color& color) {
    const fnd::Size size{77, 27};
    gfx::ImageContext context(size, false, ui::Screen::main().scale());
    const gfx::Font font = gfx::Font::boldSystem(17);
    const fnd::Size measured = gfx::TextMeasurer::shared()->size(text, font, {0, 0});
    // The half is rounded before the subtraction, so the origin is whole: width 31 gives 39 - 16 =
    // 23. Text wider than 78 starts left of the image.
    const double x = 39 - std::round(measured.width / 2);
    const double y = 14 - std::round(measured.height / 2);
    // The colour is the text's; the image around it stays transparent.
    context.setFillColor(color);
    // The extra point each way leaves room beyond the measured size, as the text is drawn in Clip
    // mode.
    context.drawText(text, {x, y, measured.width + 1, measured.height + 1}, font, color,
                     gfx::LineBreakMode::Clip, gfx::TextAlignment::Left);
    return context.makeImage();
}

}  // namespace tq
