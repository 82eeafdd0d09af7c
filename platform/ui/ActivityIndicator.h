#pragma once
// A spinner that is either animating or stopped; stopped, it hides itself
// when hidesWhenStopped is on (the default).
#include "graphics/Color.h"
#include "ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicator : public View {
  public:
    // 37 x 37 for the large style, else 20 x 20; hidden until started.
    explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    const gfx::Color& color() const { return color_; }
    void setColor(const gfx::Color& c) { color_ = c; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool v);

    fnd::Size sizeThatFits(fnd::Size) const override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    ActivityIndicatorStyle style_;
    gfx::Color color_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
