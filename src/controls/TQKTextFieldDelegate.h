#pragma once
// What a TQKTextField tells its owner around every backspace, also one that
// deletes nothing. Both calls are optional (see implements()).
namespace tq {

class TQKTextField;

class TQKTextFieldDelegate {
  public:
    enum Optional : unsigned { WillDelete = 1, DidDelete = 2 };
    virtual ~TQKTextFieldDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void textFieldWillDelete(TQKTextField& field) { (void)field; }
    virtual void textFieldDidDelete(TQKTextField& field) { (void)field; }
};

}  // namespace tq
