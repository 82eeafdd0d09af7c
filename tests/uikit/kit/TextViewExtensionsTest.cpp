/*
 * Checks how tap recognisers on a text view are found and removed, how a character range maps to a
 * rectangle, and how a text field is placed behind a text view to lend it its look. The range test
 * replaces the shared text measurer with a fixed one before any text is laid out, and clears it
 * again at the end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "graphics/FixedMeasurer.h"
#include "graphics/TextLayout.h"
#include "graphics/TextMeasurer.h"
#include "ui/TextField.h"
#include "uikit/TextViewTQKExtensions.h"

using tq::TextViewTQKExtensions;

namespace {

std::shared_ptr<ui::TapGesture> tapNeeding(int taps, int touches) {
    auto tap = std::make_shared<ui::TapGesture>();
    tap->setNumberOfTapsRequired(taps);
    tap->setNumberOfTouchesRequired(touches);
    return tap;
}

}  // namespace

TEST(TextViewExtensionsTest, TapRecognisersFoundAndRemoved) {
    auto textView = std::make_shared<ui::TextView>(fnd::Rect(0, 0, 200, 100));
    // Walks a copy of the list, because removing a recogniser changes the one the view holds. The
    // view has to start empty for the counts below.
    for (const auto& r : std::vector<std::shared_ptr<ui::GestureRecognizer>>(textView->gestureRecognizers()))
        textView->removeGestureRecognizer(r.get());
    EXPECT_EQ(TextViewTQKExtensions::doubleTapRecognizer(*textView), nullptr);

    auto single = tapNeeding(1, 1);
    auto twoFinger = tapNeeding(1, 2);
    auto doubleTap = tapNeeding(2, 1);
    textView->addGestureRecognizer(single);
    textView->addGestureRecognizer(twoFinger);
    textView->addGestureRecognizer(doubleTap);
    // The recogniser needing one tap with two touches is the one found, not the one needing two
    // taps.
    EXPECT_EQ(TextViewTQKExtensions::doubleTapRecognizer(*textView), twoFinger);

    TextViewTQKExtensions::removeTapRecognizer(*textView);
    // Every recogniser needing one tap or one touch went, the double tap too.
    ASSERT_EQ(textView->gestureRecognizers().size(), 0u);

    textView->addGestureRecognizer(twoFinger);
    textView->addGestureRecognizer(single);
    TextViewTQKExtensions::removeDoubleTapRecognizer(*textView);
    ASSERT_EQ(textView->gestureRecognizers().size(), 1u);
    EXPECT_EQ(textView->gestureRecognizers()[0], single);
}

TEST(TextViewExtensionsTest, RangesAndTheFieldLook) {
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    auto parent = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 200));
    auto other = std::make_shared<ui::View>(fnd::Rect(0, 0, 10, 10));
    auto textView = std::make_shared<ui::TextView>(fnd::Rect(10, 10, 200, 100));
    parent->addSubview(other);
    parent->addSubview(textView);
    textView->setText("hello world");
    textView->setTextContainerInset({8, 4, 0, 0});
    // Range {6, 5} covers "world". The top inset of 8 is added to y, while the left inset of 4
    // leaves x as the layout gave it.
    const auto layoutRect = textView->layoutManager().boundingRect({6, 5});
    const auto rect = TextViewTQKExtensions::boundingRectForCharacterRange(*textView, {6, 5});
    EXPECT_DOUBLE_EQ(rect.origin.y, layoutRect.origin.y + 8);
    EXPECT_DOUBLE_EQ(rect.origin.x, layoutRect.origin.x);

    TextViewTQKExtensions::addTextFieldBackgroundOnParentView(*textView, *parent);
    // The first subview is the rearmost, so the field lies behind other as well as the text view,
    // whose own background turns fully transparent to let the field show.
    auto field = std::dynamic_pointer_cast<ui::TextField>(parent->subviews().front());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->frame(), textView->frame());
    EXPECT_FALSE(field->isUserInteractionEnabled());
    EXPECT_EQ(textView->backgroundColor(), gfx::Color::white(0, 0));
    gfx::TextMeasurer::setShared(nullptr);
}
