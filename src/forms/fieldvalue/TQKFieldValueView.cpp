/*
 * Draws a delegate's fields as label and value pairs and feeds edits back to it. Everything hinges
 * on the field index: labels_, valueViewsByIndex_ and touchViews_ are keyed by it, and the button
 * and tap handlers capture it. layoutSubviews fetches the configs, has valueViewFor build or reuse
 * each value view, and sets the frames and heightNeeded_, so that height is current only after a
 * pass. Typed text comes in through shouldChangeText, which finds the index from the view and
 * passes the new text on. setEditing empties the label and value stores and relies on the next
 * layout to refill them.
 */
#include "forms/fieldvalue/TQKFieldValueView.h"

#include <algorithm>

#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "forms/fieldvalue/TQKPlaceholderTextView.h"
#include "foundation/Text.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/TQKTouchView.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// Doubles as a marker: layoutSubviews leaves a label's text colour alone when it equals this one.
const gfx::Color kFieldValueRed = gfx::Color::rgba(1, 0, 0);

// The two outputs fall back differently. A missing font leaves the caller's font as it was, while
// a missing colour overwrites the caller's colour with white level 0.
void readFieldValueLook(const std::string& key, gfx::Font& font, gfx::Color& color) {
    TQKStyleManager::fontAndColorForKey(key, [&](std::optional<gfx::Font> f, std::optional<gfx::Color> c) {
        if (f) font = *f;
        color = c.value_or(gfx::Color::white(0));
    });
}

}  // namespace

TQKFieldValueView::TQKFieldValueView(const fnd::Rect& frame) : ui::View(frame) {
    readFieldValueLook("TQKKeyValueKeyFont", keyFont, keyColor);
    readFieldValueLook("TQKKeyValueValueFont", valueFont, valueColor);
    readFieldValueLook("TQKKeyValueKeyEditableFont", keyEditableFont, keyEditableColor);
    readFieldValueLook("TQKKeyValueValueEditableFont", valueEditableFont, valueEditableColor);
    // layoutSubviews computes every subview frame from the bounds, so automatic resizing must not
    // move them as well.
    setAutoresizesSubviews(false);
}

// Rebuilds even when the mode stays the same. A red label loses its colour here because the label
// itself is dropped; the tap overlays are kept, and layout only hides or shows them.
void TQKFieldValueView::setEditing(bool editing) {
    editing_ = editing;
    // A slot may be null: layout sizes labels_ for all fields but skips those without a config.
    for (const auto& label : labels_)
        if (label) label->removeFromSuperview();
    for (const auto& [index, view] : valueViewsByIndex_) view->removeFromSuperview();
    labels_.clear();
    valueViewsByIndex_.clear();
    setNeedsLayout();
}

// Null means either an index past the end or a field that had no config at layout.
std::shared_ptr<TQKInsetLabel> TQKFieldValueView::labelAtIndex(std::size_t index) const {
    return index < labels_.size() ? labels_[index] : nullptr;
}

// The result is at least 1 for any mode, which lets layoutSubviews divide the width by it.
int TQKFieldValueView::columns() const {
    switch (drawerMode_) {
        case 1: return 2;
        case 2: return 3;
        default: return 1;
    }
}

// Compares addresses, because the text callbacks bring the view but no index. A view already
// dropped by setEditing is not found.
std::optional<std::size_t> TQKFieldValueView::indexOfValueView(const ui::View& view) const {
    for (const auto& [index, candidate] : valueViewsByIndex_)
        if (candidate.get() == &view) return index;
    return std::nullopt;
}

