/*
 * Draws the device manifest screen into a PNG without a user present. It puts the screen into a
 * window of its own, calls the appearance methods by hand, and runs the main loop until the
 * counting pass is over. Then it enlarges the window so that the whole table fits, writes the
 * picture and answers a line with the totals.
 */
#include "ManifestScreen.h"

#include <chrono>
#include <thread>

#include "CustomersScreen.h"
#include "foundation/RunLoop.h"
#include "login/TQCDeviceManifestViewController.h"
#include "login/TQKInfoDelegateDatasource.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

namespace {

// The figures are counted on the store's queue and delivered on the main
// queue: run the main queue until the pass is over, or give up.
bool waitForManifestPass(tq::TQCDeviceManifestViewController& screen) {
    // The steady clock keeps the 30 seconds right even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Drains the queue before isLoading is read, since the figures that end the pass are
        // delivered there.
        while (fnd::RunLoop::main()->runPending() > 0) {
        }
        if (!screen.isLoading()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

std::string renderDeviceManifest(const std::filesystem::path& outputFolder, std::string* error) {
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    auto source = tq::TQKInfoDelegateDatasource::create();
    auto screen = source->manifestViewController();
    if (!screen) return failed("the device manifest could not be made");
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 525, 480});
    ui::setRootViewController(*window, screen);
    screen->view()->setFrame(window->bounds());
    screen->viewWillAppear(false);
    if (!waitForManifestPass(*screen)) return failed("the device manifest did not finish counting");
    screen->viewDidAppear(false);
    // Ends running animations at once, so the picture does not catch a half-way state.
    ui::Animator::finishAllAnimations();
    window->layoutIfNeeded();
    // The picture shows every row: the window grows by what the table holds
    // beyond its height, and the table grows with it.
    if (auto table = screen->tableView()) {
        // With 600 points of content in a table 400 high, hidden is 200 and the window grows from
        // 480 to 680. When all rows fit, the value is zero or negative and the window keeps its
        // size.
        const double hidden = table->contentSize().height - table->bounds().height();
        if (hidden > 0) {
            window->setFrame(fnd::Rect{0, 0, window->bounds().width(), window->bounds().height() + hidden});
            // The screen's view takes the new bounds before the layout, so that the table can grow
            // with it.
            screen->view()->setFrame(window->bounds());
            window->layoutIfNeeded();
        }
    }

    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    // Resets ec, so the check below is about the path; a folder that could not be made shows when
    // the file is written.
    const std::filesystem::path path = std::filesystem::absolute(outputFolder / "device-manifest.png", ec);
    if (ec) return failed("the device manifest could not be written to " + (outputFolder / "device-manifest.png").string());
    if (auto reason = writePng(ui::Renderer::imageOf(*window), path); !reason.empty())
        return failed("the device manifest could not be written: " + reason);
    screen->viewWillDisappear(false);
    return "screen: the device manifest of the synced data (" + std::to_string(screen->totalItemCount()) +
           " items: the store's items and the rows of its views; " +
           std::to_string(screen->totalBlockCount()) +
           " blocks: the rows kept inside items, such as order lines), written to " + path.string();
}

}  // namespace demo
