#pragma once
// The controller at the root of a window. Setting one puts its view in the
// window at the window's size and sends the appearance calls (the old root
// disappears first). The window must be held by a shared_ptr; the root lives
// as long as the window does, or until it is replaced.
#include <memory>

namespace ui {

class ViewController;
class Window;

void setRootViewController(Window& window, std::shared_ptr<ViewController> controller);
ViewController* rootViewController(const Window& window);
// Drops every window's root without calls.
void resetRootViewControllersForTesting();

}  // namespace ui
