/*
 * Builds and edits a toolbar through its item list. Each edit takes a copy of the list, changes it
 * and hands the whole list back with setItems, so the bar itself is the only state. The methods
 * that make an item tint it, append it through addItem and return it, so a caller can later pass
 * the same pointer to removeItem.
 */
#include "uikit/ToolbarTQKExtensions.h"

#include <algorithm>

#include "graphics/Image.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

void ToolbarTQKExtensions::setTransparentBackground(ui::Toolbar& toolbar) {
    removeTopBorder(toolbar);
    toolbar.setClipsToBounds(true);
}

void ToolbarTQKExtensions::removeTopBorder(ui::Toolbar& toolbar) {
    toolbar.setBackgroundImage(gfx::Image(), ui::BarPosition::Any, ui::BarMetrics::Default);
    toolbar.setShadowImage(gfx::Image(), ui::BarPosition::Any);
}

void ToolbarTQKExtensions::addItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item) {
    // A null item leaves the bar untouched; the loops elsewhere here dereference items without a
    // check.
    if (!item) return;
    auto items = toolbar.items();
    items.push_back(item);
    toolbar.setItems(std::move(items));
}

void ToolbarTQKExtensions::removeItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item,
                                      bool animated) {
    auto items = toolbar.items();
    // Matches by pointer, not by title, and drops every occurrence. If the item is absent, the
    // same list is set again.
    std::erase(items, item);
    toolbar.setItems(std::move(items), animated);
}

std::shared_ptr<ui::BarButtonItem> ToolbarTQKExtensions::addTitle(ui::Toolbar& toolbar, const std::string& title,
                                                                  Handler handler) {
    return addTitle(toolbar, title, std::nullopt, std::move(handler));
}

std::shared_ptr<ui::BarButtonItem> ToolbarTQKExtensions::addTitle(ui::Toolbar& toolbar, const std::string& title,
                                                                  const std::optional<gfx::Font>& font,
                                                                  Handler handler) {
    auto item = std::make_shared<ui::BarButtonItem>(title, ui::BarButtonItemStyle::Plain, std::move(handler));
    item->setTintColor(TQKStyleManager::colorForKey("appleTintColor"));
    if (font) {
        fnd::Dictionary attributes;
        attributes["fontName"] = fnd::Value(font->name());
        attributes["fontSize"] = fnd::Value(font->pointSize());
        // State 0 is the normal state; without a font the item's title attributes are not touched.
        item->setTitleTextAttributes(std::move(attributes), 0);
    }
    addItem(toolbar, item);
    return item;
}

std::shared_ptr<ui::BarButtonItem> ToolbarTQKExtensions::addSystemItem(ui::Toolbar& toolbar, ui::SystemItem kind,
                                                                       Handler handler) {
    auto item = std::make_shared<ui::BarButtonItem>(kind, std::move(handler));
    item->setTintColor(TQKStyleManager::colorForKey("appleTintColor"));
    addItem(toolbar, item);
    return item;
}

void ToolbarTQKExtensions::setItemTintColor(ui::Toolbar& toolbar, const gfx::Color& color) {
    // This copy keeps the items and their order while the bar is emptied.
    auto items = toolbar.items();
    toolbar.setItems({});
    for (const auto& item : items) item->setTintColor(color);
    toolbar.setItems(std::move(items));
}

void ToolbarTQKExtensions::removeTitle(ui::Toolbar& toolbar, const std::string& title) {
    auto items = toolbar.items();
    std::erase_if(items, [&](const std::shared_ptr<ui::BarButtonItem>& item) { return item->title() == title; });
    toolbar.setItems(std::move(items));
}

void ToolbarTQKExtensions::sizeToFitItems(ui::Toolbar& toolbar) {
    // Layout comes first because the widths are read after it. Items 40, 60 and 50 wide give a bar
    // 150 wide; its origin and height stay, and an empty bar gets width 0.
    toolbar.layoutIfNeeded();
    double width = 0;
    for (const auto& item : toolbar.items()) width += item->width();
    fnd::Rect frame = toolbar.frame();
    frame.size.width = width;
    toolbar.setFrame(frame);
}

}  // namespace tq
