/*
 * Prepares the images of the navigation shell and photographs the shell twice, first with its menu
 * closed and then with it open. The second function waits for the first gadget to show, and before
 * each picture it finishes the animations and lays the window out. Both functions answer an empty
 * string on success and otherwise a reason that begins with "navigation shell: ".
 */
#include "NavigationScreen.h"

#include "CustomersScreen.h"
#include "foundation/RunLoop.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "uikit/ImageTQKExtensions.h"

namespace demo {

std::string writeNavigationImages(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return "navigation shell: the folder " + folder.string() + " could not be made: " + ec.message();
    const gfx::Color green = gfx::Color::rgba(0.2, 0.7, 0.3);
    // Band 1 gives an image 8 points wide and band 5 one of 24, in steps of 4, all 16 high.
    for (int band = 1; band <= 5; ++band) {
        auto bars = tq::ImageTQKExtensions::imageScaledToSize(tq::ImageTQKExtensions::imageWithColor(green),
                                                              fnd::Size{4.0 + 4.0 * band, 16});
        if (auto error = writePng(bars, folder / ("connection-" + std::to_string(band) + ".png"));
            !error.empty())
            return "navigation shell: " + error;
    }
    auto chevron = tq::ImageTQKExtensions::arrowAccessoryImageOfType(0, fnd::Size{8, 14}, gfx::Color::white(0.55));
    if (auto error = writePng(chevron, folder / "ActionMoreChevron-32x32.png"); !error.empty())
        return "navigation shell: " + error;
    return "";
}

std::string writeNavigationShellPictures(ui::Window& window, tq::TQKNavigationViewController& shell,
                                         const std::filesystem::path& output, Printer& printer) {
    auto loop = fnd::RunLoop::main();
    // The shell is ready when it has a main navigation controller and the menu bar has its
    // definitions; the wait ends after 10 seconds at most.
    const bool shown = loop->runUntil(
        [&] { return shell.mainNavigationController() && shell.menuBarViewController()->appDefs(); }, 10);
    if (!shown) return "navigation shell: no gadget was shown after the gadget set-up";
    ui::Animator::finishAllAnimations();
    window.layoutIfNeeded();

    std::error_code ec;
    const auto closed = std::filesystem::absolute(output / "navigation-shell.png", ec);
    if (ec || !ui::Renderer::writePng(window, closed.string(), ui::Screen::main().scale()))
        return "navigation shell: the picture could not be written to " + (output / "navigation-shell.png").string();
    printer.line("picture: the navigation shell over the Orders, its menu closed, written to " +
                 closed.string());

    auto menuBar = shell.menuBarViewController();
    // Opens the menu through the button's own handler, so the picture shows what a touch would
    // bring up.
    menuBar->hamburgerButtonPressed(*menuBar->hamburgerButton());
    ui::Animator::finishAllAnimations();
    // The condition is true from the start, so this waits for no particular state; it gives the
    // main loop a turn before the layout.
    loop->runUntil([] { return true; }, 0.1);
    window.layoutIfNeeded();
    const auto open = std::filesystem::absolute(output / "navigation-shell-menu.png", ec);
    if (ec || !ui::Renderer::writePng(window, open.string(), ui::Screen::main().scale()))
        return "navigation shell: the picture could not be written to " +
               (output / "navigation-shell-menu.png").string();
    printer.line("picture: the navigation shell with its hamburger menu open, written to " + open.string());
    // Closes the drawer again without animation, so the caller gets the shell back with its menu
    // closed, as in the first picture.
    shell.hideLeftDrawer(false);
    ui::Animator::finishAllAnimations();
    return "";
}

}  // namespace demo
