#pragma once
// The hook through which screens name themselves in the navigation shell's
// breadcrumb: the shell installs its setter at start-up; until then setting a
// label does nothing.
#include <functional>
#include <string>

namespace ui {
class ViewController;
}

namespace tq {

class TQKBreadcrumbLabel {
  public:
    using Setter = std::function<void(const std::string& label, ui::ViewController& viewController)>;

    // Stores the label for a controller of the main stack and refreshes the menu bar.
    static void setBreadCrumbLabel(const std::string& label, ui::ViewController& viewController);
    // An empty setter removes the installed one.
    static void install(Setter setter);
    static bool isInstalled();

    TQKBreadcrumbLabel() = delete;
};

}  // namespace tq
