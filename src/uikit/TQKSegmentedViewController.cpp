/*
 * Shows one child screen at a time below a segmented control. viewDidLoad creates the control and
 * loads the segments, viewWillAppear places the first screen, and a value change takes the old
 * screen out before asking the delegate for the next. The delegate must be set before the view
 * loads, or loadSegments called afterwards.
 */
#include "uikit/TQKSegmentedViewController.h"

#include <algorithm>

#include "ui/View.h"

namespace tq {

void TQKSegmentedViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    segmentedControl_ = std::make_shared<ui::SegmentedControl>();
    view()->addSubview(segmentedControl_);
    // Weak, because this controller owns the control and the control owns the handler.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    segmentedControl_->addHandler(ui::ControlEventValueChanged, [weakSelf](ui::Control& sender) {
        auto self = std::static_pointer_cast<TQKSegmentedViewController>(weakSelf.lock());
        auto* control = dynamic_cast<ui::SegmentedControl*>(&sender);
        if (self && control) self->segmentControlValueChanged(*control);
    });
    loadSegments();
}

void TQKSegmentedViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    layoutSubviews();
}

// Expects a control without segments, as it inserts from index 0 and removes none. The first
// screen is merely recorded here; layoutSubviews adopts it.
void TQKSegmentedViewController::loadSegments() {
    auto delegate = tqkDelegate();
    if (!delegate || !segmentedControl_) return;
    const int count = delegate->numberOfSegmentsInSegmentedViewController(*this);
    for (int i = 0; i < count; ++i)
        segmentedControl_->insertSegment(delegate->segmentedViewControllerTitleForSegmentAtIndex(*this, i),
                                         std::size_t(i), false);
    segmentedControl_->setSelectedSegmentIndex(0);
    currentViewController_ = delegate->segmentedViewControllerViewControllerForSegmentAtIndex(
        *this, segmentedControl_->selectedSegmentIndex());
}

void TQKSegmentedViewController::layoutSubviews() {
    const auto& root = view();
    const fnd::Rect bounds = root->bounds();
    if (segmentedControl_)
        segmentedControl_->setFrame(fnd::Rect(0, 0, bounds.size.width, kSegmentedControlHeight));
    auto current = currentViewController();
    if (!current) return;
    const bool isChild = std::find(children().begin(), children().end(), current) != children().end();
    const auto& childView = current->view();
    // Adoption happens once per shown screen; later calls go straight to the frame.
    if (!isChild && childView->superview() != root.get()) {
        addChild(current);  // sends willMoveToParent itself
        root->addSubview(childView);
        current->didMoveToParent(this);
    }
    // The screen fills the rest: bounds of 320 by 480 give it y 29 and height 451.
    childView->setFrame(fnd::Rect(0, kSegmentedControlHeight, bounds.size.width,
                                  bounds.size.height - kSegmentedControlHeight));
}

// Without a delegate the old screen stays. The local shared_ptr keeps that screen alive through
// its removal, which must finish before currentViewController_ is replaced.
void TQKSegmentedViewController::segmentControlValueChanged(ui::SegmentedControl& control) {
    auto delegate = tqkDelegate();
    if (!delegate) return;
    auto current = currentViewController();
    if (current && std::find(children().begin(), children().end(), current) != children().end()) {
        current->willMoveToParent(nullptr);
        current->view()->removeFromSuperview();
        current->removeFromParent();  // sends didMoveToParent(none) itself
        currentViewController_.reset();
    }
    currentViewController_ = delegate->segmentedViewControllerViewControllerForSegmentAtIndex(
        *this, control.selectedSegmentIndex());
    layoutSubviews();
}

}  // namespace tq
