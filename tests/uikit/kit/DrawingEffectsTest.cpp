/*
 * Puts borders, blurred and gradient backgrounds and shadow strips on views and bare layers. The
 * results are checked either by sampling pixels of a rendered image or by reading the frames,
 * paths and colours of the sublayers and subviews that the effects add. View borders carry a layer
 * name and blurred backgrounds a tag, and the tests count these marks to see that a repeated call
 * replaces the earlier effect. Sides are passed as bits, but view borders and layer lines do not
 * give every bit the same side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "graphics/Image.h"
#include "support/TempDir.h"
#include "ui/GradientLayer.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/ViewTQKExtensions.h"

using tq::TQKLayerEffects;
using tq::ViewTQKExtensions;

namespace {

// The limits leave room for rounding in the renderer. White fails on green and blue, and a faint
// red fails on alpha.
bool nearlyRed(const gfx::Color& c) { return c.red() > 0.9 && c.green() < 0.1 && c.blue() < 0.1 && c.alpha() > 0.9; }

// The frames and sample points in the tests are worked out from this size of 200 by 80.
std::shared_ptr<ui::View> whiteView() {
    auto view = std::make_shared<ui::View>(fnd::Rect(0, 0, 200, 80));
    view->setBackgroundColor(gfx::Color::white(1));
    return view;
}

// The pointers belong to the view's layer. Another setBorderWidth call may replace those layers,
// so the list is fetched anew after each call.
std::vector<ui::Layer*> borderLayers(const ui::View& view) {
    std::vector<ui::Layer*> out;
    for (const auto& layer : view.layer().sublayers())
        if (layer->name() == "TQKBorder") out.push_back(layer.get());
    return out;
}

}  // namespace

TEST(DrawingEffectsTest, BordersRenderOnTheirSidesAtTheirOffsets) {
    auto view = whiteView();
    ViewTQKExtensions::setBorderWidth(*view, 4, gfx::Color::rgba(1, 0, 0), 1, 10);
    tqtest::TempDir dir;
    ASSERT_TRUE(ui::Renderer::writePng(*view, dir / "top.png"));
    auto image = ui::Renderer::imageOf(*view);
    // Four points wide at offset 10, the line covers y 10 to 14: 12 lies on it, 2 above it and 15
    // below it.
    EXPECT_TRUE(nearlyRed(image.pixelAt(100, 12)));
    EXPECT_FALSE(nearlyRed(image.pixelAt(100, 2)));
    EXPECT_FALSE(nearlyRed(image.pixelAt(100, 15)));

    // 4 is the right side for view borders and the left side for layer lines.
    auto sides = whiteView();
    ViewTQKExtensions::setBorderWidth(*sides, 4, gfx::Color::rgba(1, 0, 0), 4);
    TQKLayerEffects::borderOnLayer(sides->layer(), gfx::Color::rgba(1, 0, 0), 4.0f, 4);
    // Both lines are 4 wide, so the right one covers x 196 to 200 and the left one 0 to 4.
    image = ui::Renderer::imageOf(*sides);
    EXPECT_TRUE(nearlyRed(image.pixelAt(198, 40)));
    EXPECT_TRUE(nearlyRed(image.pixelAt(2, 40)));
    EXPECT_FALSE(nearlyRed(image.pixelAt(100, 40)));
}

TEST(DrawingEffectsTest, MarkedEffectsReplaceThemselves) {
    auto view = whiteView();
    struct Case {
        unsigned sides;
        std::size_t lines;
    };
    // All cases run on one view, so the counts also prove the replacement: 3 leaves two lines, not
    // six, and 0 removes them all. In 17 the bit 16 asks for all four sides and the extra top bit
    // adds no fifth line.
    for (const auto& c : {Case{17, 4}, Case{3, 2}, Case{0, 0}}) {
        ViewTQKExtensions::setBorderWidth(*view, 1, gfx::Color::white(0), c.sides);
        EXPECT_EQ(borderLayers(*view).size(), c.lines) << c.sides;
    }
    ViewTQKExtensions::setBorderWidth(*view, 2, gfx::Color::white(0), 2, 0, 10);
    ASSERT_EQ(borderLayers(*view).size(), 1u);
    // The last argument shortens the line by 10 in total, 5 at either end, leaving 190 of 200. The
    // bottom line starts at 80 - 2 = 78.
    EXPECT_EQ(borderLayers(*view)[0]->frame(), fnd::Rect(5, 78, 190, 2));

    ViewTQKExtensions::setLightBlurredTransparentBackground(*view);
    ViewTQKExtensions::setDarkBlurredTransparentBackground(*view, gfx::Color::white(0.5));
    int tagged = 0;
    for (const auto& sub : view->subviews()) tagged += sub->tag() == 78911;
    EXPECT_EQ(tagged, 1);
    auto bar = std::dynamic_pointer_cast<ui::Toolbar>(view->subviews().front());
    ASSERT_TRUE(bar);
    // The dark call came second, so its black style shows that the later background won.
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black);
    EXPECT_EQ(bar->autoresizingMask(), 18u);

    ViewTQKExtensions::setGradientBackgroundWithColors(*view, {gfx::Color::white(1), gfx::Color::white(0)});
    // The view is resized between the two calls to tell the outcomes apart: the colours become the
    // second call's, but the gradient layer keeps its first frame.
    view->setFrame(fnd::Rect(0, 0, 300, 100));
    ViewTQKExtensions::setGradientBackgroundWithColors(*view, {gfx::Color::rgba(1, 0, 0), gfx::Color::white(0)});
    auto gradient = std::dynamic_pointer_cast<ui::GradientLayer>(view->layer().sublayers().front());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->name(), "gradient");
    EXPECT_EQ(gradient->colors().front(), gfx::Color::rgba(1, 0, 0));
    EXPECT_EQ(gradient->frame(), fnd::Rect(0, 0, 200, 80));  // the first call's frame

    EXPECT_TRUE(ViewTQKExtensions::isVisible(*view));
    // Anything short of full opacity already counts as not visible.
    view->setAlpha(0.99);
    EXPECT_FALSE(ViewTQKExtensions::isVisible(*view));
}

TEST(DrawingEffectsTest, LayerLinesAndShadowStrips) {
    ui::Layer layer;
    layer.setFrame(fnd::Rect(0, 0, 100, 50));
    struct Case {
        float width;
        double y;
    };
    // The line's centre lies half its width from the edge, rounded up to a whole point: 1 gives
    // 0.5 and so 1, 2 gives 1, 3 gives 1.5 and so 2.
    for (const auto& c : {Case{1, 1}, Case{2, 1}, Case{3, 2}}) {
        ui::Layer host;
        host.setFrame(fnd::Rect(0, 0, 100, 50));
        TQKLayerEffects::borderOnLayer(host, gfx::Color::white(0), c.width, 1, 1);
        auto shape = std::dynamic_pointer_cast<ui::ShapeLayer>(host.sublayers().back());
        ASSERT_TRUE(shape);
        EXPECT_EQ(shape->path().elements()[0].point, (fnd::Point{0, c.y})) << c.width;
        EXPECT_EQ(shape->lineDashPattern(), (std::vector<double>{4, 4}));
    }
    // With no side chosen a shape layer is still added, but its path is empty.
    TQKLayerEffects::borderOnLayer(layer, gfx::Color::white(0), 1.0f, 0, 2);
    auto empty = std::dynamic_pointer_cast<ui::ShapeLayer>(layer.sublayers().back());
    EXPECT_TRUE(empty->path().isEmpty());
    EXPECT_TRUE(empty->lineDashPattern().empty());

    ui::Layer shadowed;
    shadowed.setFrame(fnd::Rect(0, 0, 100, 50));
    TQKLayerEffects::innerShadowhadowOnLayer(shadowed, 5, 16);
    ASSERT_EQ(shadowed.sublayers().size(), 4u);
    // The strips come in the order top, right, bottom, left. At 5 thick, the right one starts at
    // 100 - 5 = 95 and the bottom one at 50 - 5 = 45, and they overlap in the corners.
    const std::vector<fnd::Rect> frames = {{0, 0, 100, 5}, {95, 0, 5, 50}, {0, 45, 100, 5}, {0, 0, 5, 50}};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(shadowed.sublayers()[i]->frame(), frames[i]) << i;
    auto strip = std::dynamic_pointer_cast<ui::GradientLayer>(shadowed.sublayers()[0]);
    EXPECT_EQ(strip->colors(), (std::vector<gfx::Color>{gfx::Color::white(0, 0.5), gfx::Color::white(0, 0)}));

    ui::Layer outer;
    outer.setFrame(fnd::Rect(0, 0, 100, 50));
    outer.setMasksToBounds(true);
    TQKLayerEffects::outerShadowhadowOnLayer(outer, 4, 1 | 8);
    // Outer strips lie beyond the layer's bounds, where masking would clip them away, so the
    // effect has to switch it off.
    EXPECT_FALSE(outer.masksToBounds());
    ASSERT_EQ(outer.sublayers().size(), 2u);
    EXPECT_EQ(outer.sublayers()[0]->frame(), fnd::Rect(0, -4, 100, 4));
    // For layers the bit 8 is the right side, so this strip begins at x 100, just past the edge.
    EXPECT_EQ(outer.sublayers()[1]->frame(), fnd::Rect(100, 0, 4, 50));
}
