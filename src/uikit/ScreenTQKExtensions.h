#pragma once
// Facts of the main screen, whatever screen is asked.
#include "ui/Application.h"
#include "ui/Screen.h"

namespace tq {

class ScreenTQKExtensions {
public:
    static double screenWidth(const ui::Screen& screen);
    static double screenHeight(const ui::Screen& screen);
    // The status bar's orientation.
    static ui::InterfaceOrientation screenOrientation(const ui::Screen& screen);
    // The shorter side for a portrait orientation, the longer one otherwise,
    // however the device is held.
    static double screenWidthForOrientation(const ui::Screen& screen, ui::InterfaceOrientation orientation);
};

}  // namespace tq
