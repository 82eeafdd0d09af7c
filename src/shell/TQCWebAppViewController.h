#pragma once
// A web application of the community in a web view. The plain mode loads
// its endpoint as an address; the workflow mode posts the login facts (user
// id, community, the login token, a mobile marker, the facts of an item) as
// a form, and the web application's links close the screen through the
// "inapp" scheme. Without an endpoint of its own the screen uses the
// environment's "workflow" endpoint. Either way only an http or https
// address is loaded; any other is refused with a log line
// (core/WebPageAddress.h).
//
// The form is written application/x-www-form-urlencoded, and the login token
// goes only where credentialsMayGoTo allows (core/CredentialPolicy.h: the
// sync server, the authentication server and the origins the setting
// "workflowAllowedHosts" lists, each by scheme, host and port); elsewhere
// the form goes without it.
//
// Its interface, "TQCWebAppViewController" in the framework bundle, is built
// in code: a 320 x 480 root with a web view filling it and stretching with it.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Value.h"
#include "shell/TQKNavigationEntry.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WebView.h"

namespace tq {

class TQMItem;

class TQCWebAppViewController : public ui::ViewController, public TQKNavigationEntry, public ui::WebViewDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQCWebAppViewController";

    // Loads from the interface above.
    TQCWebAppViewController();
    // Registers the interface with the framework bundle once.
    static void registerInterface();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Loads the endpoint in the current mode.
    void loadEndPoint();
    // Stores a cookie for the loopback host, path "/", expiring in about a month.
    void setCookieNamed(const std::string& name, const std::string& value);
    // The form body: "name=value" pairs joined by "&", names and values form-encoded, true as 1.
    static std::string paramsToString(const fnd::Dictionary& params);
    void donePressed();

    std::optional<std::string> identifierForNavigationEntry(ui::NavigationController* navigationController) override;

    unsigned implements() const override { return ShouldStartLoad | DidFailLoad; }
    bool shouldStartLoad(ui::WebView& view, const ui::WebRequest& request, ui::WebNavigationType type) override;
    void didFailLoad(ui::WebView& view, const fnd::Error& error) override;

    bool modal() const { return modal_; }
    void setModal(bool v) { modal_ = v; }
    bool reloadEndpoint() const { return reloadEndpoint_; }
    void setReloadEndpoint(bool v) { reloadEndpoint_ = v; }
    bool workflowURL() const { return workflowURL_; }
    void setWorkflowURL(bool v) { workflowURL_ = v; }
    bool loaded() const { return loaded_; }
    // Outlet, connected by the interface.
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    void setWebView(std::shared_ptr<ui::WebView> webView) { webView_ = std::move(webView); }
    const std::shared_ptr<TQMItem>& item() const { return item_; }
    void setItem(std::shared_ptr<TQMItem> item) { item_ = std::move(item); }
    const fnd::Value& endPoint() const { return endPoint_; }
    void setEndPoint(fnd::Value endPoint) { endPoint_ = std::move(endPoint); }
    const std::string& param() const { return param_; }
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    const std::shared_ptr<TQMItem>& userItem() const { return userItem_; }

  private:
    void showFailure(const std::string& title, const std::string& message);

    bool modal_ = true;
    bool reloadEndpoint_ = false;
    bool workflowURL_ = false;
    bool loaded_ = false;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<TQMItem> item_;
    fnd::Value endPoint_;
    std::string param_;
    std::string label_;
    std::shared_ptr<TQMItem> userItem_;
};

}  // namespace tq
