#pragma once
// What a TQKEditableButton tells its owner; all optional (see implements()).
namespace tq {

class TQKEditableButton;

class TQKEditableButtonDelegate {
  public:
    enum Optional : unsigned { DeletePressed = 1, DidEndEditing = 2, DidChange = 4 };
    virtual ~TQKEditableButtonDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void editableButtonDeletePressed(TQKEditableButton& button) { (void)button; }
    virtual void editableButtonDidEndEditing(TQKEditableButton& button) { (void)button; }
    virtual void editableButtonDidChange(TQKEditableButton& button) { (void)button; }
};

}  // namespace tq
