/*
 * Simulates the keyboard with a visibility flag and a height, and posts a will and a did
 * notification back to back with the same end frame. The state changes before posting, so
 * observers that ask for the frame get the new one.
 */
#include "ui/Keyboard.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Value.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Screen.h"

namespace ui {

Keyboard& Keyboard::shared() {
    static Keyboard keyboard;
    return keyboard;
}

double Keyboard::defaultHeight() {
    const bool landscape = isLandscape(Device::current().orientation());
    if (Device::current().idiom() == Idiom::Pad) return landscape ? 352 : 264;
    return landscape ? 162 : 216;
}

fnd::Rect Keyboard::frame() const {
    if (!visible_) return {};
    const fnd::Rect s = Screen::main().bounds();
    return fnd::Rect(0, s.height() - height_, s.width(), height_);
}

void Keyboard::post(const char* name, const fnd::Rect& endFrame) {
    fnd::Value info;
    info.set(kFrameEndKey, fnd::boxRect(endFrame));
    info.set(kAnimationDurationKey, kAnimationDuration);
    info.set(kAnimationCurveKey, static_cast<int>(AnimationCurve::EaseInOut));
    fnd::NotificationCenter::defaultCenter().post(name, fnd::Value(), info);
}

void Keyboard::showKeyboard(double height) {
    // The default is taken now, so a later orientation change leaves the height alone until the
    // next show.
    height_ = height > 0 ? height : defaultHeight();
    visible_ = true;
    const fnd::Rect end = frame();
    post(kWillShowNotification, end);
    post(kDidShowNotification, end);
}

void Keyboard::hideKeyboard() {
    if (!visible_) return;
    const fnd::Rect s = Screen::main().bounds();
    // frame() is empty once hidden, so the end frame is built here, at full height just below the
    // screen's bottom edge.
    const fnd::Rect end(0, s.height(), s.width(), height_);
    visible_ = false;
    post(kWillHideNotification, end);
    post(kDidHideNotification, end);
}

void Keyboard::resetForTesting() {
    visible_ = false;
    height_ = 0;
}

}  // namespace ui
