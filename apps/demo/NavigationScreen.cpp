#include "NavigationScreen.h"

#include "CustomersScreen.h"


#include "foundation/ClassRegistry.h"
#include "foundation/RunLoop.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetController.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/ImageTQKExtensions.h"

namespace demo {

namespace {

// A gadget of the demo: its screen names the gadget in large type.
class DemoShellGadget : public tq::TQCGadget {
  public:
    void show() override {
        auto screen = std::make_shared<ui::ViewController>();
        screen->setTitle(name());
        auto label = std::make_shared<ui::Label>(fnd::Rect(40, 40, 600, 60));
        label->setText(name());
        label->setFont(gfx::Font::boldSystem(36));
        screen->view()->setBackgroundColor(gfx::Color::rgba(0.93, 0.95, 0.98));
        screen->view()->addSubview(label);
        auto shell = tq::TQKNavigationViewController::sharedInstance();
        shell->showViewController(screen, false);
        shell->setBreadCrumbLabel(name(), *screen);
    }
};

std::string writeNavigationImages(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "the folder " + folder.string() + " could not be made: " + ec.message();
    const gfx::Color green = gfx::Color::rgba(0.2, 0.7, 0.3);
    for (int band = 1; band <= 5; ++band) {
        auto bars = tq::ImageTQKExtensions::imageScaledToSize(tq::ImageTQKExtensions::imageWithColor(green),
                                                              fnd::Size{4.0 + 4.0 * band, 16});
        if (auto error = writePng(bars, folder / ("connection-" + std::to_string(band) + ".png"));
            !error.empty())
            return error;
    }
    auto chevron = tq::ImageTQKExtensions::arrowAccessoryImageOfType(0, fnd::Size{8, 14}, gfx::Color::white(0.55));
    return writePng(chevron, folder / "ActionMoreChevron-32x32.png");
}

}  // namespace

std::string writeNavigationShellPictures(const std::filesystem::path& bundleFolder,
                                         const std::filesystem::path& output, Printer& printer) {
    if (auto error = writeNavigationImages(bundleFolder); !error.empty()) return "navigation shell: " + error;
    // The demo's definitions name these gadget classes.
    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    for (const char* name : {"DemoOrdersGadget", "DemoCustomersGadget", "DemoVisitsGadget"})
        classes.add<DemoShellGadget>(name);
    tq::TQCGadgetController::sharedInstance()->setup();

    // A landscape tablet while the shell is drawn; the device as it was after.
    struct DeviceRestore {
        ui::Idiom idiom = ui::Device::current().idiom();
        ui::InterfaceOrientation orientation = ui::Device::current().orientation();
        ~DeviceRestore() {
            ui::Device::current().setIdiom(idiom);
            ui::Device::current().setOrientation(orientation);
        }
    } restore;
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 1024, 768));
    window->makeKeyAndVisible();
    auto shell = tq::TQKNavigationViewController::sharedInstance();
    ui::setRootViewController(*window, shell);
    shell->view();
    auto loop = fnd::RunLoop::main();
    const bool shown = loop->runUntil(
        [&] { return shell->mainNavigationController() && shell->menuBarViewController()->appDefs(); }, 10);
    if (!shown) return "navigation shell: no gadget was shown after the gadget set-up";
    ui::Animator::finishAllAnimations();
    window->layoutIfNeeded();

    std::error_code ec;
    const auto closed = std::filesystem::absolute(output / "navigation-shell.png", ec);
    if (ec || !ui::Renderer::writePng(*window, closed.string(), ui::Screen::main().scale()))
        return "navigation shell: the picture could not be written to " + (output / "navigation-shell.png").string();
    printer.line("picture: " + closed.string());

    auto menuBar = shell->menuBarViewController();
    menuBar->hamburgerButtonPressed(*menuBar->hamburgerButton());
    ui::Animator::finishAllAnimations();
    loop->runUntil([] { return true; }, 0.1);
    window->layoutIfNeeded();
    const auto open = std::filesystem::absolute(output / "navigation-shell-menu.png", ec);
    if (ec || !ui::Renderer::writePng(*window, open.string(), ui::Screen::main().scale()))
        return "navigation shell: the picture could not be written to " +
               (output / "navigation-shell-menu.png").string();
    printer.line("picture: " + open.string());
    shell->hideLeftDrawer(false);
    return "";
}

}  // namespace demo
