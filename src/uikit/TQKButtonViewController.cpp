/*
 * Places the button, and the label if there is one, through update, which both lifecycle hooks
 * call. The button's superview marks the work as done, so a later call with the same button
 * changes nothing.
 */
#include "uikit/TQKButtonViewController.h"

#include "ui/Autoresizing.h"

namespace tq {

void TQKButtonViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    update();
    view()->setBackgroundColor(gfx::Color::white(1));
}

void TQKButtonViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    update();
}

void TQKButtonViewController::update() {
    if (!button_) button_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    if (button_->superview()) return;  // placed once
    const auto& root = view();
    root->addSubview(button_);
    if (label_) {
        root->addSubview(label_);
        const fnd::Rect labelFrame = label_->frame();
        const fnd::Size size = button_->frame().size;
        // A 100 x 40 label and a 60 x 20 button give x 130 and y 10; a button taller than the
        // label gets a negative y.
        const float x = float(labelFrame.size.width) + 30.0f;
        const float y = (float(labelFrame.size.height) - float(size.height)) / 2.0f;
        button_->setFrame(fnd::Rect(x, y, size.width, size.height));
        return;
    }
    button_->setFrame(root->bounds());
    button_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

}  // namespace tq
