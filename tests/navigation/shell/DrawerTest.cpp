// The shell's drawers on a tablet, driven by the finger and the clock.
#include <gtest/gtest.h>

#include "../NavigationShellFixture.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/testing/ConsoleCapture.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "graphics/PixelSupport.h"
#include "ui/Button.h"
#include "ui/Renderer.h"
#include "ui/Screen.h"
#include "ui/LayoutConstraint.h"
#include "ui/ShapeLayer.h"
#include "ui/TableView.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/NavigationController.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKTouchView.h"

using navtest::NavigationShellFixture;
using tq::TQKDrawerMode;
using tq::TQKNavigationViewController;

namespace {

// Starts each test with a loaded shell over two gadgets, Orders and Visits, whose screens are
// recording ones.
class DrawerTest : public NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before building on its result.
        if (HasFatalFailure()) return;
        appDef("orders", "Orders", 1);
        appDef("visits", "Visits", 2);
        // The definitions and the screen maker are in place before loadShell, so the shell finds
        // both when it loads.
        navtest::gadgetScreenMaker() = [this](const std::string& gadget) { return screen(gadget); };
        loadShell();
    }
    ui::testing::Finger finger() { return ui::testing::Finger(*window); }
};

TEST_F(DrawerTest, ModesFromTextsAndObjectsAndTheirWidths) {
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromString("TwoThirds"), TQKDrawerMode::TwoThirds);
    // Matching is case-sensitive, and a text that matches no mode falls back to OneThird. An empty
    // value and the number 2 below end there too, so a number is not read as a mode's position.
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromString("twothirds"), TQKDrawerMode::OneThird);
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromString("ThreeThirds"), TQKDrawerMode::ThreeThirds);
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromObj(fnd::Value()), TQKDrawerMode::OneThird);
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromObj(fnd::Value(2)), TQKDrawerMode::OneThird);
    EXPECT_EQ(TQKNavigationViewController::drawerModeFromObj(fnd::Value("ThreeThirds")), TQKDrawerMode::ThreeThirds);

    // On the 1024-point landscape width a third is 341.33 and two thirds are 682.67.
    EXPECT_NEAR(shell->widthForMode(TQKDrawerMode::OneThird), 341.33, 0.01);
    EXPECT_NEAR(shell->widthForMode(TQKDrawerMode::TwoThirds), 682.67, 0.01);
    EXPECT_EQ(shell->widthForMode(TQKDrawerMode::ThreeThirds), 1024);
    // The single-precision multiplier, widened: not exactly a third of 1024.
    EXPECT_EQ(shell->widthForMode(TQKDrawerMode::OneThird), 1024 * static_cast<double>(1.0f / 3.0f));
    // Only the full width follows the rotation, from 1024 to 768. Two thirds stays at 682.67,
    // still taken from 1024; two thirds of 768 would be 512.
    ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(shell->widthForMode(TQKDrawerMode::ThreeThirds), 768);
    EXPECT_NEAR(shell->widthForMode(TQKDrawerMode::TwoThirds), 682.67, 0.01);
}

TEST_F(DrawerTest, TheHamburgerOpensTheMenuOverATouchLayerAndClosesItAtOnceOnTheSecondPress) {
    auto x = shell->leftDrawerXConstraint();
    const double width = shell->leftDrawerWidthConstraint()->constant();
    // Closed means shifted left by the drawer's whole width; an x constant of 0 means fully open.
    EXPECT_EQ(x->constant(), -width);

    finger().tap(*menuBar().hamburgerButton());
    // The constraint and the frame hold their final values right after the tap, before the
    // animations are run out.
    EXPECT_EQ(x->constant(), 0);
    EXPECT_EQ(shell->leftDrawerContentView()->frame().origin.x, 0);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shell->leftDrawerCurrentViewController());
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    auto* menu = dynamic_cast<tq::TQKHamburgerMenuViewController*>(nav->topViewController());
    ASSERT_NE(menu, nullptr);
    auto table = menu->tableView();
    table->reloadData();
    // Section 1 lists the gadgets in the order of their definitions, one row each.
    ASSERT_EQ(table->numberOfRows(1), 2);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 1))->textLabel().text(), "Orders");
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(1, 1))->textLabel().text(), "Visits");

    // The layer lies just below the drawer, in its translucent grey.
    auto layer = shell->touchView();
    ASSERT_TRUE(layer);
    const auto& subviews = shell->view()->subviews();
    auto drawerAt = std::find(subviews.begin(), subviews.end(), shell->leftDrawerContentView());
    // Guards the step back on the next line, which needs a view before the drawer.
    ASSERT_NE(drawerAt, subviews.begin());
    EXPECT_EQ(*(drawerAt - 1), layer);
    EXPECT_EQ(layer->backgroundColor(), gfx::Color::rgba(0.25, 0.25, 0.25, 0.2));
    auto border = shell->leftDrawerBorderShape();
    ASSERT_TRUE(border);
    EXPECT_EQ(border->lineWidth(), 2);

    ui::Animator::finishAllAnimations();
    finger().tap(*menuBar().hamburgerButton());
    EXPECT_EQ(x->constant(), -width);
    EXPECT_EQ(shell->leftDrawerCurrentViewController(), nullptr);
    // The local pointer keeps the controller alive after the shell lets go of it, so its lost
    // parent can still be checked. No settling comes before these checks: this way of closing
    // takes effect at once.
    EXPECT_EQ(nav->parent(), nullptr);
    EXPECT_EQ(shell->touchView(), nullptr);
}

