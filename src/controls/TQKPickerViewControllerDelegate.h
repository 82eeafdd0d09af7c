/*
 * Lets a picker report a chosen option to a listener that opts in: the picker makes the call only
 * when the mask from implements() has the DidSelectOptionAtRow bit.
 */
#pragma once
// What a wheel picker tells its delegate; optional (implements()).
#include <cstdint>

#include "foundation/Value.h"

namespace tq {

class TQKPickerViewController;

class TQKPickerViewControllerDelegate {
  public:
    enum Optional : std::uint64_t { DidSelectOptionAtRow = 1u << 0 };
    virtual ~TQKPickerViewControllerDelegate() = default;
    // The default opts out, so a class that overrides the callback must override this too.
    virtual std::uint64_t implements() const { return 0; }
    virtual void pickerViewControllerDidSelectOption(TQKPickerViewController& picker, const fnd::Value& option,
                                                     std::int64_t row) {
        (void)picker, (void)option, (void)row;
    }
};

}  // namespace tq
