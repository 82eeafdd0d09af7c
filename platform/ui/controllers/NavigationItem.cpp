/*
 * Stores what a controller wants in the bar; setting a single item replaces that whole side, and
 * none clears it.
 */
#include "ui/controllers/NavigationItem.h"

#include "ui/controllers/BarButtonItem.h"

namespace ui {

void NavigationItem::setLeftItem(std::shared_ptr<BarButtonItem> item) {
    left_.clear();
    if (item) left_.push_back(std::move(item));
}

void NavigationItem::setRightItem(std::shared_ptr<BarButtonItem> item) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
}

}  // namespace ui
