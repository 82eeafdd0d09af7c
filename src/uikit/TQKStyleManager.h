#pragma once
// Fonts and colours by key from the host's style sheet: the JSON resource
// "StyleManager" of the main bundle (block comments allowed), read once on
// first use. Without one (missing, or not a JSON object) the kit's own sheet
// is used (TQKDefaultStyleSheet). A key the sheet in use lacks answers none:
// colours and fonts none, colour lists empty, the default font size 16.
// Colours and fonts are made anew on each call; only the parsed sheet is kept.
//
// Configuration from the server may name colours (a grid column's
// "textColor"): colourFromString reads colour text or one of the fixed named
// colours of gfx::Color; nothing is ever looked up or called by name.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"

namespace ui {
class View;
}

namespace tq {

class TQKStyleManager {
public:
    // ---- Fonts
    // The font named under the key at the size under key + "Size" (the
    // default size when missing or not positive); "defaultFont" stands for the
    // sheet's "defaultFontName". None when the name is absent or unknown.
    static std::optional<gfx::Font> fontForKey(const std::string& key);
    // "defaultFont" means the default font name; a size of 0 or less the
    // default font size.
    static std::optional<gfx::Font> fontFromName(const std::string& name, float size);
    // The one place where fonts are made; none for a name outside the font table.
    static std::optional<gfx::Font> createFont(const std::string& name, double size);
    // Calls the block once with fontForKey(key) and colorForKey(key + "Color").
    static void fontAndColorForKey(
        const std::string& key,
        const std::function<void(std::optional<gfx::Font>, std::optional<gfx::Color>)>& block);
    static std::optional<gfx::Font> standardFontForKey(std::size_t index);  // 7 or more reads index 0
    static double defaultFontSize();

    // ---- Colours
    static fnd::Value hexStringForKey(const std::string& key);  // the raw value, nil when absent
    // Colour text under the key; none when absent or not a string.
    static std::optional<gfx::Color> colorForKey(const std::string& key);
    static gfx::Color colorForKey(const std::string& key, const gfx::Color& defaultColor);
    // One colour per element that reads as colour text, in order; empty when absent.
    static std::vector<gfx::Color> colorsForKey(const std::string& key);
    static fnd::Value rgbColorValuesForKey(const std::string& key);
    static std::optional<gfx::Color> standardColorForKey(std::size_t index);  // 10 or more reads index 2
    static gfx::Color standardColorForKey(std::size_t index, const gfx::Color& defaultColor);

    // ---- Labels: a ui::Label gets standard font 0 and standard colour 8
    // (label) or 4 (text); other views and missing entries change nothing.
    static void setStandardLabelUXForLabel(const std::shared_ptr<ui::View>& view);
    static void setStandardTextUXForLabel(const std::shared_ptr<ui::View>& view);

    // ---- Configuration strings
    // Colour text when the string begins with "0x" or "#"; else a name ending
    // in "Color" whose stem is one of gfx::Color::named ("purpleColor"); else none.
    static std::optional<gfx::Color> colorFromString(const std::string& text);
    // colorFromString, else the string as a style key, else the default.
    static gfx::Color colorFromString(const std::string& text, const gfx::Color& defaultColor);
    // "center", "right", "natural", "justified", "left" in any case; else the default.
    static gfx::TextAlignment textAlignmentFromString(const std::optional<std::string>& text,
                                                      gfx::TextAlignment defaultAlignment);
    static std::string deCamelCase(const std::string& text);

    static const std::vector<std::string>& standardColorKeys();
    static const std::vector<std::string>& standardFontKeys();

    // Reads the main bundle's sheet again. Never called by the library.
    static void resetForTesting();
};

}  // namespace tq
