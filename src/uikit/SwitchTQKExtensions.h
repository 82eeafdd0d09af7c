#pragma once
// Switches that show words on their two sides: the words are drawn into
// transparent 77 x 27 images in the bold system font of size 17.
#include <string>

#include "graphics/Color.h"
#include "graphics/Image.h"
#include "ui/Switch.h"

namespace tq {

class SwitchTQKExtensions {
public:
    static void setOnText(ui::Switch& control, const std::string& text);   // white
    static void setOffText(ui::Switch& control, const std::string& text);  // grey
    // The text centred on (38.5, 13.5), its origin rounded half away from zero.
    static gfx::Image imageForText(const std::string& text, const gfx::Color& color);
};

}  // namespace tq
