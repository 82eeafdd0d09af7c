/*
 * Turns each drawing call into one line, a verb followed by its arguments, and appends it to the
 * list that operations() returns. Numbers go through num and nums, and colors, rectangles and
 * paths through the describe overloads, so expected lines built with describe match the log
 * exactly. No graphics state is kept: save and restore are logged like the rest, and their balance
 * is not checked.
 */
#include "graphics/testing/RecordingContext.h"

#include <charconv>

namespace gfx::testing {

namespace {

std::string num(double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string nums(std::initializer_list<double> vs) {
    std::string out;
    for (double v : vs) {
        if (!out.empty()) out += ' ';
        out += num(v);
    }
    return out;
}

std::string point(fnd::Point p) {
    return nums({p.x, p.y});
}

}  // namespace

std::string RecordingContext::describe(const Color& c) {
    // A grey color has one shade, read from red(). The color space shows in the log, so a grey and
    // an rgb color that look alike give different lines.
    if (c.space() == Color::Space::Grey) return "grey(" + nums({c.red(), c.alpha()}) + ")";
    return "rgb(" + nums({c.red(), c.green(), c.blue(), c.alpha()}) + ")";
}

std::string RecordingContext::describe(const fnd::Rect& r) {
    return nums({r.origin.x, r.origin.y, r.size.width, r.size.height});
}

// A move to 0,0, a line to 10,0 and a close give "M 0 0 L 10 0 Z". For an arc the case of the
// letter carries the direction: "A" is clockwise, "a" is not. An empty path gives an empty text.
std::string RecordingContext::describe(const Path& p) {
    std::string out;
    for (const PathElement& e : p.elements()) {
        if (!out.empty()) out += ' ';
        switch (e.kind) {
            case PathElement::Kind::MoveTo:
                out += "M " + point(e.point);
                break;
            case PathElement::Kind::LineTo:
                out += "L " + point(e.point);
                break;
            case PathElement::Kind::Arc:
                out += std::string(e.clockwise ? "A " : "a ") +
                       nums({e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle});
                break;
            case PathElement::Kind::Close:
                out += "Z";
                break;
        }
    }
    return out;
}

void RecordingContext::save() {
    log("save");
}
void RecordingContext::restore() {
    log("restore");
}
void RecordingContext::translate(double dx, double dy) {
    log("translate " + nums({dx, dy}));
}
void RecordingContext::scale(double sx, double sy) {
    log("scale " + nums({sx, sy}));
}
void RecordingContext::setFillColor(const Color& c) {
    log("fillColor " + describe(c));
}
void RecordingContext::setStrokeColor(const Color& c) {
    log("strokeColor " + describe(c));
}
void RecordingContext::setLineWidth(double w) {
    log("lineWidth " + num(w));
}
void RecordingContext::setLineCap(LineCap cap) {
    // Enums are logged by their number, so renumbering one changes the expected lines.
    log("lineCap " + num(static_cast<int>(cap)));
}
void RecordingContext::setLineJoin(LineJoin join) {
    log("lineJoin " + num(static_cast<int>(join)));
}

void RecordingContext::setLineDash(double phase, const std::vector<double>& lengths) {
    std::string line = "lineDash " + num(phase);
    // Phase 0 with lengths 4 and 2 gives "lineDash 0 4 2"; without lengths only the phase is
    // logged.
    for (double l : lengths) line += " " + num(l);
    log(line);
}

void RecordingContext::setAlpha(double a) {
    log("alpha " + num(a));
}
void RecordingContext::fillRect(const fnd::Rect& r) {
    log("fillRect " + describe(r));
}
void RecordingContext::strokeRect(const fnd::Rect& r) {
    log("strokeRect " + describe(r));
}
void RecordingContext::addPath(const Path& p) {
    log("path " + describe(p));
}
void RecordingContext::fillPath() {
    log("fillPath");
}
void RecordingContext::strokePath() {
    log("strokePath");
}
void RecordingContext::clipToRect(const fnd::Rect& r) {
    log("clipRect " + describe(r));
}
void RecordingContext::clipToPath(const Path& p) {
    log("clipPath " + describe(p));
}

void RecordingContext::clipToMask(const fnd::Rect& r, const Image& mask) {
    // Only the size of the mask is logged, so masks of equal size cannot be told apart here.
    log("clipMask " + describe(r) + " " + nums({mask.size().width, mask.size().height}));
}

void RecordingContext::drawLinearGradient(const Gradient& g, fnd::Point start, fnd::Point end) {
    std::string line = "gradient " + point(start) + " " + point(end);
    for (const auto& s : g.stops()) line += " " + num(s.location) + ":" + describe(s.color);
    log(line);
}

void RecordingContext::drawImageImpl(const Image& image, const fnd::Rect& r, BlendMode blend, double alpha) {
    log("image " + nums({image.size().width, image.size().height}) + " in " + describe(r) + " blend " +
        num(static_cast<int>(blend)) + " alpha " + num(alpha));
}

void RecordingContext::drawTextImpl(std::string_view text, const fnd::Rect& r, const Font& font,
                                    const Color& color, LineBreakMode mode, TextAlignment alignment) {
    // The text is quoted but not escaped: a quote or line feed inside it appears as it is.
    log("text \"" + std::string(text) + "\" " + describe(r) + " " + font.name() + " " +
        num(font.pointSize()) + " " + describe(color) + " mode " + num(static_cast<int>(mode)) + " align " +
        num(static_cast<int>(alignment)));
}

void RecordingContext::drawAttributedTextImpl(const AttributedString& text, const fnd::Rect& r,
                                              LineBreakMode mode, TextAlignment alignment) {
    // Only the number of runs is logged, not their attributes.
    log("attributedText \"" + text.string() + "\" " + describe(r) + " runs " +
        num(static_cast<double>(text.runs().size())) + " mode " + num(static_cast<int>(mode)) + " align " +
        num(static_cast<int>(alignment)));
}

void RecordingContext::flush() {
    log("flush");
}

}  // namespace gfx::testing
