// The demo's gadgets over a launched host and its synced store: the "list"
// action opens the Orders list under the bar of gadgets, and the window
// renders it as a picture.
#include <cmath>

#include "AppFixture.h"
#include "DemoGadgets.h"
#include "GadgetListScreen.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DeviceInfo.h"
#include "graphics/Image.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableViewCell.h"
#include "ui/controllers/NavigationController.h"

namespace shellapp {
namespace {

// The demo's main screen: a navigation controller over the registry built
// anew from the synced AppDefs.
class DemoLikeHost : public TestHost {
  public:
    std::shared_ptr<ui::ViewController> enterMainApplicationWindow() override {
        navigation = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        auto registry = tq::TQCGadgetController::sharedInstance();
        registry->reset();
        registry->gadgetsDidLoad();
        ++mainScreens;
        return navigation;
    }
    std::shared_ptr<ui::NavigationController> navigation;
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
        fnd::DeviceInfo::current().setSystemVersion("8.2");
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        demo::registerDemoGadgets();
        host = demoHost;
    }
    void TearDown() override {
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        fnd::DeviceInfo::resetForTesting();
        demoHost.reset();
        AppFixture::TearDown();
    }
    // Launches the host and runs the sync until its main screen shows.
    void launchToMainScreen() {
        registerWithCount(5);
        ASSERT_TRUE(ui::Application::shared().launch(host));
        syncUntilMainScreen();
        if (HasFatalFailure()) return;
        settle();
    }

    std::shared_ptr<DemoLikeHost> demoHost = std::make_shared<DemoLikeHost>();
};

TEST_F(DemoGadgetScreenTest, TheListActionShowsTheSyncedOrdersUnderTheGadgetBarAndRendersThem) {
    launchToMainScreen();
    if (HasFatalFailure()) return;
    auto registry = tq::TQCGadgetController::sharedInstance();
    ASSERT_EQ(registry->gadgetsByName().size(), 2u);
    EXPECT_EQ(registry->gadgetsByName().begin()->second->className(), "DemoOrdersGadget");

    registry->executeActionForType("Order", fnd::Value(demo::DemoListGadget::kListAction));
    EXPECT_EQ(registry->activeGadgetName(), std::optional<std::string>("Orders"));
    auto* list = dynamic_cast<demo::GadgetListScreen*>(demoHost->navigation->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->itemType(), "Order");
    const std::size_t stored = tq::TQMDataManager::sharedInstance()->allItemsOfType("Order").size();
    ASSERT_GT(stored, 0u);
    EXPECT_EQ(list->rows().size(), stored);
    EXPECT_EQ(list->rows().front().title, "A-1");
    EXPECT_EQ(list->gadgetBar()->buttonKeys(), (std::vector<std::string>{"Orders", "Visits"}));

    auto& window = *host->window();
    window.layoutIfNeeded();
    // The list fills the screen it is pushed onto, whatever the window's size.
    EXPECT_EQ(list->table()->convertRectTo(list->table()->bounds(), &window).width(), window.bounds().width());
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
    auto* visits = dynamic_cast<demo::GadgetListScreen*>(demoHost->navigation->topViewController());
    ASSERT_NE(visits, nullptr);
    EXPECT_EQ(visits->itemType(), "Visit");
    EXPECT_EQ(demoHost->navigation->viewControllers().size(), 2u);
}

}  // namespace
}  // namespace shellapp
