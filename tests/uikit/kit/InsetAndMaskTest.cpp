/*
 * Compares rendered labels to show that text insets move the drawn text but not the measured size,
 * and applies rounded masks twice to one view to show what is replaced and what piles up. The
 * label test works on pixels, through a helper that finds the rectangle around the dark ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "graphics/Path.h"
#include "ui/Layer.h"
#include "ui/Renderer.h"
#include "ui/ShapeLayer.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/ViewTQKExtensions.h"

namespace {

// The left-most and top-most columns and rows holding ink.
fnd::Rect inkBounds(const gfx::Image& image) {
    // The extremes start inverted, so the first ink pixel sets all four. Without ink the width is
    // -1 - pixelWidth + 1, a negative number, which the caller's check for a width above 0
    // catches.
    int left = image.pixelWidth(), top = image.pixelHeight(), right = -1, bottom = -1;
    for (int x = 0; x < image.pixelWidth(); ++x)
        for (int y = 0; y < image.pixelHeight(); ++y)
            if (image.pixelAt(x, y).alpha() > 0.5 && image.pixelAt(x, y).red() < 0.5) {
                left = std::min(left, x), top = std::min(top, y);
                right = std::max(right, x), bottom = std::max(bottom, y);
            }
    return fnd::Rect(left, top, right - left + 1, bottom - top + 1);
}

}  // namespace

TEST(InsetAndMaskTest, AnInsetLabelDrawsItsTextInsideTheInsets) {
    auto plain = std::make_shared<ui::Label>(fnd::Rect(0, 0, 200, 40));
    auto inset = std::make_shared<tq::TQKInsetLabel>(fnd::Rect(0, 0, 200, 40));
    // The cast gives both list elements one type, which the braced list needs.
    for (const auto& label : {plain, std::static_pointer_cast<ui::Label>(inset)}) {
        label->setText("Inset");
        label->setFont(*gfx::Font::named("Helvetica", 16));
    }
    inset->setTextEdgeInsets({5, 10, 5, 10});
    const auto plainInk = inkBounds(ui::Renderer::imageOf(*plain));
    const auto insetInk = inkBounds(ui::Renderer::imageOf(*inset));
    ASSERT_GT(plainInk.size.width, 0);
    EXPECT_NEAR(insetInk.origin.x - plainInk.origin.x, 10, 1.0);
    EXPECT_EQ(inset->sizeThatFits({200, 40}), plain->sizeThatFits({200, 40}));  // measuring is not inset
}

TEST(InsetAndMaskTest, RoundedMasksReplaceTheMaskAndAddBorderLayers) {
    auto view = std::make_shared<ui::View>(fnd::Rect(0, 0, 100, 60));
    auto first = tq::ViewTQKExtensions::maskByRoundingCorners(*view, gfx::AllCorners, 8, 2, gfx::Color::white(0));
    auto mask = view->layer().mask();
    auto second = tq::ViewTQKExtensions::maskByRoundingCorners(*view, gfx::AllCorners, 8, 2, gfx::Color::white(0));
    EXPECT_NE(view->layer().mask(), mask);  // one mask, the second call's
    int borders = 0;
    // Each comparison adds 0 or 1. Both border layers are found, so the second call leaves the
    // first call's border in place although it replaces the mask.
    for (const auto& layer : view->layer().sublayers()) borders += layer == first || layer == second;
    EXPECT_EQ(borders, 2);
    EXPECT_EQ(second->lineWidth(), 2);
    EXPECT_EQ(second->fillColor(), gfx::Color::white(0, 0));
}
