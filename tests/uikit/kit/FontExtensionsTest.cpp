#include <gtest/gtest.h>

#include <memory>

#include "graphics/FixedMeasurer.h"
#include "graphics/TextMeasurer.h"
#include "uikit/FontTQKExtensions.h"

using tq::FontTQKExtensions;

TEST(FontExtensionsTest, AFontShrinksToFitTheBoxHeightAndNeverGrows) {
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    const auto font = *gfx::Font::named("Helvetica", 20);
    // One line is 24 high; three lines and the spare 10 are 82, so a box of
    // 82 / 3 is a third of the text's height.
    const std::string text = "aaaa bbbb cccc";
    int calls = 0;
    FontTQKExtensions::fitText(font, text, {45, 82.0 / 3.0}, [&](const gfx::Font& fitted, fnd::Size measured) {
        ++calls;
        EXPECT_EQ(measured.height, 82);
        EXPECT_NEAR(fitted.pointSize(), 20.0 / 3.0, 1e-9);
        EXPECT_LE(fitted.pointSize(), font.pointSize());
        EXPECT_EQ(fitted.name(), "Helvetica");
    });
    EXPECT_EQ(calls, 1);

    struct Case {
        const char* text;
        fnd::Size box;
        double size;
    };
    const Case cases[] = {
        {"a", {200, 100}, 20},      // lower than the box: the font stays
        {"a", {200, 34}, 20},       // exactly as high: shrinks by 34 / 34, that is stays
        {"a\n", {200, 58}, 20},     // a trailing line feed counts one more line
        {"a\n", {200, 29}, 10},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(FontTQKExtensions::fontToFitText(font, c.text, c.box).pointSize(), c.size, 1e-9) << c.text;
    FontTQKExtensions::fitText(font, "x", {10, 10}, nullptr);  // no handler: nothing happens
    gfx::TextMeasurer::setShared(nullptr);
}
