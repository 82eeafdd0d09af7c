#pragma once
// A drawn chevron accessory for table cells: types 0 and 1 point right, 2
// up, 3 down, any other draws nothing. It draws in the highlighted colour
// (white unless set) while highlighted, else in the accessory colour (black
// unless set), and redraws when its highlighted state changes.
#include <memory>
#include <optional>

#include "graphics/Color.h"
#include "ui/Control.h"

namespace tq {

class TQKCustomAccessory : public ui::Control {
public:
    TQKCustomAccessory();
    explicit TQKCustomAccessory(const fnd::Rect& frame);

    // 15 x 15, not taking touches (they go to the cell beneath).
    static std::shared_ptr<TQKCustomAccessory> accessoryWithColor(const gfx::Color& color, unsigned type);

    void setHighlighted(bool highlighted) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

    unsigned type() const { return type_; }
    void setType(unsigned type) { type_ = type; }
    gfx::Color accessoryColor() const;
    void setAccessoryColor(std::optional<gfx::Color> color) { accessoryColor_ = std::move(color); }
    gfx::Color highlightedColor() const;
    void setHighlightedColor(std::optional<gfx::Color> color) { highlightedColor_ = std::move(color); }

private:
    unsigned type_ = 0;
    std::optional<gfx::Color> accessoryColor_;
    std::optional<gfx::Color> highlightedColor_;
};

}  // namespace tq
