#include "ui/Window.h"

#include "ui/Application.h"
#include "ui/Screen.h"

namespace ui {

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const fnd::Rect& frame) : View(frame) {}

Window::~Window() {
    Application::shared().forgetWindow(this);
}

Responder* Window::next() const {
    return &Application::shared();
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    Application::shared().makeKey(this);
}

bool Window::isKeyWindow() const {
    return Application::shared().keyWindow() == this;
}

bool Window::setFirstResponder(View* view) {
    if (firstResponder_ == view) return true;
    if (firstResponder_ && !firstResponder_->canResignFirstResponder()) return false;
    firstResponder_ = view;
    return true;
}

}  // namespace ui
