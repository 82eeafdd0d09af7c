#pragma once
// A context for tests that draws nothing and logs each call as one line of
// text, in order, e.g. "fillColor rgb(1 0 0 1)", "fillRect 0 0 10 10",
// "text \"Hi\" 0 0 100 20 System 12 rgb(0 0 0 1) mode 4 align 1". Numbers are
// printed in the shortest form that reads back the same.
#include <string>
#include <vector>

#include "graphics/Context.h"

namespace gfx::testing {

class RecordingContext : public Context {
  public:
    const std::vector<std::string>& operations() const { return ops_; }
    void clear() { ops_.clear(); }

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
    // The texts used in the log, for building expected lines.
    static std::string describe(const Color& c);
    static std::string describe(const fnd::Rect& r);
    static std::string describe(const Path& p);

  private:
    void log(std::string line) { ops_.push_back(std::move(line)); }
    std::vector<std::string> ops_;
};

}  // namespace gfx::testing