// Reuses the view kept at this index if its class suits the config's type, otherwise takes the old
// one off screen and replaces it. A new view goes into the map but not into the hierarchy;
// layoutSubviews adds it once it knows the field is shown. Look and content are set again on each
// call, so a reused view follows changes of mode and config.
std::shared_ptr<ui::View> TQKFieldValueView::valueViewFor(const std::shared_ptr<TQKFieldValueConfig>& config,
                                                          std::size_t index) {
    if (config->type == TQKFieldValueConfig::kTypeLabel) return nullptr;
    const bool editable = fieldEditable(*config);
    // The editable font needs both edit mode and an editable field, whereas the colours and the
    // label font below depend on the field alone.
    const gfx::Font& font = editing_ && editable ? valueEditableFont : valueFont;
    auto kept = valueViewsByIndex_.find(index);
    if (config->type == TQKFieldValueConfig::kTypePicker) {
        auto button = kept != valueViewsByIndex_.end() ? std::dynamic_pointer_cast<ui::Button>(kept->second) : nullptr;
        if (!button) {
            // The map entry is about to be overwritten, so this is the last chance to detach the
            // old view through it.
            if (kept != valueViewsByIndex_.end()) kept->second->removeFromSuperview();
            button = std::make_shared<ui::Button>(ui::ButtonType::System);
            button->titleLabel().setNumberOfLines(0);
            button->titleLabel().setLineBreakMode(gfx::LineBreakMode::WordWrap);
            // The button owns this handler and the view owns the button, so strong pointers here
            // would form cycles and keep both alive.
            std::weak_ptr<TQKFieldValueView> weakSelf = std::static_pointer_cast<TQKFieldValueView>(shared_from_this());
            std::weak_ptr<ui::Button> weakButton = button;
            button->addHandler(ui::ControlEventTouchUpInside, [weakSelf, weakButton, index](ui::Control&) {
                auto self = weakSelf.lock();
                auto pressed = weakButton.lock();
                if (!self || !pressed) return;
                auto delegate = self->delegate();
                if (!delegate) return;
                // The handler is installed once and outlives many layouts, so it asks for the
                // config at the moment of the touch instead of capturing one.
                auto current = delegate->configForFieldAtIndex(*self, index);
                if (current) delegate->pushControlForConfig(*self, current, *pressed, index);
            });
            valueViewsByIndex_[index] = button;
        }
        button->titleLabel().setFont(font);
        if (config->value && !config->value->empty()) button->setTitle(*config->value);
        button->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
        // Both colours are set each time; setEnabled below decides which of them shows.
        button->setTitleColor(valueEditableColor, ui::ControlStateNormal);
        button->setTitleColor(valueColor, ui::ControlStateDisabled);
        button->setEnabled(editable);
        return button;
    }
    auto text = kept != valueViewsByIndex_.end() ? std::dynamic_pointer_cast<TQKPlaceholderTextView>(kept->second) : nullptr;
    if (!text) {
        if (kept != valueViewsByIndex_.end()) kept->second->removeFromSuperview();
        text = std::make_shared<TQKPlaceholderTextView>(fnd::Rect{});
        valueViewsByIndex_[index] = text;
    }
    text->setFont(font);
    // The label font must be chosen as layoutSubviews chooses it for the shown label, or the
    // baselines drift apart.
    text->setTextContainerInset(valueTextInsets(editable ? keyEditableFont : keyFont, font));
    text->setDelegate(std::static_pointer_cast<TQKFieldValueView>(shared_from_this()));
    text->setText(config->value.value_or(""));
    text->setTextAlignment(gfx::TextAlignment::Left);
    text->setTextColor(editable ? valueEditableColor : valueColor);
    text->setEditable(editable);
    text->setPlaceholder(editable ? kPlaceholder : "");
    return text;
}

// Serves the measuring label as well as the shown ones, so both carry the same insets. The top and
// bottom insets are the ones minimumRowHeight counts.
void TQKFieldValueView::applyLabelLook(TQKInsetLabel& label, const std::string& text, const gfx::Font& font) const {
    label.setText(text);
    label.setTextEdgeInsets({pairInsets.top + labelInsets.top, pairInsets.left + labelInsets.left,
                             pairInsets.bottom + labelInsets.bottom, labelInsets.right});
    label.setTextAlignment(gfx::TextAlignment::Left);
    label.setFont(font);
}

