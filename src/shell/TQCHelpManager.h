#pragma once
// The one help overlay of the application: it owns the help screen, keeps
// the current layout id (screens set theirs) and shows the screen over the
// root view controller, or closes it, fading over half a second when
// animated. The host decides when to show it.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui

namespace tq {

class TQCHelpViewController;

class TQCHelpManager {
  public:
    static constexpr double kFadeSeconds = 0.5;

    static TQCHelpManager& sharedInstance();
    // A new manager with a new help screen (tests).
    static void resetForTesting();

    const std::shared_ptr<TQCHelpViewController>& viewController() const { return viewController_; }
    const std::optional<std::string>& currentLayout() const { return currentLayout_; }
    void setCurrentLayout(const std::optional<std::string>& layoutId);

    void showAnimate(bool animated);
    void closeAnimate(bool animated);
    // The controller that owns the key window's first subview; none when the
    // key window has no subview.
    ui::ViewController* rootViewController();

    ui::View* findViewForTag(int tag);
    static ui::View* findViewInViewForTag(ui::View* view, int tag);
    fnd::Rect findRectForTag(int tag);

  private:
    TQCHelpManager();

    std::shared_ptr<TQCHelpViewController> viewController_;
    std::optional<std::string> currentLayout_;
    std::weak_ptr<ui::ViewController> rootViewController_;
};

}  // namespace tq
