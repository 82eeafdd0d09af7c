#include "discussions/QevComposeBarView_Button.h"

#include <memory>

#include "ui/Animator.h"

namespace tq {

void QevComposeBarView_Button::setHighlighted(bool highlighted) {
    // The control's state changes; the button's own highlight drawing does not run.
    ui::Control::setHighlighted(highlighted);
    if (highlighted) {
        setAlpha(0.2);
        return;
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::Animator::animate(0.2, 0, ui::AnimationBeginFromCurrentState, [weak] {
        if (auto self = weak.lock()) self->setAlpha(1.0);
    });
}

}  // namespace tq
