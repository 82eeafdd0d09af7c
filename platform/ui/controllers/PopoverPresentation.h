#pragma once
// Where a controller presented in popover style points from: a view and a
// rect in it, or a bar button item; the arrows allowed; the background.
#include <memory>
#include <optional>

#include "foundation/Geometry.h"
#include "graphics/Color.h"

namespace ui {

class View;
class BarButtonItem;
class PopoverPresentationDelegate;

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1,
    PopoverArrowDown = 2,
    PopoverArrowLeft = 4,
    PopoverArrowRight = 8,
    PopoverArrowAny = 15,
};

// Asked before a user's tap outside dismisses a presented popover, told after.
class PopoverPresentationDelegate {
  public:
    enum Optional : unsigned { ShouldDismiss = 1, DidDismiss = 2 };
    virtual ~PopoverPresentationDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual bool shouldDismiss() { return true; }
    virtual void didDismiss() {}
};

struct PopoverPresentation {
    std::weak_ptr<View> sourceView;
    fnd::Rect sourceRect;
    std::weak_ptr<BarButtonItem> barButtonItem;
    unsigned permittedArrowDirections = PopoverArrowAny;
    std::optional<gfx::Color> backgroundColor;
    std::weak_ptr<PopoverPresentationDelegate> delegate;
};

}  // namespace ui
