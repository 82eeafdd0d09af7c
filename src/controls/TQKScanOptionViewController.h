#pragma once
// The screen a host shows after an item has been scanned: it names the item
// (its "itemId" text) and asks for a reason from the enumeration
// "scanReason". With exactly one reason that reason is chosen at once; with
// none the table stays empty, nothing is reported and the screen waits for
// its presenter. The caller sets the item and the delegate before the screen
// loads. Main thread only.
#include "uikit/TQKTableOptionViewController.h"

namespace tq {

class TQKScanOptionViewController : public TQKTableOptionViewController {
  public:
    static constexpr const char* kReasonEnumeration = "scanReason";
    static constexpr const char* kIconImage = "camera_small_black";

    TQKScanOptionViewController() = default;

    void viewDidLoad() override;
};

}  // namespace tq
