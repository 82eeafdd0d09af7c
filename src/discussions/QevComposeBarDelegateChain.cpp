#include "discussions/QevComposeBarDelegateChain.h"

#include "discussions/QevComposeBarView.h"

namespace tq {

bool QevComposeBarDelegateChain::shouldChangeText(ui::TextView& textView, fnd::Range range,
                                                  const std::string& replacement) {
    if (auto bar = bar_.lock()) return bar->textViewShouldChangeText(textView, range, replacement);
    if (auto delegate = delegate_.lock()) return delegate->shouldChangeText(textView, range, replacement);
    return true;
}

void QevComposeBarDelegateChain::didChange(ui::TextView& textView) {
    if (auto bar = bar_.lock()) bar->textViewDidChange(textView);
    if (auto delegate = delegate_.lock()) delegate->didChange(textView);
}

void QevComposeBarDelegateChain::didBeginEditing(ui::TextView& textView) {
    if (auto delegate = delegate_.lock()) delegate->didBeginEditing(textView);
}

void QevComposeBarDelegateChain::didEndEditing(ui::TextView& textView) {
    if (auto delegate = delegate_.lock()) delegate->didEndEditing(textView);
}

bool QevComposeBarDelegateChain::shouldInteractWithURL(ui::TextView& textView, const std::string& url,
                                                       fnd::Range range) {
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsShouldInteractWithURL())
        return delegate->shouldInteractWithURL(textView, url, range);
    return true;
}

bool QevComposeBarDelegateChain::shouldInteractWithAttachment(ui::TextView& textView, fnd::Range range) {
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsShouldInteractWithAttachment())
        return delegate->shouldInteractWithAttachment(textView, range);
    return true;
}

void QevComposeBarDelegateChain::didScroll(ui::ScrollView& scrollView) {
    if (auto delegate = delegate_.lock()) delegate->didScroll(scrollView);
}

void QevComposeBarDelegateChain::willBeginDragging(ui::ScrollView& scrollView) {
    if (auto delegate = delegate_.lock()) delegate->willBeginDragging(scrollView);
}

void QevComposeBarDelegateChain::didEndDragging(ui::ScrollView& scrollView, bool willDecelerate) {
    if (auto delegate = delegate_.lock()) delegate->didEndDragging(scrollView, willDecelerate);
}

void QevComposeBarDelegateChain::didEndDecelerating(ui::ScrollView& scrollView) {
    if (auto delegate = delegate_.lock()) delegate->didEndDecelerating(scrollView);
}

}  // namespace tq
