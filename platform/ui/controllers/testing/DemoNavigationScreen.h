#pragma once
// A screen to look at: a navigation controller with two screens pushed on
// its root and a form sheet presented over it, in a window of the screen's
// size. Every screen has a plain coloured view and a label naming it; the
// form sheet is pale yellow with a dimmed backdrop. Built without animation.
// The library never includes this header.
#include <memory>

#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"

namespace ui::testing {

struct DemoNavigationScreen {
    std::shared_ptr<Window> window;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<ViewController> root;    // "Orders", white
    std::shared_ptr<ViewController> order;   // "Order 1042", pale grey
    std::shared_ptr<ViewController> line;    // "Line 3", pale blue
    std::shared_ptr<ViewController> editor;  // "Edit Quantity", form sheet, pale yellow

    static DemoNavigationScreen make();
};

}  // namespace ui::testing
