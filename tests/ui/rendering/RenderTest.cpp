/*
 * Renders small view and layer trees to images and compares single pixels and draw counts with
 * values worked out by hand. A tree is built with addSubview or addSublayer, goes through writePng
 * or imageOf, and is read back by rgbAt, whose result near compares with a tolerance. The sample
 * screen makes the trip through a PNG on disk, while the other tests keep the image in memory.
 * Draw counts show which views the renderer skipped, which pixels alone cannot tell.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "graphics/ImageContext.h"
#include "graphics/testing/RecordingContext.h"
#include "ui/GradientLayer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"
#include "ui/testing/SampleScreen.h"

namespace {

using fnd::Rect;

struct Rgb {
    int r, g, b;
};

// Adding 0.5 before the cast rounds to the nearest whole number, since the cast cuts off the
// fraction: a channel of 0.5 gives 127.5 + 0.5 = 128, not 127.
Rgb rgbAt(const gfx::Image& image, int x, int y) {
    const gfx::Color c = image.pixelAt(x, y);
    return {int(c.red() * 255 + 0.5), int(c.green() * 255 + 0.5), int(c.blue() * 255 + 0.5)};
}

::testing::AssertionResult near(Rgb actual, Rgb expected, int tolerance = 3) {
    // Each channel is held to the tolerance by itself and the limit is inclusive, so with 3 a
    // channel of 252 still passes for 255.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << actual.r << ", " << actual.g << ", " << actual.b << ") expected (" << expected.r
           << ", " << expected.g << ", " << expected.b << ")";
}

TEST(Rendering, TheSampleScreenIsWrittenAsAPngWithItsColours) {
    auto screen = ui::testing::SampleScreen::make();
    // The process id keeps two test processes running at once from writing to, or removing, each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("tq-ui-render-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "sample.png").string();
    // At scale 1.0 a point is one pixel, so the 320 by 480 size and the sample positions below can
    // be read as view coordinates.
    ASSERT_TRUE(ui::Renderer::writePng(*screen.window, path, 1.0));

    auto image = gfx::Image::fromFile(path);
    // The directory goes before the checks on the image, because a failing ASSERT leaves the test
    // at once and would leave the files behind.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(image) << "the file opens as a PNG";
    ASSERT_EQ(image->pixelWidth(), 320);
    ASSERT_EQ(image->pixelHeight(), 480);

    // Each sample names a pixel and the colour expected there. The gradient is read just inside
    // its ends, where a little of the other colour is already mixed in, hence 253 and 2 instead of
    // 255 and 0.
    const struct {
        const char* what;
        int x, y;
        Rgb colour;
    } samples[] = {
        {"window background", 5, 5, {255, 255, 255}},
        {"label background", 296, 24, {255, 255, 204}},
        {"button fill", 30, 105, {217, 230, 255}},
        {"button border, left side", 20, 92, {0, 0, 255}},
        {"outside the rounded corner", 20, 70, {255, 255, 255}},
        {"gradient start", 21, 160, {253, 0, 2}},
        {"gradient end", 298, 160, {2, 0, 253}},
        {"first row (white)", 300, 230, {255, 255, 255}},
        {"second row (grey)", 300, 275, {230, 230, 230}},
        {"below the rows (table background)", 300, 400, {255, 255, 255}},
    };
    for (const auto& s : samples) EXPECT_TRUE(near(rgbAt(*image, s.x, s.y), s.colour, 4)) << s.what;

    // Text was drawn: dark pixels inside the label and in the first row.
    auto darkPixels = [&](Rect r) {
        // Looks at red only, so any pixel with red below 100 counts as dark; the white and 230
        // grey of the rows stay well above that. The right and bottom edges are excluded, so a
        // rect at y 210 with height 44 covers pixel rows 210 to 253.
        int n = 0;
        for (int y = int(r.minY()); y < int(r.maxY()); ++y)
            for (int x = int(r.minX()); x < int(r.maxX()); ++x)
                if (rgbAt(*image, x, y).r < 100) ++n;
        return n;
    };
    EXPECT_GT(darkPixels(Rect(20, 20, 280, 30)), 20);
    EXPECT_GT(darkPixels(Rect(0, 210, 320, 44)), 10);
    // Three rows of 44 starting at 210 end at 342; the search starts two points further down, at
    // 344.
    EXPECT_EQ(darkPixels(Rect(0, 210 + 3 * 44 + 2, 320, 100)), 0) << "no fourth row";
}

TEST(Rendering, HiddenTransparentAndClippedContentIsNotDrawn) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 40, 20));
    root->setBackgroundColor(gfx::Color::white(1));
    auto hidden = std::make_shared<ui::View>(Rect(0, 0, 10, 10));
    hidden->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    hidden->setHidden(true);
    auto faint = std::make_shared<ui::View>(Rect(10, 0, 10, 10));
    faint->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    faint->setAlpha(0.5);
    auto clip = std::make_shared<ui::View>(Rect(20, 0, 10, 10));
    clip->setClipsToBounds(true);
    // Twice as tall as the clipping view that holds it, so its lower half, y 10 to 20, would show
    // at (25, 15) if the clip were ignored.
    auto overflow = std::make_shared<ui::View>(Rect(0, 0, 10, 20));
    overflow->setBackgroundColor(gfx::Color::rgba(0, 1, 0));
    root->addSubview(hidden);
    root->addSubview(faint);
    root->addSubview(clip);
    clip->addSubview(overflow);

    const gfx::Image image = ui::Renderer::imageOf(*root);
    EXPECT_TRUE(near(rgbAt(image, 5, 5), {255, 255, 255}));
    // Red at alpha 0.5 over white keeps red at 255 and leaves half of the white in green and blue:
    // 127.5, rounded to 128.
    EXPECT_TRUE(near(rgbAt(image, 15, 5), {255, 128, 128}));
    EXPECT_TRUE(near(rgbAt(image, 25, 5), {0, 255, 0}));
    EXPECT_TRUE(near(rgbAt(image, 25, 15), {255, 255, 255})) << "clipped away";
}

// Counts the times the renderer asks it to draw itself.
class CountingDrawView : public ui::View {
  public:
    using ui::View::View;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override {
        ++draws;
        ui::View::drawRect(context, rect);
    }
    int draws = 0;
};

TEST(Rendering, AViewWhollyOutsideThePictureIsNotAskedToDrawButItsSubviewsAre) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 40, 20));
    auto inside = std::make_shared<CountingDrawView>(Rect(0, 0, 10, 10));
    // Only its top left 5 by 5 points lie inside the 40 by 20 picture, which is enough for it to
    // be drawn.
    auto straddling = std::make_shared<CountingDrawView>(Rect(35, 15, 10, 10));
    auto below = std::make_shared<CountingDrawView>(Rect(0, 30, 10, 10));
    // A subview of the view below that reaches back into the picture.
    auto reachingBack = std::make_shared<CountingDrawView>(Rect(20, -25, 10, 10));
    // Its place in the picture is y 30 - 25 = 5, so it covers x 20 to 30 and y 5 to 15, and the
    // pixel read at (25, 8) falls inside it.
    reachingBack->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    root->addSubview(inside);
    root->addSubview(straddling);
    root->addSubview(below);
    below->addSubview(reachingBack);

    const gfx::Image image = ui::Renderer::imageOf(*root);
    EXPECT_EQ(inside->draws, 1);
    EXPECT_EQ(straddling->draws, 1);
    EXPECT_EQ(below->draws, 0);
    EXPECT_EQ(reachingBack->draws, 1);
    EXPECT_TRUE(near(rgbAt(image, 25, 8), {0, 0, 255}));

    // A context that cannot tell its clip is asked for everything.
    gfx::testing::RecordingContext recording;
    ui::Renderer::renderView(*root, recording);
    // This is the second rendering of the same tree and the counters are not reset, but this view
    // was still at 0, so 1 means that the recording pass drew it.
    EXPECT_EQ(below->draws, 1);
}

TEST(Rendering, TreesOutsideThePictureReachBackWhereTheyLieAndClippedOnesAreLeft) {
    auto root = std::make_shared<ui::View>(Rect(0, 0, 40, 20));
    root->setBackgroundColor(gfx::Color::white(1));
    // Two levels below the picture, the inner one scrolled (its bounds'
    // origin moved), and a leaf that comes back to (20, 4).
    auto outer = std::make_shared<CountingDrawView>(Rect(3, 40, 10, 10));
    auto inner = std::make_shared<CountingDrawView>(Rect(2, 30, 10, 10));
    // Subviews are placed relative to the bounds' origin. The inner view lies at (3 + 2, 40 + 30)
    // = (5, 70), so the leaf at (15, 34) lands at x 5 + 15 = 20 and y 70 + 34 - 100 = 4.
    inner->setBounds(Rect(0, 100, 10, 10));
    auto leaf = std::make_shared<CountingDrawView>(Rect(15, 100 - 66, 6, 6));
    leaf->setBackgroundColor(gfx::Color::rgba(0, 0, 1));
    // A view clipping to its bounds below the picture: nothing of it shows.
    auto clipping = std::make_shared<CountingDrawView>(Rect(0, 60, 10, 10));
    clipping->setClipsToBounds(true);
    // Without the clip it would land at y 60 - 60 = 0 and paint (5, 5) red, which is the pixel
    // read at the end.
    auto clipped = std::make_shared<CountingDrawView>(Rect(0, -60, 10, 10));
    clipped->setBackgroundColor(gfx::Color::rgba(1, 0, 0));
    root->addSubview(outer);
    outer->addSubview(inner);
    inner->addSubview(leaf);
    root->addSubview(clipping);
    clipping->addSubview(clipped);

    const gfx::Image image = ui::Renderer::imageOf(*root);
    EXPECT_EQ(outer->draws, 0);
    EXPECT_EQ(inner->draws, 0);
    EXPECT_EQ(leaf->draws, 1);
    EXPECT_EQ(clipped->draws, 0);
    EXPECT_TRUE(near(rgbAt(image, 20, 4), {0, 0, 255})) << "the leaf's top left";
    EXPECT_TRUE(near(rgbAt(image, 25, 9), {0, 0, 255})) << "the leaf's bottom right";
    // The leaf covers pixels 20 to 25 across and 4 to 9 down, so these three lie just outside it
    // and catch an offset that is wrong by one.
    EXPECT_TRUE(near(rgbAt(image, 19, 4), {255, 255, 255}));
    EXPECT_TRUE(near(rgbAt(image, 20, 3), {255, 255, 255}));
    EXPECT_TRUE(near(rgbAt(image, 26, 10), {255, 255, 255}));
    EXPECT_TRUE(near(rgbAt(image, 5, 5), {255, 255, 255})) << "the clipped view does not show";
}

TEST(Layers, ShapesMasksAndNamedSublayers) {
    // The root gets no background, so pixels that nothing painted keep alpha 0, and the checks
    // below can tell them from painted ones.
    auto root = std::make_shared<ui::View>(Rect(0, 0, 20, 20));
    auto shape = std::make_shared<ui::ShapeLayer>();
    shape->setName("TQKBorder");
    shape->setPath(gfx::Path::rect(Rect(0, 0, 10, 20)));
    shape->setFillColor(gfx::Color::rgba(0, 0, 1));
    root->layer().addSublayer(shape);
    EXPECT_EQ(root->layer().sublayerNamed("TQKBorder"), shape.get());
    EXPECT_EQ(root->layer().sublayerNamed("other"), nullptr);

    gfx::Image image = ui::Renderer::imageOf(*root);
    EXPECT_TRUE(near(rgbAt(image, 5, 5), {0, 0, 255}));
    EXPECT_EQ(image.pixelAt(15, 5).alpha(), 0) << "nothing drawn right of the shape";

    // The mask has a frame but no colour or path of its own; for a plain layer the frame alone
    // decides what shows.
    auto mask = std::make_shared<ui::Layer>();
    mask->setFrame(Rect(0, 0, 10, 10));
    shape->setMask(mask);
    image = ui::Renderer::imageOf(*root);
    EXPECT_TRUE(near(rgbAt(image, 5, 5), {0, 0, 255}));
    EXPECT_EQ(image.pixelAt(5, 15).alpha(), 0) << "outside the mask";

    // A shape mask shows only inside its path: a triangle over the top left.
    auto triangle = std::make_shared<ui::ShapeLayer>();
    gfx::Path path;
    path.moveTo({0, 0});
    path.lineTo({10, 0});
    path.lineTo({0, 10});
    path.close();
    triangle->setPath(path);
    triangle->setFrame(Rect(0, 0, 10, 10));
    shape->setMask(triangle);
    image = ui::Renderer::imageOf(*root);
    // The slanted edge runs where x + y = 10: (2, 2) adds up to 4 and is inside, (8, 8) adds up to
    // 16 and is outside, although both lie within the mask's frame.
    EXPECT_TRUE(near(rgbAt(image, 2, 2), {0, 0, 255}));
    EXPECT_EQ(image.pixelAt(8, 8).alpha(), 0) << "below the triangle's edge";

    // The test's own shared pointer keeps the shape alive after removal, so its superlayer can
    // still be asked for.
    shape->removeFromSuperlayer();
    EXPECT_TRUE(root->layer().sublayers().empty());
    EXPECT_EQ(shape->superlayer(), nullptr);
}

}  // namespace
