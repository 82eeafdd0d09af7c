#pragma once
// One label/value pair of the field value column view: the field label and,
// to its right, the value view, placed by seven equality constraints whose
// constants come from the insets at each layout pass. A positive top or left
// inset moves the label or value outward past the field view's edge; a
// positive bottom or right inset moves it inward.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "ui/View.h"

namespace ui {
class Label;
class LayoutConstraint;
}  // namespace ui

namespace tq::columnview {

class FieldValueView : public ui::View {
  public:
    explicit FieldValueView(const fnd::Rect& frame = {});

    std::optional<std::string> field;
    std::optional<std::string> label;
    std::optional<std::string> value;
    long index = 0;
    fnd::EdgeInsets fieldLabelInsets{};
    fnd::EdgeInsets valueInsets{};
    fnd::EdgeInsets fieldValueInsets{};

    const std::shared_ptr<ui::Label>& fieldLabel() const { return fieldLabel_; }
    const std::shared_ptr<ui::View>& valueView() const { return valueView_; }
    void setValueView(std::shared_ptr<ui::View> view) { valueView_ = std::move(view); }

    // Adds the view with its four constraints; a view already shown is
    // replaced, so a field never shows two value views.
    void addValueView(const std::shared_ptr<ui::View>& view);
    // The field view's width; the taller of the label's and the value view's
    // fitting heights at the current size.
    fnd::Size sizeNeeded() const;
    void layoutSubviews() override;

  private:
    std::shared_ptr<ui::Label> fieldLabel_;
    std::shared_ptr<ui::View> valueView_;
    std::shared_ptr<ui::View> shownValueView_;
    std::shared_ptr<ui::LayoutConstraint> labelTop_, labelLeft_, labelBottom_;
    std::shared_ptr<ui::LayoutConstraint> valueTop_, valueLeft_, valueBottom_, valueRight_;
};

}  // namespace tq::columnview
