/*
 * Builds small paths and gradients from figures worked out by hand and checks what they hold. Path
 * tests look at the element list, the current point and the bounds; bounds must take in the curve
 * between an arc's ends as well as the ends themselves. Edges that may come from sines and cosines
 * are compared within a tolerance. The gradient test checks where stops land and which colour each
 * one carries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graphics/Gradient.h"
#include "graphics/Path.h"
#include "graphics/testing/RecordingContext.h"

namespace {

using gfx::Path;
using gfx::PathElement;
using Kind = gfx::PathElement::Kind;
constexpr double kPi = std::numbers::pi;

void expectNear(const fnd::Rect& a, const fnd::Rect& b) {
    EXPECT_NEAR(a.origin.x, b.origin.x, 1e-9);
    EXPECT_NEAR(a.origin.y, b.origin.y, 1e-9);
    EXPECT_NEAR(a.size.width, b.size.width, 1e-9);
    EXPECT_NEAR(a.size.height, b.size.height, 1e-9);
}

int arcCount(const Path& p) {
    int n = 0;
    for (const auto& e : p.elements()) n += e.kind == Kind::Arc;
    return n;
}

TEST(Path, RoundedRectRoundsOnlyTheChosenCorners) {
    // The right edge is 110 and the bottom 60, so a radius of 8 puts arc centres at x 18 or 102
    // and y 28 or 52. Centres are listed in drawing order: top right, bottom right, bottom left,
    // top left.
    const fnd::Rect r(10, 20, 100, 40);
    struct Case {
        unsigned corners;
        int arcs;
        std::vector<fnd::Point> arcCentres;
    } cases[] = {
        {gfx::AllCorners, 4, {{102, 28}, {102, 52}, {18, 52}, {18, 28}}},
        {10, 2, {{102, 28}, {102, 52}}},  // right corners
        {5, 2, {{18, 52}, {18, 28}}},     // left corners
        {gfx::CornerTopLeft, 1, {{18, 28}}},
        {0, 0, {}},
    };
    for (const auto& c : cases) {
        Path p = Path::roundedRect(r, c.corners, {8, 8});
        ASSERT_EQ(arcCount(p), c.arcs) << c.corners;
        std::vector<fnd::Point> centres;
        for (const auto& e : p.elements())
            if (e.kind == Kind::Arc) centres.push_back(e.point);
        EXPECT_EQ(centres, c.arcCentres) << c.corners;
        EXPECT_EQ(p.elements().back().kind, Kind::Close);
        // Rounding must not shrink the bounds: even with four arcs the outline still touches all
        // four sides.
        expectNear(p.bounds(), r);
    }
}

TEST(Path, RoundedRectRadiusIsCutToHalfTheShorterSide) {
    // Half of the shorter side is 20 / 2 = 10, so the requested 50 becomes 10 although the width
    // alone would allow 50.
    Path p = Path::roundedRect(fnd::Rect(0, 0, 100, 20), gfx::AllCorners, {50, 50});
    for (const auto& e : p.elements())
        if (e.kind == Kind::Arc) { EXPECT_DOUBLE_EQ(e.radius, 10); }
    EXPECT_EQ(p.bounds(), fnd::Rect(0, 0, 100, 20));
}

TEST(Path, ArcBoundsFollowTheSweepDirection) {
    Path cw;  // from the top, clockwise on screen through the right side to the bottom
    // Both ends lie at x 0, so the width of 10 can only come from the point at angle 0, which the
    // sweep passes.
    cw.addArc({0, 0}, 10, -kPi / 2, kPi / 2, true);
    expectNear(cw.bounds(), fnd::Rect(0, -10, 10, 20));

    Path ccw;  // the same ends the other way round: through the left side
    ccw.addArc({0, 0}, 10, -kPi / 2, kPi / 2, false);
    expectNear(ccw.bounds(), fnd::Rect(-10, -10, 10, 20));
}

TEST(Path, ArcToMakesATangentCorner) {
    Path p;
    p.moveTo({0, 0});
    // At a right angle the tangent points lie one radius from the corner: (10 - 4, 0) = (6, 0) and
    // (10, 4). An arc element's point is its centre, here (6, 4), while the current point is the
    // arc's end.
    p.addArcTo({10, 0}, {10, 10}, 4);
    ASSERT_EQ(p.elements().size(), 3u);
    EXPECT_EQ(p.elements()[1].kind, Kind::LineTo);
    EXPECT_NEAR(p.elements()[1].point.x, 6, 1e-9);
    EXPECT_NEAR(p.elements()[1].point.y, 0, 1e-9);
    const PathElement& arc = p.elements()[2];
    EXPECT_EQ(arc.kind, Kind::Arc);
    EXPECT_NEAR(arc.point.x, 6, 1e-9);
    EXPECT_NEAR(arc.point.y, 4, 1e-9);
    EXPECT_TRUE(arc.clockwise);
    ASSERT_TRUE(p.currentPoint());
    EXPECT_NEAR(p.currentPoint()->x, 10, 1e-9);
    EXPECT_NEAR(p.currentPoint()->y, 4, 1e-9);

    Path straight;  // points on one line: just a line to the corner
    straight.moveTo({0, 0});
    straight.addArcTo({10, 0}, {20, 0}, 4);
    EXPECT_EQ(straight.elements().back(), (PathElement{Kind::LineTo, {10, 0}}));
}

TEST(Path, SubpathsCloseBackToTheirOwnStart) {
    Path p;
    p.addRect(fnd::Rect(0, 0, 5, 5));
    p.moveTo({20, 20});
    p.lineTo({30, 20});
    p.close();
    EXPECT_EQ(*p.currentPoint(), (fnd::Point{20, 20}));
    EXPECT_EQ(p.bounds(), fnd::Rect(0, 0, 30, 20));
    // The rectangle's fourth side has no line of its own; Z draws it.
    EXPECT_EQ(gfx::testing::RecordingContext::describe(p), "M 0 0 L 5 0 L 5 5 L 0 5 Z M 20 20 L 30 20 Z");
    EXPECT_EQ(Path().bounds(), fnd::Rect());
    Path lineFirst;  // a line without a current point starts the path there
    lineFirst.lineTo({3, 4});
    EXPECT_EQ(lineFirst.elements().front().kind, Kind::MoveTo);
}

TEST(Gradient, ColoursSpreadEvenlyUnlessLocationsAreGiven) {
    using gfx::Color;
    gfx::Gradient even({Color::rgba(1, 0, 0), Color::white(1), Color::rgba(0, 0, 1)});
    ASSERT_EQ(even.stops().size(), 3u);
    // With three colours and no locations the middle one sits at 1 / (3 - 1) = 0.5.
    EXPECT_DOUBLE_EQ(even.stops()[1].location, 0.5);
    EXPECT_EQ(even.stops()[1].color, Color::rgba(1, 1, 1));  // grey turned RGB

    gfx::Gradient placed({Color::rgba(1, 0, 0), Color::rgba(0, 1, 0)}, {0.75, 1.0});
    EXPECT_DOUBLE_EQ(placed.stops()[0].location, 0.75);

    // Each colour takes four components, red, green, blue and alpha, so eight numbers make two
    // stops and six make only one.
    auto fromComponents = gfx::Gradient::fromComponents({1, 0, 0, 1, 0, 0, 1, 0.5}, {0, 1});
    ASSERT_EQ(fromComponents.stops().size(), 2u);
    EXPECT_EQ(fromComponents.stops()[1].color, Color::rgba(0, 0, 1, 0.5));
    // Too few components: only whole colours are taken.
    EXPECT_EQ(gfx::Gradient::fromComponents({1, 0, 0, 1, 0, 0}, {0, 1}).stops().size(), 1u);
}

}  // namespace
