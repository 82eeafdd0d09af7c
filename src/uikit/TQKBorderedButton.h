#pragma once
// A plain button with a thin border (corner radius 2) whose colour follows
// its state: light blue while highlighted, else light grey while selected,
// else blue (standard colours 9, 5 and 8). Title colours are set on the
// first layout pass.
#include "ui/Button.h"

namespace tq {

class TQKBorderedButton : public ui::Button {
public:
    TQKBorderedButton();
    explicit TQKBorderedButton(const fnd::Rect& frame);

    void setBorder();
    void initialLayout();
    void layoutSubviews() override;
    void setHighlighted(bool highlighted) override;
    void setSelected(bool selected) override;
    bool hasDoneFirstLayout() const { return hasDoneFirstLayout_; }

private:
    bool hasDoneFirstLayout_ = false;
};

}  // namespace tq
