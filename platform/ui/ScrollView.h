#pragma once
// A view whose bounds origin is the scroll position: scrolling moves
// bounds.origin, so conversions and hit-testing of the content stay right.
// Clips to its bounds. Offsets are not clamped to the content when set from
// code; drag and scrollRectToVisible keep within the content.
#include <memory>

#include "ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
  public:
    virtual ~ScrollViewDelegate() = default;
    virtual void didScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void willBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    virtual void didEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView, (void)willDecelerate;
    }
    virtual void didEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
};

class ScrollView : public View {
  public:
    ScrollView();
    explicit ScrollView(const fnd::Rect& frame);

    fnd::Size contentSize() const { return contentSize_; }
    void setContentSize(fnd::Size size) { contentSize_ = size; }
    fnd::Point contentOffset() const { return bounds().origin; }
    // Moves the bounds origin and tells the delegate (animated or not, the
    // offset is set at once).
    void setContentOffset(fnd::Point offset, bool animated = false);
    const fnd::EdgeInsets& contentInset() const { return contentInset_; }
    void setContentInset(const fnd::EdgeInsets& e) { contentInset_ = e; }
    const fnd::EdgeInsets& scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const fnd::EdgeInsets& e) { indicatorInsets_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool b) { showsVertical_ = b; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool b) { showsHorizontal_ = b; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool b) { scrollEnabled_ = b; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool b) { pagingEnabled_ = b; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool b) { delaysContentTouches_ = b; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return tracking_; }

    // The nearest offset (within the content and insets) that shows the rect.
    void scrollRectToVisible(const fnd::Rect& rect, bool animated = false);
    // The offset clamped to the scrollable range.
    fnd::Point clampedOffset(fnd::Point offset) const;

    void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

    // --- test hook
    // A finger drag to the offset (clamped unless the view bounces): will
    // begin dragging, did scroll, did end dragging (no deceleration). Nothing
    // happens when scrolling is disabled.
    void drag(fnd::Point toOffset);

  protected:
    // Called after every change of the offset, before the delegate hears.
    virtual void offsetChanged() {}

  private:
    fnd::Size contentSize_;
    fnd::EdgeInsets contentInset_;
    fnd::EdgeInsets indicatorInsets_;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsVertical_ = true;
    bool showsHorizontal_ = true;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool delaysContentTouches_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    bool tracking_ = false;
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

}  // namespace ui
