/*
 * Draws shapes, images, gradients and text through a cairo context. Fill colour, stroke colour and
 * alpha live in state_ and reach cairo only when something is painted, while the transform, clip,
 * line settings and current path live in cairo itself; save() and restore() move both together. A
 * path built with addPath() waits in cairo until fillPath() or strokePath() uses it up, and the
 * rectangle and clip calls work inside keepingPath() so that it survives them. Text is broken into
 * lines by the shared TextMeasurer, then drawLine() paints each line run by run.
 */
#include "graphics/CairoContext.h"

#include <cmath>
#include <numbers>

#include "graphics/TextMeasurer.h"
#include "graphics/internal/Cairo.h"
#include "graphics/internal/PangoText.h"
#include "graphics/internal/TextLimits.h"
#include "graphics/internal/Utf16.h"

namespace gfx {

namespace {

void replay(cairo_t* cr, const Path& path) {
    for (const PathElement& e : path.elements()) {
        switch (e.kind) {
            case PathElement::Kind::MoveTo:
                cairo_move_to(cr, e.point.x, e.point.y);
                break;
            case PathElement::Kind::LineTo:
                cairo_line_to(cr, e.point.x, e.point.y);
                break;
            case PathElement::Kind::Arc:
                // cairo_arc goes through increasing angles, which is clockwise on screen while y
                // points down; the negative form goes the other way.
                if (e.clockwise)
                    cairo_arc(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
                else
                    cairo_arc_negative(cr, e.point.x, e.point.y, e.radius, e.startAngle, e.endAngle);
                break;
            case PathElement::Kind::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

bool truncates(LineBreakMode mode) {
    return mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
           mode == LineBreakMode::TruncateMiddle;
}

// The units of a line without its line break and trailing blanks.
fnd::Range shownRange(const AttributedString& text, fnd::Range r) {
    const auto& u = text.utf16();
    // The loop stops at the line's own start, so a line of blanks alone gives an empty range there
    // and the units before it are not read.
    std::uint64_t end = r.end();
    while (end > r.location && (internal::isLineBreak(u[end - 1]) || internal::isBlank(u[end - 1]))) --end;
    return {r.location, end - r.location};
}

}  // namespace

// Pango objects made for the first drawn line and reused by later ones.
struct CairoContext::Text {
    internal::PangoContextPtr context;
    internal::LayoutPtr layout;
};

// Takes its own reference, which the destructor gives back; the caller still owns the one it
// passed.
CairoContext::CairoContext(_cairo* cr) : cr_(cairo_reference(cr)) {}
CairoContext::~CairoContext() {
    text_.reset();
    cairo_destroy(cr_);
}

void CairoContext::save() {
    cairo_save(cr_);
    saved_.push_back(state_);
}

void CairoContext::restore() {
    // An unmatched restore is ignored, as cairo_restore without a save would put the context into
    // a lasting error state.
    if (saved_.empty()) return;
    cairo_restore(cr_);
    state_ = saved_.back();
    saved_.pop_back();
}

void CairoContext::translate(double dx, double dy) {
    if (std::isfinite(dx) && std::isfinite(dy)) cairo_translate(cr_, dx, dy);
}
void CairoContext::scale(double sx, double sy) {
    // A singular matrix would stop the context drawing for good.
    if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) cairo_scale(cr_, sx, sy);
}
void CairoContext::setFillColor(const Color& color) {
    state_.fill = color;
}
void CairoContext::setStrokeColor(const Color& color) {
    state_.stroke = color;
}
void CairoContext::setLineWidth(double width) {
    // A negative width becomes 0, and a NaN or infinite one becomes 1.
    cairo_set_line_width(cr_, std::isfinite(width) ? std::max(0.0, width) : 1.0);
}

void CairoContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void CairoContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void CairoContext::setLineDash(double phase, const std::vector<double>& lengths) {
    // cairo stops drawing for good after an invalid dash, so one is refused
    // here (dashing goes off): lengths must be finite, none negative, not all 0.
    bool valid = std::isfinite(phase) && !lengths.empty();
    // Tells {4, 0}, which is accepted, from {0, 0}, which turns dashing off.
    bool anyLength = false;
    for (double l : lengths) {
        valid = valid && std::isfinite(l) && l >= 0;
        anyLength = anyLength || l > 0;
    }
    if (valid && anyLength)
        cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
    else
        cairo_set_dash(cr_, nullptr, 0, 0);
}

void CairoContext::setAlpha(double alpha) {
    // The finite check comes first because NaN compares false with both bounds and would pass
    // through clamp unchanged.
    state_.alpha = std::clamp(std::isfinite(alpha) ? alpha : 1.0, 0.0, 1.0);
}

namespace {

// Runs a drawing of its own path and gives the caller's current path back.
template <class Draw>
void keepingPath(cairo_t* cr, Draw draw) {
    // cairo_save does not cover the current path, so it is copied by hand. The copy is in user
    // space, so the drawing must leave the transform as it found it.
    cairo_path_t* kept = cairo_copy_path(cr);
    cairo_new_path(cr);
    draw();
    cairo_new_path(cr);
    if (kept) {
        // A copy that failed carries an error status, and appending it would pass that error on to
        // the context.
        if (kept->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, kept);
        cairo_path_destroy(kept);
    }
}

}  // namespace

void CairoContext::fillRect(const fnd::Rect& rect) {
    keepingPath(cr_, [&] {
        cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        fillPath();
    });
}

void CairoContext::strokeRect(const fnd::Rect& rect) {
    keepingPath(cr_, [&] {
        cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        strokePath();
    });
}

void CairoContext::addPath(const Path& path) {
    replay(cr_, path);
}

void CairoContext::fillPath() {
    // Set right before painting, since fills, strokes and text all share cairo's single source.
    // cairo_fill then clears the path.
    internal::setSourceColor(cr_, state_.fill, state_.alpha);
    cairo_fill(cr_);
}

void CairoContext::strokePath() {
    internal::setSourceColor(cr_, state_.stroke, state_.alpha);
    cairo_stroke(cr_);
}

void CairoContext::clipToRect(const fnd::Rect& rect) {
    keepingPath(cr_, [&] {
        cairo_rectangle(cr_, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        cairo_clip(cr_);
    });
}

void CairoContext::clipToPath(const Path& path) {
    keepingPath(cr_, [&] {
        replay(cr_, path);
        cairo_clip(cr_);
    });
}

void CairoContext::clipToMask(const fnd::Rect& rect, const Image& mask) {
    // cairo clips only to paths, so the mask's opaque pixels (alpha at least
    // one half) become the clip path, one rectangle per run of a pixel row.
    if (mask.isEmpty() || rect.isEmpty()) {
        // A rectangle without area clips everything away, so later drawing shows nothing until
        // restore() brings back an earlier clip.
        clipToRect(fnd::Rect(rect.origin.x, rect.origin.y, 0, 0));
        return;
    }
    const int pw = mask.pixelWidth(), ph = mask.pixelHeight();
    // Size of one mask pixel in user units. A mask 4 pixels wide over a rectangle 200 wide gives
    // 50, so opaque pixels 1 and 2 become one rectangle starting 50 in and 100 wide.
    const double sx = rect.size.width / pw, sy = rect.size.height / ph;
    keepingPath(cr_, [&] {
        for (int y = 0; y < ph; ++y) {
            int x = 0;
            while (x < pw) {
                while (x < pw && mask.pixelAt(x, y).alpha() < 0.5) ++x;
                // The run covers start up to but not including x, and is empty when the row ended
                // while skipping clear pixels.
                int start = x;
                while (x < pw && mask.pixelAt(x, y).alpha() >= 0.5) ++x;
                if (x > start)
                    cairo_rectangle(cr_, rect.origin.x + start * sx, rect.origin.y + y * sy, (x - start) * sx,
                                    sy);
            }
        }
        // All rectangles are clipped in one call, which keeps their union; a clip per rectangle
        // would keep only what they have in common. A mask with no opaque pixel leaves an empty
        // path, which clips everything away.
        cairo_clip(cr_);
    });
}

void CairoContext::drawLinearGradient(const Gradient& gradient, fnd::Point start, fnd::Point end) {
    if (gradient.stops().empty()) return;
    internal::PatternPtr pattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y));
    for (const auto& s : gradient.stops())
        cairo_pattern_add_color_stop_rgba(pattern.get(), s.location, s.color.red(), s.color.green(),
                                          s.color.blue(), s.color.alpha());
    // Nothing is painted before the start or beyond the end, so the paint below colours only the
    // band between them, within the clip.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_NONE);
    // Brackets the source change so the pattern does not stay set in cairo after this call.
    cairo_save(cr_);
    cairo_set_source(cr_, pattern.get());
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
}

void CairoContext::drawImageImpl(const Image& image, const fnd::Rect& rect, BlendMode, double alpha) {
    if (!std::isfinite(alpha)) alpha = 1.0;
    // The two alphas multiply: an image drawn at 0.5 while the context is at 0.5 shows at 0.25.
    internal::paintImage(cr_, image, rect, std::clamp(alpha, 0.0, 1.0) * state_.alpha);
}

void CairoContext::drawTextImpl(std::string_view text, const fnd::Rect& rect, const Font& font,
                                const Color& color, LineBreakMode mode, TextAlignment alignment) {
    TextAttributes attrs;
    attrs.font = font;
    attrs.foregroundColor = color;
    // Plain text becomes a single attributed run, so both kinds share the same line breaking,
    // truncation and alignment.
    drawText(AttributedString(text, attrs), rect, mode, alignment);
}

void CairoContext::drawAttributedTextImpl(const AttributedString& text, const fnd::Rect& rect,
                                          LineBreakMode mode, TextAlignment alignment) {
    auto measurer = TextMeasurer::shared();
    const double width = internal::limitOrInfinity(rect.size.width),
                 height = internal::limitOrInfinity(rect.size.height);
    // Only the lines the rectangle holds, and the one after them that tells
    // whether the last shown line is cut, are broken.
    std::vector<TextLine> lines = measurer->lines(text, width, mode, 0, height);
    cairo_save(cr_);
    // Clip mode cuts glyphs at the rectangle's edges, which needs both sides to be finite.
    if (mode == LineBreakMode::Clip && std::isfinite(width) && std::isfinite(height)) {
        cairo_rectangle(cr_, rect.origin.x, rect.origin.y, width, height);
        cairo_clip(cr_);
    }
    double y = rect.origin.y;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        // The first line is drawn even when it is taller than the rectangle. The small allowance
        // keeps rounding in the summed heights from dropping a line that just fits.
        if (i > 0 && y - rect.origin.y + l.height > height + 1e-9) break;
        // Last means no line follows or the next would not fit. With height 40 and three lines of
        // 20, the second is last, because 20 + 20 + 20 exceeds 40.
        bool last =
            i + 1 == lines.size() || (y - rect.origin.y + l.height + lines[i + 1].height > height + 1e-9);
        AttributedString shown = text.substring(shownRange(text, l.range));
        double lineWidth = l.width;
        if (truncates(mode) && last && (i + 1 < lines.size() || l.width > width)) {
            // More text follows than fits: the last line shows where it was cut.
            shown = measurer->truncated(shown, std::isfinite(width) ? width : l.width, mode,
                                        i + 1 < lines.size());
            // Truncation changed the text, so its width is measured again for the alignment below.
            lineWidth = measurer->width(shown, {0, shown.length()});
        }
        double x = rect.origin.x;
        // An unbounded width has no centre or right edge, so such text stays at the left. In a
        // width of 100, a line of 60 moves by 20 when centred and by 40 when aligned right.
        if (std::isfinite(width)) {
            if (alignment == TextAlignment::Center) x += (width - lineWidth) / 2;
            if (alignment == TextAlignment::Right) x += width - lineWidth;
        }
        drawLine(shown, x, y + l.ascent);
        y += l.height;
    }
    cairo_restore(cr_);
}

// Paints the runs from left to right on one shared baseline, moving x on by each run's measured
// width. Within a run the background goes first, so the text lies over it.
void CairoContext::drawLine(const AttributedString& line, double x, double baseline) {
    auto measurer = TextMeasurer::shared();
    if (!text_) {
        text_ = std::make_unique<Text>();
        text_->context.reset(pango_cairo_create_context(cr_));
        internal::applyFontOptions(text_->context.get());
        text_->layout.reset(pango_layout_new(text_->context.get()));
    } else {
        // The transformation and target options may have changed since.
        pango_cairo_update_context(cr_, text_->context.get());
    }
    PangoLayout* layout = text_->layout.get();
    for (const auto& run : line.runs()) {
        const TextAttributes& a = run.attributes;
        Font font = a.font.value_or(TextMeasurer::defaultFont());
        // Measured by the same TextMeasurer that broke the lines, so the runs advance in step with
        // the widths used for breaking and alignment.
        double w = measurer->width(line, run.range);
        if (a.backgroundColor) {
            internal::setSourceColor(cr_, *a.backgroundColor, state_.alpha);
            cairo_rectangle(cr_, x, baseline - measurer->ascender(font), w, measurer->lineHeight(font));
            cairo_fill(cr_);
        }
        if (a.attachment) {
            fnd::Size s = a.attachment->size();
            // The image stands on the baseline, its top one image height above. The placeholder
            // unit itself is not drawn as text.
            internal::paintImage(cr_, *a.attachment, fnd::Rect(x, baseline - s.height, s.width, s.height),
                                 state_.alpha);
        } else {
            std::string utf8 = internal::toUtf8(
                std::u16string_view(line.utf16()).substr(run.range.location, run.range.length));
            auto desc = internal::describe(font);
            pango_layout_set_font_description(layout, desc.get());
            pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
            internal::setSourceColor(cr_, a.foregroundColor.value_or(Color::white(0)), state_.alpha);
            // Pango places a layout by its top edge, so the top is moved up by the layout's own
            // baseline: with the line's baseline at 100 and the layout's at 12, it starts at 88.
            // Dividing by PANGO_SCALE turns Pango units into user units.
            double pangoBaseline = pango_layout_get_baseline(layout) / double(PANGO_SCALE);
            cairo_move_to(cr_, x, baseline - pangoBaseline);
            pango_cairo_show_layout(cr_, layout);
            // Drops the current point left by the move, so the next shape starts from an empty
            // path.
            cairo_new_path(cr_);
            if (a.underline) {
                double t = std::max(1.0, font.pointSize() / 14);
                cairo_rectangle(cr_, x, baseline + t, w, t);
                cairo_fill(cr_);
            }
        }
        x += w;
    }
}

void CairoContext::flush() {
    // Completes pending drawing on the target surface, which cairo requires before other code
    // reads or changes its pixels directly.
    cairo_surface_flush(cairo_get_target(cr_));
}

}  // namespace gfx
