#pragma once
// A view that fills itself with a gradient of its colours: direction 1 runs
// left to right, every other direction top to bottom. It redraws after each
// frame change to a non-empty size.
#include <mutex>
#include <vector>

#include "graphics/Color.h"
#include "ui/View.h"

namespace tq {

class TQKGradientView : public ui::View {
public:
    TQKGradientView() = default;
    explicit TQKGradientView(const fnd::Rect& frame) : ui::View(frame) {}

    std::vector<gfx::Color> colors() const;
    void setColors(std::vector<gfx::Color> colors);
    unsigned direction() const;
    void setDirection(unsigned direction);

    void setFrame(const fnd::Rect& frame) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

private:
    mutable std::mutex mutex_;
    std::vector<gfx::Color> colors_;
    unsigned direction_ = 0;
};

}  // namespace tq
