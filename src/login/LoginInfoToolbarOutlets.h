#pragma once
// The info bar's parts as a login-flow screen keeps them, and the accessors
// the screens publish for them. The screen's view holds the bar, so the
// screen keeps its parts weakly; each accessor loads the view first. Screen
// is the view controller that derives from this; a tap on the info button
// calls its infoButtonPressed().
#include <memory>

#include "login/LoginInfoToolbar.h"
#include "ui/Button.h"

namespace ui {
class BarButtonItem;
class Toolbar;
}  // namespace ui

namespace tq {

template <class Screen>
class LoginInfoToolbarOutlets {
  public:
    std::shared_ptr<ui::Toolbar> toolBar() {
        loadScreenView();
        return toolBar_.lock();
    }
    std::shared_ptr<ui::Button> infoButton() {
        loadScreenView();
        return infoButton_.lock();
    }
    std::shared_ptr<ui::BarButtonItem> infoBarButtonItem() {
        loadScreenView();
        return infoBarButtonItem_.lock();
    }

  protected:
    // Keeps the bar's parts and routes the info button to the screen.
    void connectInfoToolbar(const LoginInfoToolbar& bar) {
        toolBar_ = bar.toolBar;
        infoButton_ = bar.infoButton;
        infoBarButtonItem_ = bar.infoBarButtonItem;
        if (!bar.infoButton) return;
        const auto weakSelf = static_cast<Screen&>(*this).weak_from_this();
        bar.infoButton->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control&) {
            if (auto screen = std::dynamic_pointer_cast<Screen>(weakSelf.lock())) screen->infoButtonPressed();
        });
    }
    // The bar itself, without loading the view (for the screen's own appearance code).
    std::shared_ptr<ui::Toolbar> loadedToolBar() const { return toolBar_.lock(); }

  private:
    void loadScreenView() { static_cast<Screen&>(*this).view(); }

    std::weak_ptr<ui::Toolbar> toolBar_;
    std::weak_ptr<ui::Button> infoButton_;
    std::weak_ptr<ui::BarButtonItem> infoBarButtonItem_;
};

}  // namespace tq