// With line heights 14 and 17 and all four vertical insets summing to 10, the row is 17 + 10 = 27
// high.
float TQKFieldValueView::minimumRowHeight() const {
    return static_cast<float>(std::max(keyFont.lineHeight(), valueFont.lineHeight()) + pairInsets.top +
                              pairInsets.bottom + labelInsets.top + labelInsets.bottom);
}

// Finds where the label's line starts, then shifts by the difference of the ascenders. With row
// height 27, top and bottom 5, a label line height of 14 with ascender 11 and a value ascender of
// 13, the label line starts at 5 + (27 - 10 - 14) / 2 = 6.5 and the value at 6.5 + 11 - 13 = 4.5;
// both baselines fall at 17.5.
fnd::EdgeInsets TQKFieldValueView::valueTextInsets(const gfx::Font& labelFont, const gfx::Font& valueFont) const {
    const double top = pairInsets.top + labelInsets.top;
    const double bottom = pairInsets.bottom + labelInsets.bottom;
    // The label is H0 high and centres its one line between its insets.
    const double labelLineTop = top + (minimumRowHeight() - top - bottom - labelFont.lineHeight()) / 2;
    const double valueTop = labelLineTop + labelFont.ascender() - valueFont.ascender();
    // A value font too tall for the space would need a negative inset; it is held at 0, and its
    // baseline then sits below the label's.
    return {std::max(0.0, valueTop), 0, bottom, 0};
}

