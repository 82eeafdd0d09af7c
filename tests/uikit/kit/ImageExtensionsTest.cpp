/*
 * Checks the image helpers by the size, scale and pixels of what they return: one-colour images,
 * fitting against stretching, empty input, gradient stops and chevrons. Source pictures are drawn
 * by a local helper at scale 1, while chevrons are read through their own scale.
 */
#include <gtest/gtest.h>

#include "graphics/ImageContext.h"
#include "uikit/ImageTQKExtensions.h"

using tq::ImageTQKExtensions;

namespace {

gfx::Image solidImage(fnd::Size size, const gfx::Color& color) {
    gfx::ImageContext context(size, false, 1.0);
    context.setFillColor(color);
    context.fillRect({{0, 0}, size});
    return context.makeImage();
}

}  // namespace

TEST(ImageExtensionsTest, SizesAndFits) {
    auto one = ImageTQKExtensions::imageWithColor(gfx::Color::rgba(1, 0, 0));
    EXPECT_EQ(one.size(), (fnd::Size{1, 1}));
    EXPECT_EQ(one.scale(), 1.0);

    struct Case {
        fnd::Size source, target, fitted;
    };
    // Fitting keeps the proportions by taking the smaller ratio: 200 x 100 into 100 x 100 scales
    // by min(0.5, 1) = 0.5 and gives 100 x 50.
    const Case cases[] = {
        {{200, 100}, {100, 100}, {100, 50}},
        {{100, 200}, {100, 100}, {50, 100}},
        {{100, 100}, {100, 100}, {100, 100}},
    };
    for (const auto& c : cases) {
        auto source = solidImage(c.source, gfx::Color::rgba(0, 0, 1));
        EXPECT_EQ(ImageTQKExtensions::imageScaledToFitSize(source, c.target).size(), c.fitted);
    }
    // Plain scaling ignores the proportions, so a 2:1 picture becomes square.
    auto stretched = ImageTQKExtensions::imageScaledToSize(solidImage({200, 100}, gfx::Color::white(0)), {50, 50});
    EXPECT_EQ(stretched.size(), (fnd::Size{50, 50}));
    EXPECT_TRUE(ImageTQKExtensions::imageScaledToSize(gfx::Image(), {50, 50}).isEmpty());
    EXPECT_TRUE(ImageTQKExtensions::addTintColor(gfx::Image(), gfx::Color::white(1), 1).isEmpty());
}

TEST(ImageExtensionsTest, GradientLocationsAndChevrons) {
    // The stops lie one step apart and end at 1: three stops with step 0.2 are 1 - 0.4, 1 - 0.2
    // and 1.
    auto three = ImageTQKExtensions::gradientLocations(3, 0.2f);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[0], 0.6f, 1e-6);
    EXPECT_NEAR(three[1], 0.8f, 1e-6);
    EXPECT_NEAR(three[2], 1.0f, 1e-6);
    auto two = ImageTQKExtensions::gradientLocations(2, 0.25f);
    EXPECT_NEAR(two[0], 0.75f, 1e-6);
    EXPECT_NEAR(two[1], 1.0f, 1e-6);

    auto gradient = ImageTQKExtensions::griadientImageWithSize({20, 20}, {0, 0}, 0.5f, {0, 0}, {0, 20},
                                                               {gfx::Color::rgba(1, 0, 0), gfx::Color::rgba(0, 0, 1)});
    EXPECT_EQ(gradient.size(), (fnd::Size{20, 20}));

    const auto black = gfx::Color::rgba(0, 0, 0);
    auto right = ImageTQKExtensions::arrowAccessoryImageOfType(0, {20, 20}, black);
    auto same = ImageTQKExtensions::arrowAccessoryImageOfType(1, {20, 20}, black);
    // pixelAt takes pixels, but the positions below are in points. At a scale of 2, point (8, 8)
    // would be pixel (16, 16).
    const double s = right.scale();
    auto alphaAt = [s](const gfx::Image& image, double x, double y) {
        return image.pixelAt(static_cast<int>(x * s), static_cast<int>(y * s)).alpha();
    };
    EXPECT_GT(alphaAt(right, 8, 8), 0.5);    // on the upper arm, left of the centre
    EXPECT_LT(alphaAt(right, 15, 10), 0.1);  // the right half stays empty
    EXPECT_GT(alphaAt(same, 8, 8), 0.5);
    // A type without a chevron still gives an image of the requested size, with no ink where the
    // others have it.
    auto none = ImageTQKExtensions::arrowAccessoryImageOfType(4, {20, 20}, black);
    EXPECT_EQ(none.size(), (fnd::Size{20, 20}));
    EXPECT_LT(alphaAt(none, 8, 8), 0.1);
}
