#pragma once
// The kit's base button: images never dim on highlight, stretchable
// background images per state, an optional title font kept in every state,
// and an optional touch area larger than the frame, centred on it.
#include <optional>

#include "foundation/Geometry.h"
#include "graphics/Font.h"
#include "graphics/Image.h"
#include "ui/Button.h"

namespace tq {

class TQCButton : public ui::Button {
public:
    TQCButton();
    explicit TQCButton(const fnd::Rect& frame);

    // When the touch area is wider or higher than the frame and the button is
    // shown, a point inside the centred area hits the button itself and any
    // other point hits nothing; otherwise ordinary hit-testing.
    ui::View* hitTest(fnd::Point point) override;
    // The image with the cap insets as the state's background; the disabled
    // state also gets a grey title.
    void makeStretchableButton(const gfx::Image& image, const fnd::EdgeInsets& insets, unsigned state);
    void layoutSubviews() override;
    // Normal title colour, and the colour when selected or highlighted.
    void setLabelFontColor(const gfx::Color& color, const gfx::Color& selectedColor);
    void hideButton(bool hide) { setHidden(hide); }
    void enableButton(bool enable) { setEnabled(enable); }

    const std::optional<gfx::Font>& forcedFont() const { return forcedFont_; }
    void setForcedFont(std::optional<gfx::Font> font) { forcedFont_ = std::move(font); }
    float touchMargin() const { return touchMargin_; }
    void setTouchMargin(float margin) { touchMargin_ = margin; }
    fnd::Size touchSize() const { return touchSize_; }
    void setTouchSize(fnd::Size size) { touchSize_ = size; }

protected:
    virtual void setup();

private:
    std::optional<gfx::Font> forcedFont_;
    float touchMargin_ = 0;
    fnd::Size touchSize_;
};

}  // namespace tq
