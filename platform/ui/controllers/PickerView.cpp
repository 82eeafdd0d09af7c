/*
 * Keeps row counts and one selected row per component, both taken from a data source on reload and
 * not asked again until the next one. Selection from code goes through selectRow and stays silent,
 * while spin stands for the user's turn and tells the delegate. The source and delegate are held
 * weakly, and a picker without them falls back to defaults.
 */
#include "ui/controllers/PickerView.h"

#include <algorithm>

namespace ui {

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> source) {
    source_ = std::move(source);
    reloadAllComponents();
}

void PickerView::reloadAllComponents() {
    auto source = source_.lock();
    const int components = source ? std::max(0, source->numberOfComponents(*this)) : 0;
    rows_.assign(static_cast<std::size_t>(components), 0);
    // Components that remain keep their selection, and new ones start at row 0.
    selected_.resize(static_cast<std::size_t>(components), 0);
    for (int c = 0; c < components; ++c) {
        const auto i = static_cast<std::size_t>(c);
        rows_[i] = std::max(0, source->numberOfRows(*this, c));
        // Row 5 becomes 2 when only 3 rows are left, and an empty component gets -1. If it later
        // has rows again, the clamp brings -1 back to 0.
        selected_[i] = rows_[i] == 0 ? -1 : std::clamp(selected_[i], 0, rows_[i] - 1);
    }
}

int PickerView::numberOfRows(int component) const {
    if (component < 0 || component >= numberOfComponents()) return 0;
    return rows_[static_cast<std::size_t>(component)];
}

void PickerView::selectRow(int row, int component, bool animated) {
    (void)animated;
    // numberOfRows answers 0 for an unknown component, so this one test also guards the index
    // below.
    if (row < 0 || row >= numberOfRows(component)) return;
    selected_[static_cast<std::size_t>(component)] = row;
}

int PickerView::selectedRow(int component) const {
    if (component < 0 || component >= numberOfComponents()) return -1;
    return selected_[static_cast<std::size_t>(component)];
}

std::string PickerView::title(int row, int component) {
    auto delegate = delegate_.lock();
    if (!delegate || !(delegate->implements() & PickerViewDelegate::Title)) return {};
    return delegate->title(*this, row, component);
}

double PickerView::rowHeight(int component) {
    auto delegate = delegate_.lock();
    if (!delegate || !(delegate->implements() & PickerViewDelegate::RowHeight)) return kDefaultRowHeight;
    return delegate->rowHeight(*this, component);
}

bool PickerView::spin(int component, int row) {
    if (row < 0 || row >= numberOfRows(component)) return false;
    // The row is stored first, so a delegate that asks for selectedRow sees the new one. Spinning
    // to the current row still tells it.
    selected_[static_cast<std::size_t>(component)] = row;
    auto delegate = delegate_.lock();
    if (delegate && (delegate->implements() & PickerViewDelegate::DidSelect))
        delegate->didSelect(*this, row, component);
    return true;
}

}  // namespace ui
