#pragma once
// A container that switches between child screens with a segmented control
// along its top (29 points high). The delegate supplies the segments and the
// screen for each; the container holds both weakly, so the delegate keeps
// the screens alive. Main thread only.
#include <memory>
#include <string>

#include "ui/SegmentedControl.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKSegmentedViewController;

class TQKSegmentedViewControllerDelegate {
  public:
    virtual ~TQKSegmentedViewControllerDelegate() = default;
    virtual int numberOfSegmentsInSegmentedViewController(TQKSegmentedViewController& container) = 0;
    virtual std::string segmentedViewControllerTitleForSegmentAtIndex(TQKSegmentedViewController& container,
                                                                      int index) = 0;
    virtual std::shared_ptr<ui::ViewController> segmentedViewControllerViewControllerForSegmentAtIndex(
        TQKSegmentedViewController& container, int index) = 0;
};

class TQKSegmentedViewController : public ui::ViewController {
  public:
    static constexpr double kSegmentedControlHeight = 29;

    TQKSegmentedViewController() = default;

    const std::shared_ptr<ui::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
    void setSegmentedControl(std::shared_ptr<ui::SegmentedControl> control) {
        segmentedControl_ = std::move(control);
    }
    std::shared_ptr<ui::ViewController> currentViewController() const {
        return currentViewController_.lock();
    }
    void setCurrentViewController(const std::shared_ptr<ui::ViewController>& controller) {
        currentViewController_ = controller;
    }
    std::shared_ptr<TQKSegmentedViewControllerDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKSegmentedViewControllerDelegate> delegate) {
        tqkDelegate_ = std::move(delegate);
    }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Fills the control from the delegate and shows the first segment's screen.
    void loadSegments();
    // Places the control and the current screen, adopting the screen as a
    // child when it is not one yet.
    void layoutSubviews();
    void segmentControlValueChanged(ui::SegmentedControl& control);

  private:
    std::shared_ptr<ui::SegmentedControl> segmentedControl_;
    std::weak_ptr<ui::ViewController> currentViewController_;
    std::weak_ptr<TQKSegmentedViewControllerDelegate> tqkDelegate_;
};

}  // namespace tq
