/*
 * Helpers for a text view's look, text geometry and tap recognisers. The three recogniser methods
 * share one path: a list of the view's tap recognisers is gathered first, then tested by the taps
 * and touches each needs. The other two work on frames and insets alone, and nothing is kept
 * between calls.
 */
#include "uikit/TextViewTQKExtensions.h"

#include <vector>

#include "graphics/TextLayout.h"
#include "ui/TextField.h"

namespace tq {

namespace {

// Returns a list of its own, so callers can remove recognisers from the view while looping over
// it.
std::vector<std::shared_ptr<ui::TapGesture>> textViewTaps(const ui::TextView& textView) {
    std::vector<std::shared_ptr<ui::TapGesture>> taps;
    for (const auto& recognizer : textView.gestureRecognizers())
        if (auto tap = std::dynamic_pointer_cast<ui::TapGesture>(recognizer)) taps.push_back(tap);
    return taps;
}

bool textViewIsDoubleTap(const ui::TapGesture& tap) {
    return tap.numberOfTapsRequired() == 2 || tap.numberOfTouchesRequired() == 2;
}

}  // namespace

void TextViewTQKExtensions::addTextFieldBackgroundOnParentView(ui::TextView& textView, ui::View& parentView) {
    // The frame is copied unconverted, so the text view should be a direct subview of parentView
    // for the two to line up.
    auto field = std::make_shared<ui::TextField>(textView.frame());
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setUserInteractionEnabled(false);
    parentView.addSubview(field);
    parentView.sendSubviewToBack(field.get());
    textView.setBackgroundColor(gfx::Color::white(0, 0));
}

fnd::Rect TextViewTQKExtensions::boundingRectForCharacterRange(ui::TextView& textView, fnd::Range range) {
    fnd::Rect rect = textView.layoutManager().boundingRect(range);
    // With a top inset of 8, a layout rectangle at y 20 comes back at y 28.
    rect.origin.y += textView.textContainerInset().top;
    return rect;
}

std::shared_ptr<ui::TapGesture> TextViewTQKExtensions::doubleTapRecognizer(const ui::TextView& textView) {
    for (const auto& tap : textViewTaps(textView))
        if (textViewIsDoubleTap(*tap)) return tap;
    return nullptr;
}

void TextViewTQKExtensions::removeDoubleTapRecognizer(ui::TextView& textView) {
    for (const auto& tap : textViewTaps(textView))
        if (textViewIsDoubleTap(*tap)) textView.removeGestureRecognizer(tap.get());
}

void TextViewTQKExtensions::removeTapRecognizer(ui::TextView& textView) {
    for (const auto& tap : textViewTaps(textView))
        if (tap->numberOfTapsRequired() == 1 || tap->numberOfTouchesRequired() == 1)
            textView.removeGestureRecognizer(tap.get());
}

}  // namespace tq
