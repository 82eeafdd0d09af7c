#pragma once
// The library's own modal container: a half-dark cover over the whole
// container and a panel of fixed size that slides up from below the bottom
// edge to rest on it, centred. Dismissing slides the panel down, fades the
// cover out and takes the container off screen. Both moves last 0.3 s on
// the clock.
//
// The presenter sets the frame size and the content controller before the
// view loads (a content controller set later is not embedded), sizes the
// container's view to the screen, adds it as a child and shows it; the slide
// runs when the container appears.
#include <functional>
#include <memory>

#include "foundation/Geometry.h"
#include "ui/View.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKModalViewController : public ui::ViewController {
public:
    using Completion = std::function<void()>;
    static constexpr double kSlideDuration = 0.3;

    TQKModalViewController() = default;

    // The main screen's bounds, width and height exchanged while the status
    // bar is in a landscape orientation.
    static fnd::Size rotatedScreenSize();

    fnd::Size frameSize() const { return frameSize_; }
    void setFrameSize(fnd::Size size) { frameSize_ = size; }
    const std::shared_ptr<ui::ViewController>& contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ui::ViewController> controller) { content_ = std::move(controller); }
    const std::shared_ptr<ui::View>& coverView() const { return cover_; }
    const std::shared_ptr<ui::View>& coordinateView() const { return coordinate_; }

    // The panel's place below the container, and its resting place.
    fnd::Rect hiddenFrame() const;
    fnd::Rect visibleFrame() const;

    // Slides out; when the slide ends (finished or not) runs the block, then
    // takes the container's view and the container off screen. The
    // container leaves TQKModalManager to its presenter.
    void dismissWithCompletion(Completion completion);
    // Runs once on the main queue when the next slide-in has ended.
    void setSlideInCompletion(Completion completion) { slideInCompletion_ = std::move(completion); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    ui::View* contentView() const;

    std::shared_ptr<ui::View> cover_;
    std::shared_ptr<ui::View> coordinate_;
    fnd::Size frameSize_;
    std::shared_ptr<ui::ViewController> content_;
    std::shared_ptr<ui::ViewController> embedded_;  // the content, when it was set before the view loaded
    Completion slideInCompletion_;
};

}  // namespace tq
