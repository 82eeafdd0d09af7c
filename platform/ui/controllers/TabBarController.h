#pragma once
// Shows one of its controllers at a time. Selecting another sends the
// outgoing controller its disappearance and the incoming one its appearance
// while the tab bar controller itself shows; only the selected controller
// hears the tab bar controller's own appearance calls.
#include <memory>
#include <vector>

#include "ui/controllers/ViewController.h"

namespace ui {

class TabBarController : public ViewController {
  public:
    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return children(); }
    // Replaces the tabs and selects the first.
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
    ViewController* selectedViewController() const;
    // Ignored for a controller that is not one of the tabs.
    void setSelectedViewController(ViewController* controller);
    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);

    void loadView() override;

  protected:
    void appearanceTransitionBegan(bool appearing, bool animated) override;
    void appearanceTransitionEnded(bool appeared) override;

  private:
    void place(ViewController& controller);
    int selected_ = -1;
};

}  // namespace ui
