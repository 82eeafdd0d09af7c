/*
 * Draws gradients, lines and chevrons into images and samples pixels to see where the ink falls
 * and in which colour. Views go through the renderer, while the line test draws straight into an
 * image context. Redraw requests are checked by clearing a view's flag and then changing one
 * property. Text positions depend on a shared measurer, which the line test swaps for a fixed one
 * and resets at its end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graphics/FixedMeasurer.h"
#include "graphics/ImageContext.h"
#include "graphics/TextMeasurer.h"
#include "ui/Renderer.h"
#include "uikit/TQKCoreGraphicsEffects.h"
#include "uikit/TQKCustomAccessory.h"
#include "uikit/TQKGradientView.h"

using tq::TQKCoreGraphicsEffects;

namespace {

// Red alone is enough to place a sample: the gradients run from red to blue, so it falls along the
// direction and stays level across it.
double drawnRed(const gfx::Image& image, int x, int y) { return image.pixelAt(x, y).red(); }

}  // namespace

TEST(DrawnViewsTest, GradientViewsFillAlongTheirDirection) {
    struct Case {
        unsigned direction;
        bool horizontal;
    };
    // Direction 2 fills from top to bottom just as 0 does.
    for (const auto& c : {Case{0, false}, Case{1, true}, Case{2, false}}) {
        auto view = std::make_shared<tq::TQKGradientView>(fnd::Rect(0, 0, 100, 100));
        view->setColors({gfx::Color::rgba(1, 0, 0), gfx::Color::rgba(0, 0, 1)});
        view->setDirection(c.direction);
        auto image = ui::Renderer::imageOf(*view);
        const double topLeft = drawnRed(image, 5, 5);
        const double topRight = drawnRed(image, 95, 5);
        const double bottomLeft = drawnRed(image, 5, 95);
        if (c.horizontal) {
            // Samples 5 points from the edges read roughly 0.95 and 0.05, so a margin of 0.5 tells
            // the two ends apart with ease.
            EXPECT_GT(topLeft, topRight + 0.5) << c.direction;
            EXPECT_NEAR(topLeft, bottomLeft, 0.05) << c.direction;
        } else {
            EXPECT_GT(topLeft, bottomLeft + 0.5) << c.direction;
            EXPECT_NEAR(topLeft, topRight, 0.05) << c.direction;
        }
    }
    auto view = std::make_shared<tq::TQKGradientView>(fnd::Rect(0, 0, 10, 10));
    view->clearNeedsDisplay();
    // An empty frame has nothing to draw and asks for no redraw; the next, non-empty one does.
    view->setFrame(fnd::Rect(0, 0, 0, 10));
    EXPECT_FALSE(view->needsDisplay());
    view->setFrame(fnd::Rect(0, 0, 20, 10));
    EXPECT_TRUE(view->needsDisplay());
}

TEST(DrawnViewsTest, LinesKeepTheContextAndTextCentres) {
    gfx::ImageContext context({100, 80}, false, 1.0);
    context.setStrokeColor(gfx::Color::rgba(0, 1, 0));
    context.setLineWidth(7);
    // Three wide around y 40, the line spans 38.5 to 41.5: rows 39 and 41 show ink and row 43
    // stays clear.
    TQKCoreGraphicsEffects::drawLineOnContext(context, {0, 40}, {100, 40}, gfx::Color::rgba(1, 0, 0), 3);
    EXPECT_GT(context.pixelAt(50, 39).red(), 0.9);
    EXPECT_GT(context.pixelAt(50, 41).red(), 0.9);
    EXPECT_LT(context.pixelAt(50, 43).alpha(), 0.1);
    // The state is restored: a later stroke uses the earlier colour and width.
    gfx::Path path;
    path.moveTo({0, 10});
    path.lineTo({100, 10});
    context.addPath(path);
    context.strokePath();
    // A width of 7 around y 10 reaches 13.5, while a leftover width of 3 would end at 11.5. Green
    // at row 13 therefore proves that both colour and width came back.
    EXPECT_GT(context.pixelAt(50, 13).green(), 0.9);

    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    auto font = *gfx::Font::named("Helvetica", 16.0 / 1.2);  // one line 16 high
    // The text is centred by its height: (40 - 16) / 2 = 12. An absent text counts as 0 high and
    // gives 40 / 2 = 20.
    EXPECT_EQ(TQKCoreGraphicsEffects::centredTextY(std::string("abc"), fnd::Rect(0, 0, 200, 40), font), 12);
    EXPECT_EQ(TQKCoreGraphicsEffects::centredTextY(std::nullopt, fnd::Rect(0, 0, 200, 40), font), 20);
    // Nothing is checked afterwards; the call passes if drawing an absent text simply returns.
    TQKCoreGraphicsEffects::drawText(std::nullopt, context, fnd::Rect(0, 0, 100, 40), font,
                                     gfx::LineBreakMode::TruncateTail, gfx::TextAlignment::Left,
                                     gfx::Color::white(0));
    // The measurer is shared by the whole process, so the fixed one must not stay behind for other
    // tests.
    gfx::TextMeasurer::setShared(nullptr);
}

TEST(DrawnViewsTest, AccessoryChevronsAndColours) {
    auto accessory = tq::TQKCustomAccessory::accessoryWithColor(gfx::Color::rgba(1, 0, 0), 0);
    EXPECT_EQ(accessory->frame(), fnd::Rect(0, 0, 15, 15));
    EXPECT_FALSE(accessory->isUserInteractionEnabled());
    auto image = ui::Renderer::imageOf(*accessory);
    EXPECT_GT(image.pixelAt(10, 5).alpha(), 0.5);  // on the upper arm of the right chevron
    EXPECT_LT(image.pixelAt(3, 7).alpha(), 0.1);
    EXPECT_EQ(accessory->highlightedColor(), gfx::Color::white(1));
    // Without a colour the accessory falls back to black.
    accessory->setAccessoryColor(std::nullopt);
    EXPECT_EQ(accessory->accessoryColor(), gfx::Color::white(0));
    // Earlier calls may have left the flag set; once cleared, it can only come from the highlight.
    accessory->clearNeedsDisplay();
    accessory->setHighlighted(true);
    EXPECT_TRUE(accessory->needsDisplay());

    // No chevron belongs to type 4, so all 225 pixels must stay clear.
    accessory->setType(4);
    image = ui::Renderer::imageOf(*accessory);
    for (int x = 0; x < 15; ++x)
        for (int y = 0; y < 15; ++y) ASSERT_LT(image.pixelAt(x, y).alpha(), 0.1) << x << "," << y;
}
