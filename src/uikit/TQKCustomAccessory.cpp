/*
 * Draws a chevron through three points, two arm ends and the apex between them, stroked as one
 * path. drawRect picks the points from the bounds and type_ and the colour from the highlighted
 * state, so setHighlighted only has to ask for a redraw for the colour to change.
 */
#include "uikit/TQKCustomAccessory.h"

#include "graphics/Context.h"
#include "graphics/Path.h"

namespace tq {

namespace {

constexpr double kAccessoryArm = 4.5;

}  // namespace

TQKCustomAccessory::TQKCustomAccessory() { setBackgroundColor(gfx::Color::white(0, 0)); }

TQKCustomAccessory::TQKCustomAccessory(const fnd::Rect& frame) : ui::Control(frame) {
    setBackgroundColor(gfx::Color::white(0, 0));
}

std::shared_ptr<TQKCustomAccessory> TQKCustomAccessory::accessoryWithColor(const gfx::Color& color, unsigned type) {
    auto accessory = std::make_shared<TQKCustomAccessory>(fnd::Rect(0, 0, 15, 15));
    accessory->setAccessoryColor(color);
    accessory->setType(type);
    accessory->setUserInteractionEnabled(false);
    return accessory;
}

gfx::Color TQKCustomAccessory::accessoryColor() const { return accessoryColor_.value_or(gfx::Color::white(0)); }

gfx::Color TQKCustomAccessory::highlightedColor() const {
    return highlightedColor_.value_or(gfx::Color::white(1));
}

void TQKCustomAccessory::setHighlighted(bool highlighted) {
    ui::Control::setHighlighted(highlighted);
    setNeedsDisplay();
}

void TQKCustomAccessory::drawRect(gfx::Context& context, const fnd::Rect&) {
    // Leaving here for types above 3 lets the default case below stand for type 3 alone.
    if (type_ > 3) return;
    const fnd::Rect b = bounds();
    const double right = b.origin.x + b.size.width;
    const double a = kAccessoryArm;
    fnd::Point apex;
    fnd::Point first, second;
    switch (type_) {
        case 0:
        case 1:
            // In 15 x 15 bounds the apex is (12, 7.5) and the arms end at (7.5, 12) and (7.5, 3).
            // Types 0 and 1 give the same shape, traced from opposite ends.
            apex = {right - 3, b.origin.y + b.size.height / 2};
            first = {apex.x - a, type_ == 0 ? apex.y + a : apex.y - a};
            second = {apex.x - a, type_ == 0 ? apex.y - a : apex.y + a};
            break;
        case 2:
            // In 15 x 15 bounds the apex is (8, 5) and the arms end at (3.5, 9.5) and (12.5, 9.5).
            apex = {right - 7, b.origin.y + 5};
            first = {apex.x - a, apex.y + a};
            second = {apex.x + a, apex.y + a};
            break;
        default:
            apex = {right - 7, b.origin.y + b.size.height - 5};
            first = {apex.x - a, apex.y - a};
            second = {apex.x + a, apex.y - a};
            break;
    }
    gfx::Path path;
    path.moveTo(first);
    path.lineTo(apex);
    path.lineTo(second);
    context.addPath(path);
    context.setLineCap(gfx::LineCap::Square);
    context.setLineJoin(gfx::LineJoin::Miter);
    context.setLineWidth(3.0);
    context.setStrokeColor(isHighlighted() ? highlightedColor() : accessoryColor());
    context.strokePath();
}

}  // namespace tq
