/*
 * Checks how style keys, colour text and names turn into fonts, colours and alignments, and what
 * is answered when a lookup fails. The style manager is reached through static calls that read the
 * main bundle's sheet, so a test that needs the fixture sheet first creates a ScopedStyleBundle,
 * which installs the bundle and then resets the manager. The hex and brightness tests work on
 * plain values and need no bundle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/DeCamelCase.h"
#include "ui/Label.h"
#include "uikit/ColorTQKExtensions.h"
#include "uikit/TQKDefaultStyleSheet.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/kit/UikitTestSupport.h"

using tq::ColorTQKExtensions;
using tq::TQKStyleManager;

namespace {

// Takes channels from 0 to 255; the floating-point divisor matters, because integer division would
// turn 128 into 0 instead of about 0.502.
gfx::Color rgb255(int r, int g, int b) { return gfx::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1.0); }

}  // namespace

TEST(StyleManagerTest, FontsFromTheSheet) {
    uikittest::ScopedStyleBundle bundle;
    struct Case {
        const char* key;
        std::optional<std::string> name;
        double size;
    };
    const Case cases[] = {
        {"labelFont", "HelveticaNeue", 14},         // "defaultFont" at the sheet's default size
        {"buttonFont", "HelveticaNeue-Bold", 18},   // its own size entry
        {"unknownFont", std::nullopt, 0},           // outside the font table
        {"absentFont", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        auto font = TQKStyleManager::fontForKey(c.key);
        // Ends the test on a mismatch, so past the next line both the font and the expected name
        // hold a value and can be dereferenced.
        ASSERT_EQ(font.has_value(), c.name.has_value()) << c.key;
        if (!font) continue;
        EXPECT_EQ(font->name(), *c.name) << c.key;
        EXPECT_DOUBLE_EQ(font->pointSize(), c.size) << c.key;
    }
    EXPECT_EQ(TQKStyleManager::standardFontForKey(0)->pointSize(), 11);
    EXPECT_EQ(TQKStyleManager::standardFontForKey(7)->name(), "HelveticaNeue-Light");
    // A size of 0 asks for the sheet's default size, here 14.
    EXPECT_EQ(TQKStyleManager::fontFromName("defaultFont", 0)->pointSize(), 14);

    // The expectations inside the callback would go unnoticed if it did not run; the counter
    // proves it ran once, before the call returned.
    int calls = 0;
    TQKStyleManager::fontAndColorForKey("DataGridFont", [&](auto font, auto color) {
        ++calls;
        EXPECT_EQ(font->name(), "Helvetica");
        EXPECT_EQ(color, rgb255(0x33, 0x66, 0x99));
    });
    EXPECT_EQ(calls, 1);
}

TEST(StyleManagerTest, ColoursFromTheSheet) {
    uikittest::ScopedStyleBundle bundle;
    EXPECT_EQ(TQKStyleManager::colorForKey("defaultModalHeaderColor"), rgb255(0x20, 0x40, 0x80));
    EXPECT_EQ(TQKStyleManager::colorForKey("ActivityIndicatorColor"), rgb255(0, 255, 0));
    EXPECT_EQ(TQKStyleManager::colorForKey("absent"), std::nullopt);
    EXPECT_EQ(TQKStyleManager::colorForKey("numberColor"), std::nullopt);
    EXPECT_EQ(TQKStyleManager::colorForKey("absent", gfx::Color::white(1)), gfx::Color::white(1));

    std::vector<gfx::Color> expected = {rgb255(255, 0, 0), rgb255(0, 255, 0), rgb255(0, 0, 255)};
    EXPECT_EQ(TQKStyleManager::colorsForKey("chartColors"), expected);
    EXPECT_TRUE(TQKStyleManager::colorsForKey("absent").empty());

    // The key yields channel numbers on the 0 to 255 scale, and colorForRGBArray builds the colour
    // from them or answers none, as for pairRGB.
    EXPECT_EQ(ColorTQKExtensions::colorForRGBArray(TQKStyleManager::rgbColorValuesForKey("headerRGB")),
              rgb255(255, 128, 0));
    EXPECT_EQ(ColorTQKExtensions::colorForRGBArray(TQKStyleManager::rgbColorValuesForKey("pairRGB")), std::nullopt);

    EXPECT_EQ(TQKStyleManager::standardColorForKey(8), rgb255(0, 0, 255));
    EXPECT_EQ(TQKStyleManager::standardColorForKey(10), rgb255(0, 0, 0));  // beyond the table: black
    EXPECT_EQ(TQKStyleManager::standardColorForKey(1), std::nullopt);
    EXPECT_EQ(TQKStyleManager::standardColorForKey(1, gfx::Color::white(1)), gfx::Color::white(1));

    auto label = std::make_shared<ui::Label>();
    // The label gets the colour of standard key 8 and the font name of standard key 7; the text
    // variant then replaces the colour on the same label.
    TQKStyleManager::setStandardLabelUXForLabel(label);
    EXPECT_EQ(label->textColor(), rgb255(0, 0, 255));
    EXPECT_EQ(label->font().name(), "HelveticaNeue-Light");
    TQKStyleManager::setStandardTextUXForLabel(label);
    EXPECT_EQ(label->textColor(), rgb255(0x55, 0x55, 0x55));
}

TEST(StyleManagerTest, ColourStringsReadNoMethodByName) {
    uikittest::ScopedStyleBundle bundle;
    // The text before the Color suffix is the colour's name. An unknown name and the bare suffix
    // answer none, and so does a plain word when no default is given.
    EXPECT_EQ(TQKStyleManager::colorFromString("purpleColor"), gfx::Color::named("purple"));
    EXPECT_EQ(TQKStyleManager::colorFromString("darkGrayColor"), gfx::Color::named("darkGray"));
    EXPECT_EQ(TQKStyleManager::colorFromString("sunsetColor"), std::nullopt);
    EXPECT_EQ(TQKStyleManager::colorFromString("Color"), std::nullopt);
    EXPECT_EQ(TQKStyleManager::colorFromString("blue"), std::nullopt);
    EXPECT_EQ(TQKStyleManager::colorFromString("#FF0000"), rgb255(255, 0, 0));
    EXPECT_EQ(TQKStyleManager::colorFromString("0x00FF00"), rgb255(0, 255, 0));
    // A plain word falls back to the style key of that name, then the default.
    EXPECT_EQ(TQKStyleManager::colorFromString("blue", gfx::Color::white(1)), rgb255(0x11, 0x22, 0xCC));
    EXPECT_EQ(TQKStyleManager::colorFromString("sunsetColor", gfx::Color::white(1)), gfx::Color::white(1));
}

TEST(StyleManagerTest, MissingOrBrokenSheetFallsBackToTheKitsSheet) {
    for (const bool broken : {true, false}) {
        tqtest::TempDir dir;
        // The text stops in the middle of an entry, so it is not valid JSON, and its size of -3
        // must not get through. The temporary stream closes the file at the end of this statement,
        // before the bundle is made.
        if (broken) std::ofstream(dir / "StyleManager.json") << "{\"defaultFontSize\": -3, \"labelFont\": ";
        // The bundle is replaced before the reset, so that a sheet read after the reset comes from
        // the new directory.
        fnd::Bundle::setMain(fnd::Bundle::make(dir.path(), {}));
        TQKStyleManager::resetForTesting();
        // The kit's sheet: a readable header colour, the standard fonts and colours.
        EXPECT_EQ(TQKStyleManager::defaultFontSize(), 15) << "broken " << broken;
        EXPECT_EQ(TQKStyleManager::colorForKey("defaultModalHeaderColor"), rgb255(0x2B, 0x5F, 0x8A));
        EXPECT_EQ(TQKStyleManager::standardColorForKey(8), rgb255(0x1F, 0x5F, 0xA8));
        EXPECT_TRUE(TQKStyleManager::standardFontForKey(0));
        // Keys it leaves out still answer none or the caller's default.
        EXPECT_TRUE(TQKStyleManager::colorsForKey("chartColors").empty());
        EXPECT_EQ(TQKStyleManager::fontForKey("labelFont"), std::nullopt);
        EXPECT_EQ(TQKStyleManager::colorForKey("x", gfx::Color::white(1)), gfx::Color::white(1));
    }
    // Every key of the kit's sheet reads as what its name says: a font name in
    // the font table, a size, or colour text.
    const auto sheet = tq::TQKDefaultStyleSheet::sheet();
    ASSERT_TRUE(sheet.isDictionary());
    for (const auto& [key, value] : sheet.dictionary()) {
        if (key.ends_with("Size")) { EXPECT_GT(value.doubleValue(), 0) << key; }
        else if (key.ends_with("Color") || key.starts_with("TQKStandardColor")) { EXPECT_TRUE(TQKStyleManager::colorForKey(key)) << key; }
        else if (key != "defaultFontName") { EXPECT_TRUE(TQKStyleManager::fontForKey(key)) << key; }
    }
    EXPECT_TRUE(TQKStyleManager::fontFromName("defaultFont", 0));
    // No ScopedStyleBundle cleans up in this test, so both shared states are reset by hand for the
    // tests that follow.
    fnd::Bundle::resetForTesting();
    TQKStyleManager::resetForTesting();
}

TEST(ColorExtensionsTest, HexText) {
    struct Case {
        const char* text;
        std::optional<gfx::Color> color;
    };
    // The low 24 bits of the number give the channels: #80FF0000 loses its leading 80 and stays
    // opaque, and #F00 is read as 0x000F00, so green is 15 and red is 0. Text that starts with
    // neither a prefix nor a hex digit gives black, while empty text gives none.
    const Case cases[] = {
        {"#FF8000", rgb255(255, 128, 0)},  {"0xFF8000", rgb255(255, 128, 0)}, {"FF8000", rgb255(255, 128, 0)},
        {"##ff8000", rgb255(255, 128, 0)}, {"0Xff8000", rgb255(255, 128, 0)}, {" #FF8000", rgb255(0, 0, 0)},
        {"#80FF0000", rgb255(255, 0, 0)},  {"#F00", rgb255(0, 15, 0)},         {"zz", rgb255(0, 0, 0)},
        {"#FFFFFFFFFFFF", rgb255(255, 255, 255)},  {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorTQKExtensions::colorForHexString(c.text), c.color) << c.text;
}

TEST(ColorExtensionsTest, BrightnessChanges) {
    // Brightness 0.9 is raised but stops at 1.0, the top of the range; hue and saturation stay as
    // they were.
    auto color = gfx::Color::hsb(0.6, 0.5, 0.9);
    auto lighter = ColorTQKExtensions::lighterColor(color);
    ASSERT_TRUE(lighter);
    auto hsb = lighter->getHSB();
    EXPECT_NEAR(hsb->brightness, 1.0, 1e-9);
    EXPECT_NEAR(hsb->hue, 0.6, 1e-9);
    EXPECT_NEAR(hsb->saturation, 0.5, 1e-9);
    EXPECT_EQ(ColorTQKExtensions::lighterColor(gfx::Color::white(0.5)), std::nullopt);

    // The factor multiplies: 0.8 * 0.5 = 0.4, with alpha kept at 0.5.
    auto darker = ColorTQKExtensions::colorByAdjustingBrightness(gfx::Color::hsb(0.25, 0.4, 0.8, 0.5), 0.5);
    EXPECT_NEAR(darker->getHSB()->brightness, 0.4, 1e-9);
    EXPECT_NEAR(darker->alpha(), 0.5, 1e-9);
    // Here the two numbers replace brightness and saturation, in that order, instead of scaling
    // them.
    auto changed = ColorTQKExtensions::colorByChangingBrightness(gfx::Color::hsb(0.25, 0.4, 0.8), 0.3, 0.9);
    EXPECT_NEAR(changed->getHSB()->saturation, 0.9, 1e-9);
    EXPECT_NEAR(changed->getHSB()->brightness, 0.3, 1e-9);
    EXPECT_EQ(ColorTQKExtensions::colorByAdjustingBrightness(gfx::Color::white(1), 2), std::nullopt);
}

TEST(StyleManagerTest, AlignmentNamesAndCamelCase) {
    using A = gfx::TextAlignment;
    // Case is ignored, and an unknown or absent name answers the second argument. For the
    // recognised names that fallback differs from the expected value, so the two cannot be
    // confused.
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("CENTER", A::Left), A::Center);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("Right", A::Left), A::Right);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("natural", A::Left), A::Natural);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("justified", A::Left), A::Justified);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("left", A::Right), A::Left);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString("middle", A::Right), A::Right);
    EXPECT_EQ(TQKStyleManager::textAlignmentFromString(std::nullopt, A::Natural), A::Natural);

    // Each word that is kept gets a capital and a leading space, so a result with words starts
    // with a space. Digits and the run of capitals in URLString are dropped.
    EXPECT_EQ(TQKStyleManager::deCamelCase("itemTypeName"), " Item Type Name");
    EXPECT_EQ(TQKStyleManager::deCamelCase("URLString"), " String");
    EXPECT_EQ(TQKStyleManager::deCamelCase("12345"), "");
    EXPECT_EQ(tq::deCamelCase("order2Line"), " Order Line");
}
