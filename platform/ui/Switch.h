#pragma once
// An on/off switch. A tap toggles it and sends value changed; setting it from
// code sends nothing.
#include <optional>

#include "graphics/Image.h"
#include "ui/Control.h"

namespace ui {

class Switch : public Control {
  public:
    Switch();  // 51 x 31
    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    const std::optional<gfx::Image>& onImage() const { return onImage_; }
    void setOnImage(std::optional<gfx::Image> i) { onImage_ = std::move(i); }
    const std::optional<gfx::Image>& offImage() const { return offImage_; }
    void setOffImage(std::optional<gfx::Image> i) { offImage_ = std::move(i); }

    fnd::Size sizeThatFits(fnd::Size) const override { return {51, 31}; }
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    bool on_ = false;
    std::optional<gfx::Image> onImage_;
    std::optional<gfx::Image> offImage_;
};

}  // namespace ui