// Works in two passes, since all values share one offset from their column's start: the first
// finds the label width over all fields, the second places them. Without a delegate the count is 0
// and only the height is computed.
void TQKFieldValueView::layoutSubviews() {
    ui::Animator::performWithoutAnimation([this] {
        hasDoneInitialLayout_ = true;
        auto delegate = this->delegate();
        const std::size_t count = delegate ? delegate->numberOfFieldsForFieldValueView(*this) : 0;
        const float width = static_cast<float>(bounds().width() - contentInsets.left - contentInsets.right);
        const int columnCount = columns();
        const float columnWidth = width / static_cast<float>(columnCount);
        const float minimumRow = minimumRowHeight();

        std::vector<std::shared_ptr<TQKFieldValueConfig>> configs;
        // Null configs are stored too, so that a position in this vector stays the field index.
        for (std::size_t i = 0; i < count; ++i) configs.push_back(delegate->configForFieldAtIndex(*this, i));

        // The label column: the widest label with its colon, at most three
        // quarters of a column.
        float labelWidth = 0;
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const auto& config = configs[i];
            if (!config || config->type == TQKFieldValueConfig::kTypeLabel || config->label.empty()) continue;
            TQKInsetLabel measure(fnd::Rect{});
            applyLabelLook(measure, config->label + ":", keyFont);
            measure.sizeToFit();
            labelWidth = std::max(labelWidth, static_cast<float>(measure.frame().width()));
        }
        labelWidth = std::min(labelWidth, 0.75f * columnWidth);
        // The 20 is the gap of 10 before the value and 10 left free after it. With a column of 160
        // and a widest label of 130, the label width is capped at 120 and the value gets 160 - 120
        // - 20 = 20.
        const float valueWidth = columnWidth - labelWidth - 20;

        // From here on every index below configs.size() has a slot in both vectors; existing
        // labels and overlays are kept for reuse.
        if (labels_.size() < configs.size()) labels_.resize(configs.size());
        while (touchViews_.size() < configs.size()) touchViews_.push_back(nullptr);

        float x = static_cast<float>(contentInsets.left);
        float y = static_cast<float>(contentInsets.top);
        float row = minimumRow;
        int inRow = 0;
        for (std::size_t i = 0; i < configs.size(); ++i) {
            const auto& config = configs[i];
            if (!config) continue;
            const bool editable = fieldEditable(*config);
            const bool shown = (!editing_ || editable) && config->type != TQKFieldValueConfig::kTypeLabel;
            // Wrapping waits until another shown field needs the place, so a full last row adds no
            // empty one. Four fields in two columns wrap once, before the third. Fields that are
            // not shown neither wrap nor use up a column.
            if (shown && inRow == columnCount) {
                x = static_cast<float>(contentInsets.left);
                y += row;
                row = minimumRow;
                inRow = 0;
            }
            auto label = labels_[i];
            if (!label) label = std::make_shared<TQKInsetLabel>(fnd::Rect{});
            // Read before the look is applied, so a reused red label is recognised and stays red.
            const bool keepRed = label->textColor() == kFieldValueRed;
            const std::string text =
                config->type != TQKFieldValueConfig::kTypeLabel && !config->label.empty() ? config->label : "";
            applyLabelLook(*label, text, editable ? keyEditableFont : keyFont);
            if (!keepRed) label->setTextColor(editable ? keyEditableColor : keyColor);
            label->setFrame({x, y, 0, 0});
            label->sizeToFit();
            const float fitted = std::min(static_cast<float>(label->frame().width()), labelWidth);
            // The height is forced back to the minimum row after sizeToFit, because
            // valueTextInsets assumes a label of exactly that height.
            label->setFrame({x, y, fitted + labelInsets.left + labelInsets.right + pairInsets.left, minimumRow});
            label->setAccessibilityLabel(config->field + "Label");
            if (editing_ && !editable) {
                label->removeFromSuperview();
            } else if (label->superview() != this) {
                addSubview(label);
            }
            labels_[i] = label;

            // Also runs for fields that are not shown; their view is kept in the map and not added
            // below.
            auto value = valueViewFor(config, i);
            float valueHeight = 0;
            if (auto button = std::dynamic_pointer_cast<ui::Button>(value)) {
                valueHeight = static_cast<float>(button->titleLabel().sizeThatFits({valueWidth, kValueHeightBound}).height);
            } else if (value) {
                valueHeight = static_cast<float>(value->sizeThatFits({valueWidth, kValueHeightBound}).height);
            }
            valueHeight = std::min(valueHeight, kValueHeightBound);
            const float valueX = x + labelWidth + 10;
            // row holds the tallest value so far and is added to y at the next wrap. Starting from
            // 27, values of 40 and 30 give 40.
            if (!editing_) row = std::max(row, valueHeight);

            // Made once per index and kept across mode changes, so its block captures only the
            // index and a weak view, and asks for the config at tap time.
            auto& overlay = touchViews_[i];
            if (!overlay) {
                overlay = std::make_shared<TQKTouchView>(fnd::Rect{});
                std::weak_ptr<TQKFieldValueView> weakSelf = std::static_pointer_cast<TQKFieldValueView>(shared_from_this());
                overlay->setTouchEndedBlock([weakSelf, i](TQKTouchView& touched) {
                    auto self = weakSelf.lock();
                    if (!self) return;
                    auto d = self->delegate();
                    if (!d || !d->implementsFieldValueWasTapped()) return;
                    d->fieldViewFieldValueWasTapped(*self, touched, d->configForFieldAtIndex(*self, i), i);
                });
            }
            const fnd::Rect valueFrame{valueX, y, valueWidth, row};
            const fnd::Rect labelFrame = label->frame();
            // The overlay spans the union of both frames, so a tap on the label counts as well as
            // one on the value.
            const double left = std::min(labelFrame.minX(), valueFrame.minX());
            const double top = std::min(labelFrame.minY(), valueFrame.minY());
            overlay->setFrame({left, top, std::max(labelFrame.maxX(), valueFrame.maxX()) - left,
                               std::max(labelFrame.maxY(), valueFrame.maxY()) - top});
            // Hidden while editing, so that touches reach the text views and buttons beneath.
            overlay->setHidden(editing_);

            if (value && shown) {
                value->setAccessibilityLabel(config->field);
                value->setFrame(valueFrame);
                if (value->superview() != this) addSubview(value);
                if (overlay->superview() != this) addSubview(overlay);
                // After a mode change the value view is new and was added above the kept overlay,
                // which would then miss the taps.
                bringSubviewToFront(overlay.get());
                x += columnWidth;
                ++inRow;
            }
        }
        // The last row is still open, so its height is added to y here. With insets of 8 and two
        // rows of 27, y ends at 35 and the height is 35 + 27 + 8 = 70. No fields still take one
        // minimum row.
        heightNeeded_ = configs.empty() ? static_cast<float>(contentInsets.top + minimumRow + contentInsets.bottom)
                                        : static_cast<float>(y + row + contentInsets.bottom);
    });
}

