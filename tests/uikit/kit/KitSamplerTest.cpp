// The kit's sampler screen, rendered: a coloured navigation stack at the
// window root, a content view with a gradient background, a bottom border, a
// bordered button and an inset label, and the modal container over it holding
// a screen with a two-line busy overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UikitTestSupport.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "graphics/Image.h"
#include "graphics/TextMeasurer.h"
#include "support/TempDir.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/ColorTQKExtensions.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/TQCLoadingViewManager.h"
#include "uikit/TQKBorderedButton.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKModalManager.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace {

// The mean of the three channels, so that dimming can be compared whatever the hue.
double samplerBrightness(const gfx::Color& c) { return (c.red() + c.green() + c.blue()) / 3; }

// Members are destroyed in reverse order, so the window goes first, while the clock, the pins, the
// screens and the style bundle it was used with still exist.
class KitSamplerTest : public ::testing::Test {
protected:
    // Settles what decides the picture before anything is drawn: text widths come from the fixed
    // measurer, and the device is a tablet in landscape. The window is made last and without a
    // frame; the test expects it to render at 1024 x 768.
    void SetUp() override {
        tq::TQCLoadingViewManager::resetForTesting();
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // Animations are finished before the queue is drained, so that blocks their completions put
    // there still run in this test. The overlay manager and the measurer are process-wide and are
    // reset after that.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        tq::TQCLoadingViewManager::resetForTesting();
        gfx::TextMeasurer::setShared(nullptr);
    }
    // Writes the window as a PNG and reads it back, so the checks see the encoded file. At scale 1
    // a pixel is a point, and window coordinates can go straight to pixelAt. A failed read is
    // reported and answered with an empty image.
    gfx::Image render(const std::string& name) {
        const std::string path = dir / name;
        EXPECT_TRUE(ui::Renderer::writePng(*window, path, 1));
        auto image = gfx::Image::fromFile(path);
        EXPECT_TRUE(image.has_value()) << path;
        return image ? *image : gfx::Image();
    }

    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    tqtest::TempDir dir{"kit-sampler"};
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(KitSamplerTest, SamplerScreenRendersWithTheModalCoverAndItsHeader) {
    // The result is dereferenced without a check, so the fixture sheet has to hold this key.
    const gfx::Color header = *tq::TQKStyleManager::colorForKey("defaultModalHeaderColor");
    const gfx::Color borderRed = gfx::Color::rgba(1, 0, 0);

    auto content = std::make_shared<ui::ViewController>();
    auto root = std::make_shared<ui::NavigationController>(content);
    tq::NavigationControllerTQKExtensions::setLightContentStyleColor(
        *root, tq::TQKStyleManager::standardColorForKey(1, gfx::Color::white(0)));
    ui::setRootViewController(*window, root);
    // Lays out the stack before the content view is decorated and measured; the frame converted to
    // window coordinates further down depends on it.
    root->layoutViewIfNeeded();

    auto& view = *content->view();
    tq::ViewTQKExtensions::setGradientBackgroundWithColors(view, {gfx::Color::white(1), gfx::Color::white(0.8)});
    tq::ViewTQKExtensions::setBorderWidth(view, 4, borderRed, 2);  // the bottom side
    auto button = std::make_shared<tq::TQKBorderedButton>(fnd::Rect(40, 40, 160, 44));
    button->setTitle("Bordered", ui::ControlStateNormal);
    view.addSubview(button);
    auto label = std::make_shared<tq::TQKInsetLabel>(fnd::Rect(40, 100, 200, 30));
    label->setText("Inset label");
    view.addSubview(label);
    const fnd::Rect contentFrame = view.convertRectTo(view.bounds(), window.get());
    // The border is 4 points high along the bottom edge, so 2 rows up from that edge is its
    // middle. If the content ended at 768, the border would cover rows 764 to 767 and this would
    // be row 766.
    const int borderRow = static_cast<int>(contentFrame.origin.y + contentFrame.size.height) - 2;

    // Taken before the modal appears, as the baseline for the dimming. Column 100 lies left of the
    // panel, so the same pixel can be read in both pictures.
    const gfx::Image backdrop = render("backdrop.png");
    const gfx::Color beforeBorder = backdrop.pixelAt(100, borderRow);
    EXPECT_NEAR(beforeBorder.red(), 1, 0.02);
    EXPECT_NEAR(beforeBorder.green(), 0, 0.02);

    auto modal = std::make_shared<ui::ViewController>();
    modal->setTitle("Sampler");
    tq::ViewControllerTQKExtensions::presentViewControllerDefaultStyle(modal, true);
    tq::TQCLoadingViewManager::sharedInstance().loadingViewInView(
        modal->view(), 1.0f, nullptr, std::vector<tq::TQCLoadingView::Line>{std::string("Loading"), std::string("Orders")},
        0, false);
    // The clock is manual, so the slide and the fade would not end by themselves. Finishing them
    // puts the panel at rest and the cover at full strength before the second picture.
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();

    const gfx::Image picture = render("sampler.png");
    EXPECT_EQ(picture.size(), (fnd::Size{1024, 768}));
    EXPECT_EQ(picture.pixelWidth(), 1024);

    // Outside the panel the cover halves the backdrop's brightness.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100, 300}, {900, 500}}) {
        // Both points are clear of the panel, which spans x 242 to 782: one is to its left, the
        // other to its right.
        const double before = samplerBrightness(backdrop.pixelAt(x, y));
        const double after = samplerBrightness(picture.pixelAt(x, y));
        EXPECT_NEAR(after, before / 2, 0.03) << x << "," << y;
    }
    // The panel's navigation bar shows the sheet's header colour.
    const auto panel = modal->navigationController()->view()->convertRectTo(
        modal->navigationController()->view()->bounds(), window.get());
    // The panel is 540 wide and centred: (1024 - 540) / 2 = 242.
    EXPECT_EQ(panel.origin.x, 242);
    // With the panel's top at about 76.8, truncated to 76, the sample is pixel (262, 116), inside
    // the bar and near its left end.
    const gfx::Color bar = picture.pixelAt(static_cast<int>(panel.origin.x) + 20, static_cast<int>(panel.origin.y) + 40);
    EXPECT_NEAR(bar.red(), header.red(), 0.02);
    EXPECT_NEAR(bar.green(), header.green(), 0.02);
    EXPECT_NEAR(bar.blue(), header.blue(), 0.02);
    // The bottom border keeps its colour on its row, under the cover.
    const gfx::Color border = picture.pixelAt(100, borderRow);
    // The backdrop's red of 1 is halved to 0.5, while green and blue were 0 and stay 0.
    EXPECT_NEAR(border.red(), 0.5, 0.03);
    EXPECT_NEAR(border.green(), 0, 0.02);
    EXPECT_NEAR(border.blue(), 0, 0.02);
}
