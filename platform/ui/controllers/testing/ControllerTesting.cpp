#include "ui/controllers/testing/ControllerTesting.h"

#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"

namespace ui::testing {

const std::vector<PresentationRecord>& presentations() { return PresentationLog::records(); }

std::vector<ViewController*> presentedChain(const Window& window) {
    std::vector<ViewController*> chain;
    for (ViewController* c = rootViewController(window); c; c = c->presentedViewController()) {
        chain.push_back(c);
        if (chain.size() > 64) break;  // a cycle would be a bug elsewhere; do not hang a test on it
    }
    return chain;
}

std::vector<ViewController*> presentedChain() {
    Window* key = Application::shared().keyWindow();
    return key ? presentedChain(*key) : std::vector<ViewController*>{};
}

void resetControllersForTesting() {
    PresentationLog::clear();
    resetRootViewControllersForTesting();
}

}  // namespace ui::testing
