#include "DiscussionScreen.h"

#include "discussions/TQKDiscussionMessageTableViewCell.h"
#include "discussions/TQKDiscussionViewController.h"
#include "foundation/RunLoop.h"
#include "results/TQKFilteredItemModel.h"
#include "store/TQMDataManager.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"

namespace demo {

std::string renderCustomerDiscussion(const std::shared_ptr<tq::TQMDataManager>& store,
                                     const std::filesystem::path& outputFolder, std::string* error) {
    auto failed = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return std::string();
    };
    auto customer = store->itemOfType("Customer", "Customer-1");
    if (!customer) return failed("the synced data holds no Customer \"Customer-1\"");
    auto window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 768, 1024});
    auto screen = tq::TQKDiscussionViewController::initWithItem(customer);
    ui::setRootViewController(*window, screen);
    window->layoutIfNeeded();
    // The discussion is found on the store's queue and its messages load
    // through the live model; wait for both rows to reach the table.
    const bool listed = fnd::RunLoop::main()->runUntil(
        [&] {
            return screen->isLoaded() && screen->tableView() && screen->tableView()->numberOfRows(0) >= 2;
        },
        30);
    if (!listed) return failed("the discussion of Customer-1 did not list its messages");
    window->setNeedsLayout();
    window->layoutIfNeeded();
    // Each message cell parses its text on the store's queue; wait for the
    // bubbles to show their display text.
    fnd::RunLoop::main()->runUntil(
        [&] {
            for (auto* cell : screen->tableView()->visibleCells()) {
                auto* message = dynamic_cast<tq::TQKDiscussionMessageTableViewCell*>(cell);
                if (message && message->messageTextView()->text().empty()) return false;
            }
            return true;
        },
        30);
    window->layoutIfNeeded();
    std::error_code ec;
    std::filesystem::create_directories(outputFolder, ec);
    const std::filesystem::path path =
        std::filesystem::absolute(outputFolder / "customer-discussion.png", ec);
    if (ec || !ui::Renderer::writePng(*window, path.string(), 1.0))
        return failed("the discussion could not be written to " +
                      (outputFolder / "customer-discussion.png").string());
    return path.string();
}

}  // namespace demo
