#pragma once
// A bordered cell with an image centred in its content view, at the image's
// own size, with borders of its own on chosen sides. Without an image the
// image view stays where it was and draws no border. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "ui/ImageView.h"
#include "uikit/TQKBorderedCell.h"

namespace tq {

class TQKBorderedImageCell : public TQKBorderedCell {
  public:
    TQKBorderedImageCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    explicit TQKBorderedImageCell(const fnd::Rect& frame);

    const std::shared_ptr<ui::ImageView>& tqkImageView() const { return tqkImageView_; }
    void setTqkImageView(std::shared_ptr<ui::ImageView> imageView) { tqkImageView_ = std::move(imageView); }
    unsigned imageBorderSides() const { return imageBorderSides_; }
    void setImageBorderSides(unsigned sides) { imageBorderSides_ = sides; }
    const std::optional<gfx::Color>& imageBorderColor() const { return imageBorderColor_; }
    void setImageBorderColor(std::optional<gfx::Color> color) { imageBorderColor_ = std::move(color); }
    float imageBorderWidth() const { return imageBorderWidth_; }
    void setImageBorderWidth(float width) { imageBorderWidth_ = width; }

    void layoutSubviews() override;

  protected:
    void setup();

  private:
    std::shared_ptr<ui::ImageView> tqkImageView_;
    unsigned imageBorderSides_ = 0;
    std::optional<gfx::Color> imageBorderColor_;
    float imageBorderWidth_ = 0;
};

}  // namespace tq
