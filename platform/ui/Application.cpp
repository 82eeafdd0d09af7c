/*
 * Tracks the process's delegate, windows and life-cycle state. State changes are stored before the
 * delegate is told, so a callback that asks for the state reads the new one. Windows are held as
 * raw pointers, so each must be forgotten before it is destroyed.
 */
#include "ui/Application.h"

#include <algorithm>

#include "ui/Device.h"
#include "ui/Window.h"

namespace ui {

Application& Application::shared() {
    static Application app;
    return app;
}

InterfaceOrientation Application::statusBarOrientation() const {
    return Device::current().orientation();
}

bool Application::launch(std::shared_ptr<ApplicationDelegate> delegate) {
    delegate_ = std::move(delegate);
    state_ = ApplicationState::Inactive;
    // The delegate sees Inactive during this call. A false answer is passed back but does not stop
    // the move to Active.
    const bool ok = delegate_ ? delegate_->didFinishLaunching() : true;
    state_ = ApplicationState::Active;
    if (delegate_) delegate_->didBecomeActive();
    return ok;
}

void Application::setState(ApplicationState state) {
    if (state == state_) return;
    auto* d = delegate_.get();
    // The starting state is kept because state_ changes along the way. Background to Inactive
    // sends just willEnterForeground, and Inactive to Background just didEnterBackground.
    const ApplicationState from = state_;
    if (from == ApplicationState::Active) {
        state_ = ApplicationState::Inactive;
        if (d) d->willResignActive();
    }
    if (state == ApplicationState::Background) {
        state_ = ApplicationState::Background;
        if (d) d->didEnterBackground();
        return;
    }
    if (from == ApplicationState::Background) {
        state_ = ApplicationState::Inactive;
        if (d) d->willEnterForeground();
    }
    if (state == ApplicationState::Active) {
        state_ = ApplicationState::Active;
        if (d) d->didBecomeActive();
    }
}

bool Application::openURLFromOutside(const fnd::Url& url, const std::string& sourceApplication) {
    return delegate_ && delegate_->openURL(url, sourceApplication, fnd::Value());
}

void Application::simulateMemoryWarning() {
    if (delegate_) delegate_->didReceiveMemoryWarning();
}

void Application::terminate() {
    if (delegate_) delegate_->willTerminate();
}

void Application::resetForTesting() {
    delegate_.reset();
    windows_.clear();
    keyWindow_ = nullptr;
    state_ = ApplicationState::Active;
    statusBarStyle_ = StatusBarStyle::Default;
    statusBarHidden_ = false;
    idleTimerDisabled_ = false;
}

void Application::makeKey(Window* window) {
    // A known window keeps its place, so the order is that of first becoming key.
    if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
    keyWindow_ = window;
}

void Application::forgetWindow(Window* window) {
    std::erase(windows_, window);
    // With A and B listed and A key, forgetting A makes B key; forgetting a window that is not key
    // leaves the key window alone.
    if (keyWindow_ == window) keyWindow_ = windows_.empty() ? nullptr : windows_.back();
}

}  // namespace ui
