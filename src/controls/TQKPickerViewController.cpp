/*
 * Shows a wheel of options and reports the row it lands on. The Wheel adapter answers the picker
 * view from the controller's options and passes each selection to didSelectRow, which stores the
 * option before telling anyone. The starting row and preferred size are settled when the view
 * loads, so options, selection and width belong before that.
 */
#include "controls/TQKPickerViewController.h"

#include "datamodel/TQMDimension.h"
#include "uikit/LRPopoverManager.h"

namespace tq {

// The wheel's data source and delegate, answering for the picker.
class TQKPickerViewController::Wheel : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
  public:
    // The picker owns the wheel through wheel_, so the way back is a plain reference and forms no
    // cycle.
    explicit Wheel(TQKPickerViewController& picker) : picker_(picker) {}
    int numberOfComponents(ui::PickerView&) override { return 1; }
    int numberOfRows(ui::PickerView&, int) override { return int(picker_.options_.size()); }
    unsigned implements() const override { return Title | RowHeight | DidSelect; }
    std::string title(ui::PickerView&, int row, int) override {
        // The sign is tested before the cast to an unsigned index. A row outside the options gets
        // an empty title.
        if (row < 0 || std::size_t(row) >= picker_.options_.size()) return {};
        return titleForOption(picker_.options_[std::size_t(row)]);
    }
    double rowHeight(ui::PickerView&, int) override { return picker_.rowHeight_; }
    void didSelect(ui::PickerView&, int row, int) override { picker_.didSelectRow(row); }

  private:
    TQKPickerViewController& picker_;
};

TQKPickerViewController::TQKPickerViewController() : wheel_(std::make_shared<Wheel>(*this)) {}

TQKPickerViewController::~TQKPickerViewController() = default;

std::shared_ptr<TQKPickerViewController> TQKPickerViewController::presentPickerFromRect(
    const fnd::Rect& rect, const std::shared_ptr<ui::View>& view, unsigned arrows, fnd::Array options,
    fnd::Value selectedOption, Handler handler) {
    auto picker = std::make_shared<TQKPickerViewController>();
    // Options, handler and selection are in place before the popover is made, since viewDidLoad
    // looks for the selection among the options. These setters only store, so the handler is not
    // called for the initial selection here.
    picker->setOptions(std::move(options));
    picker->setDidSelectOptionHandler(std::move(handler));
    picker->setSelectedOption(std::move(selectedOption));
    auto manager = LRPopoverManager::sharedManager();
    // The open popover is dismissed before the new one becomes the manager's current one.
    manager->dismissCurrentPopoverController(true);
    auto popover = std::make_shared<ui::PopoverController>(picker);
    manager->setCurrentPopoverController(popover);
    manager->presentPopoverController(popover, rect, view, arrows, true);
    return picker;
}

std::string TQKPickerViewController::titleForOption(const fnd::Value& option) {
    if (option.isString()) return option.stringValue();
    // An object that is not a dimension falls through to the empty title.
    if (option.isObject())
        if (auto dimension = std::dynamic_pointer_cast<TQMDimension>(option.object())) return dimension->stringValue();
    return {};
}

void TQKPickerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    pickerView_ = std::make_shared<ui::PickerView>(fnd::Rect(0, 0, width_, kWheelHeight));
    view()->addSubview(pickerView_);
    // Both are connected before a row is selected below, because the wheel has no rows until it
    // can ask for them.
    pickerView_->setDelegate(wheel_);
    pickerView_->setDataSource(wheel_);
    setPreferredContentSize(fnd::Size{width_, kWheelHeight});
    if (selectedOption_.isNil()) return;
    for (std::size_t row = 0; row < options_.size(); ++row) {
        // The first equal option wins: with A, B, B and a selected B, row 1 is chosen. A selection
        // that matches no option moves nothing and stays in selectedOption_.
        if (options_[row] == selectedOption_) {
            pickerView_->selectRow(int(row), 0, false);
            break;
        }
    }
}

void TQKPickerViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The popover may give the view a size other than the preferred one, so the wheel is fitted to
    // the actual bounds.
    if (pickerView_) pickerView_->setFrame(view()->bounds());
}

void TQKPickerViewController::didSelectRow(int row) {
    if (row < 0 || std::size_t(row) >= options_.size()) return;
    selectedOption_ = options_[std::size_t(row)];
    // Both listeners get this copy, so a delegate that calls setSelectedOption does not change
    // what the handler receives.
    const fnd::Value option = selectedOption_;
    if (auto delegate = tqkDelegate_.lock();
        delegate && (delegate->implements() & TQKPickerViewControllerDelegate::DidSelectOptionAtRow))
        delegate->pickerViewControllerDidSelectOption(*this, option, row);
    if (didSelectOptionHandler_) didSelectOptionHandler_(*this, option, row);
}

}  // namespace tq