// Changes only the content and asks for no layout, so frames and heightNeeded_ stay as they were.
// Does nothing for a field that has no kept view yet.
void TQKFieldValueView::reloadFieldValueAtIndex(std::size_t index) {
    auto delegate = this->delegate();
    auto kept = valueViewsByIndex_.find(index);
    if (!delegate || kept == valueViewsByIndex_.end()) return;
    auto config = delegate->configForFieldAtIndex(*this, index);
    if (!config) return;
    if (auto button = std::dynamic_pointer_cast<ui::Button>(kept->second)) {
        button->setTitle(config->value.value_or(""));
    } else if (auto text = std::dynamic_pointer_cast<ui::TextView>(kept->second)) {
        text->setText(config->value.value_or(""));
    }
}

// No record of the focused view is held, so each kept value view is asked.
void TQKFieldValueView::endEditing() {
    for (const auto& [index, view] : valueViewsByIndex_)
        if (view->isFirstResponder()) view->resignFirstResponder();
}

// The colour given acts only as a switch; the line itself is drawn in valueUnderlineColor.
void TQKFieldValueView::underlineView(ui::View& view, const std::optional<gfx::Color>& color) {
    if (!color) return;
    ViewTQKExtensions::setBorderWidth(view, valueUnderlineWidth, valueUnderlineColor, 2,
                                      -static_cast<float>(pairInsets.bottom + labelInsets.bottom),
                                      static_cast<float>(labelInsets.left + labelInsets.right));
}

// The view still holds the old text, so the new one is assembled here. For "abcd", a range at 1 of
// length 2 and the replacement "X", it is "a" + "X" + "d". Both ends are clamped to the text's
// length, so a range beyond it appends. The edit is accepted in every case, even with no delegate
// or an unknown view.
bool TQKFieldValueView::shouldChangeText(ui::TextView& view, fnd::Range range, const std::string& replacement) {
    const std::string current = view.text();
    const std::uint64_t length = fnd::text::length(current);
    const std::uint64_t start = std::min<std::uint64_t>(range.location, length);
    const std::uint64_t end = std::min<std::uint64_t>(start + range.length, length);
    const std::string next = fnd::text::substringTo(current, start) + replacement + fnd::text::substringFrom(current, end);
    auto delegate = this->delegate();
    auto index = indexOfValueView(view);
    if (!delegate || !index) return true;
    // Written before the delegate is told, so it finds the config already up to date. The write
    // lasts only if the delegate hands out a record it keeps.
    if (auto config = delegate->configForFieldAtIndex(*this, *index)) config->value = next;
    delegate->fieldViewDidChangeValue(*this, next, *index);
    return true;
}

// shared_from_this needs a view held by a shared_ptr, which valueViewFor ensures for the text
// views it makes.
void TQKFieldValueView::didBeginEditing(ui::TextView& view) {
    auto delegate = this->delegate();
    if (delegate && delegate->implementsDidChangeFirstResponder())
        delegate->fieldViewDidChangeFirstResponder(*this, view.shared_from_this());
}

// Nothing is committed at this point: shouldChangeText has already passed on the text with each
// change.
void TQKFieldValueView::didEndEditing(ui::TextView&) {
    auto delegate = this->delegate();
    if (delegate && delegate->implementsDidChangeFirstResponder()) delegate->fieldViewDidChangeFirstResponder(*this, nullptr);
}

}  // namespace tq
