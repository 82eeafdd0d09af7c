/*
 * Refits the label's frame when its text is set: sizeToFit measures, clamps to the maximum and
 * then shifts the origin for the anchor.
 */
#include "uikit/TQCAnchoredLabel.h"

#include <algorithm>

namespace tq {

TQCAnchoredLabel::TQCAnchoredLabel() { setup(); }

TQCAnchoredLabel::TQCAnchoredLabel(const fnd::Rect& frame) : ui::Label(frame) { setup(); }

void TQCAnchoredLabel::setup() {
    // The limit is copied once, so later frame changes do not alter it.
    maximumSize_ = frame().size;
    anchorSide_ = 0;
    autosizeLabel_ = true;
}

void TQCAnchoredLabel::setText(std::string text) {
    ui::Label::setText(std::move(text));
    if (autosizeLabel_) sizeToFit();
}

void TQCAnchoredLabel::sizeToFit() {
    const fnd::Rect old = frame();
    const fnd::Point oldCenter = center();
    fnd::Size size = sizeThatFits(maximumSize_);
    size.width = std::min(size.width, maximumSize_.width);
    size.height = std::min(size.height, maximumSize_.height);
    fnd::Point origin = old.origin;
    switch (anchorSide_) {
        // Shrinking from width 100 to 60 at x 10 moves x to 50, keeping the right edge at 110.
        case 1: origin.x += old.size.width - size.width; break;
        case 3: origin.y += old.size.height - size.height; break;
        case 4:
            // The new size must be set before the centre, so that the origin read back belongs to
            // it.
            setFrame({old.origin, size});
            setCenter(oldCenter);
            origin = frame().origin;
            break;
        default: break;
    }
    setFrame({origin, size});
}

}  // namespace tq
