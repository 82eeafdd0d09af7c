#pragma once
// A table cell whose content view draws borders on chosen sides, once a
// colour, a width and sides are all set. Side mask as the view borders read
// it: 1 top, 2 bottom, 4 right, 8 left, 16 all four. Main thread only.
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKBorderedCell : public ui::TableViewCell {
public:
    TQKBorderedCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    explicit TQKBorderedCell(const fnd::Rect& frame);

    void layoutSubviews() override;

    unsigned borderSides() const { return borderSides_; }
    void setBorderSides(unsigned sides) { borderSides_ = sides; }
    const std::optional<gfx::Color>& borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<gfx::Color> color) { borderColor_ = std::move(color); }
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width) { borderWidth_ = width; }

protected:
    // Nothing to set up here; subclasses call it first from their own.
    void setup() {}

private:
    unsigned borderSides_ = 0;
    std::optional<gfx::Color> borderColor_;
    float borderWidth_ = 0;
};

}  // namespace tq