TEST_F(DrawerTest, ATapOnTheTouchLayerClosesTheMenuWithTheSlide) {
    finger().tap(*menuBar().hamburgerButton());
    ui::Animator::finishAllAnimations();
    auto nav = shell->leftDrawerCurrentViewController();
    ASSERT_TRUE(nav);
    // The point lies beside the open menu, so the touch layer gets the tap and not the drawer.
    finger().tap(fnd::Point{900, 400});
    EXPECT_EQ(shell->leftDrawerXConstraint()->constant(), -shell->leftDrawerWidthConstraint()->constant());
    // The constraint has already moved, but the menu stays a child until the slide is over. Only
    // after settling are the child and the touch layer gone, unlike the second press on the
    // hamburger, which removes both at once.
    EXPECT_EQ(nav->parent(), shell.get());
    settle();
    EXPECT_EQ(nav->parent(), nullptr);
    EXPECT_EQ(shell->leftDrawerCurrentViewController(), nullptr);
    EXPECT_EQ(shell->touchView(), nullptr);
}

TEST_F(DrawerTest, SettingTheModeOpensTheRightDrawerWhichKeepsItsWidthThroughRotation) {
    auto x = shell->rightDrawerXConstraint();
    EXPECT_NE(x->constant(), 0);
    shell->setModeForRightDrawer(TQKDrawerMode::TwoThirds, false, false);
    EXPECT_EQ(x->constant(), 0);
    EXPECT_NEAR(shell->rightDrawerWidthConstraint()->constant(), 682.67, 0.01);
    // The drawer is flush with the right edge, so its left edge is at 1024 - 682.67 = 341.33.
    EXPECT_NEAR(shell->rightDrawerContentView()->frame().origin.x, 1024 - 682.67, 0.01);
    EXPECT_EQ(shell->currentRightDrawerMode(), TQKDrawerMode::TwoThirds);
    EXPECT_EQ(shell->touchView(), nullptr);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    // The layout callback is run by hand after the rotation; the drawer must come out of it with
    // the same width and still open.
    shell->viewDidLayoutSubviews();
    EXPECT_NEAR(shell->rightDrawerWidthConstraint()->constant(), 682.67, 0.01);
    EXPECT_EQ(x->constant(), 0);
}

// A screen that records the right-drawer events it implements.
class DrawerEventScreen : public navtest::RecordingScreen, public tq::TQCNavigationEventDelegate {
  public:
    DrawerEventScreen(std::shared_ptr<navtest::CallLog> log, unsigned implemented)
        : RecordingScreen("events", std::move(log)), implemented_(implemented) {}
    // The mask comes from the constructor, so one class can pose as a screen that handles both
    // events or just one of them.
    unsigned implements() const override { return implemented_; }
    void willOpenRightDrawer(ui::ViewController& c, bool, TQKDrawerMode, double width) override {
        // The width is cut to whole points, so 341.33 is logged as 341. Having a parent tells
        // whether the drawer's controller has been placed in the shell yet.
        events.push_back("will " + std::to_string(static_cast<int>(width)) + (c.parent() ? " placed" : " unplaced"));
    }
    void didOpenRightDrawer(ui::ViewController& c, bool animated, TQKDrawerMode, double) override {
        auto shell = tq::TQKNavigationViewController::sharedInstance();
        // Reads the live shell instead of the arguments, so the entry shows the state at the very
        // moment of the call.
        const bool open = shell->rightDrawerXConstraint()->constant() == 0;
        // Animated, the event comes while the opening slide is still pending.
        const bool sliding = animated && !ui::Animator::pendingAnimations().empty();
        events.push_back(std::string("did") + (c.parent() ? " placed" : " unplaced") + (open ? " open" : " closed") +
                         (sliding ? " sliding" : ""));
    }
    std::vector<std::string> events;

