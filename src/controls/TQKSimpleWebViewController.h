#pragma once
// Shows a page (by URL) or an HTML text in a web view, optionally with Done
// and Share buttons. Share composes a mail whose attachment is named
// "quotePreview.pdf". Screens that embed it (as a child screen) make sure its
// appearance reaches it, since nothing is loaded before it appears.
//
// Rules a caller keeps:
// - Set isPresentingModally before the view loads.
// - The URL wins over the HTML; the content is loaded again at every
//   appearance.
// - Only an http or https URL is loaded (its address may come with synced
//   data); any other is refused with a log line and nothing is shown.
// - Share never reads a file of this device: the path of a page's address
//   names none, so the mail goes without attachment data.
//
// Its interface, "TQKSimpleWebViewController" in the framework bundle, is
// built in code: a 320 x 480 root with a web view filling it and stretching
// with it, the screen as the web view's delegate. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Url.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WebView.h"

namespace tq {

class TQKEmailComposer;

class TQKSimpleWebViewController : public ui::ViewController, public ui::WebViewDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKSimpleWebViewController";
    static constexpr const char* kShareFileName = "quotePreview.pdf";

    // Loads from the interface above, or from another interface by name.
    TQKSimpleWebViewController();
    TQKSimpleWebViewController(std::string nibName, std::shared_ptr<fnd::Bundle> bundle);
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // Shows the loading screen and loads the URL again.
    void refresh();
    void donePressed();
    void shareButtonPressed();

    // Hooks for screens built on this one; they do nothing here.
    virtual void showLoadingScreen() {}
    virtual void hideLoadingScreen() {}

    unsigned implements() const override { return DidStartLoad | DidFinishLoad | DidFailLoad; }
    void didStartLoad(ui::WebView&) override {}
    void didFinishLoad(ui::WebView&) override {}
    void didFailLoad(ui::WebView& view, const fnd::Error& error) override;

    bool isPresentingModally() const { return isPresentingModally_; }
    void setIsPresentingModally(bool modally) { isPresentingModally_ = modally; }
    const std::optional<fnd::Url>& url() const { return url_; }
    void setUrl(std::optional<fnd::Url> url) { url_ = std::move(url); }
    const std::optional<std::string>& htmlString() const { return htmlString_; }
    void setHtmlString(std::optional<std::string> html) { htmlString_ = std::move(html); }
    std::int64_t spinnerCount() const { return spinnerCount_; }
    void setSpinnerCount(std::int64_t count) { spinnerCount_ = count; }
    const std::string& emailSubject() const { return emailSubject_; }
    void setEmailSubject(std::string subject) { emailSubject_ = std::move(subject); }
    // Outlet, connected by the interface.
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<ui::WebView> webView) { webView_ = std::move(webView); }

  private:
    void loadURL();

    bool isPresentingModally_ = false;
    std::optional<fnd::Url> url_;
    std::optional<std::string> htmlString_;
    std::int64_t spinnerCount_ = 0;
    std::string emailSubject_;
    std::shared_ptr<ui::WebView> webView_;
    // Kept until its mail screen has finished.
    std::shared_ptr<TQKEmailComposer> shareComposer_;
};

}  // namespace tq
