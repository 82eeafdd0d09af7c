#pragma once
// Test hooks for controllers: the presentations asked for, the chain of
// presented controllers, memory warnings. The library never includes this.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Url.h"
#include "graphics/Image.h"
#include "ui/controllers/AlertLog.h"
#include "ui/controllers/MailComposeController.h"
#include "ui/controllers/PresentationLog.h"

namespace ui {
class Window;
class View;
class BarButtonItem;
}  // namespace ui

namespace ui::testing {

// Every presentation asked for since the last reset, refused ones included.
const std::vector<PresentationRecord>& presentations();
// The key window's root controller, then what it presented, and so on.
std::vector<ViewController*> presentedChain();
std::vector<ViewController*> presentedChain(const Window& window);
// --- alerts
// Every alert shown since the last reset, as shown.
const std::vector<AlertRecord>& alerts();
std::optional<AlertRecord> lastAlert();
// Answers the alert up as a user would: by button index or title. False when
// no alert is up or it has no such button. Handlers run on the main queue.
bool answerAlert(int index);
bool answerAlert(const std::string& title);

// --- popovers
struct PopoverRecord {
    std::shared_ptr<View> anchorView;
    fnd::Rect rect;
    unsigned arrows = 0;
    std::shared_ptr<ViewController> content;
};
std::vector<PopoverRecord> visiblePopovers();
// A user's tap outside the current popover, or outside a controller
// presented in popover style. Answers whether something went.
bool tapOutsidePopover();

// --- image pickers
// The user picks the picture (or cancels) in the image picker shown now:
// the last one in the presented chain, else the current popover's content.
// False when no picker shows.
bool pickImage(const gfx::Image& image, const std::optional<fnd::Url>& referenceURL = std::nullopt);
bool cancelPicker();
// --- mail composer
// The user ends the mail composer shown now (the last one in the presented
// chain) with this result. False when no composer shows.
bool finishMail(MailComposeResult result);
// --- bar items
void press(BarButtonItem& item);

// Clears the presentation and alert logs, alerts, popovers and windows' roots.
void resetControllersForTesting();

}  // namespace ui::testing
