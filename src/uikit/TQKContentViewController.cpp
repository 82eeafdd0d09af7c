/*
 * Adds the content view at load, sized to the root view's bounds, and leaves later size changes to
 * its autoresizing mask.
 */
#include "uikit/TQKContentViewController.h"

#include "ui/Autoresizing.h"

namespace tq {

void TQKContentViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (!contentView_) return;
    const auto& root = view();
    contentView_->setFrame(root->bounds());
    contentView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    root->addSubview(contentView_);
}

}  // namespace tq
