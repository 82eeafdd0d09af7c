/*
 * Checks colours held either as grey with alpha or as red, green, blue and alpha. The space is
 * part of the value: it decides the component count, equality and whether hue can be asked for.
 * Channel getters work in both spaces, components are clamped to 0..1, and the named colours are
 * built from the same two factories.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/Color.h"

namespace {

using gfx::Color;

TEST(Color, GreyAndRgbAreDifferentSpacesWithTheirOwnComponents) {
    Color grey = Color::white(0.5, 0.25);
    EXPECT_EQ(grey.componentCount(), 2);
    EXPECT_EQ(grey.components(), (std::vector<double>{0.5, 0.25}));
    // A grey colour answers its white level for the colour channels, so drawing code need not ask
    // which space it has.
    EXPECT_DOUBLE_EQ(grey.red(), 0.5);
    EXPECT_DOUBLE_EQ(grey.blue(), 0.5);

    Color rgb = Color::rgba(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(rgb.componentCount(), 4);
    EXPECT_EQ(rgb.components(), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));

    // Same look, different space: not equal.
    EXPECT_NE(Color::white(1), Color::rgba(1, 1, 1));
    EXPECT_EQ(Color::rgba(1, 0, 0), Color::rgba(1, 0, 0, 1));
    EXPECT_NE(Color::rgba(1, 0, 0), Color::rgba(1, 0, 0, 0.5));
}

TEST(Color, NamedColoursFollowTheTableAndUnknownNamesGiveNone) {
    struct Case {
        const char* name;
        Color expected;
    } cases[] = {
        {"black", Color::white(0)},           {"darkGray", Color::white(1.0 / 3)},
        {"lightGray", Color::white(2.0 / 3)}, {"gray", Color::white(0.5)},
        {"white", Color::white(1)},           {"clear", Color::white(0, 0)},
        {"red", Color::rgba(1, 0, 0)},        {"orange", Color::rgba(1, 0.5, 0)},
        {"purple", Color::rgba(0.5, 0, 0.5)}, {"brown", Color::rgba(0.6, 0.4, 0.2)},
        {"magenta", Color::rgba(1, 0, 1)},    {"cyan", Color::rgba(0, 1, 1)},
    };
    for (const auto& c : cases) {
        auto got = Color::named(c.name);
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
    // Names match exactly, including case and without a suffix. An unknown name gives an empty
    // result rather than a default colour.
    EXPECT_FALSE(Color::named("Red").has_value());
    EXPECT_FALSE(Color::named("redColor").has_value());
    EXPECT_FALSE(Color::named("").has_value());
}

TEST(Color, HueSaturationBrightnessRoundTripsThroughRgb) {
    struct Case {
        double h, s, b;
        double r, g, bl;
    } cases[] = {
        {0, 1, 1, 1, 0, 0},
        {120.0 / 360, 1, 1, 0, 1, 0},
        {240.0 / 360, 1, 1, 0, 0, 1},
        {60.0 / 360, 1, 0.5, 0.5, 0.5, 0},
        {240.0 / 360, 0.02, 0.8, 0.784, 0.784, 0.8},
        {0.5, 0, 0.3, 0.3, 0.3, 0.3},
    };
    for (const auto& c : cases) {
        Color col = Color::hsb(c.h, c.s, c.b, 0.5);
        EXPECT_EQ(col.componentCount(), 4);
        EXPECT_NEAR(col.red(), c.r, 1e-9) << c.h;
        EXPECT_NEAR(col.green(), c.g, 1e-9) << c.h;
        EXPECT_NEAR(col.blue(), c.bl, 1e-9) << c.h;
        EXPECT_DOUBLE_EQ(col.alpha(), 0.5);
        auto back = col.getHSB();
        ASSERT_TRUE(back.has_value());
        // With zero saturation all three channels are equal and any hue gives the same colour, so
        // the hue cannot be recovered and is not compared.
        if (c.s > 0) { EXPECT_NEAR(back->hue, c.h, 1e-9); }
        EXPECT_NEAR(back->saturation, c.s, 1e-9);
        EXPECT_NEAR(back->brightness, c.b, 1e-9);
        EXPECT_DOUBLE_EQ(back->alpha, 0.5);
    }
    // Hue wraps: a full turn is the same colour.
    EXPECT_EQ(Color::hsb(1.25, 1, 1), Color::hsb(0.25, 1, 1));
}

TEST(Color, GreyHasNoHueAndAlphaChangesKeepTheSpace) {
    EXPECT_FALSE(Color::white(0.5).getHSB().has_value());
    // "clear" is grey with zero alpha, so it has no hue either.
    EXPECT_FALSE(Color::named("clear")->getHSB().has_value());
    Color g = Color::white(0.2).withAlpha(0.3);
    EXPECT_EQ(g, Color::white(0.2, 0.3));
    EXPECT_EQ(Color::rgba(0.1, 0.2, 0.3).withAlpha(0), Color::rgba(0.1, 0.2, 0.3, 0));
}

TEST(Color, ComponentsOutsideTheRangeAreClamped) {
    // NaN fails every ordinary comparison, so a plain clamp could let it through. Here it must
    // come out as 0.
    EXPECT_EQ(Color::rgba(1.5, -1, NAN, 2), Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(Color::white(-0.1), Color::white(0));
}

TEST(Color, SystemBlueIsTheTint) {
    EXPECT_EQ(Color::systemBlue(), Color::rgba(0, 0.478, 1));
}

}  // namespace
