/*
 * Builds a window holding a navigation stack three screens deep, with a form sheet presented from
 * the topmost one. The navigation controller is made around its root and becomes the window's root
 * controller before the two pushes and the presentation, so these act on a stack that is already
 * in the window. The returned struct shares ownership of the window and the controllers, which
 * lets a caller reach them directly.
 */
#include "ui/controllers/testing/DemoNavigationScreen.h"

#include <string>

#include "ui/Label.h"
#include "ui/controllers/WindowRoot.h"

namespace ui::testing {

namespace {

std::shared_ptr<ViewController> screen(const std::string& title, const gfx::Color& background) {
    auto controller = std::make_shared<ViewController>();
    controller->setTitle(title);
    const auto& view = controller->view();
    view->setBackgroundColor(background);
    auto label = std::make_shared<Label>(fnd::Rect(20, 20, 300, 30));
    label->setText(title);
    view->addSubview(label);
    return controller;
}

}  // namespace

DemoNavigationScreen DemoNavigationScreen::make() {
    DemoNavigationScreen demo;
    demo.window = std::make_shared<Window>();
    demo.window->makeKeyAndVisible();
    demo.root = screen("Orders", gfx::Color::white(1));
    demo.order = screen("Order 1042", gfx::Color::white(0.9));
    demo.line = screen("Line 3", gfx::Color::rgba(0.85, 0.92, 1));
    demo.editor = screen("Edit Quantity", gfx::Color::rgba(1, 0.97, 0.8));
    // Style and size are set before present() below, so the sheet has both by the time it is
    // shown.
    demo.editor->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    demo.editor->setPreferredContentSize({540, 400});

    demo.navigation = std::make_shared<NavigationController>(demo.root);
    setRootViewController(*demo.window, demo.navigation);
    demo.navigation->push(demo.order, false);
    demo.navigation->push(demo.line, false);
    demo.line->present(demo.editor, false);
    return demo;
}

}  // namespace ui::testing
