#pragma once
// A table cell showing read-only text with tappable links (the text view
// detects links only), optionally behind a detail-disclosure button at its
// left. The text view is centred vertically: as high as the text plus one
// line when the text is shorter than the cell, else as high as the cell.
// Main thread only.
#include <memory>
#include <string>

#include "ui/Button.h"
#include "ui/TableViewCell.h"
#include "ui/TextView.h"

namespace tq {

class TQKTextViewCell;

class TQKTextViewCellDelegate {
  public:
    virtual ~TQKTextViewCellDelegate() = default;
    virtual void textViewCellDidPressDisclosureButton(TQKTextViewCell& cell, ui::Button& button) = 0;
};

class TQKTextViewCell : public ui::TableViewCell {
  public:
    static constexpr unsigned kDetectLinks = 2;

    TQKTextViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);

    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }
    void setTextView(std::shared_ptr<ui::TextView> textView) { textView_ = std::move(textView); }
    const std::shared_ptr<ui::Button>& disclosureButton() const { return disclosureButton_; }
    void setDisclosureButton(std::shared_ptr<ui::Button> button) { disclosureButton_ = std::move(button); }
    bool showsDiclosureButton() const { return showsDiclosureButton_; }
    void setShowsDiclosureButton(bool shows) { showsDiclosureButton_ = shows; }
    // Kept for the cell's owner; the cell does not read it.
    bool isExpanded() const { return isExpanded_; }
    void setIsExpanded(bool expanded) { isExpanded_ = expanded; }
    std::shared_ptr<TQKTextViewCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKTextViewCellDelegate> delegate) { delegate_ = std::move(delegate); }

    void disclosureButtonPressed(ui::Button& sender);
    void layoutSubviews() override;

  private:
    void setup();

    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Button> disclosureButton_;
    bool showsDiclosureButton_ = false;
    bool isExpanded_ = false;
    std::weak_ptr<TQKTextViewCellDelegate> delegate_;
};

}  // namespace tq
