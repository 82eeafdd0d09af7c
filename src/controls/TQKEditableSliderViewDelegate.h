#pragma once
// What a TQKEditableSliderView tells its owner; both optional (see implements()).
namespace tq {

class TQKEditableSliderView;

class TQKEditableSliderViewDelegate {
  public:
    enum Optional : unsigned { DidSelectValue = 1, DidChangeOptions = 2 };
    virtual ~TQKEditableSliderViewDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void editableSliderViewDidSelectValue(TQKEditableSliderView& view, float value) { (void)view, (void)value; }
    virtual void editableSliderViewDidChangeOptions(TQKEditableSliderView& view) { (void)view; }
};

}  // namespace tq
