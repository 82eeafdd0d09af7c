#pragma once
// One row of the field value column view: field views side by side, each
// as tall as the row and as wide as it was given, from the row's left edge.
#include <memory>
#include <vector>

#include "ui/View.h"

namespace tq::columnview {

class FieldValueView;

class RowView : public ui::View {
  public:
    explicit RowView(const fnd::Rect& frame = {});

    const std::vector<std::shared_ptr<FieldValueView>>& fieldValueViews() const { return fieldValueViews_; }
    // Puts the field view to the right of those present.
    void addFieldValueView(const std::shared_ptr<FieldValueView>& view, double width);

  private:
    std::vector<std::shared_ptr<FieldValueView>> fieldValueViews_;
};

}  // namespace tq::columnview
