/*
 * Builds a read-only text view and a disclosure button, and places both by hand at every layout
 * pass. The two are created with the cell but enter the content view only at layout, where the
 * button's visibility sets the text's left edge and width, and that width sets the measured
 * height. A press on the button travels through its handler to the weakly held delegate.
 */
#include "uikit/TQKTextViewCell.h"

#include <cmath>

#include "graphics/TextMeasurer.h"

namespace tq {

namespace {

constexpr double kTextCellMargin = 10;
constexpr double kTextCellDisclosureWidth = 22;
constexpr double kTextCellTextAfterDisclosure = 42;

}  // namespace

TQKTextViewCell::TQKTextViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setup();
}

void TQKTextViewCell::setup() {
    textView_ = std::make_shared<ui::TextView>(fnd::Rect());
    textView_->setEditable(false);
    textView_->setDataDetectorTypes(kDetectLinks);
    textView_->setScrollEnabled(false);
    disclosureButton_ = std::make_shared<ui::Button>(ui::ButtonType::DetailDisclosure);
    disclosureButton_->setHidden(true);
    // The button lives inside the cell, so it can hold the cell plainly.
    disclosureButton_->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control& sender) {
        if (auto* button = dynamic_cast<ui::Button*>(&sender)) disclosureButtonPressed(*button);
    });
}

void TQKTextViewCell::disclosureButtonPressed(ui::Button& sender) {
    if (auto delegate = delegate_.lock()) delegate->textViewCellDidPressDisclosureButton(*this, sender);
}

void TQKTextViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto& content = contentView();
    // Adding here rather than in setup lets an owner replace either view before the first layout
    // and have the replacement shown.
    if (!textView_->superview()) {
        content.addSubview(textView_);
        content.addSubview(disclosureButton_);
    }
    const double contentWidth = content.bounds().size.width;
    const double contentHeight = content.bounds().size.height;
    double x = kTextCellMargin;
    if (showsDiclosureButton_) {
        disclosureButton_->setHidden(false);
        disclosureButton_->setFrame(fnd::Rect(kTextCellMargin, 0, kTextCellDisclosureWidth, contentHeight));
        x = kTextCellTextAfterDisclosure;
    } else {
        disclosureButton_->setHidden(true);
    }
    // With a content width of 320 the text gets 320 - (42 + 10) = 268 beside the button, and 320 -
    // (10 + 10) = 300 without it.
    const double textWidth = contentWidth - (x + kTextCellMargin);
    // The text's whole height at this width, not cut at the cell's height.
    const gfx::Font& font = textView_->font();
    const double measured =
        gfx::TextMeasurer::shared()->size(textView_->text(), font, fnd::Size{textWidth, 0}).height;
    // In a cell 100 high, text measuring 40 with a line height of 17 gives 57, so the view starts
    // at 50 - 28.5 = 21.5. Text measuring 100 or more gets exactly 100 and starts at 0.
    const double textHeight =
        measured < contentHeight ? std::ceil(measured + font.lineHeight()) : contentHeight;
    textView_->setScrollEnabled(true);
    textView_->sizeToFit();
    textView_->setScrollEnabled(false);
    // Must follow sizeToFit, whose size this frame replaces.
    textView_->setFrame(fnd::Rect(x, contentHeight / 2 - textHeight / 2, textWidth, textHeight));
    content.setClipsToBounds(true);
    content.bringSubviewToFront(textView_.get());
    // Raised last, so the button ends up above the text view and stays tappable.
    content.bringSubviewToFront(disclosureButton_.get());
}

}  // namespace tq
