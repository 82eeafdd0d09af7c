#pragma once
// The kit suites' main bundle: the fixture style sheet in a temporary bundle,
// installed for one test and removed afterwards.
#include <filesystem>

#include "foundation/Bundle.h"
#include "foundation/testing/RunLoopTesting.h"
#include "support/TempDir.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/TQKModalManager.h"
#include "uikit/TQKStyleManager.h"

namespace uikittest {

class ScopedStyleBundle {
public:
    ScopedStyleBundle() {
        std::filesystem::copy_file(std::string(TQ_FIXTURES_DIR) + "/uikit/StyleManager.json", dir_ / "StyleManager.json");
        fnd::Bundle::setMain(fnd::Bundle::make(dir_.path(), {}));
        tq::TQKStyleManager::resetForTesting();
    }
    ~ScopedStyleBundle() {
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
    }
    ScopedStyleBundle(const ScopedStyleBundle&) = delete;
    ScopedStyleBundle& operator=(const ScopedStyleBundle&) = delete;

private:
    tqtest::TempDir dir_{"uikit"};
};

// The screens a test builds, from a clean slate: no presentations, alerts,
// popovers, window roots or modal container before; afterwards every
// animation finished and all of that, the application, the device and the
// animator reset.
class ScopedScreens {
public:
    ScopedScreens() {
        ui::testing::resetControllersForTesting();
        tq::TQKModalManager::resetForTesting();
    }
    ~ScopedScreens() {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        tq::TQKModalManager::resetForTesting();
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        ui::Device::current().resetForTesting();
        ui::Animator::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    ScopedScreens(const ScopedScreens&) = delete;
    ScopedScreens& operator=(const ScopedScreens&) = delete;
};

}  // namespace uikittest
