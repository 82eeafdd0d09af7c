#pragma once
// Draws the columns of its TQCColumnCell: each column's text inset by the
// cell's padding, a one-point separator at the right end of every column, a
// blue gradient behind a selected row. Positions are single precision.
#include <memory>

#include "ui/View.h"

namespace tq {

class TQCColumnCell;

class TQCMultiColumnView : public ui::View {
  public:
    using ui::View::View;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

    std::shared_ptr<TQCColumnCell> cell() const { return cell_.lock(); }
    void setCell(std::weak_ptr<TQCColumnCell> cell) { cell_ = std::move(cell); }

  private:
    std::weak_ptr<TQCColumnCell> cell_;
};

}  // namespace tq
