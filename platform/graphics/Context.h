#pragma once
// A drawing context: what views and effects draw with. The cairo context
// draws pixels; the recording context in testing/ logs each call instead.
//
// State (colours, line settings, alpha, transform, clip) is saved and restored
// as a stack. Coordinates are points with y growing downwards. addPath builds
// the current path; fillPath and strokePath use it and then clear it; the
// rectangle calls leave it alone. Text alignment: justified and natural lay
// out as left.
#include <string_view>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/Gradient.h"
#include "graphics/Image.h"
#include "graphics/Path.h"
#include "graphics/TextStyle.h"

namespace gfx {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class BlendMode { Normal = 0 };

class Context {
  public:
    virtual ~Context() = default;

    // --- state
    virtual void save() = 0;
    virtual void restore() = 0;  // ignored when nothing is saved
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;
    virtual void setFillColor(const Color& color) = 0;
    virtual void setStrokeColor(const Color& color) = 0;
    virtual void setLineWidth(double width) = 0;
    virtual void setLineCap(LineCap cap) = 0;
    virtual void setLineJoin(LineJoin join) = 0;
    // An empty pattern turns dashing off.
    virtual void setLineDash(double phase, const std::vector<double>& lengths) = 0;
    // Multiplies everything drawn afterwards.
    virtual void setAlpha(double alpha) = 0;

    // --- shapes
    virtual void fillRect(const fnd::Rect& rect) = 0;
    virtual void strokeRect(const fnd::Rect& rect) = 0;
    virtual void addPath(const Path& path) = 0;
    virtual void fillPath() = 0;
    virtual void strokePath() = 0;

    // --- clipping (narrows the clip until the state is restored)
    virtual void clipToRect(const fnd::Rect& rect) = 0;
    virtual void clipToPath(const Path& path) = 0;
    // Only where the mask image is opaque (alpha at least one half) stays
    // drawable, the image stretched over the rectangle.
    virtual void clipToMask(const fnd::Rect& rect, const Image& mask) = 0;

    // --- gradients, images, text
    // Paints across the whole clip between the two points' perpendiculars.
    virtual void drawLinearGradient(const Gradient& gradient, fnd::Point start, fnd::Point end) = 0;
    void drawImage(const Image& image, const fnd::Rect& rect, BlendMode blend = BlendMode::Normal,
                   double alpha = 1.0) {
        drawImageImpl(image, rect, blend, alpha);
    }
    // Text broken into lines within the rectangle's width; lines below the
    // rectangle are not drawn; the last drawn line is cut as the mode says.
    void drawText(std::string_view text, const fnd::Rect& rect, const Font& font, const Color& color,
                  LineBreakMode mode = LineBreakMode::WordWrap,
                  TextAlignment alignment = TextAlignment::Left) {
        drawTextImpl(text, rect, font, color, mode, alignment);
    }
    void drawText(const AttributedString& text, const fnd::Rect& rect,
                  LineBreakMode mode = LineBreakMode::WordWrap,
                  TextAlignment alignment = TextAlignment::Left) {
        drawAttributedTextImpl(text, rect, mode, alignment);
    }

    virtual void flush() = 0;

  protected:
    // What each context implements for the calls above (defaults live there).
    virtual void drawImageImpl(const Image& image, const fnd::Rect& rect, BlendMode blend, double alpha) = 0;
    virtual void drawTextImpl(std::string_view text, const fnd::Rect& rect, const Font& font,
                              const Color& color, LineBreakMode mode, TextAlignment alignment) = 0;
    virtual void drawAttributedTextImpl(const AttributedString& text, const fnd::Rect& rect,
                                        LineBreakMode mode, TextAlignment alignment) = 0;
};

}  // namespace gfx
