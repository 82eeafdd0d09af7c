/*
 * Wraps the base backspace between two optional delegate calls, each tested against implements();
 * the local shared pointer keeps the delegate alive meanwhile.
 */
#include "controls/TQKTextField.h"

namespace tq {

void TQKTextField::deleteBackward() {
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKTextFieldDelegate::WillDelete))
        delegate->textFieldWillDelete(*this);
    ui::TextField::deleteBackward();
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKTextFieldDelegate::DidDelete))
        delegate->textFieldDidDelete(*this);
}

}  // namespace tq
