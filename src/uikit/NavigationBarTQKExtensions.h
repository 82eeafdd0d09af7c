#pragma once
// Navigation-bar helpers: fixed spaces between bar items, the title colour,
// and a bar without its shadow line.
#include <memory>
#include <vector>

#include "graphics/Color.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationBar.h"

namespace tq {

class NavigationBarTQKExtensions {
public:
    using Items = std::vector<std::shared_ptr<ui::BarButtonItem>>;
    // A fixed-space item of the width, with no action.
    static std::shared_ptr<ui::BarButtonItem> fixedSpaceBarItemWithWidth(double width);
    // The items in order with one fixed space of the width between each two
    // neighbours.
    static Items barItemsArray(const Items& items, double width);
    // The bar's tint and its title's colour.
    static void setTitleColor(ui::NavigationBar& bar, const gfx::Color& color);
    // Empty shadow and background images.
    static void setNoShadow(ui::NavigationBar& bar);
};

}  // namespace tq
