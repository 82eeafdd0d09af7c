#pragma once
// Every presentation asked of a controller, kept for tests to read
// (ui::testing::presentations()). Weak references only: the log keeps no
// controller alive.
#include <memory>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/controllers/ViewController.h"

namespace ui {

struct PresentationRecord {
    std::weak_ptr<ViewController> presenter;
    std::weak_ptr<ViewController> presented;
    ModalPresentationStyle style = ModalPresentationStyle::FullScreen;
    bool animated = false;
    bool refused = false;
    std::weak_ptr<View> sourceView;
    fnd::Rect sourceRect;
};

class PresentationLog {
  public:
    static void record(PresentationRecord record);
    static const std::vector<PresentationRecord>& records();
    static void clear();
};

}  // namespace ui
