#pragma once
// A vertically scrolling view that asks its delegate for views and places
// them in cells of one fixed size, as many columns across as fit, with the
// spare width spread evenly: G between neighbouring cells and between rows,
// G / 2 at the outer edges. It keeps no list of views: every pass asks the
// delegate again, and a view it no longer returns stays where it was. A
// cell width of 0 or wider than the content places nothing. Main thread only.
#include <cstdint>
#include <memory>

#include "foundation/IndexPath.h"
#include "ui/ScrollView.h"

namespace tq {

class TQKColumnScrollView;

class TQKColumnScrollViewDelegate {
  public:
    virtual ~TQKColumnScrollViewDelegate() = default;
    virtual std::int64_t numberOfViewsForColumnScrollView(TQKColumnScrollView& view) = 0;
    // Section 0, row i.
    virtual std::shared_ptr<ui::View> columnScrollViewViewForItemAtIndexPath(TQKColumnScrollView& view,
                                                                             const fnd::IndexPath& path) = 0;
};

class TQKColumnScrollView : public ui::ScrollView {
  public:
    using ui::ScrollView::ScrollView;

    std::shared_ptr<TQKColumnScrollViewDelegate> tqkDelegate() const { return tqkDelegate_.lock(); }
    void setTqkDelegate(std::weak_ptr<TQKColumnScrollViewDelegate> delegate) {
        tqkDelegate_ = std::move(delegate);
    }
    // Margins of the cell grid, apart from the scroll view's contentInset.
    const fnd::EdgeInsets& contentInsets() const { return contentInsets_; }
    void setContentInsets(const fnd::EdgeInsets& insets) { contentInsets_ = insets; }
    fnd::Size cellSize() const { return cellSize_; }
    void setCellSize(fnd::Size size) { cellSize_ = size; }

    void layoutSubviews() override;

  private:
    std::weak_ptr<TQKColumnScrollViewDelegate> tqkDelegate_;
    fnd::EdgeInsets contentInsets_{};
    fnd::Size cellSize_{};
};

}  // namespace tq
