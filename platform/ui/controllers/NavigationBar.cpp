/*
 * Draws a title and two rows of button items in a strip across the top of a screen. The show calls
 * swap the content and its subviews, and layoutSubviews then works out the positions from the
 * current width. Items are not views themselves: each is told its bar and frame through
 * placeInBar, and only a custom view joins the view tree.
 */
#include "ui/controllers/NavigationBar.h"

#include "ui/Label.h"
#include "ui/controllers/BarButtonItem.h"

namespace ui {

namespace {
const gfx::Color kDefaultBarColor = gfx::Color::white(0.97);
}

// The frame starts below the status bar, at y 20 and 320 wide; the flexible width lets it follow
// its superview.
NavigationBar::NavigationBar() : View(fnd::Rect(0, kStatusBarHeight, 320, kHeight)) {
    setAutoresizingMask(FlexibleWidth);
    setBackgroundColor(kDefaultBarColor);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    addSubview(titleLabel_);
}

void NavigationBar::setBarTintColor(std::optional<gfx::Color> color) {
    barTint_ = color;
    // Without a tint the background returns to the default colour, while barTintColor() answers
    // none.
    setBackgroundColor(color ? *color : kDefaultBarColor);
}

std::optional<gfx::Image> NavigationBar::backgroundImage(BarMetrics metrics) const {
    auto it = backgrounds_.find(metrics);
    if (it == backgrounds_.end()) return std::nullopt;
    return it->second;
}

void NavigationBar::setBackgroundImage(std::optional<gfx::Image> image, BarMetrics metrics) {
    if (image)
        backgrounds_[metrics] = std::move(*image);
    else
        backgrounds_.erase(metrics);
}

const std::string& NavigationBar::title() const {
    return titleLabel_->text();
}

void NavigationBar::showTitle(const std::string& title, std::shared_ptr<View> titleView) {
    // A title view passed again stays attached; only a different one, or none, removes the old
    // view.
    if (titleView_ && titleView_ != titleView) titleView_->removeFromSuperview();
    titleView_ = std::move(titleView);
    // The text is set even when a title view hides the label, so title() still answers it.
    titleLabel_->setText(title);
    titleLabel_->setHidden(titleView_ != nullptr);
    if (titleView_) addSubview(titleView_);
    setNeedsLayout();
}

void NavigationBar::showItems(std::vector<std::shared_ptr<BarButtonItem>> left,
                              std::vector<std::shared_ptr<BarButtonItem>> right) {
    // The old items must let go before the lists are replaced, since the lists are the only record
    // of them. Detaching first also lets an item that appears in both old and new lists be
    // attached again below.
    for (auto* side : {&left_, &right_})
        for (auto& old : *side) {
            if (old->customView()) old->customView()->removeFromSuperview();
            old->placeInBar(nullptr, fnd::Rect());
        }
    left_ = std::move(left);
    right_ = std::move(right);
    for (auto* side : {&left_, &right_})
        for (auto& item : *side)
            if (item->customView()) addSubview(item->customView());
    setNeedsLayout();
    // Laying out at once gives the new items their frames before this call returns.
    layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
    // An explicit width wins over the custom view's own, and a custom view is then resized to it.
    auto widthOf = [](const BarButtonItem& item) {
        if (item.width() > 0) return item.width();
        if (item.customView()) return item.customView()->frame().size.width;
        return 44.0;
    };
    auto place = [this](BarButtonItem& item, double x, double w) {
        item.placeInBar(this, fnd::Rect(x, 0, w, kHeight));
        if (auto custom = item.customView()) {
            const double h = custom->frame().size.height;
            // A custom view keeps its height and is centred: one 30 high gets y = (44 - 30) / 2 =
            // 7.
            custom->setFrame(fnd::Rect(x, (kHeight - h) / 2, w, h));
        }
    };
    double x = 0;
    for (auto& item : left_) {
        const double w = widthOf(*item);
        place(*item, x, w);
        x += w;
    }
    // Right items are placed inwards from the edge. In a 320-wide bar, two 44-point items start at
    // 276 and 232.
    double right = bounds().size.width;
    for (auto& item : right_) {
        const double w = widthOf(*item);
        right -= w;
        place(*item, right, w);
    }

    // The middle of the bar, leaving room for a button on either side.
    const double side = 80;
    // At width 320 the label gets 320 - 160 = 160 points from x 80; below 160 the width stops at
    // zero instead of going negative.
    const double width = std::max(0.0, bounds().size.width - 2 * side);
    titleLabel_->setFrame(fnd::Rect(side, 0, width, kHeight));
    if (titleView_) titleView_->setCenter(fnd::Point{bounds().size.width / 2, kHeight / 2});
}

}  // namespace ui
