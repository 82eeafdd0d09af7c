#pragma once
// Per-class look defaults that controls read when they are made (not when
// they reach a window). Unset values leave the control's own default.
#include <map>
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/Application.h"

namespace ui {

struct TextLook {
    std::optional<gfx::Font> font;
    std::optional<gfx::Color> color;
};

class Appearance {
  public:
    static Appearance& shared();

    TextLook label;
    TextLook buttonTitle;
    std::optional<gfx::Color> buttonTitleColorHighlighted;
    std::optional<gfx::Color> buttonTitleColorDisabled;
    TextLook textField;
    TextLook textView;
    TextLook segmentedTitle;
    std::optional<gfx::Color> segmentedTint;
    std::optional<gfx::Color> searchBarTint;
    std::optional<gfx::Image> searchBarBackgroundImage;
    std::optional<gfx::Color> searchBarBackgroundColor;
    std::optional<gfx::Color> tableSeparatorColor;
    std::optional<int> tableSeparatorStyle;
    std::optional<gfx::Color> barButtonTint;
    TextLook barButtonTitle;
    std::optional<gfx::Color> navigationBarBarTint;
    std::optional<gfx::Color> navigationBarTint;
    TextLook navigationBarTitle;
    std::optional<gfx::Color> toolbarBarTint;
    std::optional<StatusBarStyle> statusBarStyle;

    // Table cells: text-label look and selected background colour, by cell
    // class name ("" for every cell class without an entry of its own).
    struct CellLook {
        TextLook textLabel;
        std::optional<gfx::Color> selectedBackgroundColor;
    };
    std::map<std::string, CellLook> tableCells;
    const CellLook* cellLook(const std::string& className) const;

    void resetForTesting() { *this = Appearance(); }
};

}  // namespace ui
