/*
 * Builds a grid of label and value pairs from a datasource and reports edits to a delegate. The
 * first layout pass calls reloadData, which drops the rows and makes new ones; a later change of
 * data, editing state or look shows only after another reloadData. Each value control carries its
 * field index as its tag, and taps and typed text use that tag to name the field. Typed text is
 * written to the field's config first and then passed to the delegate.
 */
#include "forms/views/TQKFieldValueColumnView.h"

#include "core/TQCLog.h"
#include "forms/fieldvalue/TQKFieldValueConfig.h"
#include "forms/views/FieldValueView.h"
#include "forms/views/RowView.h"
#include "foundation/Text.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

using ui::LayoutAttribute;

TQKFieldValueColumnView::TQKFieldValueColumnView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

// A missing colour falls back to black, while a missing font leaves the member as it was; the code
// that builds the controls sets a font only when there is one.
void TQKFieldValueColumnView::setup() {
    const gfx::Color black = gfx::Color::white(0);
    fieldLabelColor = TQKStyleManager::colorForKey("TQKKeyValueKeyFontColor").value_or(black);
    if (auto f = TQKStyleManager::fontForKey("TQKKeyValueKeyFont")) fieldLabelFont = f;
    fieldLabelEditableColor = TQKStyleManager::colorForKey("TQKKeyValueKeyEditableFontColor").value_or(black);
    if (auto f = TQKStyleManager::fontForKey("TQKKeyValueKeyEditableFont")) fieldLabelEditableFont = f;
    valueLabelColor = TQKStyleManager::colorForKey("TQKKeyValueValueFontColor").value_or(black);
    if (auto f = TQKStyleManager::fontForKey("TQKKeyValueValueFont")) valueLabelFont = f;
    valueLabelEditableColor = TQKStyleManager::colorForKey("TQKKeyValueValueEditableFontColor").value_or(black);
    if (auto f = TQKStyleManager::fontForKey("TQKKeyValueValueEditableFont")) valueLabelEditableFont = f;
}

void TQKFieldValueColumnView::addRowView(const std::shared_ptr<columnview::RowView>& row, double height) {
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(row);
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Left, row.get(), LayoutAttribute::Left));
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Right, row.get(), LayoutAttribute::Right));
    addConstraint(std::make_shared<ui::LayoutConstraint>(row.get(), LayoutAttribute::Height, height));
    // The first row hangs from the top and each later one from the row before it, so rows of
    // height 20 and 30 put a third at 50. The row joins the list only after this choice.
    if (rowViews_.empty())
        addConstraint(std::make_shared<ui::LayoutConstraint>(row.get(), LayoutAttribute::Top, this, LayoutAttribute::Top));
    else
        addConstraint(std::make_shared<ui::LayoutConstraint>(row.get(), LayoutAttribute::Top, rowViews_.back().get(),
                                                             LayoutAttribute::Bottom));
    rowViews_.push_back(row);
}

// Pickers become buttons and every other type a text field. A control is enabled only when the
// view is editing and the config is editable. The button gets a colour for both states, whereas
// the text field's colour is chosen once, here.
std::shared_ptr<ui::View> TQKFieldValueColumnView::valueViewForConfig(const TQKFieldValueConfig& config) {
    const bool enabled = editing && config.editable;
    if (config.type == TQKFieldValueConfig::kTypePicker) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::System, fnd::Rect{});
        if (valueLabelEditableFont) button->titleLabel().setFont(*valueLabelEditableFont);
        button->setTitle(config.value, ui::ControlStateNormal);
        button->setTitleColor(valueLabelEditableColor, ui::ControlStateNormal);
        button->setTitleColor(valueLabelColor, ui::ControlStateDisabled);
        button->setEnabled(enabled);
        // The button belongs to this view's own tree, so a strong capture would keep both alive
        // for good. The tag is read at the tap because reloadData sets it after this method
        // returns. shared_from_this needs a view already held by a shared_ptr.
        std::weak_ptr<ui::View> weakSelf = shared_from_this();
        button->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& control) {
            auto self = std::static_pointer_cast<TQKFieldValueColumnView>(weakSelf.lock());
            if (self && self->delegate) self->delegate->performEdit(*self, control, control.tag());
        });
        return button;
    }
    auto field = std::make_shared<ui::TextField>(fnd::Rect{});
    if (auto color = enabled ? valueLabelEditableColor : valueLabelColor) field->setTextColor(*color);
    if (auto font = enabled ? valueLabelEditableFont : valueLabelFont) field->setFont(*font);
    // The pointer goes back to this class first, because a static cast cannot lead straight from
    // the view base to the unrelated delegate base.
    field->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<TQKFieldValueColumnView>(shared_from_this())));
    field->setText(config.value.value_or(""));
    field->setTextAlignment(gfx::TextAlignment::Left);
    field->setEnabled(enabled);
    return field;
}

