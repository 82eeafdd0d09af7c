#pragma once
// Text views that look like text fields, ranges of their text measured on
// screen, and their own tap recognisers found or taken away (so a screen can
// make its taps wait for the text view's double tap, or take tapping away).
#include <memory>

#include "foundation/Range.h"
#include "ui/TapGesture.h"
#include "ui/TextView.h"

namespace tq {

class TextViewTQKExtensions {
public:
    // A rounded, untouchable text field behind the text view in the parent;
    // the text view becomes transparent.
    static void addTextFieldBackgroundOnParentView(ui::TextView& textView, ui::View& parentView);
    // In the text view's coordinates: the layout's rectangle moved down by
    // the container's top inset (the left inset is not added).
    static fnd::Rect boundingRectForCharacterRange(ui::TextView& textView, fnd::Range range);
    // The first tap recogniser needing two taps or two touches, or null.
    static std::shared_ptr<ui::TapGesture> doubleTapRecognizer(const ui::TextView& textView);
    static void removeDoubleTapRecognizer(ui::TextView& textView);
    // Removes every tap recogniser needing one tap or one touch.
    static void removeTapRecognizer(ui::TextView& textView);
};

}  // namespace tq
