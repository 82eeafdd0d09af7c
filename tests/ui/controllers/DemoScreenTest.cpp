/*
 * Renders a whole demo screen, two pushed controllers with a form sheet on top, and checks it from
 * structure down to pixels. The controller stack and sheet position are compared first, then a PNG
 * is written to a temporary folder and its signature read, and finally single pixels of a fresh
 * rendering are sampled. The idiom, locale and time zone are fixed because the output depends on
 * the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "graphics/Image.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Renderer.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/controllers/testing/DemoNavigationScreen.h"

namespace {

class DemoScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        // The expected coordinates are those of a 768 by 1024 pad screen. TearDown puts the phone
        // idiom back, since the device object is shared with other tests.
        ui::Device::current().setIdiom(ui::Idiom::Pad);
    }
    void TearDown() override {
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        fnd::testing::drainMainQueue();
    }
    // As members, the pins take effect before SetUp and last until after TearDown.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
};

TEST_F(DemoScreenTest, TwoPushedScreensAndAFormSheetRenderToAPng) {
    auto demo = ui::testing::DemoNavigationScreen::make();
    EXPECT_EQ(demo.navigation->viewControllers().size(), 3u);
    EXPECT_EQ(demo.navigation->navigationBar().title(), "Line 3");
    EXPECT_EQ(ui::testing::presentedChain(),
              (std::vector<ui::ViewController*>{demo.navigation.get(), demo.editor.get()}));
    // The sheet is centred: (768 - 540) / 2 = 114 and (1024 - 400) / 2 = 312.
    EXPECT_EQ(demo.editor->view()->frame(), fnd::Rect(114, 312, 540, 400));

    const auto dir = std::filesystem::temp_directory_path() / "tq_controllers_demo";
    std::filesystem::create_directories(dir);
    const auto path = (dir / "navigation-form-sheet.png").string();
    ASSERT_TRUE(ui::Renderer::writePng(*demo.window, path));
    std::ifstream file(path, std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    // A PNG file starts with one byte that is not text, followed by the letters, so the comparison
    // skips index 0.
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");

    const gfx::Image image = ui::Renderer::imageOf(*demo.window);
    // One pixel per point, so the positions below can be read as screen coordinates.
    ASSERT_EQ(image.pixelWidth(), 768);
    // This point lies inside the sheet, which spans x 114 to 654 and y 312 to 712. The next two
    // lie outside it, where each colour is multiplied by 0.6.
    const auto sheet = image.pixelAt(400, 600);
    EXPECT_NEAR(sheet.red(), 1.0, 0.02) << "the form sheet is pale yellow, undimmed";
    EXPECT_NEAR(sheet.blue(), 0.8, 0.02);
    const auto behind = image.pixelAt(40, 900);
    EXPECT_NEAR(behind.red(), 0.85 * 0.6, 0.03) << "the pushed screen shows dimmed behind the sheet";
    EXPECT_NEAR(behind.blue(), 1.0 * 0.6, 0.03);
    const auto bar = image.pixelAt(5, 40);
    EXPECT_NEAR(bar.red(), 0.97 * 0.6, 0.03) << "the navigation bar, dimmed";
    std::filesystem::remove_all(dir);
}

}  // namespace
