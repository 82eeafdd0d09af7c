#pragma once
// A screen that shows one button, optionally to the right of a label. The
// button is placed once, the first time the screen updates: beside the label
// (30 points right of it, centred on it), or filling the screen and growing
// with it when there is no label. Main thread only.
#include <memory>

#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKButtonViewController : public ui::ViewController {
  public:
    TQKButtonViewController() = default;

    const std::shared_ptr<ui::Button>& button() const { return button_; }
    void setButton(std::shared_ptr<ui::Button> button) { button_ = std::move(button); }
    const std::shared_ptr<ui::Label>& label() const { return label_; }
    void setLabel(std::shared_ptr<ui::Label> label) { label_ = std::move(label); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Makes a system button when none is set and places it once.
    void update();

  private:
    std::shared_ptr<ui::Button> button_;
    std::shared_ptr<ui::Label> label_;
};

}  // namespace tq
