/*
 * Draws into small bitmaps and reads single pixels back, covering fills, strokes, clips,
 * gradients, images and text, then checks the log of a context that records calls. Drawing takes
 * points and pixelAt takes pixels, so the two differ by the context's scale. Most samples lie away
 * from edges, where smoothing blends colours. Text tests depend on the shared text measurer, which
 * outlives a single test and has to be set and reset around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "graphics/FixedMeasurer.h"
#include "graphics/ImageContext.h"
#include "graphics/PixelSupport.h"
#include "graphics/testing/RecordingContext.h"

namespace {

using gfx::Color;
using gfx::ImageContext;

using gfxtest::Rgba;

// Takes pixel coordinates, not points, and rounds channels to 0-255 so that results compare
// exactly.
Rgba px(ImageContext& ctx, int x, int y) {
    return gfxtest::rgba(ctx.pixelAt(x, y));
}
const Rgba kClear{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

TEST(ImageContext, SizeScaleAndStartingPixels) {
    // At scale 2, the 10 x 5 points become 20 x 10 pixels.
    ImageContext clear({10, 5}, false, 2);
    EXPECT_EQ(clear.pixelWidth(), 20);
    EXPECT_EQ(clear.pixelHeight(), 10);
    EXPECT_EQ(px(clear, 0, 0), kClear);
    ImageContext opaque({3, 3}, true, 0);  // scale 0 is taken as 1
    EXPECT_EQ(opaque.pixelWidth(), 3);
    EXPECT_EQ(px(opaque, 1, 1), (Rgba{0, 0, 0, 255}));
    // This would need ten thousand million pixels. The context is still built, but has no bitmap
    // and gives an empty image.
    ImageContext huge({100000, 100000}, false, 1);
    EXPECT_EQ(huge.pixelWidth(), 0);
    EXPECT_TRUE(huge.makeImage().isEmpty());
    ImageContext empty({0, 0}, false, 1);
    EXPECT_TRUE(empty.makeImage().isEmpty());
    empty.fillRect(fnd::Rect(0, 0, 5, 5));  // drawing on nothing is harmless
}

TEST(ImageContext, FillsInPointsAtTheScaleAndKeepsTheImageWhenDrawingGoesOn) {
    ImageContext ctx({10, 10}, false, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    // Five points at scale 2 cover pixel columns 0 to 9, so 9 is the last red column and 10 the
    // first clear one.
    ctx.fillRect(fnd::Rect(0, 0, 5, 10));
    EXPECT_EQ(px(ctx, 9, 5), kRed);
    EXPECT_EQ(px(ctx, 10, 5), kClear);
    gfx::Image first = ctx.makeImage();
    // The image reports its size in points and keeps the scale, so it draws at the same size it
    // was made.
    EXPECT_EQ(first.size(), (fnd::Size{10, 10}));
    EXPECT_DOUBLE_EQ(first.scale(), 2);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect(fnd::Rect(0, 0, 10, 10));
    EXPECT_EQ(first.pixelAt(0, 0), Color::rgba(1, 0, 0));  // a copy, not a view
}

TEST(ImageContext, TakenImageHoldsTheBitmapAsMadeAndEmptyContextsGiveNone) {
    ImageContext ctx({10, 10}, false, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect(fnd::Rect(0, 0, 5, 10));
    const gfx::Image made = ctx.makeImage();
    // The move marks the context as given up. It is not used after this line, which is why the
    // comparison image is made before it.
    const gfx::Image taken = std::move(ctx).takeImage();
    EXPECT_EQ(taken.size(), made.size());
    EXPECT_DOUBLE_EQ(taken.scale(), 2);
    // Both ends of the red half and of the clear half, so a shifted or rescaled bitmap would show.
    for (int x : {0, 9, 10, 19}) EXPECT_EQ(taken.pixelAt(x, 5), made.pixelAt(x, 5)) << x;
    EXPECT_TRUE(ImageContext({0, 0}, false, 1).takeImage().isEmpty());
    EXPECT_TRUE(ImageContext({100000, 100000}, false, 1).takeImage().isEmpty());
}

TEST(ImageContext, SaveRestoreCoversColourTransformClipAndAlpha) {
    ImageContext ctx({20, 20}, false, 1);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.save();
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.translate(10, 0);
    ctx.clipToRect(fnd::Rect(0, 0, 5, 5));
    ctx.setAlpha(0.5);
    // The clip was set after the translation, so it covers x 10 to 15 and y 0 to 5 on the bitmap.
    // The fill would run from x 10 onwards, and only its overlap with the clip is painted.
    ctx.fillRect(fnd::Rect(0, 0, 20, 20));
    ctx.restore();
    // Half of 255 is 127.5, which rounds to 128. Red stays 255 because pixelAt gives the colour
    // apart from its alpha.
    EXPECT_EQ(px(ctx, 12, 2), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(px(ctx, 16, 2), kClear);       // outside the clip
    EXPECT_EQ(px(ctx, 2, 2), kClear);        // outside the translated fill
    ctx.fillRect(fnd::Rect(0, 10, 20, 10));  // colour, clip and alpha back as they were
    EXPECT_EQ(px(ctx, 18, 18), kBlue);
    ctx.restore();  // nothing saved: ignored
    ctx.fillRect(fnd::Rect(0, 0, 1, 1));
    EXPECT_EQ(px(ctx, 0, 0), kBlue);
}

TEST(ImageContext, RoundedPathFillLeavesTheCornersAndClipsToPath) {
    ImageContext ctx({40, 40}, false, 1);
    ctx.setFillColor(Color::rgba(0, 1, 0));
    ctx.addPath(gfx::Path::roundedRect(fnd::Rect(0, 0, 40, 40), gfx::CornerTopRight, {15, 15}));
    ctx.fillPath();
    EXPECT_EQ(px(ctx, 0, 0), kGreen);   // square corner
    // The corner's arc is centred on (25, 15). This pixel's middle, (39.5, 0.5), is about 20.5
    // away, well outside the radius of 15.
    EXPECT_EQ(px(ctx, 39, 0), kClear);  // rounded corner
    EXPECT_EQ(px(ctx, 39, 39), kGreen);

    ImageContext clipped({40, 40}, false, 1);
    // The radius is half the side, so the path is a circle around (20, 20), and pixel (1, 1) lies
    // about 26 from the centre.
    clipped.clipToPath(gfx::Path::roundedRect(fnd::Rect(0, 0, 40, 40), 20));  // a circle
    clipped.setFillColor(Color::rgba(1, 0, 0));
    clipped.fillRect(fnd::Rect(0, 0, 40, 40));
    EXPECT_EQ(px(clipped, 20, 20), kRed);
    EXPECT_EQ(px(clipped, 1, 1), kClear);
}

TEST(ImageContext, RectangleCallsLeaveTheCurrentPathAlone) {
    ImageContext ctx({20, 10}, false, 1);
    // The path waits here while rectangles are filled and clipped below. Those calls must not add
    // to it, replace it or use it up.
    ctx.addPath(gfx::Path::rect(fnd::Rect(10, 0, 10, 10)));
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect(fnd::Rect(0, 0, 5, 10));
    ctx.clipToRect(fnd::Rect(0, 0, 20, 10));
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillPath();  // still the path added first
    EXPECT_EQ(px(ctx, 2, 5), kRed);
    // Column 7 lies outside both the red rectangle and the path. It would turn blue if the clip
    // rectangle had become part of the path.
    EXPECT_EQ(px(ctx, 7, 5), kClear);
    EXPECT_EQ(px(ctx, 15, 5), kBlue);
}

TEST(ImageContext, BadSettingsDoNotBreakLaterDrawing) {
    // cairo stops drawing for good after an invalid matrix or dash; these are refused instead.
    ImageContext ctx({10, 10}, false, 1);
    // A scale of 0 gives a matrix that cannot be inverted. Each refused call must leave the
    // earlier setting in place, so the fill below still lands at full size and full alpha.
    ctx.scale(0, 1);
    ctx.translate(NAN, 1);
    ctx.setLineWidth(INFINITY);
    ctx.setLineDash(0, {-1, 2});
    ctx.setLineWidth(-3);
    ctx.setAlpha(NAN);
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect(fnd::Rect(0, 0, 10, 10));
    EXPECT_EQ(px(ctx, 5, 5), kBlue);
}

TEST(ImageContext, StrokesUseWidthCapAndColour) {
    ImageContext ctx({20, 20}, false, 1);
    ctx.setStrokeColor(Color::rgba(0, 0, 1));
    // A line at y 10 with width 4 covers y 8 to 12, so row 9 is inside and row 13 outside.
    ctx.setLineWidth(4);
    gfx::Path line;
    line.moveTo({5, 10});
    line.lineTo({15, 10});
    ctx.setLineCap(gfx::LineCap::Butt);
    ctx.addPath(line);
    ctx.strokePath();
    EXPECT_EQ(px(ctx, 10, 9), kBlue);
    EXPECT_EQ(px(ctx, 10, 13), kClear);  // 2 either side of the line
    EXPECT_EQ(px(ctx, 16, 10), kClear);  // butt: nothing past the end
    // A square cap adds half the line width past the end: the line now reaches x 17 instead of 15
    // and covers column 16.
    ctx.setLineCap(gfx::LineCap::Square);
    ctx.addPath(line);
    ctx.strokePath();
    EXPECT_EQ(px(ctx, 16, 10), kBlue);  // square: the cap reaches past the end
}

TEST(ImageContext, LinearGradientIsNotExtendedBeyondItsEnds) {
    ImageContext ctx({10, 40}, false, 1);
    // The axis runs from y 10 to y 30. Outside those ends nothing is painted, where an extended
    // gradient would continue the end colours.
    ctx.drawLinearGradient(gfx::Gradient({Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)}), {5, 10}, {5, 30});
    EXPECT_EQ(px(ctx, 5, 5), kClear);
    EXPECT_EQ(px(ctx, 5, 35), kClear);
    Rgba top = px(ctx, 5, 10), mid = px(ctx, 5, 20), bottom = px(ctx, 5, 29);
    EXPECT_GT(top.r, 240);
    // Row 20 has its middle at 20.5, just past halfway, which gives about 121 red and 134 blue.
    // The tolerance of 8 allows for this.
    EXPECT_NEAR(mid.r, 128, 8);
    EXPECT_NEAR(mid.b, 128, 8);
    EXPECT_GT(bottom.b, 240);
    EXPECT_EQ(px(ctx, 0, 20), px(ctx, 9, 20));  // the band goes across the whole clip
}

TEST(ImageContext, ImagesDrawStretchedWithAlphaAndMaskClips) {
    ImageContext src({2, 2}, false, 1);
    src.setFillColor(Color::rgba(1, 0, 0));
    // One clear and one solid column are enough to show both stretching and masking in the tests
    // below.
    src.fillRect(fnd::Rect(0, 0, 1, 2));  // left half red, right half clear
    gfx::Image half = src.makeImage();

    ImageContext ctx({20, 20}, false, 1);
    ctx.drawImage(half, fnd::Rect(0, 0, 20, 20), gfx::BlendMode::Normal, 1.0);
    // Columns 2 and 18 are far from the seam at 10, where scaling a two-pixel image may blend the
    // halves.
    EXPECT_EQ(px(ctx, 2, 10), kRed);
    EXPECT_EQ(px(ctx, 18, 10), kClear);

    ImageContext faded({4, 4}, false, 1);
    faded.drawImage(half, fnd::Rect(0, 0, 4, 4), gfx::BlendMode::Normal, 0.5);
    EXPECT_EQ(px(faded, 0, 0), (Rgba{255, 0, 0, 128}));

    ImageContext masked({20, 20}, false, 1);
    // The image is stretched over the rectangle and limits later drawing: blue passes where the
    // image is solid and is stopped where it is clear. The image's own red is not drawn.
    masked.clipToMask(fnd::Rect(0, 0, 20, 20), half);
    masked.setFillColor(Color::rgba(0, 0, 1));
    masked.fillRect(fnd::Rect(0, 0, 20, 20));
    EXPECT_EQ(px(masked, 5, 5), kBlue);
    EXPECT_EQ(px(masked, 15, 5), kClear);
}

// Installs a measurer with fixed advances as the shared one, so that line breaks and positions can
// be worked out by hand. It is reset after each test, because the setting is global and would
// otherwise reach tests that expect real fonts.
class TextDrawing : public ::testing::Test {
  protected:
    void SetUp() override { gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>()); }
    void TearDown() override { gfx::TextMeasurer::resetForTesting(); }

    // Gives the index of the lowest row with ink, not a number of rows, and -1 if nothing was
    // drawn. Alpha up to 0.3 is ignored as smoothing at glyph edges.
    static int inkRows(ImageContext& ctx) {
        int hi = -1;
        for (int y = 0; y < ctx.pixelHeight(); ++y)
            for (int x = 0; x < ctx.pixelWidth(); ++x)
                if (ctx.pixelAt(x, y).alpha() > 0.3) hi = std::max(hi, y);
        return hi;
    }
};

// Belongs to a suite of its own, without the fixture above, since fixed advances would not match
// the width of the glyphs drawn.
TEST(TextDrawingWithFonts, AlignmentPlacesInkAtTheLeftCentreOrRight) {
    gfx::TextMeasurer::resetForTesting();  // real fonts: glyphs and measured widths agree
    auto inkColumns = [](ImageContext& ctx) {
        // Starts with the bounds crossed over, so the first inked pixel sets both. Without any ink
        // the result keeps hi at -1, which the caller checks for.
        int lo = 1 << 20, hi = -1;
        for (int y = 0; y < ctx.pixelHeight(); ++y)
            for (int x = 0; x < ctx.pixelWidth(); ++x)
                if (ctx.pixelAt(x, y).alpha() > 0.3) lo = std::min(lo, x), hi = std::max(hi, x);
        return std::pair<int, int>(lo, hi);
    };
    auto draw = [](gfx::TextAlignment a, const char* text = "MMM",
                   gfx::LineBreakMode mode = gfx::LineBreakMode::WordWrap) {
        // Each call draws on a fresh bitmap, so ink from one alignment cannot widen the bounds of
        // another.
        auto ctx = std::make_unique<ImageContext>(fnd::Size{100, 20}, false, 1);
        ctx->drawText(text, fnd::Rect(0, 0, 100, 20), gfx::Font::system(16), Color::rgba(0, 0, 0), mode, a);
        return ctx;
    };
    auto left = draw(gfx::TextAlignment::Left);
    auto centre = draw(gfx::TextAlignment::Center);
    auto right = draw(gfx::TextAlignment::Right);
    auto [l0, l1] = inkColumns(*left);
    auto [c0, c1] = inkColumns(*centre);
    auto [r0, r1] = inkColumns(*right);
    // Stops the test if no glyph was drawn, as the starting bounds would make the checks below
    // meaningless.
    ASSERT_GE(l1, 0) << "no text drawn";
    EXPECT_LT(l0, 4);
    EXPECT_LT(l1, 60);
    // c0 columns are free on the left and 99 - c1 on the right. The tolerance covers the uneven
    // side room of glyphs and rounding.
    EXPECT_NEAR(c0, 99 - c1, 3);  // as much room on either side
    EXPECT_GT(r1, 95);
    EXPECT_GT(r0, 40);
    EXPECT_EQ(px(*left, 99, 10), kClear);
    // Trailing blanks, a no-break space among them, take no room when aligned,
    // also on a last line cut short because more lines follow.
    auto cut = inkColumns(*draw(gfx::TextAlignment::Right, "MMM\nM", gfx::LineBreakMode::TruncateTail));
    for (const char* blank : {"MMM \nM", "MMM\u00A0\nM"}) {
        auto trailing = draw(gfx::TextAlignment::Right, blank, gfx::LineBreakMode::TruncateTail);
        // Compared with the same text without the blank: were the blank counted in the width, the
        // ink would sit further left.
        EXPECT_EQ(inkColumns(*trailing), cut) << blank;
    }
}

TEST_F(TextDrawing, LinesBelowTheRectangleAreNotDrawn) {
    // The bitmap is much taller than the text rectangle, so a third line drawn by mistake would
    // show up instead of falling off the edge.
    ImageContext ctx({40, 60}, false, 1);
    // Three 12-point lines; the rectangle holds two.
    ctx.drawText("aaa bbb ccc", fnd::Rect(0, 0, 20, 24), gfx::Font::system(10), Color::rgba(0, 0, 0));
    int lowest = inkRows(ctx);
    // Ink below row 12 shows that the second line was drawn. The third would start at 24 and have
    // its baseline near 33, so ink stopping before row 26 shows that it was left out.
    EXPECT_GT(lowest, 12);
    EXPECT_LT(lowest, 26);
}

TEST_F(TextDrawing, RunsDrawTheirBackgroundsAndAttachmentsInPlace) {
    // Units advance 5 points at size 10: "ab" covers x 0-10, the attachment 10-20.
    gfx::TextAttributes plain;
    plain.font = gfx::Font::system(10);
    plain.foregroundColor = Color::rgba(0, 0, 0);
    // Copied after font and colour are set, so the marked run differs from the plain one by its
    // background alone.
    gfx::TextAttributes marked = plain;
    marked.backgroundColor = Color::rgba(0, 1, 0);
    ImageContext icon({10, 8}, false, 1);
    icon.setFillColor(Color::rgba(1, 0, 0));
    icon.fillRect(fnd::Rect(0, 0, 10, 8));
    gfx::AttributedString s("ab", marked);
    // The picture is appended as a run with the plain attributes, so the green background must end
    // where the picture begins.
    s.append(gfx::AttributedString::withAttachment(std::make_shared<gfx::Image>(icon.makeImage()), plain));
    s.append("  ", plain);

    ImageContext ctx({40, 20}, false, 1);
    ctx.drawText(s, fnd::Rect(0, 0, 40, 20));
    // Baseline at 9.5 (ascender 0.95 x 10): the background spans the line's
    // height, the picture sits on the baseline.
    EXPECT_EQ(px(ctx, 1, 1), kGreen);
    // The picture is 8 points high and stands on the baseline at 9.5, so it covers y 1.5 to 9.5:
    // row 5 is inside and row 0 above it.
    EXPECT_EQ(px(ctx, 15, 5), kRed);
    EXPECT_EQ(px(ctx, 15, 0), kClear);  // above the 8-point picture
    // The blanks start at x 20, so this samples the run without a background.
    EXPECT_EQ(px(ctx, 25, 5), kClear);  // no background where none was set
}

TEST(RecordingContext, LogsEachCallInOrder) {
    // This context paints nothing and notes each call as a line of text, so drawing code can be
    // checked by its calls instead of its pixels.
    gfx::testing::RecordingContext rec;
    rec.save();
    rec.setFillColor(Color::rgba(1, 0, 0));
    rec.setStrokeColor(Color::white(0.5));
    rec.setLineCap(gfx::LineCap::Round);
    rec.setLineDash(0, {2, 1});
    rec.fillRect(fnd::Rect(0, 0, 10, 2.5));
    rec.drawLinearGradient(gfx::Gradient({Color::rgba(1, 1, 1), Color::rgba(0, 0, 0)}), {0, 0}, {0, 10});
    rec.drawText("Hi", fnd::Rect(0, 0, 100, 20), gfx::Font::boldSystem(17), Color::rgba(0, 0, 0),
                 gfx::LineBreakMode::TruncateTail, gfx::TextAlignment::Center);
    rec.restore();
    // The whole list is compared, so an extra, missing or reordered call fails. Colours keep their
    // space in the log, grey or rgb, and whole numbers print without decimals. The cap, line break
    // mode and alignment appear as the numbers of their enumerators (Round 1, TruncateTail 4,
    // Center 1), so reordering those enums changes the log.
    EXPECT_EQ(rec.operations(), (std::vector<std::string>{
                                    "save",
                                    "fillColor rgb(1 0 0 1)",
                                    "strokeColor grey(0.5 1)",
                                    "lineCap 1",
                                    "lineDash 0 2 1",
                                    "fillRect 0 0 10 2.5",
                                    "gradient 0 0 0 10 0:rgb(1 1 1 1) 1:rgb(0 0 0 1)",
                                    "text \"Hi\" 0 0 100 20 System-Bold 17 rgb(0 0 0 1) mode 4 align 1",
                                    "restore",
                                }));
}

}  // namespace
