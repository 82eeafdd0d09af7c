#pragma once
// A one-component wheel of options in a popover. Options are strings or
// dimension members (titled by their stringValue; anything else shows an
// empty row). A spin sets selectedOption, tells the delegate, then the
// handler; the popover stays open. The wheel is `width` wide (500) and 216
// high, rows `rowHeight` (44); both stay single precision. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "controls/TQKPickerViewControllerDelegate.h"
#include "foundation/Geometry.h"
#include "foundation/Value.h"
#include "ui/controllers/PickerView.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKPickerViewController : public ui::ViewController {
  public:
    using Handler = std::function<void(TQKPickerViewController& picker, const fnd::Value& option, std::int64_t row)>;

    static constexpr float kWheelHeight = 216;

    TQKPickerViewController();
    ~TQKPickerViewController() override;

    // A new picker in a new current popover from the rectangle; returns it.
    static std::shared_ptr<TQKPickerViewController> presentPickerFromRect(const fnd::Rect& rect,
                                                                          const std::shared_ptr<ui::View>& view,
                                                                          unsigned arrows, fnd::Array options,
                                                                          fnd::Value selectedOption, Handler handler);

    const fnd::Array& options() const { return options_; }
    void setOptions(fnd::Array options) { options_ = std::move(options); }
    const fnd::Value& selectedOption() const { return selectedOption_; }
    void setSelectedOption(fnd::Value option) { selectedOption_ = std::move(option); }
    float width() const { return width_; }
    void setWidth(float width) { width_ = width; }
    float rowHeight() const { return rowHeight_; }
    void setRowHeight(float height) { rowHeight_ = height; }
    std::shared_ptr<TQKPickerViewControllerDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKPickerViewControllerDelegate> d) { tqkDelegate_ = std::move(d); }
    const Handler& didSelectOptionHandler() const { return didSelectOptionHandler_; }
    void setDidSelectOptionHandler(Handler handler) { didSelectOptionHandler_ = std::move(handler); }
    // Made when the view loads.
    const std::shared_ptr<ui::PickerView>& pickerView() const { return pickerView_; }

    // The title of an option: a string itself, a dimension its stringValue.
    static std::string titleForOption(const fnd::Value& option);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

  private:
    class Wheel;
    void didSelectRow(int row);

    std::shared_ptr<Wheel> wheel_;
    fnd::Array options_;
    fnd::Value selectedOption_;
    float width_ = 500;
    float rowHeight_ = 44;
    std::weak_ptr<TQKPickerViewControllerDelegate> tqkDelegate_;
    Handler didSelectOptionHandler_;
    std::shared_ptr<ui::PickerView> pickerView_;
};

}  // namespace tq
