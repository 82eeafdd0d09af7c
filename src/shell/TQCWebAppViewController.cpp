/*
 * Shows a web application in a web view, opened from an endpoint that is a plain address or a
 * dictionary with address, post parameters and options. viewDidLoad sets the delegate, falls back
 * to a default endpoint and asks for the user; the load starts when that answer arrives, and
 * viewWillAppear repeats it when a reload is pending. Without workflowURL_ the address is simply
 * fetched; with it, a form post carries the user, the community and the item. The navigation check
 * keeps the address fragment in param_ for a repeated post and turns "inapp" addresses into screen
 * actions.
 */
#include "shell/TQCWebAppViewController.h"

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "core/TQMJsonSerialization.h"
#include "core/WebPageAddress.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/PercentEncoding.h"
#include "net/CookieStore.h"
#include "net/Reachability.h"
#include "shell/TQKBreadcrumbLabel.h"
#include "store/TQMDataManager.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TQKEndpoint.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {

// Booleans are written as digits, so the "mobile" flag set below is posted as "mobile=1".
std::string formValue(const fnd::Value& value) {
    if (value.isBoolean()) return value.boolValue() ? "1" : "0";
    return value.stringValue();
}

}  // namespace

TQCWebAppViewController::TQCWebAppViewController() : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQCWebAppViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        auto webView = std::make_shared<ui::WebView>(root->bounds());
        // Keeps the web view filling the root when the screen gets a size other than 320 by 480.
        webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(webView);
        // An owner of another class still gets the view, but has no outlet connected.
        if (auto* screen = dynamic_cast<TQCWebAppViewController*>(owner)) screen->setWebView(webView);
        return root;
    });
}

void TQCWebAppViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // shared_from_this needs the screen to be held by a shared_ptr already, so this cannot move
    // into the constructor.
    auto self = std::static_pointer_cast<TQCWebAppViewController>(shared_from_this());
    if (webView_) webView_->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(self));
    // An endpoint set before the view loads is kept; the named one is only the default.
    if (endPoint_.isNilOrNull()) endPoint_ = TQKEndpoint::endPointForName("workflow");
    // A weak pointer, so the pending request does not keep a closed screen alive; a late answer
    // then does nothing.
    std::weak_ptr<TQCWebAppViewController> weakSelf = self;
    TQMDataManager::sharedInstance()->executeAsynchWithCompletionHandler(
        [weakSelf](const fnd::Value& user) {
            auto screen = weakSelf.lock();
            if (!screen) return;
            // Must be set before the load, which reads "userId" from it. A result that is not an
            // item leaves it null.
            screen->userItem_ = user.objectAs<TQMItem>();
            screen->loadEndPoint();
        },
        [] { return fnd::Value(TQMDataManager::sharedInstance()->getSystemUser()); });
    if (navigationController()) {
        std::weak_ptr<TQCWebAppViewController> target = self;
        // The button belongs to the screen's own navigation item, so a strong capture would make
        // the two keep each other alive.
        navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Done, [target](ui::BarButtonItem&) {
            if (auto screen = target.lock()) screen->donePressed();
        }));
    }
}

void TQCWebAppViewController::viewWillAppear(bool) {
    TQKBreadcrumbLabel::setBreadCrumbLabel(label_, *this);
    // Until the user has arrived there is nothing to repeat, as the handler in viewDidLoad does
    // the first load. The flag is cleared last, so a navigation check made during these calls
    // still finds it set and keeps param_.
    if (userItem_ && reloadEndpoint_) {
        loadEndPoint();
        if (webView_) webView_->reload();
        reloadEndpoint_ = false;
    }
}

// Names and values are encoded one by one, so a "&" or "=" inside them cannot split the body:
// "note" with "a&b" becomes "note=a%26b". No parameters give an empty body.
std::string TQCWebAppViewController::paramsToString(const fnd::Dictionary& params) {
    std::string body;
    for (const auto& [name, value] : params) {
        if (!body.empty()) body += "&";
        body += fnd::urlEncodeForm(name) + "=" + fnd::urlEncodeForm(formValue(value));
    }
    return body;
}

