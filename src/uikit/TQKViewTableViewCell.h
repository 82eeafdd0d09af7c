#pragma once
// A table cell that hosts any view, filling its content view and stretching
// with it. Selection is passed on to a hosted view that takes it (a table
// cell, or a view adopting TQKSelectableView). Main thread only.
#include <memory>
#include <string>

#include "ui/TableViewCell.h"

namespace tq {

// A hosted view that shows selection.
class TQKSelectableView {
  public:
    virtual ~TQKSelectableView() = default;
    virtual void setSelected(bool selected, bool animated) = 0;
};

class TQKViewTableViewCell : public ui::TableViewCell {
  public:
    TQKViewTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<ui::View>& view() const { return view_; }
    // Fits the view into the content view without animation. A view set
    // earlier stays in the content view.
    void setView(std::shared_ptr<ui::View> view);

    void setSelected(bool selected, bool animated) override;

  private:
    std::shared_ptr<ui::View> view_;
};

}  // namespace tq
