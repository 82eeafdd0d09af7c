#pragma once
// What a TQKTextView tells its owner around every backspace, also one that
// deletes nothing. The names say "textField" for the text view too. Both
// calls are optional (see implements()).
namespace tq {

class TQKTextView;

class TQKTextViewDelegate {
  public:
    enum Optional : unsigned { WillDelete = 1, DidDelete = 2 };
    virtual ~TQKTextViewDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void textFieldWillDelete(TQKTextView& view) { (void)view; }
    virtual void textFieldDidDelete(TQKTextView& view) { (void)view; }
};

}  // namespace tq
