/*
 * The button list drives everything here: adding appends to it and asks for layout, and the layout
 * pass puts the buttons into the content view and lines them up from the right edge. The first
 * pass runs the one-time work before placing, so buttons added there are placed in the same pass.
 * Taps go through one method, which finds the button's index and tells the handler, then the
 * delegate.
 */
#include "uikit/TQKLabelWithButtonsCell.h"

#include <algorithm>

#include "core/StringHelpers.h"
#include "graphics/TextMeasurer.h"
#include "ui/Autoresizing.h"

namespace tq {

using LabelButtonsDelegate = TQKLabelWithButtonsCellDelegate;

TQKLabelWithButtonsCell::TQKLabelWithButtonsCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setup();
}

void TQKLabelWithButtonsCell::setup() {
    buttons_.clear();
    buttonSpacing_ = 20;
}

void TQKLabelWithButtonsCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    if (hideButtonsWhenNotSelected_) setButtonsHidden(!selected);
}

void TQKLabelWithButtonsCell::initialLayout() {
    if (cellDidLoadBlock_) {
        // Run from a copy, so the block may replace or clear itself on the cell while it runs.
        auto block = cellDidLoadBlock_;
        block(*this);
    }
    auto delegate = tqkDelegate_.lock();
    if (delegate && (delegate->implements() & LabelButtonsDelegate::DidLoad))
        delegate->labelWithButtonsCellDidLoad(*this);
    // Buttons added just above have not heard of the selection yet; setting the current state
    // again hides or shows them to match.
    if (hideButtonsWhenNotSelected_) setSelected(isSelected(), false);
}

void TQKLabelWithButtonsCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!hasDoneFirstLayout_) {
        // Set before the call, so a layout pass started from within the one-time work does not
        // repeat it.
        hasDoneFirstLayout_ = true;
        initialLayout();
    }
    auto& content = contentView();
    const fnd::Size contentSize = content.bounds().size;
    double x = contentSize.width;
    const auto measurer = gfx::TextMeasurer::shared();
    for (const auto& button : buttons_) {
        if (!button->superview()) content.addSubview(button);
        const std::string title = button->title(ui::ControlStateNormal).value_or("");
        const double width = measurer->size(title, button->titleLabel().font(), contentSize).width;
        // In 300 points with spacing 20, titles 50 and 40 wide land at x 230 (300 - 70) and x 170
        // (230 - 60).
        x -= width + buttonSpacing_;
        button->setFrame(fnd::Rect(x, 0, width, contentSize.height));
        // Keeps the distance to the right edge if the content view changes width between passes.
        button->setAutoresizingMask(ui::FlexibleLeftMargin);
    }
}

std::shared_ptr<ui::Button> TQKLabelWithButtonsCell::addButtonWithTitle(const std::string& title,
                                                                        EventHandler handler) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::System);
    button->setTitle(title, ui::ControlStateNormal);
    button->setAccessibilityLabel("button" + camelCaseFromNaturalLanguage(title));
    // The cell owns the button and the button owns the handler, so a strong reference here would
    // keep the cell alive for good.
    std::weak_ptr<ui::View> weakCell = weak_from_this();
    button->addHandler(ui::ControlEventTouchUpInside, [weakCell, handler](ui::Control& sender) {
        auto cell = std::static_pointer_cast<TQKLabelWithButtonsCell>(weakCell.lock());
        auto* tapped = dynamic_cast<ui::Button*>(&sender);
        if (cell && tapped) cell->buttonTapped(*tapped, handler);
    });
    buttons_.push_back(button);
    setNeedsLayout();
    return button;
}

void TQKLabelWithButtonsCell::buttonTapped(ui::Button& button, const EventHandler& handler) {
    // The index is looked up at the tap because removals shift it: once button 0 is removed, the
    // former button 1 reports 0. A button no longer in the list reports -1.
    const auto it =
        std::find_if(buttons_.begin(), buttons_.end(), [&](const auto& b) { return b.get() == &button; });
    const std::int64_t index = it == buttons_.end() ? -1 : std::int64_t(it - buttons_.begin());
    if (handler) handler(*this, button, index);
    auto delegate = tqkDelegate_.lock();
    if (delegate && (delegate->implements() & LabelButtonsDelegate::ButtonTapped))
        delegate->labelWithButtonsCellButtonTapped(*this, button, index);
}

void TQKLabelWithButtonsCell::removeButtonAtIndex(std::int64_t index) {
    if (index < 0 || std::uint64_t(index) >= buttons_.size()) return;
    // This reference keeps the button alive after the erase, until it has left its superview.
    auto button = buttons_[std::size_t(index)];
    buttons_.erase(buttons_.begin() + index);
    button->removeFromSuperview();
    setNeedsLayout();
}

void TQKLabelWithButtonsCell::setButtonsHidden(bool hidden) {
    for (const auto& button : buttons_) button->setHidden(hidden);
}

}  // namespace tq
