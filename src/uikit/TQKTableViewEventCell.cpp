/*
 * Puts a weakly held delegate between a change of selected or highlighted state and the swipeable
 * base that carries it out. The two overrides run the same three steps: ask, change, report. The
 * setState methods go straight to the base, and the touch handler records where a sequence began.
 */
#include "uikit/TQKTableViewEventCell.h"

namespace tq {

using EventCellDelegate = TQKTableViewEventCellDelegate;

TQKTableViewEventCell::TQKTableViewEventCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::SwipeableCell(style, std::move(reuseIdentifier)) {}

void TQKTableViewEventCell::setSelected(bool selected, bool animated) {
    // Locked once, so the delegate that was asked stays alive and is the one told afterwards. One
    // that does not name ShouldChangeSelected is not asked, and the change goes ahead.
    auto delegate = delegate_.lock();
    if (delegate && (delegate->implements() & EventCellDelegate::ShouldChangeSelected) &&
        !delegate->cellShouldChangeSelected(*this, selected))
        return;
    ui::SwipeableCell::setSelected(selected, animated);
    if (delegate && (delegate->implements() & EventCellDelegate::DidChangeSelected))
        delegate->cellDidChangeSelected(*this, selected);
}

void TQKTableViewEventCell::setHighlighted(bool highlighted, bool animated) {
    auto delegate = delegate_.lock();
    if (delegate && (delegate->implements() & EventCellDelegate::ShouldChangeHighlighted) &&
        !delegate->cellShouldChangeHighlighted(*this, highlighted))
        return;
    ui::SwipeableCell::setHighlighted(highlighted, animated);
    if (delegate && (delegate->implements() & EventCellDelegate::DidChangeHighlighted))
        delegate->cellDidChangeHighlighted(*this, highlighted);
}

void TQKTableViewEventCell::setStateSelected(bool selected, bool animated) {
    // The qualified call bypasses the override above; through it, two cells mirroring each other
    // could keep triggering one another.
    ui::SwipeableCell::setSelected(selected, animated);
}

void TQKTableViewEventCell::setStateHighlighted(bool highlighted, bool animated) {
    ui::SwipeableCell::setHighlighted(highlighted, animated);
}

void TQKTableViewEventCell::touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) {
    const ui::Touch* touch = touches.empty() ? nullptr : touches.front();
    // An empty list or a first touch in another phase keeps the earlier copy.
    if (touch && touch->phase() == ui::TouchPhase::Began) lastTouch_ = *touch;
    ui::SwipeableCell::touchesBegan(touches, event);
}

}  // namespace tq
