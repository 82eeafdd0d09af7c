#pragma once
// The item picker's delegate for a filter screen's "item" entry: hands the
// picked item (none when the picker gives none) to the screen's block. The
// screen keeps it while the picker is shown (the picker holds its delegate
// weakly).
#include <functional>
#include <memory>

#include "controls/TQKItemSelectViewController.h"

namespace tq {

class TQKFilterItemPickerActions : public TQKItemSelectViewControllerDelegate {
  public:
    using Picked = std::function<void(const std::shared_ptr<TQMItem>& item)>;

    explicit TQKFilterItemPickerActions(Picked picked) : picked_(std::move(picked)) {}
    bool implementsSelectedItem() const override { return true; }
    void TQKItemSelectViewControllerSelectedItem(TQKItemSelectViewController& picker,
                                                 const std::shared_ptr<TQMItem>& item) override;

  private:
    Picked picked_;
};

}  // namespace tq
