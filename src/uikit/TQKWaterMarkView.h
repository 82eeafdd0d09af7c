#pragma once
// Explains in two centred lines why a data area is empty: offline (the state
// it starts in) or no report defined. The title sits 115 points above the
// middle of the view, 50 high, the message right below it, 180 high. Main
// thread only.
#include <memory>

#include "ui/Label.h"
#include "ui/View.h"

namespace tq {

class TQKWaterMarkView : public ui::View {
  public:
    TQKWaterMarkView();
    explicit TQKWaterMarkView(const fnd::Rect& frame);

    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& messageLabel() const { return messageLabel_; }
    bool hasDoneInitialLayout() const { return hasDoneInitialLayout_; }

    void offline();
    void reportNotDefined();

    void layoutSubviews() override;

  private:
    void setup();
    void initialLayout();

    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> messageLabel_;
    bool hasDoneInitialLayout_ = false;
};

}  // namespace tq