  private:
    unsigned implemented_;
};

TEST_F(DrawerTest, RightDrawerEventsComeBeforePlacingAndAsTheSlideStarts) {
    using E = tq::TQCNavigationEventDelegate;
    auto both = std::make_shared<DrawerEventScreen>(log, E::WillOpenRightDrawer | E::DidOpenRightDrawer);
    shell->showViewController(both, false);
    shell->showViewControllerInRightDrawer(std::make_shared<ui::ViewController>(), true, TQKDrawerMode::OneThird);
    // The first event comes before the controller has a parent. The second comes with the parent
    // set and the constraint at 0, while the slide is still pending.
    EXPECT_EQ(both->events, (std::vector<std::string>{"will 341 unplaced", "did placed open sliding"}));
    EXPECT_EQ(shell->touchView(), nullptr);

    ui::Animator::finishAllAnimations();
    // This screen leaves the opening event out of its mask, so no "will" entry may appear. The
    // drawer opens without animation, hence no "sliding" either.
    auto onlyDid = std::make_shared<DrawerEventScreen>(log, E::DidOpenRightDrawer);
    shell->showViewController(onlyDid, false);
    shell->showViewControllerInRightDrawer(std::make_shared<ui::ViewController>(), false, TQKDrawerMode::OneThird);
    EXPECT_EQ(onlyDid->events, (std::vector<std::string>{"did placed open"}));
}

TEST_F(DrawerTest, AShownScreenClosesBothDrawersAndANavigationControllerIsRefused) {
    finger().tap(*menuBar().hamburgerButton());
    // Opened while the menu is still open, so the next screen has both drawers to close.
    shell->showViewControllerInRightDrawer(std::make_shared<ui::ViewController>(), false, TQKDrawerMode::OneThird,
                                           [](ui::View&) {});
    shell->setLastSearchText("typed");
    // Showing a screen also drops the remembered search text, and without animation the checks can
    // follow directly.
    shell->showViewController(screen("next"), false);
    EXPECT_EQ(shell->lastSearchText(), std::nullopt);
    EXPECT_EQ(shell->rightDrawerCurrentViewController(), nullptr);
    EXPECT_EQ(shell->touchView(), nullptr);
    EXPECT_EQ(shell->leftDrawerXConstraint()->constant(), -shell->leftDrawerWidthConstraint()->constant());

    // Capturing starts only now, so the comparison below sees just what the refused call prints.
    fnd::testing::ConsoleCapture console;
    const auto before = shell->mainNavigationController()->viewControllers().size();
    shell->showViewController(std::make_shared<ui::NavigationController>(screen("inner")), false);
    EXPECT_EQ(console.lines(fnd::Console::Channel::StandardOutput),
              (std::vector<std::string>{
                  "Invalid view controller;  Can't push a navigation controller inside a navigation controller"}));
    // The refusal leaves the stack as it was; the inner controller's own screen is not pushed in
    // its place.
    EXPECT_EQ(shell->mainNavigationController()->viewControllers().size(), before);
}

}  // namespace

namespace {

// Takes positions in points and assumes a picture 1024 points wide. A picture 2048 pixels wide has
// scale 2, so point (500, 10) reads pixel (1000, 20).
gfxtest::Rgba drawerPixel(const gfx::Image& image, double xPoints, double yPoints) {
    const double scale = image.scale() > 0 ? static_cast<double>(image.pixelWidth()) / 1024 : 1;
    return gfxtest::rgba(image.pixelAt(static_cast<int>(xPoints * scale), static_cast<int>(yPoints * scale)));
}

// Each colour channel must be within the tolerance on its own; alpha is not compared. Grey 170
// with tolerance 3 accepts 167 to 173.
bool drawerNear(const gfxtest::Rgba& c, int grey, int tolerance = 12) {
    return std::abs(c.r - grey) <= tolerance && std::abs(c.g - grey) <= tolerance && std::abs(c.b - grey) <= tolerance;
}

TEST_F(DrawerTest, TheShellAsAPictureClosedAndWithTheMenuOpen) {
    const double scale = ui::Screen::main().scale();
    // Writes the window as a PNG and reads it back, so the checks run on the stored picture. If
    // reading fails the test is marked failed and an empty image is returned.
    auto render = [&](const std::string& name) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(ui::Renderer::writePng(*window, path, scale));
        auto image = gfx::Image::fromFile(path);
        EXPECT_TRUE(image.has_value());
        return image.value_or(gfx::Image());
    };
    ui::Animator::finishAllAnimations();
    const gfx::Image closed = render("closed.png");
    EXPECT_EQ(closed.pixelWidth(), static_cast<int>(1024 * scale));
    EXPECT_EQ(closed.pixelHeight(), static_cast<int>(768 * scale));
    EXPECT_EQ(drawerPixel(closed, 500, 10), (gfxtest::Rgba{246, 246, 246, 255}));
    // The menu bar's bottom line, light grey, in its last point row.
    EXPECT_TRUE(drawerNear(drawerPixel(closed, 600, 63), 170, 3)) << drawerPixel(closed, 600, 63);
    EXPECT_EQ(drawerPixel(closed, 600, 50), (gfxtest::Rgba{250, 250, 250, 255}));