void TQCWebAppViewController::loadEndPoint() {
    if (!webView_) return;
    std::string address;
    fnd::Dictionary postParams, options;
    if (endPoint_.isString()) {
        address = endPoint_.string();
    } else if (endPoint_.isDictionary()) {
        address = endPoint_["url"].stringValue();
        // These are copies: what is added below does not reach endPoint_, and a repeated load
        // starts from the same entries. Keys set below replace entries of the same name.
        postParams = endPoint_["postParams"].dictionary();
        options = endPoint_["options"].dictionary();
    }
    // Without an address there is nothing to show.
    if (address.empty()) return;
    // The endpoint comes with synced data: only a web page is opened.
    if (!isWebPageAddress(address)) {
        logRefusedWebPageAddress("the web application screen", address);
        return;
    }
    // The plain case is a GET without user, item or token.
    if (!workflowURL_) {
        if (auto url = fnd::Url::make(address)) webView_->loadRequest(ui::WebRequest{*url, "GET", {}, {}});
        return;
    }
    auto& controller = TZCSyncController::sharedInstance();
    const std::string community = controller.communityName().value_or("");
    const std::string token = controller.loginToken().value_or("");
    // Added to the local address only, so repeated loads do not pile up fragments. With param_
    // "42" the address ends in "#WFDetailView:42", which shouldStartLoad reads back as "42".
    if (!param_.empty()) address += "#WFDetailView:" + param_;
    auto url = fnd::Url::make(address);
    if (!url || address.empty()) return;
    // Asked before the post is built, so an unreachable host gives an alert and no request.
    if (!net::Reachability::withHostName(url->host())->isReachable()) {
        showFailure("No Connection", "Unable to connect to the Internet.  Please check your connection and try again.");
        return;
    }
    // An item with an empty id is let go for good, not just for this post, and no item options are
    // sent for it.
    if (item_ && item_->header() && item_->header()->id().empty()) item_.reset();
    if (item_) {
        const auto& schema = item_->itemSchema();
        options["itemId"] = fnd::Value(item_->primaryStringWithDelimiter("", false));
        options["itemPrimaryField"] = fnd::Value(schema ? schema->primaryFieldName().value_or("") : std::string());
        options["itemHeaderId"] = fnd::Value(item_->header()->id());
        options["itemType"] = fnd::Value(item_->header()->type());
    }
    postParams["userId"] = fnd::Value(userItem_ ? userItem_->valueForKey("userId").stringValue() : std::string());
    postParams["community"] = fnd::Value(community);
    if (credentialsMayGoTo(*url)) {
        postParams["token"] = fnd::Value(token);
    } else {
        // The endpoint's own parameters may already hold a "token", so leaving ours out is not
        // enough. The rest of the post still goes to the host.
        postParams.erase("token");
        TQLogWithFlag(kTQCLogFlagWarning, "Not sending the login token to %@", url->host());
    }
    postParams["mobile"] = fnd::Value(true);
    // The options travel as JSON text in a single form field, so the item's entries must be in
    // place by now. If they cannot be serialized, the field is sent empty.
    if (!options.empty())
        postParams["options"] =
            fnd::Value(TQMJsonSerialization::serializeJsonObjectToString(fnd::Value(options)).value_or(""));
    const std::string body = paramsToString(postParams);
    ui::WebRequest request{*url, "POST", {}, {}};
    request.method = "POST";
    // Tells the server to read the body as the encoded pairs that paramsToString builds.
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = fnd::Data(body.begin(), body.end());
    webView_->loadRequest(std::move(request));
    loaded_ = true;
}

void TQCWebAppViewController::setCookieNamed(const std::string& name, const std::string& value) {
    net::CookieStore::shared().setCookie(name, value, "localhost", "http://localhost", "/", 0,
                                         fnd::Clock::current().now().byAdding(2629743));
}

void TQCWebAppViewController::donePressed() { ViewControllerTQKExtensions::dismissViewControllerAnimated(true); }

std::optional<std::string> TQCWebAppViewController::identifierForNavigationEntry(ui::NavigationController*) { return "Approvals"; }

bool TQCWebAppViewController::shouldStartLoad(ui::WebView&, const ui::WebRequest& request, ui::WebNavigationType) {
    // Other pages load freely, and their fragments are not kept.
    if (!workflowURL_) return true;
    // Each navigation starts without a kept fragment unless a reload is pending, which still needs
    // the old one.
    if (!reloadEndpoint_) param_.clear();
    const std::string& address = request.url.absoluteString();
    // An address ending in a bare "#" has no fragment to keep and leaves param_ as it is.
    if (const auto hash = address.find('#'); hash != std::string::npos && hash + 1 < address.size()) {
        // The repeated post carries the kept fragment as "#WFDetailView:<param>";
        // reading it back keeps the param instead of nesting it once more.
        static const std::string kDetailView = "WFDetailView:";
        std::string fragment = address.substr(hash + 1);
        // rfind from position 0 tests only the start of the text. A fragment that is nothing but
        // the prefix is kept whole.
        if (fragment.rfind(kDetailView, 0) == 0 && fragment.size() > kDetailView.size())
            fragment = fragment.substr(kDetailView.size());
        param_ = fragment;
    }
    // "inapp" addresses are commands from the page, so they are never loaded; "close" acts only on
    // a modal screen, and other hosts do nothing.
    if (request.url.scheme() != "inapp") return true;
    if (request.url.host() == "close" && modal_) dismiss(true);
    return false;
}

void TQCWebAppViewController::didFailLoad(ui::WebView&, const fnd::Error& error) {
    // A cancelled load is not a lost connection, so it raises no alert.
    if (error.code() == ui::WebView::kCancelledCode) return;
    showFailure("Connection Error",
                "Unable to connect to the Remote Application Server.  Please check your internet connection and try "
                "again.");
}

void TQCWebAppViewController::showFailure(const std::string& title, const std::string& message) {
    std::weak_ptr<ui::ViewController> weakSelf = shared_from_this();
    auto alert = ui::Alert::alertView(title, message, std::nullopt, {});
    alert->addButton("Ok", ui::AlertActionStyle::Default, [weakSelf](ui::Alert&, int) {
        // The cast passes a null pointer through, so the check below also covers a screen that is
        // gone. Pressing the button closes a modal screen; otherwise the screen stays.
        auto self = std::static_pointer_cast<TQCWebAppViewController>(weakSelf.lock());
        if (self && self->modal_) self->dismiss(true);
    });
    alert->show();
}

}  // namespace tq
