/*
 * Takes views and view controllers out of their hierarchies, empties the containers that held
 * them, and measures how wide a text lays out in a label. Both controller overloads share one
 * helper, so a vector and a map give each controller the same order of calls. The loops walk the
 * caller's own container, so code called during the teardown must not change it.
 */
#include "ui/ViewCollections.h"

#include <cmath>

#include "ui/Label.h"
#include "ui/View.h"
#include "ui/controllers/ViewController.h"

namespace ui {

namespace {
void takeDownViewController(const std::shared_ptr<ViewController>& controller) {
    if (!controller) return;
    controller->willMoveToParent(nullptr);
    // Asks first, so a controller whose view was never loaded is not asked for one just to take it
    // down.
    if (controller->isViewLoaded()) controller->view()->removeFromSuperview();
    controller->removeFromParent();
}
}  // namespace

void removeViews(std::vector<std::shared_ptr<View>>& views) {
    for (const auto& view : views)
        if (view) view->removeFromSuperview();
    views.clear();
}

void removeViews(std::map<std::string, std::shared_ptr<View>>& views) {
    for (const auto& [key, view] : views)
        if (view) view->removeFromSuperview();
    views.clear();
}

void removeViewControllers(std::vector<std::shared_ptr<ViewController>>& controllers) {
    for (const auto& controller : controllers) takeDownViewController(controller);
    controllers.clear();
}

void removeViewControllers(std::map<std::string, std::shared_ptr<ViewController>>& controllers) {
    for (const auto& [key, controller] : controllers) takeDownViewController(controller);
    controllers.clear();
}

double labelWidth(const std::string& text, double constrainedWidth, const gfx::Font& font) {
    // Beyond ±2^63 the cut to a whole number has no 64-bit answer.
    constexpr double kLimit = 9223372036854775807.0;
    // As a double kLimit is exactly 2^63, so the upper test shuts out 2^63 itself while -2^63
    // still passes.
    if (!std::isfinite(constrainedWidth) || constrainedWidth >= kLimit || constrainedWidth < -kLimit) return 0;
    // Cuts toward zero: 100.9 gives 100.
    const double width = std::trunc(constrainedWidth);
    // The height is set so large that only the width constrains the text.
    auto label = std::make_shared<Label>(fnd::Rect(0, 0, width, kLimit));
    label->setNumberOfLines(0);
    label->setText(text);
    label->setFont(font);
    label->sizeToFit();
    return label->frame().size.width;
}

}  // namespace ui
