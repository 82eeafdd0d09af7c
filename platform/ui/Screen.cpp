/*
 * Works out the screen's size on each call from the device's current idiom and orientation, so a
 * rotation needs no update here.
 */
#include "ui/Screen.h"

#include "ui/Device.h"

namespace ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

fnd::Size Screen::portraitSize() const {
    // Both sides must be positive: 300 x 0 counts as no override.
    if (override_.width > 0 && override_.height > 0) return override_;
    return Device::current().idiom() == Idiom::Pad ? fnd::Size{768, 1024} : fnd::Size{320, 568};
}

fnd::Rect Screen::bounds() const {
    fnd::Size s = portraitSize();
    if (isLandscape(Device::current().orientation())) return {0, 0, s.height, s.width};
    return {0, 0, s.width, s.height};
}

double Screen::widthFor(InterfaceOrientation orientation) const {
    fnd::Size s = portraitSize();
    // The phone's 320 x 568 gives 568 in landscape.
    return isLandscape(orientation) ? s.height : s.width;
}

}  // namespace ui
