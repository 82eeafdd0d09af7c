/*
 * Styles a button through the shared style manager and swaps its title font on a tap. The touch
 * handler calls buttonSelected(), which sets font 1, and the next layout pass restores font 0.
 */
#include "uikit/TQKAlertButton.h"

#include "uikit/TQKStyleManager.h"

namespace tq {

TQKAlertButton::TQKAlertButton() { TQKAlertButton::setup(); }

TQKAlertButton::TQKAlertButton(const fnd::Rect& frame) : TQCButton(frame) { TQKAlertButton::setup(); }

void TQKAlertButton::setup() {
    auto red = TQKStyleManager::standardColorForKey(0);
    for (unsigned state : {ui::ControlStateNormal, ui::ControlStateSelected, ui::ControlStateHighlighted})
        setTitleColor(red, state);
    setTitleColor(TQKStyleManager::standardColorForKey(4), ui::ControlStateDisabled);
    setBackgroundColor(gfx::Color::white(0, 0));
    // Clearing the event first keeps a repeated setup() from stacking a second handler; it also
    // drops handlers others added for this event.
    removeHandlers(ui::ControlEventTouchUpInside);
    addHandler(ui::ControlEventTouchUpInside, [](ui::Control& sender) {
        if (auto* button = dynamic_cast<TQKAlertButton*>(&sender)) button->buttonSelected();
    });
}

void TQKAlertButton::layoutSubviews() {
    TQCButton::layoutSubviews();
    if (auto font = TQKStyleManager::standardFontForKey(0)) titleLabel().setFont(*font);
}

void TQKAlertButton::buttonSelected() {
    if (auto font = TQKStyleManager::standardFontForKey(1)) titleLabel().setFont(*font);
}

}  // namespace tq
