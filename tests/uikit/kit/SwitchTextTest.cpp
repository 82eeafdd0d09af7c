/*
 * Checks that switch words are drawn as 77 by 27 images with clear corners and coloured ink in the
 * middle, and that a switch receives an image for each state.
 */
#include <gtest/gtest.h>

#include "ui/Switch.h"
#include "uikit/SwitchTQKExtensions.h"

TEST(SwitchTextTest, WordsAreDrawnOnTransparentImages) {
    auto image = tq::SwitchTQKExtensions::imageForText("ON", gfx::Color::rgba(1, 0, 0));
    EXPECT_EQ(image.size(), (fnd::Size{77, 27}));
    const double s = image.scale();
    EXPECT_LT(image.pixelAt(1, 1).alpha(), 0.1);
    EXPECT_LT(image.pixelAt(static_cast<int>(75 * s), static_cast<int>(25 * s)).alpha(), 0.1);
    double strongest = 0;
    // Sizes are in points and pixelAt takes pixels, hence the factor s. The scanned window is
    // centred on 38.5, 13.5, the middle of the image.
    for (int x = static_cast<int>(25 * s); x < static_cast<int>(52 * s); ++x)
        for (int y = static_cast<int>(5 * s); y < static_cast<int>(22 * s); ++y) {
            auto c = image.pixelAt(x, y);
            if (c.alpha() > strongest && c.red() > 0.8) strongest = c.alpha();
        }
    EXPECT_GT(strongest, 0.8);  // red ink around the centre

    ui::Switch control;
    tq::SwitchTQKExtensions::setOnText(control, "ON");
    tq::SwitchTQKExtensions::setOffText(control, "OFF");
    ASSERT_TRUE(control.onImage() && control.offImage());
    EXPECT_EQ(control.offImage()->size(), (fnd::Size{77, 27}));
}
