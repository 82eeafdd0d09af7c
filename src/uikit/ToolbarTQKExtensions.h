#pragma once
// Toolbars built item by item: titled and system items run a handler when
// pressed and take the style sheet's "appleTintColor".
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/Color.h"
#include "graphics/Font.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"

namespace tq {

class ToolbarTQKExtensions {
public:
    using Handler = ui::BarButtonItem::Handler;

    // Empty background and shadow images; the toolbar clips to its bounds.
    static void setTransparentBackground(ui::Toolbar& toolbar);
    // The same empty images, without clipping.
    static void removeTopBorder(ui::Toolbar& toolbar);
    static void addItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item);
    static void removeItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item, bool animated);
    static std::shared_ptr<ui::BarButtonItem> addTitle(ui::Toolbar& toolbar, const std::string& title,
                                                       Handler handler);
    // With a font, the item's normal title attributes name it ("fontName",
    // "fontSize").
    static std::shared_ptr<ui::BarButtonItem> addTitle(ui::Toolbar& toolbar, const std::string& title,
                                                       const std::optional<gfx::Font>& font, Handler handler);
    static std::shared_ptr<ui::BarButtonItem> addSystemItem(ui::Toolbar& toolbar, ui::SystemItem item,
                                                            Handler handler);
    // Tints every item and sets them again in order, so the bar redraws.
    static void setItemTintColor(ui::Toolbar& toolbar, const gfx::Color& color);
    // Removes every item with that title.
    static void removeTitle(ui::Toolbar& toolbar, const std::string& title);
    // Lays the bar out, then makes it as wide as its items' widths add up to.
    static void sizeToFitItems(ui::Toolbar& toolbar);
};

}  // namespace tq