    finger().tap(*menuBar().hamburgerButton());
    ui::Animator::finishAllAnimations();
    const gfx::Image open = render("open.png");
    EXPECT_EQ(open.pixelWidth(), static_cast<int>(1024 * scale));
    // The touch layer's grey over the white content beside the drawer.
    EXPECT_TRUE(drawerNear(drawerPixel(open, 700, 400), 217, 3)) << drawerPixel(open, 700, 400);
    // The drawer's border at its right edge, and its white inside.
    const double right = shell->leftDrawerWidthConstraint()->constant();

    // Sampled three quarters of a point inside the edge, within the 2-point border line. The
    // tolerance of 40 accepts greys from 130 to 210.
    EXPECT_TRUE(drawerNear(drawerPixel(open, right - 0.75, 400), 170, 40)) << drawerPixel(open, right - 0.75, 400);
    EXPECT_EQ(drawerPixel(open, right - 30, 700), (gfxtest::Rgba{255, 255, 255, 255}));

    // The menu's buttons show icons: a mark of up to 24 points square (the
    // map pin is narrower) in the middle of each button, not a word (wider
    // than that) or a lone letter (lower).
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shell->leftDrawerCurrentViewController());
    auto* menu = nav ? dynamic_cast<tq::TQKHamburgerMenuViewController*>(nav->topViewController()) : nullptr;
    ASSERT_NE(menu, nullptr);
    for (const auto& button : {menu->cardViewButton(), menu->gridViewButton(), menu->mapViewButton(),
                               menu->contextButton(), menu->infoButton()}) {
        ASSERT_TRUE(button);
        // The picture is of the whole window, so the button's bounds are converted to window
        // coordinates before sampling.
        const fnd::Rect frame = button->convertRectTo(button->bounds(), window.get());
        // The pixel one point inside the corner serves as the button's background; whatever
        // differs enough from it counts as ink.
        const gfxtest::Rgba paper = drawerPixel(open, frame.minX() + 1, frame.minY() + 1);
        // The box starts inside out, so the first ink pixel sets all four sides. With no ink at
        // all the width comes out negative, for example 0 - 44 = -44, and fails the lower limit
        // below.
        double left = frame.maxX(), top = frame.maxY(), rightInk = frame.minX(), bottom = frame.minY();
        for (double y = frame.minY(); y < frame.maxY(); y += 0.5)
            for (double x = frame.minX(); x < frame.maxX(); x += 0.5) {
                const gfxtest::Rgba c = drawerPixel(open, x, y);
                // The three channel differences are added up. On white, a grey of 240 gives 45 and
                // is skipped, while 230 gives 75 and counts, so faint edge shading does not widen
                // the box.
                if (std::abs(c.r - paper.r) + std::abs(c.g - paper.g) + std::abs(c.b - paper.b) < 60) continue;
                left = std::min(left, x), rightInk = std::max(rightInk, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        const std::string name = button->accessibilityLabel();
        EXPECT_GE(rightInk - left, 10) << name;
        EXPECT_LE(rightInk - left, 26) << name;
        EXPECT_GE(bottom - top, 14) << name;
        EXPECT_LE(bottom - top, 26) << name;
        // The middle of the ink may be at most 3 points off the button's middle, and only
        // sideways; height is checked for size, not for position.
        EXPECT_NEAR((left + rightInk) / 2, frame.midX(), 3) << name;
    }
}

}  // namespace
