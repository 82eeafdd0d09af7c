/*
 * Records drawing steps as a flat list of elements and keeps the current point and the subpath's
 * start beside it. The shape builders and addArcTo() go through moveTo, lineTo, addArc and close,
 * which keep those two points in step with the list. A line or arc asked for with no current point
 * begins with a move, so a list that isn't empty starts with a MoveTo. bounds() only reads the
 * list and works out an arc's extent from its angles.
 */
#include "graphics/Path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace gfx {

namespace {
constexpr double kPi = std::numbers::pi;

fnd::Point onCircle(fnd::Point c, double r, double a) {
    return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}
}  // namespace

Path Path::rect(const fnd::Rect& r) {
    Path p;
    p.addRect(r);
    return p;
}

Path Path::roundedRect(const fnd::Rect& rect, unsigned corners, fnd::Size radii) {
    const double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
    double r = std::min(radii.width, radii.height);
    // A radius that is not finite counts as 0 and gives square corners. For a 100 by 20 rectangle
    // with radii 30 and 40, r is first 30 and then cut to 10, so two arcs on one side can meet but
    // not overlap.
    r = std::clamp(std::isfinite(r) ? r : 0.0, 0.0, std::min(rect.width(), rect.height()) / 2);
    auto rad = [&](unsigned bit) { return (corners & bit) ? r : 0.0; };
    const double tl = rad(CornerTopLeft), tr = rad(CornerTopRight), bl = rad(CornerBottomLeft),
                 br = rad(CornerBottomRight);

    Path p;
    p.moveTo({x0 + tl, y0});
    p.lineTo({x1 - tr, y0});
    if (tr > 0) p.addArc({x1 - tr, y0 + tr}, tr, -kPi / 2, 0, true);
    p.lineTo({x1, y1 - br});
    if (br > 0) p.addArc({x1 - br, y1 - br}, br, 0, kPi / 2, true);
    p.lineTo({x0 + bl, y1});
    if (bl > 0) p.addArc({x0 + bl, y1 - bl}, bl, kPi / 2, kPi, true);
    p.lineTo({x0, y0 + tl});
    if (tl > 0) p.addArc({x0 + tl, y0 + tl}, tl, kPi, 3 * kPi / 2, true);
    p.close();
    return p;
}

void Path::moveTo(fnd::Point p) {
    elements_.push_back({PathElement::Kind::MoveTo, p});
    current_ = subpathStart_ = p;
}

void Path::lineTo(fnd::Point p) {
    if (!current_) {
        moveTo(p);
        return;
    }
    elements_.push_back({PathElement::Kind::LineTo, p});
    current_ = p;
}

void Path::addArc(fnd::Point centre, double radius, double startAngle, double endAngle, bool clockwise) {
    fnd::Point start = onCircle(centre, radius, startAngle);
    if (!current_) {
        moveTo(start);
    } else if (current_->x != start.x || current_->y != start.y) {
        lineTo(start);
    }
    PathElement e{PathElement::Kind::Arc, centre, radius, startAngle, endAngle, clockwise};
    elements_.push_back(e);
    // The element stores angles but no end point, so the end is worked out here for the next line
    // or arc to start from.
    current_ = onCircle(centre, radius, endAngle);
}

void Path::addArcTo(fnd::Point corner, fnd::Point to, double radius) {
    if (!current_) {
        moveTo(corner);
        return;
    }
    const fnd::Point from = *current_;
    double ax = from.x - corner.x, ay = from.y - corner.y;
    double bx = to.x - corner.x, by = to.y - corner.y;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    // Legs on one line must leave before the divisions below: if they fold back, tan(angle / 2)
    // nears 0, and if they run straight on, the bisector has no length.
    if (radius <= 0 || la == 0 || lb == 0 || std::abs(cross) < 1e-12) {
        lineTo(corner);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    // From (0, 0) with corner (10, 0), `to` (10, 10) and radius 2, the angle is 90 degrees, the
    // touch points are (8, 0) and (10, 2) and the centre is (8, 2); cross is -100, so the arc is
    // clockwise.
    double angle = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));  // between the two legs
    double tangent = radius / std::tan(angle / 2);
    fnd::Point t1{corner.x + ax * tangent, corner.y + ay * tangent};
    fnd::Point t2{corner.x + bx * tangent, corner.y + by * tangent};
    double bisx = ax + bx, bisy = ay + by;
    double bl = std::hypot(bisx, bisy);
    double dist = radius / std::sin(angle / 2);
    fnd::Point centre{corner.x + bisx / bl * dist, corner.y + bisy / bl * dist};
    double a1 = std::atan2(t1.y - centre.y, t1.x - centre.x);
    double a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
    // Turning left or right at the corner decides the direction of the arc.
    bool clockwise = cross < 0;
    lineTo(t1);
    addArc(centre, radius, a1, a2, clockwise);
}

void Path::addRect(const fnd::Rect& r) {
    moveTo({r.minX(), r.minY()});
    lineTo({r.maxX(), r.minY()});
    lineTo({r.maxX(), r.maxY()});
    lineTo({r.minX(), r.maxY()});
    close();
}

void Path::append(const Path& other) {
    for (const PathElement& e : other.elements_) elements_.push_back(e);
    if (other.current_) {
        current_ = other.current_;
        subpathStart_ = other.subpathStart_;
    }
}

void Path::close() {
    if (!current_) return;
    elements_.push_back({PathElement::Kind::Close, {}});
    // A lineTo after a close carries on from the subpath's start without a new MoveTo.
    current_ = subpathStart_;
}

fnd::Rect Path::bounds() const {
    // The limits start inverted so that the first point replaces them; if no point is taken, x0
    // stays above x1 and a default rectangle is returned.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    auto take = [&](fnd::Point p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    };
    for (const PathElement& e : elements_) {
        switch (e.kind) {
            case PathElement::Kind::MoveTo:
            case PathElement::Kind::LineTo:
                take(e.point);
                break;
            case PathElement::Kind::Arc: {
                take(onCircle(e.point, e.radius, e.startAngle));
                take(onCircle(e.point, e.radius, e.endAngle));
                // The sweep in growing angles from lo to hi.
                double lo = e.clockwise ? e.startAngle : e.endAngle;
                double hi = e.clockwise ? e.endAngle : e.startAngle;
                while (hi < lo) hi += 2 * kPi;
                if (hi - lo >= 2 * kPi) hi = lo + 2 * kPi;
                // Besides its ends, an arc can reach furthest only at multiples of a quarter turn.
                // From lo = 0 to hi = 3/4 pi, k takes 0 and 1, adding the points at 0 and 90
                // degrees.
                for (int k = static_cast<int>(std::ceil(lo / (kPi / 2))); k * (kPi / 2) <= hi + 1e-12; ++k)
                    take(onCircle(e.point, e.radius, k * (kPi / 2)));
                break;
            }
            case PathElement::Kind::Close:
                break;
        }
    }
    if (x0 > x1) return {};
    return fnd::Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace gfx
