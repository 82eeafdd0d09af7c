/*
 * Turns style keys into fonts and colours from one parsed sheet shared by the whole process. Sheet
 * lookups go through styleSheet(), which loads the sheet on first use; after that only
 * resetForTesting replaces it. Keyed fonts pass from fontForKey through fontFromName to
 * createFont, and colours under a key go to the hex parser. The standard variants turn an index
 * into a key first, and the label helpers build on them.
 */
#include "uikit/TQKStyleManager.h"

#include <mutex>

#include "core/ArrayHelpers.h"
#include "core/DeCamelCase.h"
#include "foundation/Text.h"
#include "ui/Label.h"
#include "uikit/TQKDefaultStyleSheet.h"
#include "uikit/ColorTQKExtensions.h"

namespace tq {

namespace {

struct StyleSheetState {
    fnd::Value sheet;
    std::optional<std::string> defaultFontName;
    double defaultFontSize = 16;
};

// A local static is made on the first call, so use during the start-up of other static objects
// finds it constructed.
StyleSheetState& styleSheetStorage() {
    static StyleSheetState state;
    return state;
}

// Fills a local state and moves it into place at the end, so the sheet and the defaults read from
// it change together.
void loadStyleSheet() {
    StyleSheetState loaded;
    auto sheet = dictionaryFromJsonFile("StyleManager");
    loaded.sheet = sheet.isDictionary() ? sheet : TQKDefaultStyleSheet::sheet();
    const auto& fontName = loaded.sheet["defaultFontName"];
    // Without a string here the name stays unset, and fontFromName then answers none for
    // "defaultFont".
    if (fontName.isString()) loaded.defaultFontName = fontName.string();
    double size = loaded.sheet["defaultFontSize"].doubleValue();
    loaded.defaultFontSize = size > 0 ? size : 16;
    styleSheetStorage() = std::move(loaded);
}

// Callers racing for the first use wait until one of them has finished loading.
std::once_flag styleSheetOnce;

const StyleSheetState& styleSheet() {
    std::call_once(styleSheetOnce, loadStyleSheet);
    return styleSheetStorage();
}

}  // namespace

// The order is part of the contract, because callers pass positions: 3 is white, 4 dark gray, 8
// blue. Inserting or moving a key changes the colours they get.
const std::vector<std::string>& TQKStyleManager::standardColorKeys() {
    static const std::vector<std::string> keys = {
        "TQKStandardColorRed",      "TQKStandardColorOrange",    "TQKStandardColorBlack", "TQKStandardColorWhite",
        "TQKStandardColorDarkGray", "TQKStandardColorLightGray", "TQKStandardColorGreen", "TQKStandardColorLightGreen",
        "TQKStandardColorBlue",     "TQKStandardColorLightBlue"};
    return keys;
}

const std::vector<std::string>& TQKStyleManager::standardFontKeys() {
    static const std::vector<std::string> keys = {
        "TQKStandardFontLight",           "TQKStandardFontHeavy",  "TQKStandardFontCondensedBold",
        "TQKStandardHeaderFontLight",     "TQKStandardHeaderFontLightSmall", "TQKStandardKeypadFont",
        "TQKStandardSubHeaderFontLight"};
    return keys;
}

double TQKStyleManager::defaultFontSize() { return styleSheet().defaultFontSize; }

std::optional<gfx::Font> TQKStyleManager::createFont(const std::string& name, double size) {
    return gfx::Font::named(name, size);
}

std::optional<gfx::Font> TQKStyleManager::fontFromName(const std::string& name, float size) {
    const auto& state = styleSheet();
    std::string fontName = name;
    if (fontName == "defaultFont") {
        if (!state.defaultFontName) return std::nullopt;
        fontName = *state.defaultFontName;
    }
    // With a default size of 16, a size of 0 or -1 gives 16, while 12 stays 12.
    double fontSize = size > 0 ? static_cast<double>(size) : state.defaultFontSize;
    return createFont(fontName, fontSize);
}

// For "TQKStandardFontLight" the name is read under that key and the size under
// "TQKStandardFontLightSize".
std::optional<gfx::Font> TQKStyleManager::fontForKey(const std::string& key) {
    const auto& state = styleSheet();
    const auto& name = state.sheet[key];
    if (!name.isString()) return std::nullopt;
    auto size = static_cast<float>(state.sheet[key + "Size"].doubleValue());
    return fontFromName(name.string(), size);
}

void TQKStyleManager::fontAndColorForKey(
    const std::string& key,
    const std::function<void(std::optional<gfx::Font>, std::optional<gfx::Color>)>& block) {
    // With no block nothing is looked up. Otherwise the font and the colour are found
    // independently, so the block must accept either one missing.
    if (!block) return;
    block(fontForKey(key), colorForKey(key + "Color"));
}

std::optional<gfx::Font> TQKStyleManager::standardFontForKey(std::size_t index) {
    const auto& keys = standardFontKeys();
    return fontForKey(keys[index < keys.size() ? index : 0]);
}

fnd::Value TQKStyleManager::hexStringForKey(const std::string& key) { return styleSheet().sheet[key]; }

std::optional<gfx::Color> TQKStyleManager::colorForKey(const std::string& key) {
    const auto& raw = styleSheet().sheet[key];
    if (!raw.isString()) return std::nullopt;
    return ColorTQKExtensions::colorForHexString(raw.string());
}

gfx::Color TQKStyleManager::colorForKey(const std::string& key, const gfx::Color& defaultColor) {
    return colorForKey(key).value_or(defaultColor);
}

// Elements that are not colour text are left out, which closes the gap: with three elements and an
// unreadable second one, the third colour is at position 1. Positions therefore need not match the
// sheet.
std::vector<gfx::Color> TQKStyleManager::colorsForKey(const std::string& key) {
    std::vector<gfx::Color> colors;
    const auto& raw = styleSheet().sheet[key];
    if (!raw.isArray()) return colors;
    for (const auto& element : raw.array()) {
        if (!element.isString()) continue;
        if (auto color = ColorTQKExtensions::colorForHexString(element.string())) colors.push_back(*color);
    }
    return colors;
}

fnd::Value TQKStyleManager::rgbColorValuesForKey(const std::string& key) { return styleSheet().sheet[key]; }

std::optional<gfx::Color> TQKStyleManager::standardColorForKey(std::size_t index) {
    const auto& keys = standardColorKeys();
    // Index 10 is past the ten keys and falls back to 2, TQKStandardColorBlack.
    return colorForKey(keys[index < keys.size() ? index : 2]);
}

gfx::Color TQKStyleManager::standardColorForKey(std::size_t index, const gfx::Color& defaultColor) {
    return standardColorForKey(index).value_or(defaultColor);
}

namespace {

// The font and the colour are applied separately, so a sheet holding just one of them still
// changes that one.
void styleManagerApplyStandardUX(const std::shared_ptr<ui::View>& view, std::size_t colorIndex) {
    auto label = std::dynamic_pointer_cast<ui::Label>(view);
    if (!label) return;
    if (auto font = TQKStyleManager::standardFontForKey(0)) label->setFont(*font);
    if (auto color = TQKStyleManager::standardColorForKey(colorIndex)) label->setTextColor(*color);
}

}  // namespace

void TQKStyleManager::setStandardLabelUXForLabel(const std::shared_ptr<ui::View>& view) {
    styleManagerApplyStandardUX(view, 8);
}

void TQKStyleManager::setStandardTextUXForLabel(const std::shared_ptr<ui::View>& view) {
    styleManagerApplyStandardUX(view, 4);
}

std::optional<gfx::Color> TQKStyleManager::colorFromString(const std::string& text) {
    if (text.starts_with("0x") || text.starts_with("#")) return ColorTQKExtensions::colorForHexString(text);
    static const std::string suffix = "Color";
    // The stem must not be empty, so plain "Color" gives none. "purpleColor" has 11 characters,
    // less 5 for the suffix, which leaves "purple".
    if (text.size() > suffix.size() && text.ends_with(suffix))
        return gfx::Color::named(std::string_view(text).substr(0, text.size() - suffix.size()));
    return std::nullopt;
}

// Colour text and fixed names win over the sheet: a style key that also reads as a named colour is
// not looked up.
gfx::Color TQKStyleManager::colorFromString(const std::string& text, const gfx::Color& defaultColor) {
    if (auto color = colorFromString(text)) return *color;
    return colorForKey(text, defaultColor);
}

gfx::TextAlignment TQKStyleManager::textAlignmentFromString(const std::optional<std::string>& text,
                                                            gfx::TextAlignment defaultAlignment) {
    if (!text) return defaultAlignment;
    auto folded = fnd::text::lowercase(*text);
    if (folded == "center") return gfx::TextAlignment::Center;
    if (folded == "right") return gfx::TextAlignment::Right;
    if (folded == "natural") return gfx::TextAlignment::Natural;
    if (folded == "justified") return gfx::TextAlignment::Justified;
    if (folded == "left") return gfx::TextAlignment::Left;
    return defaultAlignment;
}

// The tq:: qualifier picks the free function; without it the method would call itself.
std::string TQKStyleManager::deCamelCase(const std::string& text) { return tq::deCamelCase(text); }

void TQKStyleManager::resetForTesting() {
    // Uses up the flag if no load has happened yet, so a later styleSheet() does not load a second
    // time. The reload itself is not guarded by the flag, so no other thread may be reading the
    // sheet meanwhile.
    std::call_once(styleSheetOnce, [] {});
    loadStyleSheet();
}

}  // namespace tq
