// The shell's interface, built in code: the status strip, the menu-bar area,
// the content area and the two drawers with their position and width
// constraints (see the header for the frames).
#include "foundation/Bundle.h"
#include "navigation/TQKNavigationViewController.h"
#include "store/TQMDataManager.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

constexpr double kStatusStripHeight = 20;
constexpr double kMenuBarHeight = 44;

void shellPinSides(ui::View& root, ui::View& view) {
    using A = ui::LayoutAttribute;
    root.addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Left, &root, A::Left));
    root.addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Right, &root, A::Right));
}

void shellPinBelowBars(ui::View& root, ui::View& view) {
    using A = ui::LayoutAttribute;
    root.addConstraint(
        std::make_shared<ui::LayoutConstraint>(&view, A::Top, &root, A::Top, 1, kStatusStripHeight + kMenuBarHeight));
    root.addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Bottom, &root, A::Bottom));
}

std::shared_ptr<ui::View> shellArea(ui::View& root) {
    auto view = std::make_shared<ui::View>();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    root.addSubview(view);
    return view;
}

}  // namespace

void TQKNavigationViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        using A = ui::LayoutAttribute;
        auto root = std::make_shared<ui::View>(ui::Screen::main().bounds());
        root->setBackgroundColor(gfx::Color::white(1));
        root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

        auto strip = shellArea(*root);
        shellPinSides(*root, *strip);
        root->addConstraint(std::make_shared<ui::LayoutConstraint>(strip.get(), A::Top, root.get(), A::Top));
        root->addConstraint(std::make_shared<ui::LayoutConstraint>(strip.get(), A::Height, kStatusStripHeight));

        auto content = shellArea(*root);
        shellPinSides(*root, *content);
        shellPinBelowBars(*root, *content);

        auto* shell = dynamic_cast<TQKNavigationViewController*>(owner);
        const double initialWidth = shell ? shell->widthForMode(TQKDrawerMode::OneThird) : 0;

        // Left drawer: its left edge sits X from the window's left edge.
        auto left = shellArea(*root);
        left->setBackgroundColor(gfx::Color::white(1));
        shellPinBelowBars(*root, *left);
        auto leftX = std::make_shared<ui::LayoutConstraint>(left.get(), A::Left, root.get(), A::Left, 1, -initialWidth);
        auto leftWidth = std::make_shared<ui::LayoutConstraint>(left.get(), A::Width, initialWidth);
        root->addConstraint(leftX);
        root->addConstraint(leftWidth);

        // Right drawer: the window's right edge sits X beyond the drawer's.
        auto right = shellArea(*root);
        right->setBackgroundColor(gfx::Color::white(1));
        shellPinBelowBars(*root, *right);
        auto rightX =
            std::make_shared<ui::LayoutConstraint>(root.get(), A::Right, right.get(), A::Right, 1, -initialWidth);
        auto rightWidth = std::make_shared<ui::LayoutConstraint>(right.get(), A::Width, initialWidth);
        root->addConstraint(rightX);
        root->addConstraint(rightWidth);

        // The menu bar stays in front of the drawers' touch layer, so its
        // buttons work while a drawer is open.
        auto menuBarArea = shellArea(*root);
        shellPinSides(*root, *menuBarArea);
        root->addConstraint(
            std::make_shared<ui::LayoutConstraint>(menuBarArea.get(), A::Top, root.get(), A::Top, 1, kStatusStripHeight));
        root->addConstraint(std::make_shared<ui::LayoutConstraint>(menuBarArea.get(), A::Height, kMenuBarHeight));

        root->setNeedsLayout();
        root->layoutIfNeeded();
        if (shell)
            shell->connectOutlets(Outlets{strip, menuBarArea, content, rightX, rightWidth, leftX, leftWidth, right, left});
        return root;
    });
}

}  // namespace tq
