#pragma once
// The key pad presented from a rectangle: in a popover on a tablet, as a
// page sheet elsewhere. Its key area is fixed at 267 x 232; the popover is
// that high, or 289 with the extra row. The caller configures the returned
// key pad (format, blocks, extraButtonHidden) and closes the popover itself,
// usually from its done block. Main thread only.
#include <memory>

#include "controls/TQKKeyPadViewController.h"
#include "foundation/Geometry.h"
#include "ui/View.h"

namespace tq {

class TQKKeyPadPopoverViewController : public TQKKeyPadViewController {
  public:
    static std::shared_ptr<TQKKeyPadPopoverViewController> presentKeypadFromRect(
        const fnd::Rect& rect, const std::shared_ptr<ui::View>& view, bool decimal = false);

    void viewDidLoad() override;
};

}  // namespace tq
