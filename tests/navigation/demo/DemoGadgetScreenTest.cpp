// The demo's gadgets over a launched host and its synced store: the host's
// main screen is the navigation shell, which opens the first gadget's list;
// the "list" action shows the Orders list under the bar of gadgets, and the
// window renders it as a picture.
#include <cmath>

#include "DemoGadgets.h"
#include "GadgetListScreen.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DeviceInfo.h"
#include "graphics/Image.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/app/AppFixture.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableViewCell.h"

namespace shellapp {
namespace {

// The demo's main screen: the navigation shell over the registry built anew
// from the synced AppDefs.
class DemoLikeHost : public TestHost {
  public:
    std::shared_ptr<ui::ViewController> enterMainApplicationWindow() override {
        auto registry = tq::TQCGadgetController::sharedInstance();
        registry->reset();
        registry->gadgetsDidLoad();
        shell = tq::TQKNavigationViewController::sharedInstance();
        ++mainScreens;
        return shell;
    }
    std::shared_ptr<tq::TQKNavigationViewController> shell;
};

bool demoColourNear(const gfx::Color& a, const gfx::Color& b, double tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether any pixel of the rectangle (in the picture's points, scale 1)
// satisfies the test.
template <class Test>
bool demoAnyPixelIn(const gfx::Image& image, const fnd::Rect& rect, Test test) {
    for (int y = std::max(0, int(rect.minY())); y < std::min(image.pixelHeight(), int(rect.maxY())); ++y)
        for (int x = std::max(0, int(rect.minX())); x < std::min(image.pixelWidth(), int(rect.maxX())); ++x)
            if (test(image.pixelAt(x, y))) return true;
    return false;
}

class DemoGadgetScreenTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        fnd::DeviceInfo::current().setSystemVersion("8.2");
        // The demo runs as a landscape tablet: a 1024×768 window, drawers.
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        tq::TQKNavigationViewController::resetForTesting();
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        demo::registerDemoGadgets();
        host = demoHost;
    }
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        settle();
        if (host && host->window()) ui::setRootViewController(*host->window(), nullptr);
        demoHost->shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        fnd::DeviceInfo::resetForTesting();
        demoHost.reset();
        AppFixture::TearDown();
    }
    // Launches the host and runs the sync until its main screen shows and
    // the shell has opened the first gadget.
    void launchToMainScreen() {
        registerWithCount(5);
        ASSERT_TRUE(ui::Application::shared().launch(host));
        ASSERT_NO_FATAL_FAILURE(syncUntilMainScreen());
        ASSERT_TRUE(fnd::testing::runUntil([&] { return demoHost->shell->mainNavigationController() != nullptr; }, 10));
        ui::Animator::finishAllAnimations();
        settle();
    }
    ui::NavigationController& mainStack() { return *demoHost->shell->mainNavigationController(); }

    std::shared_ptr<DemoLikeHost> demoHost = std::make_shared<DemoLikeHost>();
};

TEST_F(DemoGadgetScreenTest, TheListActionShowsTheSyncedOrdersUnderTheGadgetBarAndRendersThem) {
    launchToMainScreen();
    if (HasFatalFailure()) return;
    auto registry = tq::TQCGadgetController::sharedInstance();
    ASSERT_EQ(registry->gadgetsByName().size(), 2u);
    EXPECT_EQ(registry->gadgetsByName().begin()->second->className(), "DemoOrdersGadget");
    // The host's window shows the shell, which opened the first gadget.
    ASSERT_EQ(root(), demoHost->shell.get());
    ASSERT_EQ(mainStack().viewControllers().size(), 1u);
    auto* first = dynamic_cast<demo::GadgetListScreen*>(mainStack().topViewController());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->itemType(), "Order");

    // Its list is on top already: the action keeps it rather than stacking a copy.
    registry->executeActionForType("Order", fnd::Value(demo::DemoListGadget::kListAction));
    EXPECT_EQ(registry->activeGadgetName(), std::optional<std::string>("Orders"));
    EXPECT_EQ(mainStack().viewControllers().size(), 1u);
    auto* list = dynamic_cast<demo::GadgetListScreen*>(mainStack().topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemType(), "Order");
    const std::size_t stored = tq::TQMDataManager::sharedInstance()->allItemsOfType("Order").size();
    ASSERT_GT(stored, 0u);
    EXPECT_EQ(list->rows().size(), stored);
    EXPECT_EQ(list->rows().front().title, "A-1");
    EXPECT_EQ(list->gadgetBar()->buttonKeys(), (std::vector<std::string>{"Orders", "Visits"}));

    auto& window = *host->window();
    window.layoutIfNeeded();
    // The list fills the shell's content area below the menu bar.
    EXPECT_EQ(window.bounds().width(), 1024);
    EXPECT_EQ(list->table()->convertRectTo(list->table()->bounds(), &window).width(), window.bounds().width());
    EXPECT_GE(list->gadgetBar()->convertRectTo(list->gadgetBar()->bounds(), &window).minY(), 64);
    const gfx::Image image = ui::Renderer::imageOf(window, 1.0);
    EXPECT_EQ(image.pixelWidth(), int(window.bounds().width()));
    EXPECT_EQ(image.pixelHeight(), int(window.bounds().height()));

    // The active gadget's title is drawn in the highlight colour, the other's not.
    auto titleRect = [&](const std::string& key) {
        auto button = list->gadgetBar()->buttonForKey(key);
        return button ? button->titleLabel().convertRectTo(button->titleLabel().bounds(), &window) : fnd::Rect{};
    };
    const gfx::Color highlight = tq::TQCHorizontalButtonBarView::highlightTitleColor();
    auto highlighted = [&](const gfx::Color& c) { return demoColourNear(c, highlight, 0.08); };
    EXPECT_TRUE(demoAnyPixelIn(image, titleRect("Orders"), highlighted));
    EXPECT_FALSE(demoAnyPixelIn(image, titleRect("Visits"), highlighted));

    // The first row's text is drawn over the table's background.
    auto* cell = list->table()->cellForRow({0, 0});
    ASSERT_NE(cell, nullptr);
    const fnd::Rect text = cell->textLabel().convertRectTo(cell->textLabel().bounds(), &window);
    ASSERT_GT(text.width(), 0);
    const gfx::Color background = image.pixelAt(int(text.maxX()) + 40, int(text.midY()));
    EXPECT_TRUE(demoAnyPixelIn(image, text, [&](const gfx::Color& c) { return !demoColourNear(c, background, 0.2); }));

    // A touch on the other gadget's button runs its "list".
    list->gadgetBar()->buttonForKey("Visits")->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(registry->activeGadgetName(), std::optional<std::string>("Visits"));
    ui::Animator::finishAllAnimations();
    auto* visits = dynamic_cast<demo::GadgetListScreen*>(mainStack().topViewController());
    ASSERT_NE(visits, nullptr);
    EXPECT_EQ(visits->itemType(), "Visit");
    EXPECT_EQ(mainStack().viewControllers().size(), 2u);
}

}  // namespace
}  // namespace shellapp
