#pragma once
// A web view that renders nothing: it keeps what it was asked to load and
// tells its delegate as a browser would. Tests drive pages with navigate()
// (a user's link or form), finishLoad() and failLoad(code).
//
// Rules: every load, by code or by the user, first asks shouldStartLoad
// (code loads with navigation type "other", reload with "reload"); a refused
// load changes nothing. A load started while another is under way fails the
// earlier one with code -999 (cancelled) first. stopLoading ends a load
// without telling the delegate.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Url.h"
#include "foundation/Value.h"
#include "ui/View.h"

namespace ui {

class WebView;

enum class WebNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

struct WebRequest {
    fnd::Url url;
    std::string method = "GET";
    std::map<std::string, std::string> headers;
    fnd::Data body;
};

class WebViewDelegate {
  public:
    enum Optional : unsigned { ShouldStartLoad = 1, DidStartLoad = 2, DidFinishLoad = 4, DidFailLoad = 8 };
    virtual ~WebViewDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual bool shouldStartLoad(WebView& view, const WebRequest& request, WebNavigationType type) {
        (void)view, (void)request, (void)type;
        return true;
    }
    virtual void didStartLoad(WebView& view) { (void)view; }
    virtual void didFinishLoad(WebView& view) { (void)view; }
    virtual void didFailLoad(WebView& view, const fnd::Error& error) { (void)view, (void)error; }
};

class WebView : public View {
  public:
    static constexpr long long kCancelledCode = -999;
    static constexpr const char* kErrorDomain = "NSURLErrorDomain";

    // One load that started, as recorded for tests.
    struct Load {
        WebRequest request;
        WebNavigationType type = WebNavigationType::Other;
        std::optional<std::string> html;  // loadHTML only
    };

    using View::View;

    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void loadRequest(WebRequest request);
    // The base URL stands for the page's address; "about:blank" when none.
    void loadHTML(std::string html, std::optional<fnd::Url> baseURL);
    void reload();
    void stopLoading() { loading_ = false; }
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
    const std::optional<WebRequest>& currentRequest() const { return current_; }
    bool isLoading() const { return loading_; }

    // --- test hooks
    const std::vector<Load>& loads() const { return loads_; }
    // A user's navigation: asks the delegate, loads when allowed.
    bool navigate(const fnd::Url& url, WebNavigationType type);
    // The page under way finished, or failed with `code`; ignored when idle.
    void finishLoad();
    void failLoad(long long code);

  private:
    bool start(Load load);
    std::shared_ptr<WebViewDelegate> delegateFor(unsigned method) const;

    std::weak_ptr<WebViewDelegate> delegate_;
    std::optional<WebRequest> current_;
    std::vector<Load> loads_;
    bool loading_ = false;
    bool scalesPageToFit_ = false;
};

}  // namespace ui
