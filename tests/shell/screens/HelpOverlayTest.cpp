// The help overlay's geometry, its drawing without a layout and its showing
// over the root controller.
#include <gtest/gtest.h>

#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "shell/TQCHelpManager.h"
#include "shell/TQCHelpViewController.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/testing/Finger.h"

namespace {

using tq::TQCHelpViewController;

// Each case puts the arrow at (300, 100) and varies the type and the text size. For "NE" the text
// ends at the arrow, x = 300 - 120 = 180, and raising its height from 40 to 140 moves y from 130
// to 100. Lower-case types are accepted, and a type outside the four corners, such as "up", gives
// back the arrow's own point.
TEST(HelpOverlay, TextGoesBesideItsArrow) {
    struct Case {
        const char* type;
        fnd::Size text;
        fnd::Point expected;
    };
    const std::vector<Case> cases = {
        {"NE", {120, 40}, {180, 130}},  {"ne", {120, 140}, {180, 100}}, {"SE", {120, 40}, {175, 80}},
        {"SE", {120, 140}, {175, -15}}, {"NW", {120, 40}, {383, 130}},  {"sw", {120, 40}, {383, 80}},
        {"up", {120, 40}, {300, 100}},
    };
    for (const auto& c : cases) {
        const fnd::Point at = TQCHelpViewController::pointForTextArrowOfType(c.type, {300, 100}, c.text);
        EXPECT_EQ(at.x, c.expected.x) << c.type;
        EXPECT_EQ(at.y, c.expected.y) << c.type;
    }
    // An array of three numbers is no point and reads as 0, while in a pair a text such as "10" is
    // converted to a number.
    const fnd::Value three(fnd::Array{fnd::Value(10), fnd::Value(20), fnd::Value(30)});
    EXPECT_EQ(TQCHelpViewController::pointFromArray(three).x, 0);
    const fnd::Value texts(fnd::Array{fnd::Value("10"), fnd::Value(20.5)});
    EXPECT_EQ(TQCHelpViewController::pointFromArray(texts).x, 10);
    EXPECT_EQ(TQCHelpViewController::sizeFromArray(texts).height, 20.5);
}

TEST(HelpOverlay, ShowsOnceOverTheRootAndATapFadesItOut) {
    // The fade runs on this clock, so it must be installed before the overlay is shown and moves
    // only when the test advances it.
    fnd::testing::ScopedManualClock clock;
    tq::TQCHelpManager::resetForTesting();
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    window->makeKeyAndVisible();
    auto& help = tq::TQCHelpManager::sharedInstance();
    help.closeAnimate(true);  // closed: nothing happens
    help.setCurrentLayout(std::nullopt);
    EXPECT_FALSE(help.viewController()->views().empty());  // the sample layout, drawn once
    const auto drawn = help.viewController()->views().size();
    // A second call without a layout must not draw the sample again, so the view count stays the
    // same.
    help.setCurrentLayout(std::nullopt);
    EXPECT_EQ(help.viewController()->views().size(), drawn);

    help.showAnimate(false);
    // Showing twice must leave a single child under the root.
    help.showAnimate(false);
    EXPECT_EQ(help.viewController()->parent(), root.get());
    EXPECT_EQ(root->children().size(), 1u);

    ui::testing::Finger finger(*window);
    finger.tap(fnd::Point{10, 10});
    fnd::testing::drainMainQueue();
    EXPECT_EQ(help.viewController()->parent(), root.get());  // still fading
    // The tap only starts the fade. The controller leaves its parent once the clock has moved on
    // and the main queue has been drained again.
    clock->advance(0.6);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(help.viewController()->parent(), nullptr);
    // The root controllers, the application and the help manager are shared by the whole process,
    // so they are reset for the tests that follow.
    ui::resetRootViewControllersForTesting();
    ui::Application::shared().resetForTesting();
    tq::TQCHelpManager::resetForTesting();
}

}  // namespace
