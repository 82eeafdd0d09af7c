#pragma once
// A button in a navigation bar or toolbar: a system item, a title or image,
// a custom view, or a space. Pressing it runs its handler. A toolbar gives
// each item a frame so a popover can be anchored to it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Value.h"
#include "graphics/Color.h"
#include "graphics/Image.h"

namespace ui {

class View;

enum class SystemItem {
    None = -1,
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Action = 9,
    Stop = 14,
    Camera = 15,
};

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };

class BarButtonItem {
  public:
    using Handler = std::function<void(BarButtonItem&)>;

    BarButtonItem() = default;
    explicit BarButtonItem(SystemItem item, Handler handler = {});
    BarButtonItem(std::string title, BarButtonItemStyle style, Handler handler = {});
    explicit BarButtonItem(std::shared_ptr<View> customView);

    SystemItem systemItem() const { return systemItem_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::optional<gfx::Image>& image() const { return image_; }
    void setImage(std::optional<gfx::Image> image) { image_ = std::move(image); }
    // A fixed width; 0 lets the bar choose. The library hides an item with 0.01.
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    const std::optional<gfx::Color>& tintColor() const { return tint_; }
    void setTintColor(std::optional<gfx::Color> color) { tint_ = std::move(color); }
    const fnd::Dictionary& titleTextAttributes(unsigned state = 0) const;
    void setTitleTextAttributes(fnd::Dictionary attributes, unsigned state = 0);
    const std::shared_ptr<View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<View> view) { customView_ = std::move(view); }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Extra fields the library keeps with an item.
    fnd::Dictionary& userInfo() { return userInfo_; }

    // What the bar shows for an item without a custom view: its title, or
    // the platform's word for its system item ("Edit", "Save", …); "" for
    // spaces and image-only items.
    std::string shownTitle() const;

    bool isSpace() const {
        return systemItem_ == SystemItem::FlexibleSpace || systemItem_ == SystemItem::FixedSpace;
    }

    // Where the bar laid the item out, in the bar's coordinates; the bar it is
    // on (none before it was laid out).
    const fnd::Rect& frame() const { return frame_; }
    View* barView() const { return bar_; }
    void placeInBar(View* bar, const fnd::Rect& frame) { bar_ = bar, frame_ = frame; }

    // Runs the handler as a press would; a disabled item ignores it.
    void press();

  private:
    SystemItem systemItem_ = SystemItem::None;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::string title_;
    std::optional<gfx::Image> image_;
    double width_ = 0;
    bool enabled_ = true;
    std::optional<gfx::Color> tint_;
    std::map<unsigned, fnd::Dictionary> attributes_;
    std::shared_ptr<View> customView_;
    Handler handler_;
    fnd::Dictionary userInfo_;
    fnd::Rect frame_;
    View* bar_ = nullptr;
};

}  // namespace ui
