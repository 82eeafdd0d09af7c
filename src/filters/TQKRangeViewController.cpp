/*
 * Lays out two labelled text fields for a lower and an upper bound, either stacked or with one
 * line per bound. The four views exist from construction, but get their frames in update(), which
 * runs on load and again at each appearance. Closing hands the screen itself to a handler that is
 * used up by the call.
 */
#include "filters/TQKRangeViewController.h"

#include <algorithm>

#include "uikit/TQKStyleManager.h"

namespace tq {

TQKRangeViewController::TQKRangeViewController()
    : startRangeLabelView_(std::make_shared<ui::Label>(fnd::Rect())),
      startRangeTextField_(std::make_shared<ui::TextField>(fnd::Rect())),
      endRangeLabelView_(std::make_shared<ui::Label>(fnd::Rect())),
      endRangeTextField_(std::make_shared<ui::TextField>(fnd::Rect())) {
    setEdgesForExtendedLayout(0);
}

void TQKRangeViewController::viewDidLoad() {
    const auto font = TQKStyleManager::standardFontForKey(0);
    startRangeLabelView_->setText(std::string("Greater than"));
    endRangeLabelView_->setText(std::string("Less than"));
    for (const auto& label : {startRangeLabelView_, endRangeLabelView_})
        if (font) label->setFont(*font);
    view()->addSubview(startRangeLabelView_);
    view()->addSubview(startRangeTextField_);
    view()->addSubview(endRangeLabelView_);
    view()->addSubview(endRangeTextField_);
    if (auto white = TQKStyleManager::standardColorForKey(3)) view()->setBackgroundColor(*white);
    update();
    ui::ViewController::viewDidLoad();
}

void TQKRangeViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The view's width may have changed since it loaded, and the frames are computed from it.
    update();
}

void TQKRangeViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (options_ & OptionFocusOnAppear) startRangeTextField_->becomeFirstResponder();
}

void TQKRangeViewController::update() {
    // The frames depend on the view's width, so nothing is done until there is a view.
    if (!isViewLoaded()) return;
    const auto& insets = edgeInsets_;
    const double width = view()->bounds().size.width;
    if (options_ & OptionStacked) {
        const double labelWidth = width - (insets.left + insets.right);
        // The right inset counts twice for the fields. With a width of 320 and side insets of 10,
        // the labels are 300 wide and the fields 290, ending 20 short of the edge.
        const double fieldWidth = width - (insets.left + 2 * insets.right);
        startRangeLabelView_->setFrame(fnd::Rect(insets.left, insets.top, labelWidth, kLabelHeight));
        startRangeTextField_->setFrame(
            fnd::Rect(insets.left, insets.top + kLabelHeight, fieldWidth, kStackedFieldHeight));
        endRangeLabelView_->setFrame(fnd::Rect(insets.left, insets.top + 62, labelWidth, kLabelHeight));
        endRangeTextField_->setFrame(fnd::Rect(insets.left, insets.top + 94, fieldWidth, kStackedFieldHeight));
        return;
    }
    // One line per bound, in single precision. Both labels take the lower
    // label's measured width; the fields end `right` short of the edge.
    const float left = float(insets.left);
    const float top = float(insets.top);
    const float lineHeight = float(kLabelHeight);
    // The huge limit lets the text measure at its natural width. Only startRangeLabelView_ is
    // measured, so the other label's text fits as long as it is no wider.
    const float labelWidth = float(startRangeLabelView_->sizeThatFits(fnd::Size{10000, 10000}).width);
    startRangeLabelView_->setFrame(fnd::Rect(left, top, labelWidth, lineHeight));
    endRangeLabelView_->setFrame(fnd::Rect(left, top + lineHeight, labelWidth, lineHeight));
    const float fieldX = left + labelWidth + float(kLabelGap);
    // Never negative on a narrow view: with width 100, right inset 10 and fieldX 130 the
    // difference is -40, and the field gets 0.
    const float fieldWidth = std::max(0.0f, float(width) - float(insets.right) - fieldX);
    startRangeTextField_->setFrame(fnd::Rect(fieldX, top, fieldWidth, lineHeight));
    endRangeTextField_->setFrame(fnd::Rect(fieldX, top + lineHeight, fieldWidth, lineHeight));
}

void TQKRangeViewController::close() {
    if (!donePressedHandler_) return;
    // Taken out of the member before the call, so a second close(), even from inside the handler,
    // does nothing, and a handler set during the call is kept. The explicit null is needed because
    // a moved-from std::function has an unspecified state.
    auto handler = std::move(donePressedHandler_);
    donePressedHandler_ = nullptr;
    handler(*this);
}

}  // namespace tq
