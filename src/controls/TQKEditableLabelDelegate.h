#pragma once
// What a TQKEditableLabel tells its owner. The label sends only
// editableLabelDidEndEditing and editableLabelDidChange; the other four are
// declared for hosts and never sent. All are optional (see implements()).
#include <string>

namespace tq {

class TQKEditableLabel;

class TQKEditableLabelDelegate {
  public:
    enum Optional : unsigned { WillDelete = 1, DidDelete = 2, DidEndEditing = 4, DidChange = 8, SetText = 16, Text = 32 };
    virtual ~TQKEditableLabelDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void textFieldWillDelete(TQKEditableLabel& label) { (void)label; }
    virtual void textFieldDidDelete(TQKEditableLabel& label) { (void)label; }
    virtual void editableLabelDidEndEditing(TQKEditableLabel& label) { (void)label; }
    virtual void editableLabelDidChange(TQKEditableLabel& label) { (void)label; }
    virtual void setText(const std::string& text) { (void)text; }
    virtual std::string text() { return {}; }
};

}  // namespace tq
