#pragma once
// A label that draws its text inside edge insets; its measured size stays
// that of a plain label.
#include "foundation/Geometry.h"
#include "ui/Label.h"

namespace tq {

class TQKInsetLabel : public ui::Label {
public:
    TQKInsetLabel() = default;
    explicit TQKInsetLabel(const fnd::Rect& frame) : ui::Label(frame) {}

    const fnd::EdgeInsets& textEdgeInsets() const { return textEdgeInsets_; }
    void setTextEdgeInsets(const fnd::EdgeInsets& insets) { textEdgeInsets_ = insets; }
    void drawTextInRect(gfx::Context& context, const fnd::Rect& rect) override;

private:
    fnd::EdgeInsets textEdgeInsets_;
};

}  // namespace tq
