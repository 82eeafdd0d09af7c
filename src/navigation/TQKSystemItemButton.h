#pragma once
// A plain button that shows one of the system's bar symbols in "#007AFF"
// instead of a title: it hosts a transparent toolbar that ignores touches
// (so every touch reaches the button), filling the button, with the symbol
// centred between two flexible spaces. The colour is re-applied at every
// layout. TQKCreateButton (Add) and TQKShareButton (Action) are the two kinds.
#include <memory>

#include "ui/Button.h"
#include "ui/controllers/BarButtonItem.h"

namespace ui {
class Toolbar;
}

namespace tq {

class TQKSystemItemButton : public ui::Button {
  public:
    static constexpr const char* kTint = "#007AFF";

    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    void setToolbar(std::shared_ptr<ui::Toolbar> toolbar) { toolbar_ = std::move(toolbar); }
    // Runs once per button, from the constructor.
    void setup();
    void prepareForInterfaceBuilder() { setup(); }
    void layoutSubviews() override;

  protected:
    TQKSystemItemButton(ui::SystemItem item, const fnd::Rect& frame);

  private:
    ui::SystemItem item_;
    std::shared_ptr<ui::Toolbar> toolbar_;
};

class TQKCreateButton : public TQKSystemItemButton {
  public:
    explicit TQKCreateButton(const fnd::Rect& frame = {}) : TQKSystemItemButton(ui::SystemItem::Add, frame) {}
};

class TQKShareButton : public TQKSystemItemButton {
  public:
    explicit TQKShareButton(const fnd::Rect& frame = {}) : TQKSystemItemButton(ui::SystemItem::Action, frame) {}
};

}  // namespace tq
