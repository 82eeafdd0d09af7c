/*
 * Works out a grid from the bounds, insets and cell size on each layout pass, then walks the
 * delegate's views through it row by row.
 */
#include "uikit/TQKColumnScrollView.h"

#include <cmath>

namespace tq {

void TQKColumnScrollView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    auto delegate = tqkDelegate_.lock();
    if (!delegate) return;
    const std::int64_t count = delegate->numberOfViewsForColumnScrollView(*this);
    const double width = bounds().size.width - contentInsets_.left - contentInsets_.right;
    // Past this test at least one column fits, so the divisions by columns below cannot be by
    // zero.
    if (cellSize_.width <= 0 || cellSize_.width > width) {
        setContentSize({bounds().size.width, contentInsets_.top + contentInsets_.bottom});
        return;
    }
    const double columns = std::floor(width / cellSize_.width);
    // A width of 330 with cells of 100 gives 3 columns and a gap of 10, so with no left inset the
    // cells start at 5, 115 and 225.
    const double gap = (width - cellSize_.width * columns) / columns;
    const double firstX = contentInsets_.left + gap / 2;
    double x = firstX;
    double y = contentInsets_.top;
    std::int64_t column = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        auto view =
            delegate->columnScrollViewViewForItemAtIndexPath(*this, fnd::IndexPath{0, std::uint64_t(i)});
        // A null view still uses up its place in the grid.
        if (view) {
            view->setFrame(fnd::Rect(x, y, cellSize_.width, cellSize_.height));
            if (view->superview() != this) addSubview(view);  // moves it from another superview
        }
        if (++column >= std::int64_t(columns)) {
            column = 0;
            x = firstX;
            y += cellSize_.height + gap;
        } else {
            x += cellSize_.width + gap;
        }
    }
    setContentSize({bounds().size.width, y + gap + cellSize_.height + contentInset().bottom});
}

}  // namespace tq
