#include "uikit/ViewTQKExtensions.h"

#include "graphics/Path.h"
#include "ui/GradientLayer.h"
#include "ui/Layer.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKLayerEffects.h"

namespace tq {

namespace {

bool viewExtensionsHasSide(unsigned sides, unsigned side) { return (sides & side) != 0 || (sides & 16u) != 0; }

}  // namespace

bool ViewTQKExtensions::isVisible(const ui::View& view) { return !view.isHidden() && view.alpha() == 1.0; }

void ViewTQKExtensions::setLightBlurredTransparentBackground(ui::View& view, const std::optional<gfx::Color>& tint) {
    setBlurredBackground(view, tint, false);
}

void ViewTQKExtensions::setDarkBlurredTransparentBackground(ui::View& view, const std::optional<gfx::Color>& tint) {
    setBlurredBackground(view, tint, true);
}

void ViewTQKExtensions::setBlurredBackground(ui::View& view, const std::optional<gfx::Color>& tint, bool dark) {
    if (auto* previous = view.viewWithTag(kBlurredBackgroundTag)) previous->removeFromSuperview();
    view.setBackgroundColor(gfx::Color::white(0, 0));
    auto bar = std::make_shared<ui::Toolbar>(view.bounds());
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bar->setTranslucent(true);
    bar->setTag(kBlurredBackgroundTag);
    if (dark) bar->setBarStyle(ui::BarStyle::Black);
    if (tint) bar->setBarTintColor(*tint);
    view.insertSubviewAt(bar, 0);
}

void ViewTQKExtensions::setGradientBackgroundWithColors(ui::View& view, const std::vector<gfx::Color>& colors) {
    const auto sublayers = view.layer().sublayers();
    for (const auto& layer : sublayers) {
        if (layer->name() != kGradientLayerName) continue;
        if (auto gradient = std::dynamic_pointer_cast<ui::GradientLayer>(layer)) {
            gradient->setColors(colors);
            return;
        }
    }
    auto gradient = std::make_shared<ui::GradientLayer>();
    gradient->setFrame(view.bounds());
    gradient->setColors(colors);
    gradient->setName(kGradientLayerName);
    view.layer().insertSublayer(gradient, 0);
}

void ViewTQKExtensions::removeBorders(ui::View& view) {
    const auto sublayers = view.layer().sublayers();
    for (const auto& layer : sublayers)
        if (layer->name() == kBorderLayerName) layer->removeFromSuperlayer();
}

void ViewTQKExtensions::setBorderWidth(ui::View& view, float width, const gfx::Color& color, unsigned sides,
                                       float offset, float widthOffset) {
    removeBorders(view);
    const double boundsWidth = view.bounds().size.width;
    const double boundsHeight = view.bounds().size.height;
    const double w = width, o = offset, d = widthOffset;
    auto addLine = [&](const fnd::Rect& frame) {
        auto line = std::make_shared<ui::Layer>();
        line->setName(kBorderLayerName);
        line->setBackgroundColor(color);
        line->setFrame(frame);
        view.layer().addSublayer(line);
    };
    if (viewExtensionsHasSide(sides, 1)) addLine({0, o, boundsWidth, w});
    if (viewExtensionsHasSide(sides, 2)) addLine({d / 2, o + boundsHeight - w, boundsWidth - d, w});
    if (viewExtensionsHasSide(sides, 4)) addLine({o + boundsWidth - w, 0, w, boundsHeight});
    if (viewExtensionsHasSide(sides, 8)) addLine({o, 0, w, boundsHeight});
}

void ViewTQKExtensions::setInnerShadowWithColor(ui::View& view, const gfx::Color& color, float height,
                                                std::int32_t sides) {
    TQKLayerEffects::innerShadowhadowOnLayer(view.layer(), color, height, sides);
}

void ViewTQKExtensions::setInnerShadowWithHeight(ui::View& view, float height, std::int32_t sides) {
    setInnerShadowWithColor(view, *gfx::Color::named("black"), height, sides);
}

std::shared_ptr<ui::ShapeLayer> ViewTQKExtensions::maskByRoundingCorners(ui::View& view, unsigned corners,
                                                                         float radius, float borderWidth,
                                                                         const gfx::Color& borderColor) {
    const auto path = gfx::Path::roundedRect(view.bounds(), corners, {radius, radius});
    auto mask = std::make_shared<ui::ShapeLayer>();
    mask->setPath(path);
    view.layer().setMask(mask);
    auto border = std::make_shared<ui::ShapeLayer>();
    border->setFrame(view.bounds());
    border->setPath(path);
    border->setLineWidth(borderWidth);
    border->setStrokeColor(borderColor);
    border->setFillColor(gfx::Color::white(0, 0));
    view.layer().addSublayer(border);
    return border;
}

void ViewTQKExtensions::setFrameOrigin(ui::View& view, fnd::Point origin) {
    view.setFrame({origin, view.frame().size});
}

void ViewTQKExtensions::setFrameSize(ui::View& view, fnd::Size size) { view.setFrame({view.frame().origin, size}); }

}  // namespace tq
