#pragma once
// The on-screen keyboard, simulated. It shows and hides only through the test
// hooks (never on first-responder changes), posting will-show, did-show,
// will-hide and did-hide on the default notification centre with a user
// info of the end frame (a boxed Rect in screen coordinates), the animation
// duration and the animation curve.
//
// Default heights: phone 216 in portrait and 162 in landscape; tablet 264 in
// portrait and 352 in landscape.
#include "foundation/Geometry.h"

namespace ui {

class Keyboard {
  public:
    static constexpr const char* kWillShowNotification = "TQKeyboardWillShowNotification";
    static constexpr const char* kDidShowNotification = "TQKeyboardDidShowNotification";
    static constexpr const char* kWillHideNotification = "TQKeyboardWillHideNotification";
    static constexpr const char* kDidHideNotification = "TQKeyboardDidHideNotification";
    static constexpr const char* kFrameEndKey = "TQKeyboardFrameEndUserInfoKey";
    static constexpr const char* kAnimationDurationKey = "TQKeyboardAnimationDurationUserInfoKey";
    static constexpr const char* kAnimationCurveKey = "TQKeyboardAnimationCurveUserInfoKey";
    static constexpr double kAnimationDuration = 0.25;

    static Keyboard& shared();

    bool isVisible() const { return visible_; }
    // The keyboard's frame on the screen while visible (empty when hidden).
    fnd::Rect frame() const;
    // The height the keyboard has on this device and orientation.
    static double defaultHeight();

    // --- test hooks
    // Shows the keyboard at the height (not positive: the default height).
    // Showing it again at another height posts the show pair again.
    void showKeyboard(double height = 0);
    void hideKeyboard();
    void resetForTesting();

  private:
    void post(const char* name, const fnd::Rect& endFrame);
    bool visible_ = false;
    double height_ = 0;
};

}  // namespace ui
