#pragma once
// The drawing context on a cairo context. Keeps its own reference to the
// cairo context for as long as it lives.
#include <memory>
#include <vector>

#include "graphics/Context.h"

struct _cairo;

namespace gfx {

class CairoContext : public Context {
  public:
    explicit CairoContext(_cairo* cr);
    ~CairoContext() override;
    CairoContext(const CairoContext&) = delete;
    CairoContext& operator=(const CairoContext&) = delete;

    void save() override;
    void restore() override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void setFillColor(const Color& color) override;
    void setStrokeColor(const Color& color) override;
    void setLineWidth(double width) override;
    void setLineCap(LineCap cap) override;
    void setLineJoin(LineJoin join) override;
    void setLineDash(double phase, const std::vector<double>& lengths) override;
    void setAlpha(double alpha) override;

    void fillRect(const fnd::Rect& rect) override;
    void strokeRect(const fnd::Rect& rect) override;
    void addPath(const Path& path) override;
    void fillPath() override;
    void strokePath() override;

    void clipToRect(const fnd::Rect& rect) override;
    void clipToPath(const Path& path) override;
    void clipToMask(const fnd::Rect& rect, const Image& mask) override;

    void drawLinearGradient(const Gradient& gradient, fnd::Point start, fnd::Point end) override;
    void flush() override;

  protected:
    void drawImageImpl(const Image& image, const fnd::Rect& rect, BlendMode blend, double alpha) override;
    void drawTextImpl(std::string_view text, const fnd::Rect& rect, const Font& font, const Color& color,
                      LineBreakMode mode, TextAlignment alignment) override;
    void drawAttributedTextImpl(const AttributedString& text, const fnd::Rect& rect, LineBreakMode mode,
                                TextAlignment alignment) override;

  public:
    _cairo* cairo() const { return cr_; }

  private:
    struct State {
        Color fill = Color::white(0);
        Color stroke = Color::white(0);
        double alpha = 1.0;
    };
    void drawLine(const AttributedString& line, double x, double baseline);

    // The pango context and layout text is drawn with, made on first use and
    // kept: making them for every line cost more than shaping the line.
    struct Text;
    std::unique_ptr<Text> text_;
    _cairo* cr_;
    State state_;
    std::vector<State> saved_;
};

}  // namespace gfx
