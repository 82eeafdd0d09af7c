/*
 * Fills an option screen for a scanned item: icon, item id and subtitle first, then the reasons,
 * which arrive through a callback.
 */
#include "controls/TQKScanOptionViewController.h"

#include "datamodel/TQKLocalizationTool.h"
#include "datamodel/TQMEnumeration.h"
#include "foundation/Bundle.h"
#include "graphics/Image.h"

namespace tq {

void TQKScanOptionViewController::viewDidLoad() {
    TQKTableOptionViewController::viewDidLoad();
    if (icon()) {
        if (auto bundle = fnd::Bundle::framework()) {
            if (auto image = gfx::Image::named(kIconImage, *bundle))
                icon()->setImage(*image);
        }
    }
    if (item() && titleLabel()) {
        // Only a text id replaces the title; otherwise the label keeps what it had.
        const fnd::Value itemId = item()->valueForKey("itemId");
        if (itemId.isString()) titleLabel()->setText(itemId.stringValue());
    }
    if (subtitleLabel())
        subtitleLabel()->setText(TQKLocalizationTool::localizedString("Has been scanned. Please select a reason"));

    // The callback holds the screen weakly, so a pending request does not keep a closed screen
    // alive.
    std::weak_ptr<TQKScanOptionViewController> weak =
        std::static_pointer_cast<TQKScanOptionViewController>(shared_from_this());
    TQMEnumeration::enumerationsNamed(kReasonEnumeration, nullptr, [weak](std::vector<TQMEnumeration::Ptr> reasons) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->setOptions(Options(reasons.begin(), reasons.end()));
        // The options are stored first, so index 0 refers to the new list. Zero or several reasons
        // refresh the table instead.
        if (reasons.size() == 1) {
            screen->handleOptionSelect(0);
        } else if (auto table = screen->optionsTable()) {
            table->reloadData();
        }
    });
}

}  // namespace tq
