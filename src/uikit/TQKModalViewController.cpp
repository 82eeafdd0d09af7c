#include "uikit/TQKModalViewController.h"

#include "foundation/DispatchQueue.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Autoresizing.h"
#include "ui/Screen.h"

namespace tq {

fnd::Size TQKModalViewController::rotatedScreenSize() {
    const fnd::Rect bounds = ui::Screen::main().bounds();
    if (ui::isLandscape(ui::Application::shared().statusBarOrientation()))
        return fnd::Size{bounds.size.height, bounds.size.width};
    return bounds.size;
}

ui::View* TQKModalViewController::contentView() const {
    return embedded_ && embedded_->isViewLoaded() ? embedded_->view().get() : nullptr;
}

fnd::Rect TQKModalViewController::hiddenFrame() const {
    const fnd::Rect area = coordinate_ ? coordinate_->frame() : fnd::Rect();
    return fnd::Rect((area.size.width - frameSize_.width) / 2, area.size.height, frameSize_.width, frameSize_.height);
}

fnd::Rect TQKModalViewController::visibleFrame() const {
    const fnd::Rect area = coordinate_ ? coordinate_->frame() : fnd::Rect();
    ui::View* panel = contentView();
    const fnd::Rect current = panel ? panel->frame() : fnd::Rect();
    return fnd::Rect(current.origin.x, area.size.height - current.size.height, current.size.width,
                     current.size.height);
}

void TQKModalViewController::viewDidLoad() {
    const auto& root = view();
    cover_ = std::make_shared<ui::View>(root->bounds());
    cover_->setBackgroundColor(gfx::Color::white(0, 0.5));
    cover_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(cover_);
    coordinate_ = std::make_shared<ui::View>(root->bounds());
    coordinate_->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
    coordinate_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(coordinate_);
    cover_->setAlpha(0);
    if (content_) {
        embedded_ = content_;
        addChild(embedded_);  // tells it that it will move here
        coordinate_->addSubview(embedded_->view());
        embedded_->didMoveToParent(this);
        embedded_->view()->setHidden(true);
    }
}

void TQKModalViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    ui::View* panel = contentView();
    if (panel) {
        panel->setFrame(hiddenFrame());
        panel->setHidden(false);
    }
    const fnd::Rect resting = visibleFrame();
    auto cover = cover_;
    auto weakSelf = std::weak_ptr<TQKModalViewController>(
        std::static_pointer_cast<TQKModalViewController>(shared_from_this()));
    ui::Animator::animate(
        kSlideDuration,
        [cover, panel, resting] {
            if (cover) cover->setAlpha(1);
            if (panel) panel->setFrame(resting);
        },
        [weakSelf](bool) {
            auto self = weakSelf.lock();
            if (!self || !self->slideInCompletion_) return;
            auto completion = std::move(self->slideInCompletion_);
            self->slideInCompletion_ = nullptr;
            completion();
        });
}

void TQKModalViewController::dismissWithCompletion(Completion completion) {
    auto self = std::static_pointer_cast<TQKModalViewController>(shared_from_this());
    const auto& cover = cover_;
    ui::View* panel = contentView();
    const fnd::Rect hidden = hiddenFrame();
    ui::Animator::animate(
        kSlideDuration,
        [cover, panel, hidden] {
            if (cover) cover->setAlpha(0);
            if (panel) panel->setFrame(hidden);
        },
        [self, completion](bool) {
            if (completion) completion();
            const bool showing = self->isShowing();
            if (showing) self->beginAppearanceTransition(false, true);
            if (self->isViewLoaded()) self->view()->removeFromSuperview();
            self->removeFromParent();
            if (showing) self->endAppearanceTransition();
        });
}

}  // namespace tq
