#pragma once
// Stacks views top to bottom by layout constraints: each view spans the
// stack's width, keeps the height it had when placed, and sits `spacing`
// below the previous one (the first `spacing` below the top). The caller
// owns the list and its own height: nothing ties the last view to the
// stack's bottom.
#include <memory>
#include <vector>

#include "ui/View.h"

namespace tq {

class TQKVerticalStackView : public ui::View {
  public:
    explicit TQKVerticalStackView(const fnd::Rect& frame = {});

    const std::vector<std::shared_ptr<ui::View>>& arrangedSubviews() const { return arrangedSubviews_; }
    // Changes nothing on screen until reloadData.
    void setArrangedSubviews(std::vector<std::shared_ptr<ui::View>> views) { arrangedSubviews_ = std::move(views); }
    double spacing() const { return spacing_; }
    void setSpacing(double spacing) { spacing_ = spacing; }

    // Places every arranged view in order, then lays the stack out at once.
    void reloadData();
    // Places the view below `below` (none: at the top); re-adding a view
    // drops its old constraints first. Does not add it to the list.
    void addArrangedSubview(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& below);
    // Removes the arranged views not in the list (by identity), keeping the
    // order of the rest; views of the list that were not arranged are not added.
    void removeMissing(const std::vector<std::shared_ptr<ui::View>>& keep);
    void removeAll();

  private:
    std::vector<std::shared_ptr<ui::View>> arrangedSubviews_;
    double spacing_ = 0;
};

}  // namespace tq
