/*
 * Lets a test read what controllers have shown and act on it as a user would. The picker, mail and
 * popover hooks search the key window's presented chain, which starts at its root controller,
 * while the alert hooks use the alert log and the visible alerts. This state outlives a single
 * test, so resetControllersForTesting() has to run before a test that must not see an earlier
 * one's records.
 */
#include "ui/controllers/testing/ControllerTesting.h"

#include <algorithm>

#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/ImagePickerController.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/WindowRoot.h"

namespace ui::testing {

const std::vector<PresentationRecord>& presentations() {
    return PresentationLog::records();
}

std::vector<ViewController*> presentedChain(const Window& window) {
    std::vector<ViewController*> chain;
    for (ViewController* c = rootViewController(window); c; c = c->presentedViewController()) {
        chain.push_back(c);
        // Checked after the push, so a chain that loops ends with 65 entries.
        if (chain.size() > 64) break;  // a cycle would be a bug elsewhere; do not hang a test on it
    }
    return chain;
}

std::vector<ViewController*> presentedChain() {
    Window* key = Application::shared().keyWindow();
    return key ? presentedChain(*key) : std::vector<ViewController*>{};
}

const std::vector<AlertRecord>& alerts() {
    return AlertLog::records();
}

std::optional<AlertRecord> lastAlert() {
    const auto& all = AlertLog::records();
    if (all.empty()) return std::nullopt;
    return all.back();
}

// Acts on the front of visibleAlerts() only. With two buttons, 0 and 1 are accepted, while -1 and
// 2 answer false and leave the alert up.
bool answerAlert(int index) {
    auto up = Alert::visibleAlerts();
    if (up.empty() || index < 0 || index >= up.front()->buttonCount()) return false;
    up.front()->dismissWithClickedButton(index);
    return true;
}

bool answerAlert(const std::string& title) {
    auto up = Alert::visibleAlerts();
    if (up.empty()) return false;
    const auto titles = up.front()->buttonTitles();
    // Turns the title into an index for the overload above; when two buttons share a title, the
    // first one is pressed.
    auto it = std::find(titles.begin(), titles.end(), title);
    if (it == titles.end()) return false;
    return answerAlert(static_cast<int>(it - titles.begin()));
}

std::vector<PopoverRecord> visiblePopovers() {
    std::vector<PopoverRecord> out;
    if (auto popover = PopoverController::current())
        out.push_back({popover->anchorView(), popover->anchorRect(), popover->arrows(), popover->content()});
    for (ViewController* c : presentedChain()) {
        // The style alone isn't enough: a root controller may have popover style set though
        // nothing presented it, so it must also have a presenter.
        if (c->modalPresentationStyle() != ModalPresentationStyle::Popover || !c->presentingViewController())
            continue;
        const auto& p = c->popoverPresentation();
        out.push_back({p.sourceView.lock(), p.sourceRect, p.permittedArrowDirections, c->shared_from_this()});
    }
    return out;
}

// A PopoverController gets the tap first; only if it takes nothing is the last controller in the
// chain tried.
bool tapOutsidePopover() {
    if (PopoverController::userTapOutside()) return true;
    const auto chain = presentedChain();
    // A chain of one is just the root, which has nothing to be dismissed from.
    if (chain.size() < 2) return false;
    ViewController* top = chain.back();
    if (top->modalPresentationStyle() != ModalPresentationStyle::Popover) return false;
    auto delegate = top->popoverPresentation().delegate.lock();
    // Only an explicit refusal blocks the dismissal; a missing delegate or an unset ShouldDismiss
    // bit counts as consent.
    if (delegate && (delegate->implements() & PopoverPresentationDelegate::ShouldDismiss) &&
        !delegate->shouldDismiss())
        return false;
    // As the end of the chain, top has presented nothing, so dismiss() takes down top itself. The
    // delegate locked above stays alive for didDismiss() even if this releases its other owners.
    top->dismiss(false);
    if (delegate && (delegate->implements() & PopoverPresentationDelegate::DidDismiss))
        delegate->didDismiss();
    return true;
}

void press(BarButtonItem& item) {
    item.press();
}

namespace {
ImagePickerController* shownImagePicker() {
    const auto chain = presentedChain();
    // Walks from the end so that the picker presented last wins when the chain holds several.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto* picker = dynamic_cast<ImagePickerController*>(*it)) return picker;
    if (auto popover = PopoverController::current())
        if (auto* picker = dynamic_cast<ImagePickerController*>(popover->content().get())) return picker;
    return nullptr;
}
}  // namespace

bool pickImage(const gfx::Image& image, const std::optional<fnd::Url>& referenceURL) {
    ImagePickerController* picker = shownImagePicker();
    if (!picker) return false;
    picker->finishPicking(image, referenceURL);
    return true;
}

bool cancelPicker() {
    ImagePickerController* picker = shownImagePicker();
    if (!picker) return false;
    picker->cancel();
    return true;
}

bool finishMail(MailComposeResult result) {
    const auto chain = presentedChain();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto* composer = dynamic_cast<MailComposeController*>(*it)) {
            composer->finish(result);
            return true;
        }
    return false;
}

void resetControllersForTesting() {
    PresentationLog::clear();
    Alert::resetForTesting();
    PopoverController::resetForTesting();
    resetRootViewControllersForTesting();
    // This style applies to all navigation controllers, so one test's setting would otherwise
    // carry into the next.
    NavigationController::setPreferredStatusBarStyleForAll(std::nullopt);
}

}  // namespace ui::testing
