#pragma once
// The compose bar's text-view delegate: calls without a result go to the bar
// and then to the bar's delegate; calls with a result are answered by the
// first of the two that implements them (the bar alone answers
// shouldChangeText).
#include <memory>

#include "discussions/QevComposeBarViewDelegate.h"

namespace tq {

class QevComposeBarDelegateChain : public ui::TextViewDelegate {
  public:
    QevComposeBarDelegateChain(std::weak_ptr<QevComposeBarView> bar, std::weak_ptr<QevComposeBarViewDelegate> delegate)
        : bar_(std::move(bar)), delegate_(std::move(delegate)) {}

    bool shouldChangeText(ui::TextView& textView, fnd::Range range, const std::string& replacement) override;
    void didChange(ui::TextView& textView) override;
    void didBeginEditing(ui::TextView& textView) override;
    void didEndEditing(ui::TextView& textView) override;
    bool shouldInteractWithURL(ui::TextView& textView, const std::string& url, fnd::Range range) override;
    bool shouldInteractWithAttachment(ui::TextView& textView, fnd::Range range) override;
    void didScroll(ui::ScrollView& scrollView) override;
    void willBeginDragging(ui::ScrollView& scrollView) override;
    void didEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void didEndDecelerating(ui::ScrollView& scrollView) override;

  private:
    std::weak_ptr<QevComposeBarView> bar_;
    std::weak_ptr<QevComposeBarViewDelegate> delegate_;
};

}  // namespace tq
