/*
 * Funnels loads from code, reload and user navigation through start(), which asks the delegate,
 * cancels the load under way, then records the new one. finishLoad and failLoad act only while
 * loading_ is set, so one load never reports both endings.
 */
#include "ui/controllers/WebView.h"

namespace ui {

// Tests one bit of the delegate's implements() mask: with a mask of 5, methods 1 and 4 get the
// delegate and 8 gets null.
std::shared_ptr<WebViewDelegate> WebView::delegateFor(unsigned method) const {
    auto delegate = delegate_.lock();
    return delegate && (delegate->implements() & method) ? delegate : nullptr;
}

bool WebView::start(Load load) {
    if (auto d = delegateFor(WebViewDelegate::ShouldStartLoad);
        d && !d->shouldStartLoad(*this, load.request, load.type))
        return false;
    // Must come before current_ changes, so the delegate told of the cancellation still sees the
    // old request.
    if (loading_) failLoad(kCancelledCode);
    current_ = load.request;
    loads_.push_back(std::move(load));
    loading_ = true;
    if (auto d = delegateFor(WebViewDelegate::DidStartLoad)) d->didStartLoad(*this);
    return true;
}

void WebView::loadRequest(WebRequest request) {
    start(Load{std::move(request), WebNavigationType::Other, std::nullopt});
}

void WebView::loadHTML(std::string html, std::optional<fnd::Url> baseURL) {
    WebRequest request;
    request.url = baseURL ? *baseURL : *fnd::Url::make("about:blank");
    start(Load{std::move(request), WebNavigationType::Other, std::move(html)});
}

void WebView::reload() {
    if (!current_) return;
    Load again{*current_, WebNavigationType::Reload, std::nullopt};
    // start() sets current_ and the last record together, so this html belongs to the request
    // being reloaded.
    if (!loads_.empty() && loads_.back().html) again.html = loads_.back().html;
    start(std::move(again));
}

bool WebView::navigate(const fnd::Url& url, WebNavigationType type) {
    WebRequest request;
    request.url = url;
    if (type == WebNavigationType::FormSubmitted || type == WebNavigationType::FormResubmitted)
        request.method = "POST";
    return start(Load{std::move(request), type, std::nullopt});
}

void WebView::finishLoad() {
    if (!loading_) return;
    // Cleared before the delegate is told, so a load it starts from the callback finds nothing to
    // cancel.
    loading_ = false;
    if (auto d = delegateFor(WebViewDelegate::DidFinishLoad)) d->didFinishLoad(*this);
}

void WebView::failLoad(long long code) {
    if (!loading_) return;
    loading_ = false;
    if (auto d = delegateFor(WebViewDelegate::DidFailLoad))
        d->didFailLoad(*this, fnd::Error(kErrorDomain, code));
}

}  // namespace ui
