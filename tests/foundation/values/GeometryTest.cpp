/*
 * Checks rectangle arithmetic and the boxing of rectangles in a Value. A rectangle may carry a
 * negative width or height: the edge and size getters read it as the area it spans, while boxing
 * keeps the numbers as given.
 */
#include <gtest/gtest.h>

#include "foundation/Geometry.h"
#include "foundation/Value.h"

using fnd::EdgeInsets;
using fnd::Point;
using fnd::Rect;

namespace {

TEST(Geometry, MinMidMaxOfStandardisedRects) {
    Rect r(10, 20, -4, 6);  // negative width: spans x 6..10
    EXPECT_EQ(r.minX(), 6);
    EXPECT_EQ(r.maxX(), 10);
    EXPECT_EQ(r.midX(), 8);
    EXPECT_EQ(r.midY(), 23);
    EXPECT_EQ(r.width(), 4);
    EXPECT_TRUE(Rect(1, 1, 0, 5).isEmpty());
}

TEST(Geometry, ContainsIsHalfOpen) {
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point{0, 0}));
    EXPECT_TRUE(r.contains(Point{9.99, 5}));
    EXPECT_FALSE(r.contains(Point{10, 5}));
    EXPECT_FALSE(r.contains(Point{-0.01, 5}));
}

TEST(Geometry, InsetOffsetUnionIntersectionIntegral) {
    Rect r(0, 0, 100, 50);
    EXPECT_EQ(r.insetBy(10, 5), Rect(10, 5, 80, 40));
    // Insets run top, left, bottom, right: the origin moves to (2, 1), the width is 100 - 2 - 4 =
    // 94 and the height 50 - 1 - 3 = 46.
    EXPECT_EQ(r.inset(EdgeInsets{1, 2, 3, 4}), Rect(2, 1, 94, 46));
    EXPECT_EQ(r.offsetBy(5, -5), Rect(5, -5, 100, 50));
    EXPECT_EQ(Rect(0, 0, 10, 10).unionWith(Rect(20, 5, 5, 10)), Rect(0, 0, 25, 15));
    // An empty rectangle still has a place: a union that starts from a zero rect includes the origin.
    EXPECT_EQ(Rect().unionWith(Rect(10, 10, 5, 5)), Rect(0, 0, 15, 15));
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(5, 5, 10, 10)), Rect(5, 5, 5, 5));
    EXPECT_EQ(Rect(0, 0, 10, 10).intersection(Rect(10, 0, 5, 5)), Rect());  // only touching
    EXPECT_FALSE(Rect(0, 0, 10, 10).intersects(Rect(10, 0, 5, 5)));
    EXPECT_TRUE(Rect(0, 0, 10, 10).intersects(Rect(9, 9, 5, 5)));
    // Edges move outwards to whole numbers: x 0.4..10.6 becomes 0..11, and y 1.6..4.9 becomes
    // 1..5, a height of 4.
    EXPECT_EQ(Rect(0.4, 1.6, 10.2, 3.3).integral(), Rect(0, 1, 11, 4));
}

TEST(Geometry, RectBoxedInAValue) {
    Rect frame(0, 264.5, 320, -216);
    fnd::Value boxed = fnd::boxRect(frame);
    EXPECT_TRUE(boxed.isObject());
    EXPECT_EQ(fnd::unboxRect(boxed), frame);
    EXPECT_EQ(boxed.description(), "{{0, 264.5}, {320, -216}}");
    EXPECT_TRUE(boxed == fnd::boxRect(frame));
    EXPECT_FALSE(boxed == fnd::boxRect(Rect(0, 0, 1, 1)));
    // A value that holds no rectangle gives an empty result, not a zero rectangle.
    EXPECT_FALSE(fnd::unboxRect(fnd::Value(3)));
    EXPECT_FALSE(fnd::unboxRect(fnd::Value()));
}

}  // namespace
