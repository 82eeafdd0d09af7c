/*
 * Decorates views, finds controllers and interfaces for them, renders them to images and runs a
 * light sweep across them. Decorations are extra subviews or layers, and those marked with a tag
 * or name can be found again by a later call, which replaces or updates them. They are laid out
 * from the view's bounds at the time of the call. The sweep is different: its band layer lives
 * only until its transaction completes.
 */
#include "uikit/ViewTQKExtensions.h"

#include "graphics/Path.h"
#include "foundation/Bundle.h"
#include "graphics/ImageContext.h"
#include "ui/GradientLayer.h"
#include "ui/LayerAnimation.h"
#include "ui/LayoutConstraint.h"
#include "ui/Renderer.h"
#include "ui/Layer.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/ImageTQKExtensions.h"
#include "uikit/TQKLayerEffects.h"

namespace tq {

namespace {

// Sides are bits, and 16 stands for all four: sides 5 selects 1 and 4, while 16 alone selects 1,
// 2, 4 and 8.
bool viewExtensionsHasSide(unsigned sides, unsigned side) { return (sides & side) != 0 || (sides & 16u) != 0; }

}  // namespace

// Only the view's own state counts, not its ancestors', and the alpha must be exactly 1, so a view
// at 0.99 is not visible here.
bool ViewTQKExtensions::isVisible(const ui::View& view) { return !view.isHidden() && view.alpha() == 1.0; }

void ViewTQKExtensions::setLightBlurredTransparentBackground(ui::View& view, const std::optional<gfx::Color>& tint) {
    setBlurredBackground(view, tint, false);
}

void ViewTQKExtensions::setDarkBlurredTransparentBackground(ui::View& view, const std::optional<gfx::Color>& tint) {
    setBlurredBackground(view, tint, true);
}

void ViewTQKExtensions::setBlurredBackground(ui::View& view, const std::optional<gfx::Color>& tint, bool dark) {
    // The tag lets a second call find the bar of the first and replace it, so switching between
    // light and dark does not stack bars.
    if (auto* previous = view.viewWithTag(kBlurredBackgroundTag)) previous->removeFromSuperview();
    view.setBackgroundColor(gfx::Color::white(0, 0));
    auto bar = std::make_shared<ui::Toolbar>(view.bounds());
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    bar->setTranslucent(true);
    bar->setTag(kBlurredBackgroundTag);
    if (dark) bar->setBarStyle(ui::BarStyle::Black);
    if (tint) bar->setBarTintColor(*tint);
    // Index 0 puts the bar behind the view's other subviews, which stay on top of the blur.
    view.insertSubviewAt(bar, 0);
}

void ViewTQKExtensions::setGradientBackgroundWithColors(ui::View& view, const std::vector<gfx::Color>& colors) {
    const auto sublayers = view.layer().sublayers();
    for (const auto& layer : sublayers) {
        // Both the name and the layer type must match. A gradient found this way only has its
        // colours changed; its frame stays as it was.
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
    // A copy of the list, because removing a layer changes the view's own list during the loop.
    const auto sublayers = view.layer().sublayers();
    for (const auto& layer : sublayers)
        if (layer->name() == kBorderLayerName) layer->removeFromSuperlayer();
}

void ViewTQKExtensions::setBorderWidth(ui::View& view, float width, const gfx::Color& color, unsigned sides,
                                       float offset, float widthOffset) {
    // Old lines go first, so a new call replaces the border, and a call with sides 0 just clears
    // it.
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
    // The offset is added to each line's position, moving horizontal lines down and vertical ones
    // right. The width offset shortens only the bottom line, half at each end: for bounds 100 x
    // 50, width 1, offset 0 and width offset 20, that line is at x 10, y 49 and is 80 wide.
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
    // One path serves both the mask that cuts the corners and the border stroked along them, so
    // the two keep the same shape.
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
    // Each call replaces the mask but adds another border layer. The layer is returned so that the
    // caller can remove it before rounding the view again.
    view.layer().addSublayer(border);
    return border;
}

void ViewTQKExtensions::setFrameOrigin(ui::View& view, fnd::Point origin) {
    view.setFrame({origin, view.frame().size});
}

void ViewTQKExtensions::setFrameSize(ui::View& view, fnd::Size size) { view.setFrame({view.frame().origin, size}); }

// ---- Interfaces

std::shared_ptr<ui::View> ViewTQKExtensions::viewFromNib(const ui::InterfaceRegistry::Interface* nib,
                                                         ui::Responder* owner) {
    // A null interface gives a null view, so the pointer from frameworkInterface can be passed
    // straight in.
    if (!nib) return nullptr;
    return nib->instantiate(owner);
}

const ui::InterfaceRegistry::Interface* ViewTQKExtensions::frameworkInterface(const std::string& name) {
    return ui::InterfaceRegistry::shared().find(fnd::Bundle::framework(), name);
}

void ViewTQKExtensions::addFrameworkInterface(const std::string& name, ui::InterfaceRegistry::Builder builder) {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = fnd::Bundle::framework();
    // The first builder registered under a name stays; later ones for that name are ignored, so
    // repeated registration does no harm.
    if (!registry.contains(bundle, name)) registry.add(bundle, name, std::move(builder));
}

// ---- Controllers up the responder chain

ui::ViewController* ViewTQKExtensions::traverseResponderChainForUIViewController(const ui::View& view) {
    // Climbs from the view's next responder through superviews to the nearest controller. A
    // responder that is neither view nor controller ends the search with null.
    for (ui::Responder* next = view.next(); next; next = next->next()) {
        if (auto* controller = dynamic_cast<ui::ViewController*>(next)) return controller;
        if (!dynamic_cast<ui::View*>(next)) return nullptr;
    }
    return nullptr;
}

// ---- Rendering and sweeps

gfx::Image ViewTQKExtensions::renderToImageSize(ui::View& view, fnd::Size size) {
    const fnd::Size bounds = view.bounds().size;
    // A view without area has nothing to draw, so the result is an empty image, whatever size was
    // asked for.
    if (bounds.width <= 0 || bounds.height <= 0) return gfx::Image();
    // Drawing is done at the view's own size and scale 1; only the finished image is scaled to the
    // requested size.
    gfx::ImageContext context(bounds, false, 1.0);
    ui::Renderer::render(view.layer(), context, 1.0);
    return ImageTQKExtensions::imageScaledToSize(context.makeImage(), size);
}

std::vector<float> ViewTQKExtensions::glitterLocations(std::size_t count, float separation) {
    std::vector<float> locations;
    // Stops are spaced evenly around 0.5. Four stops 0.1 apart fall at 0.4, 0.5, 0.6 and 0.7;
    // three fall at 0.45, 0.55 and 0.65. Wide spacing can take them outside 0 to 1, as nothing is
    // clamped.
    const float half = static_cast<float>(count) / 2.0f;
    for (std::size_t i = 0; i < count; ++i)
        locations.push_back(0.5f + separation * (static_cast<float>(i + 1) - half));
    return locations;
}

void ViewTQKExtensions::animateGlitterWithDuration(ui::View& view, float duration, std::int64_t scale,
                                                   std::int64_t strength, float separation, const gfx::Color& color,
                                                   std::function<void(bool)> completion) {
    const gfx::Color clearWhite = gfx::Color::white(1, 0);
    // The band fades to clear at both ends: strength 2 gives clear, colour, colour, clear. A
    // strength of 0 or less leaves just the two clear stops, so nothing shows.
    std::vector<gfx::Color> colors{clearWhite};
    for (std::int64_t i = 0; i < strength; ++i) colors.push_back(color);
    colors.push_back(clearWhite);

    const float W = static_cast<float>(view.bounds().size.width);
    const float H = static_cast<float>(view.bounds().size.height);
    const float w = static_cast<float>(scale) * W;
    const float h = static_cast<float>(scale) * H;

    auto band = std::make_shared<ui::GradientLayer>();
    band->setStartPoint(fnd::Point{0, 0});
    band->setEndPoint(fnd::Point{1, 1});
    band->setFrame(fnd::Rect(W + w, H + h, w, h));
    band->setMasksToBounds(false);
    std::vector<double> locations;
    // One location is needed per colour, and the count must be read here, before colors is moved
    // from below.
    for (float location : glitterLocations(colors.size(), separation)) locations.push_back(location);
    band->setColors(std::move(colors));
    band->setLocations(std::move(locations));
    view.layer().addSublayer(band);

    std::weak_ptr<ui::GradientLayer> weakBand = band;
    ui::Transaction::begin();
    // The completion is set before the animation is added, so that it covers that animation. It
    // holds the band weakly and passes true in every case.
    ui::Transaction::setCompletion([weakBand, completion] {
        if (auto gone = weakBand.lock()) gone->removeFromSuperlayer();
        if (completion) completion(true);
    });
    ui::LayerAnimation animation;
    animation.keyPath = "position";
    // Positions are band centres. For a 100 x 40 view and scale 2 the band is 200 x 80 and travels
    // from (400, 160) to (-100, -40), where its far corner just touches the view's origin.
    animation.from = fnd::Point{W + 1.5 * w, H + 1.5 * h};
    animation.to = fnd::Point{-w / 2.0, -h / 2.0};
    animation.duration = duration;
    // The layer's real position is set to the end point, so the band stays outside the view when
    // the animation ends instead of jumping back.
    band->setPosition(animation.to);
    ui::addAnimation(*band, animation, "position");
    ui::Transaction::commit();
}

// ---- Constraints

void ViewTQKExtensions::pinParentFull(ui::View& view) {
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view must already have a superview; without one no constraints are made, though the flag
    // above has been switched off.
    ui::View* superview = view.superview();
    if (!superview) return;
    // Each format adds its constraints to the superview.
    for (const char* format : {"H:|[view]|", "V:|[view]|"}) ui::LayoutConstraint::withVisualFormat(format, view);
}

}  // namespace tq
