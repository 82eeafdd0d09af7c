#pragma once
// A table row holding one TQKTextField across it: at x 10 (or after the
// image view's image plus 30), 30 high and centred on the row's middle line,
// 10 from the right edge. The cell sets no delegate, font or keyboard on the
// field: its owner does. Main thread only.
#include <memory>
#include <string>

#include "controls/TQKTextField.h"
#include "ui/TableViewCell.h"

namespace tq {

class TQKTextFieldCell : public ui::TableViewCell {
  public:
    TQKTextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    void layoutSubviews() override;

    const std::shared_ptr<TQKTextField>& textField() const { return textField_; }
    // A field set here joins the row at the next layout.
    void setTextField(std::shared_ptr<TQKTextField> field) { textField_ = std::move(field); }

  private:
    void setup();

    std::shared_ptr<TQKTextField> textField_;
};

}  // namespace tq
