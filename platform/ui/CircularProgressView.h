#pragma once
// A ring that fills clockwise from the top as progress goes from 0 to 1, with
// an optional centred text. The ring is drawn inside the preferred drawing
// box, its thickness a ratio of the radius.
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "ui/View.h"

namespace ui {

class CircularProgressView : public View {
  public:
    explicit CircularProgressView(const fnd::Rect& frame = {});

    double progress() const { return progress_; }
    // Clamped to 0-1.
    void setProgress(double progress);
    gfx::Color fillColor = gfx::Color::systemBlue();
    double thicknessRatio = 0.15;
    fnd::Rect preferredDrawingBox{0, 5, 35, 35};
    std::string centredText;
    gfx::Color textColor = gfx::Color::white(0);
    std::optional<gfx::Color> innerBackgroundColor;
    std::optional<gfx::Color> outerBackgroundColor;
    bool showsShadow = false;
    bool curvedHead = false;

    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    double progress_ = 0;
};

}  // namespace ui
