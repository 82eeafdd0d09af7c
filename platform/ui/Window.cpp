/*
 * Tracks the live windows, lays them out in one queued pass, and decides which view may become
 * first responder. The constructor and destructor keep the shared list in step with each window's
 * lifetime, so the pass can look a pointer up there before using it.
 */
#include "ui/Window.h"

#include <algorithm>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "ui/Application.h"
#include "ui/Screen.h"

namespace ui {

Window::Window() : Window(Screen::main().bounds()) {}

namespace {

// Every live window, for the layout pass; main thread only.
std::vector<Window*>& liveWindows() {
    static std::vector<Window*> windows;
    return windows;
}
// Shared by all windows: one queued pass serves every request made before its block starts.
bool passQueued = false;

}  // namespace

Window::Window(const fnd::Rect& frame) : View(frame) {
    liveWindows().push_back(this);
}

Window::~Window() {
    std::erase(liveWindows(), this);
    Application::shared().forgetWindow(this);
}

void Window::scheduleLayoutPass() {
    if (passQueued) return;
    passQueued = true;
    fnd::DispatchQueue::main()->async([] {
        // Cleared before the layout, so a request made while laying out queues another pass
        // instead of being lost.
        passQueued = false;
        // Laying out may make or drop windows; walk a copy and skip the gone.
        auto windows = liveWindows();
        for (Window* w : windows)
            if (std::find(liveWindows().begin(), liveWindows().end(), w) != liveWindows().end())
                w->layoutIfNeeded();
    });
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
    // A refusal leaves the old first responder in place; a null view goes through the same
    // question.
    if (firstResponder_ && !firstResponder_->canResignFirstResponder()) return false;
    firstResponder_ = view;
    return true;
}

}  // namespace ui
