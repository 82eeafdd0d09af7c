/*
 * Checks how font names and sizes turn into fonts, and that metrics come from whichever measurer
 * is shared. A name either resolves to a family and style or gives none, with a separate call that
 * falls back to the system font. The fixture installs a fixed measurer, so the expected numbers do
 * not depend on real font files.
 */
#include <gtest/gtest.h>

#include "graphics/FixedMeasurer.h"
#include "graphics/Font.h"

namespace {

using gfx::Font;

// The shared measurer is process-wide state: it must be set before a test measures anything and
// reset afterwards, or later tests would measure with it too.
class FontTest : public ::testing::Test {
  protected:
    void SetUp() override { gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>()); }
    void TearDown() override { gfx::TextMeasurer::resetForTesting(); }
};

TEST_F(FontTest, NamesInUseMapToInstalledFaces) {
    struct Case {
        const char* name;
        const char* family;
        bool bold;
    } cases[] = {
        {"HelveticaNeue-Bold", "DejaVu Sans", true}, {"SourceSansPro-Regular", "DejaVu Sans", false},
        {"Marker Felt", "DejaVu Sans", false},       {"Georgia", "DejaVu Serif", false},
        {"Courier", "DejaVu Sans Mono", false},
    };
    for (const auto& c : cases) {
        auto f = Font::named(c.name, 20);
        ASSERT_TRUE(f) << c.name;
        // The font keeps the name it was asked for, while the family is the face it maps to.
        EXPECT_EQ(f->name(), c.name);
        EXPECT_EQ(f->family(), c.family);
        EXPECT_EQ(f->isBold(), c.bold) << c.name;
        EXPECT_DOUBLE_EQ(f->pointSize(), 20);
    }
}

TEST_F(FontTest, UnknownNamesAndUnusableSizesGiveNone) {
    EXPECT_FALSE(Font::named("Comic Sans", 12));
    EXPECT_FALSE(Font::named("", 12));
    EXPECT_FALSE(Font::named("helveticaneue-bold", 12));  // names are exact
    EXPECT_FALSE(Font::named("Helvetica", 0));
    EXPECT_FALSE(Font::named("Helvetica", -3));
}

TEST_F(FontTest, FallbackKeepsTheSizeSoMeasuredSizesDoNotChange) {
    Font fallback = Font::namedOrSystem("No Such Face", 15);
    EXPECT_EQ(fallback, Font::system(15));
    Font known = *Font::named("SourceSansPro-Regular", 15);
    auto m = gfx::TextMeasurer::shared();
    // Both fonts have size 15, so text laid out with the fallback takes the same room.
    EXPECT_EQ(m->size("Some words here", known, {100, 0}), m->size("Some words here", fallback, {100, 0}));
}

TEST_F(FontTest, SystemFontsAndTheirNamesRoundTrip) {
    Font bold = Font::boldSystem(17);
    EXPECT_TRUE(bold.isBold());
    EXPECT_FALSE(Font::system(14).isBold());
    EXPECT_TRUE(Font::italicSystem(14).isItalic());
    // A font made again from its own name is the same font (callers resize by name).
    EXPECT_EQ(Font::named(bold.name(), 17), bold);
    EXPECT_EQ(Font::named(bold.name(), 9), bold.withSize(9));
    EXPECT_DOUBLE_EQ(Font::smallSystemFontSize, 12);
}

TEST_F(FontTest, MetricsComeFromTheSharedMeasurer) {
    Font f = Font::system(10);
    // The descender is negative because it lies below the baseline: 9.5 + 2.5 gives the line
    // height of 12.
    EXPECT_DOUBLE_EQ(f.lineHeight(), 12);
    EXPECT_DOUBLE_EQ(f.ascender(), 9.5);
    EXPECT_DOUBLE_EQ(f.descender(), -2.5);
}

}  // namespace
