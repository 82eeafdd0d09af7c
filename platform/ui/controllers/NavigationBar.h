#pragma once
// The bar across the top of a navigation controller: 44 points high, below a
// 20-point status bar. It shows the top controller's title (or title view).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Image.h"
#include "ui/View.h"

namespace ui {

class Label;
class BarButtonItem;

enum class BarMetrics { Default = 0, Compact = 1 };

class NavigationBar : public View {
  public:
    static constexpr double kHeight = 44;
    static constexpr double kStatusBarHeight = 20;

    NavigationBar();

    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::optional<gfx::Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(std::optional<gfx::Color> color);
    const fnd::Dictionary& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(fnd::Dictionary attributes) { titleAttributes_ = std::move(attributes); }
    const std::optional<gfx::Image>& shadowImage() const { return shadowImage_; }
    void setShadowImage(std::optional<gfx::Image> image) { shadowImage_ = std::move(image); }
    std::optional<gfx::Image> backgroundImage(BarMetrics metrics) const;
    void setBackgroundImage(std::optional<gfx::Image> image, BarMetrics metrics);

    // What the bar shows in the middle.
    const std::string& title() const;
    void showTitle(const std::string& title, std::shared_ptr<View> titleView);
    // The bar items at either side: left items from the left edge, right
    // items from the right edge (the first one outermost), each as wide as it
    // asks, its custom view, or 44 points. Each item learns its frame here.
    void showItems(std::vector<std::shared_ptr<BarButtonItem>> left,
                   std::vector<std::shared_ptr<BarButtonItem>> right);
    const std::vector<std::shared_ptr<BarButtonItem>>& leftItems() const { return left_; }
    const std::vector<std::shared_ptr<BarButtonItem>>& rightItems() const { return right_; }
    Label& titleLabel() const { return *titleLabel_; }

    void layoutSubviews() override;

  private:
    bool translucent_ = true;
    std::optional<gfx::Color> barTint_;
    fnd::Dictionary titleAttributes_;
    std::optional<gfx::Image> shadowImage_;
    std::map<BarMetrics, gfx::Image> backgrounds_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<View> titleView_;
    std::vector<std::shared_ptr<BarButtonItem>> left_;
    std::vector<std::shared_ptr<BarButtonItem>> right_;
};

}  // namespace ui
