#pragma once
// A bar of items, 44 points high. Items are laid out left to right: items
// with a width (or a custom view; a titled item as wide as its title with a
// margin on each side, at least 44 points; 44 points for the rest) are
// placed first, flexible spaces share what is left equally. Each item learns
// its frame, so a popover can be anchored to it. The bar draws the title (or
// image) of every item without a custom view in the item's tint.
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "graphics/Color.h"
#include "graphics/Image.h"
#include "ui/View.h"
#include "ui/controllers/NavigationBar.h"

namespace ui {

class BarButtonItem;

enum class BarStyle { Default = 0, Black = 1 };
enum class BarPosition { Any = 0, Bottom = 1, Top = 2 };

class Toolbar : public View {
  public:
    static constexpr double kHeight = 44;
    // The width of an item that names none: a system item, title or image.
    static constexpr double kItemWidth = 44;

    Toolbar();
    explicit Toolbar(const fnd::Rect& frame);

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    bool lastSetAnimated() const { return lastAnimated_; }

    BarStyle barStyle() const { return barStyle_; }
    // The bar's colour: none under a background image for any position (the
    // image is drawn, an empty one leaves the bar see-through), else the
    // tint colour, else the style's: a light bar, or a dark one (black style)
    // that light items and texts read on.
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::optional<gfx::Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> color);
    std::optional<gfx::Image> backgroundImage(BarPosition position, BarMetrics metrics) const;
    void setBackgroundImage(std::optional<gfx::Image> image, BarPosition position, BarMetrics metrics);
    std::optional<gfx::Image> shadowImage(BarPosition position) const;
    void setShadowImage(std::optional<gfx::Image> image, BarPosition position);

    void layoutSubviews() override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    gfx::Color barColor() const;

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    bool lastAnimated_ = false;
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = true;
    std::optional<gfx::Color> barTint_;
    std::map<std::pair<BarPosition, BarMetrics>, gfx::Image> backgrounds_;
    std::map<BarPosition, gfx::Image> shadows_;
};

}  // namespace ui
