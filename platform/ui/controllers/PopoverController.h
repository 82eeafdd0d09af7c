#pragma once
// A controller's view shown in a bubble pointing at a rect or a bar item.
//
// Rules: only one popover is current; presenting another first dismisses the
// current one as code would. dismiss() from code never tells the delegate; a
// user's tap outside (ui::testing::tapOutsidePopover) asks shouldDismiss and,
// when it goes, tells didDismiss. The content controller gets its appearance
// calls as the popover shows and goes. Allowed on any idiom.
#include <memory>
#include <optional>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "ui/controllers/PopoverPresentation.h"

namespace ui {

class View;
class ViewController;
class BarButtonItem;
class PopoverController;

class PopoverControllerDelegate {
  public:
    enum Optional : unsigned { ShouldDismiss = 1, DidDismiss = 2 };
    virtual ~PopoverControllerDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual bool shouldDismiss(PopoverController& popover) {
        (void)popover;
        return true;
    }
    virtual void didDismiss(PopoverController& popover) { (void)popover; }
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
  public:
    // The gap between the anchor and the bubble, where the arrow goes.
    static constexpr double kArrowLength = 13;

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    const std::shared_ptr<ViewController>& content() const { return content_; }
    // The content's preferred size until set.
    fnd::Size contentSize() const;
    void setContentSize(fnd::Size size) { contentSize_ = size; }
    const std::optional<gfx::Color>& backgroundColor() const { return background_; }
    void setBackgroundColor(std::optional<gfx::Color> color) { background_ = std::move(color); }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // `rect` is in `view`'s coordinates.
    void presentFromRect(const fnd::Rect& rect, const std::shared_ptr<View>& view, unsigned arrows,
                         bool animated);
    // The item must have been laid out in a bar (it anchors to its frame there).
    void presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrows, bool animated);
    bool isVisible() const { return visible_; }
    void dismiss(bool animated);

    // --- where it points
    std::shared_ptr<View> anchorView() const { return anchorView_.lock(); }
    const fnd::Rect& anchorRect() const { return anchorRect_; }
    unsigned arrows() const { return arrows_; }
    std::shared_ptr<BarButtonItem> barButtonItem() const { return item_.lock(); }

    // The popover showing now, if any.
    static std::shared_ptr<PopoverController> current();
    // Whether the view is the content of the popover shown now or lies inside
    // it. The bubble's content sits straight in the window, so this is the
    // only way to tell a view in a popover from one in the screen behind.
    static bool isInsideShownBubble(const View& view);
    // A user's tap outside the current popover; answers whether it went.
    static bool userTapOutside();
    // Where a bubble of `size` sits for an anchor rect (window coordinates):
    // below it when the arrow may point up, else above it; inside `bounds`.
    static fnd::Rect bubbleFrame(const fnd::Rect& anchor, fnd::Size size, unsigned arrows,
                                 const fnd::Rect& bounds);
    static void resetForTesting();

  private:
    void show(bool animated);

    std::shared_ptr<ViewController> content_;
    std::optional<fnd::Size> contentSize_;
    std::optional<gfx::Color> background_;
    std::weak_ptr<PopoverControllerDelegate> delegate_;
    std::weak_ptr<View> anchorView_;
    fnd::Rect anchorRect_;
    unsigned arrows_ = PopoverArrowAny;
    std::weak_ptr<BarButtonItem> item_;
    bool visible_ = false;
};

}  // namespace ui
