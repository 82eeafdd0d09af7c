/*
 * Creates a key pad, sets it up and shows it in one call, then fixes its size when its view loads.
 * The extra row is hidden before presenting because viewDidLoad reads that flag to choose the
 * height.
 */
#include "controls/TQKKeyPadPopoverViewController.h"

#include "ui/Device.h"
#include "ui/controllers/PopoverPresentation.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

std::shared_ptr<TQKKeyPadPopoverViewController> TQKKeyPadPopoverViewController::presentKeypadFromRect(
    const fnd::Rect& rect, const std::shared_ptr<ui::View>& view, bool decimal) {
    auto keypad = std::make_shared<TQKKeyPadPopoverViewController>();
    keypad->setFormat(decimal ? Decimal : WholeNumber);
    keypad->setExtraButtonHidden(true);
    if (ui::Device::current().idiom() == ui::Idiom::Pad) {
        auto manager = LRPopoverManager::sharedManager();
        manager->presentControllerInPopoverController(keypad, rect, view, ui::PopoverArrowAny, true);
        return keypad;
    }
    ui::ViewController* presenter = view ? ViewTQKExtensions::firstAvailableUIViewController(*view) : nullptr;
    // Without a view that leads to a controller, the key pad comes back unshown but not null.
    if (!presenter) return keypad;
    keypad->setModalPresentationStyle(ui::ModalPresentationStyle::PageSheet);
    presenter->present(keypad, true);
    LRPopoverManager::sharedManager()->setCurrentiPhoneVC(presenter->shared_from_this());
    return keypad;
}

void TQKKeyPadPopoverViewController::viewDidLoad() {
    TQKKeyPadViewController::viewDidLoad();
    auto root = view();
    auto keys = keyView();
    // Resizing stays off while the frame changes, so the keys are not stretched along with the key
    // area.
    root->setAutoresizesSubviews(false);
    if (keys) {
        keys->setAutoresizesSubviews(false);
        keys->setFrame(fnd::Rect(0, 0, kKeyAreaWidth, kKeyAreaHeight));
    }
    // Must follow the base call, which may set a preferred size of its own.
    setPreferredContentSize(
        fnd::Size{kKeyAreaWidth, extraButtonHidden() ? kKeyAreaHeight : kKeyAreaHeight + kExtraRowHeight});
    if (keys) keys->setAutoresizesSubviews(true);
    root->setAutoresizesSubviews(true);
}

}  // namespace tq