void TQKFieldValueColumnView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (hasDoneInitialLayout_) return;
    // Set before the reload, so a layout pass caused by the new rows does not build them again.
    // The first build waits for layout because column widths come from the bounds.
    hasDoneInitialLayout_ = true;
    reloadData();
}

void TQKFieldValueColumnView::reloadData() {
    for (const auto& row : rowViews_) row->removeFromSuperview();
    rowViews_.clear();
    // Walks a copy, since removing changes the list. Every constraint held by this view goes,
    // including one added from outside.
    for (const auto& c : std::vector<std::shared_ptr<ui::LayoutConstraint>>(constraints())) removeConstraint(c.get());
    if (!datasource) return;
    long columns = datasource->numberOfColumns(*this);
    long count = datasource->numberOfFields(*this);
    // Also keeps the width division below from dividing by zero.
    if (columns < 1) {
        TQLog("FieldValueColumnView: %@ columns asked; showing 1", static_cast<long long>(columns));
        columns = 1;
    }
    if (count < 0) {
        TQLog("FieldValueColumnView: %@ fields asked; showing none", static_cast<long long>(count));
        count = 0;
    }
    const double width = bounds().width() / static_cast<double>(columns);
    auto row = std::make_shared<columnview::RowView>();
    double rowHeight = 0;
    for (long i = 0; i < count; ++i) {
        // A full row is added only when another field index follows. Five fields in 2 columns add
        // rows at i = 2 and i = 4, and the last row, with one field, after the loop.
        if (static_cast<long>(row->fieldValueViews().size()) >= columns) {
            addRowView(row, rowHeight);
            row = std::make_shared<columnview::RowView>();
            rowHeight = 0;
        }
        const auto config = datasource->configForField(*this, i);
        // A field without a config leaves no gap: the next one takes its cell but keeps its own
        // index, so an index need not match a grid position.
        if (!config) continue;
        // sizeNeeded measures at this frame, so it must already have the column's width; 300
        // points in 3 columns give 100.
        auto fieldView = std::make_shared<columnview::FieldValueView>(fnd::Rect{0, 0, width, 10});
        fieldView->index = i;
        fieldView->label = config->label;
        fieldView->fieldLabel()->setText(config->label);
        // Labels take the editable look while their field can be edited.
        const bool enabled = editing && config->editable;
        if (auto font = enabled ? fieldLabelEditableFont : fieldLabelFont) fieldView->fieldLabel()->setFont(*font);
        if (auto color = enabled ? fieldLabelEditableColor : fieldLabelColor) fieldView->fieldLabel()->setTextColor(*color);
        fieldView->fieldLabelInsets = fieldLabelInsets;
        fieldView->fieldValueInsets = fieldValueInsets;
        fieldView->valueInsets = valueInsets;
        auto value = valueViewForConfig(*config);
        value->setTag(static_cast<int>(i));
        // The value view must be set before the height is asked, or only the label would count.
        // Fields needing 18, 30 and 22 points give a row of 30.
        fieldView->setValueView(value);
        rowHeight = std::max(rowHeight, fieldView->sizeNeeded().height);
        row->addFieldValueView(fieldView, width);
    }
    // Runs even with no fields, which leaves one empty row of height 0.
    addRowView(row, rowHeight);
}

void TQKFieldValueColumnView::didBeginEditing(ui::TextField& field) {
    if (delegate && delegate->implementsDidChangeFirstResponder()) delegate->didChangeFirstResponder(*this, &field);
}

// A null view tells the delegate that this field no longer has the focus.
void TQKFieldValueColumnView::didEndEditing(ui::TextField&) {
    if (delegate && delegate->implementsDidChangeFirstResponder()) delegate->didChangeFirstResponder(*this, nullptr);
}

bool TQKFieldValueColumnView::shouldChangeCharacters(ui::TextField& field, fnd::Range range,
                                                     const std::string& replacement) {
    // An empty field counts too: its first character is a change like any other.
    const std::string present = field.text();
    // The field still holds the old text here, so the new one is put together by hand: "abcd" with
    // location 1, length 2 and replacement "X" becomes "aXd". Every path returns true, so the
    // change is never refused.
    const std::string text = fnd::text::substringTo(present, range.location) + replacement +
                             fnd::text::substringFrom(present, range.location + range.length);
    const long index = field.tag();
    if (!datasource) return true;
    auto config = datasource->configForField(*this, index);
    if (!config) return true;
    config->value = text;
    if (delegate) delegate->didChangeValue(*this, *config->value, index);
    return true;
}

}  // namespace tq
