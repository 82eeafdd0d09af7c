#pragma once
// An empty screen of the filter family, kept for hosts that derive from it.
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKFilterShareViewController : public ui::ViewController {
  public:
    using ui::ViewController::ViewController;
};

}  // namespace tq
