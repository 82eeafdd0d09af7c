#pragma once
// A path of one or more subpaths in y-down coordinates: moves, lines, circular
// arcs and closes. Elements are kept as added so tests can read them and any
// context can replay them.
//
// Arc angles are in radians from the positive x axis; "clockwise" is as seen on
// screen (y down), that is with growing angles.
#include <optional>
#include <vector>

#include "foundation/Geometry.h"

namespace gfx {

struct PathElement {
    enum class Kind { MoveTo, LineTo, Arc, Close };
    Kind kind = Kind::MoveTo;
    fnd::Point point;  // target of a move or line; centre of an arc
    double radius = 0;
    double startAngle = 0;
    double endAngle = 0;
    bool clockwise = true;

    friend bool operator==(const PathElement&, const PathElement&) = default;
};

// Corners of a rounded rectangle, as bits that combine.
enum RectCorner : unsigned {
    CornerTopLeft = 1,
    CornerTopRight = 2,
    CornerBottomLeft = 4,
    CornerBottomRight = 8,
    AllCorners = 15,
};

class Path {
  public:
    Path() = default;
    static Path rect(const fnd::Rect& r);
    // The rectangle with the chosen corners rounded. The radius is the smaller
    // of the two given, cut to half the shorter side.
    static Path roundedRect(const fnd::Rect& r, unsigned corners, fnd::Size radii);
    static Path roundedRect(const fnd::Rect& r, double radius) {
        return roundedRect(r, AllCorners, {radius, radius});
    }

    void moveTo(fnd::Point p);
    // A line from the current point; with no current point it starts there.
    void lineTo(fnd::Point p);
    // A line to the arc's start, then the arc.
    void addArc(fnd::Point centre, double radius, double startAngle, double endAngle, bool clockwise);
    // A corner: a line towards `corner`, then an arc of the radius tangent to
    // the lines current->corner and corner->`to`. Degenerate corners add a line.
    void addArcTo(fnd::Point corner, fnd::Point to, double radius);
    void addRect(const fnd::Rect& r);
    void append(const Path& other);
    void close();

    const std::vector<PathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    std::optional<fnd::Point> currentPoint() const { return current_; }
    // The smallest rectangle holding every point the path passes through.
    fnd::Rect bounds() const;

  private:
    std::vector<PathElement> elements_;
    std::optional<fnd::Point> current_;
    std::optional<fnd::Point> subpathStart_;
};

}  // namespace gfx
