#pragma once
// A one-line text field that tells its delegate before and after every
// backspace, also when it is empty, so an owner can react to a backspace that
// deletes nothing. The delegate is read again for each call: one that the
// first call clears gets no second call. Main thread only.
#include <memory>

#include "controls/TQKTextFieldDelegate.h"
#include "ui/TextField.h"

namespace tq {

class TQKTextField : public ui::TextField {
  public:
    using ui::TextField::TextField;

    void deleteBackward() override;

    std::shared_ptr<TQKTextFieldDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKTextFieldDelegate> delegate) { tqkDelegate_ = std::move(delegate); }

  private:
    std::weak_ptr<TQKTextFieldDelegate> tqkDelegate_;
};

}  // namespace tq
