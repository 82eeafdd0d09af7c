/*
 * Builds spaced lists of bar items and changes the look of a bar passed in by the caller, keeping
 * no state of its own.
 */
#include "uikit/NavigationBarTQKExtensions.h"

#include "graphics/Image.h"
#include "ui/Label.h"

namespace tq {

std::shared_ptr<ui::BarButtonItem> NavigationBarTQKExtensions::fixedSpaceBarItemWithWidth(double width) {
    auto item = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FixedSpace);
    item->setWidth(width);
    return item;
}

NavigationBarTQKExtensions::Items NavigationBarTQKExtensions::barItemsArray(const Items& items, double width) {
    Items spaced;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A space goes before every item but the first, so three items give five entries and an
        // empty list stays empty. Each space is a separate new item.
        if (i > 0) spaced.push_back(fixedSpaceBarItemWithWidth(width));
        spaced.push_back(items[i]);
    }
    return spaced;
}

void NavigationBarTQKExtensions::setTitleColor(ui::NavigationBar& bar, const gfx::Color& color) {
    bar.setTintColor(color);
    bar.titleLabel().setTextColor(color);
}

void NavigationBarTQKExtensions::setNoShadow(ui::NavigationBar& bar) {
    bar.setShadowImage(gfx::Image());
    bar.setBackgroundImage(gfx::Image(), ui::BarMetrics::Default);
}

}  // namespace tq
