/*
 * Shows a web page or an HTML text and can open a mail screen from its Share button. The builder
 * connects the web view to the screen, the buttons are added when the view loads, and content is
 * requested only once the screen has appeared. The loading hooks frame that request: shown before
 * it, hidden again when the address is refused or the load fails. URL loads, first or repeated,
 * pass through the same address check.
 */
#include "controls/TQKSimpleWebViewController.h"

#include "controls/TQKEmailComposer.h"
#include "core/WebPageAddress.h"
#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/MailComposeController.h"
#include "ui/controllers/NavigationItem.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

// Delegates to the other constructor so that both ways of creating the screen register the
// interface.
TQKSimpleWebViewController::TQKSimpleWebViewController()
    : TQKSimpleWebViewController(kInterfaceName, fnd::Bundle::framework()) {}

TQKSimpleWebViewController::TQKSimpleWebViewController(std::string nibName, std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(nibName), std::move(bundle)) {
    registerInterface();
}

void TQKSimpleWebViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
        auto webView = std::make_shared<ui::WebView>(root->bounds());
        webView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        root->addSubview(webView);
        if (auto* screen = dynamic_cast<TQKSimpleWebViewController*>(owner)) {
            screen->setWebView(webView);
            // shared_from_this needs the screen to be owned by a shared_ptr already, so the
            // interface must not be built from inside the constructor. The cast is needed because
            // it returns a base-class pointer.
            webView->setDelegate(std::dynamic_pointer_cast<TQKSimpleWebViewController>(screen->shared_from_this()));
        }
        return root;
    });
}

void TQKSimpleWebViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (!isPresentingModally_) return;
    // Both buttons capture the screen weakly, since it owns them through its navigation item and
    // strong captures would form a cycle.
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Done, [weakSelf](ui::BarButtonItem&) {
        if (auto screen = std::static_pointer_cast<TQKSimpleWebViewController>(weakSelf.lock())) screen->donePressed();
    }));
    navigationItem().setLeftItem(std::make_shared<ui::BarButtonItem>(ui::SystemItem::Action, [weakSelf](ui::BarButtonItem&) {
        if (auto screen = std::static_pointer_cast<TQKSimpleWebViewController>(weakSelf.lock()))
            screen->shareButtonPressed();
    }));
}

void TQKSimpleWebViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Called before viewDidAppear requests the content, so a derived screen's loading view is up
    // by the time the load begins.
    showLoadingScreen();
}

void TQKSimpleWebViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (!webView_) return;
    webView_->setScalesPageToFit(true);
    // The choice depends on whether a URL is set, not on whether it is accepted: with a refused
    // URL and an HTML text both set, the HTML is not used as a fallback.
    if (url_)
        loadURL();
    else if (htmlString_)
        webView_->loadHTML(*htmlString_, std::nullopt);
}

void TQKSimpleWebViewController::loadURL() {
    if (!webView_ || !url_) return;
    if (!isWebPageAddress(*url_)) {
        logRefusedWebPageAddress("the web screen", url_->absoluteString());
        // No request is made on this path, so no web view callback will follow; the loading screen
        // has to be hidden here.
        hideLoadingScreen();
        return;
    }
    ui::WebRequest request;
    request.url = *url_;
    webView_->loadRequest(std::move(request));
}

void TQKSimpleWebViewController::refresh() {
    showLoadingScreen();
    loadURL();
}

void TQKSimpleWebViewController::donePressed() { dismiss(true); }

void TQKSimpleWebViewController::didFailLoad(ui::WebView&, const fnd::Error&) { hideLoadingScreen(); }

void TQKSimpleWebViewController::shareButtonPressed() {
    // Checked first, so without a mail account no composer is created and shareComposer_ stays as
    // it was.
    if (!ui::MailComposeController::canSendMail()) {
        TQKEmailComposer::showNoMailAccountAlert();
        return;
    }
    auto composer = TQKEmailComposer::composer();
    composer->setSubject(emailSubject_);
    composer->setBody("");
    composer->setAttachmentFileName(kShareFileName);
    composer->setAttachmentMimeType("application/pdf");
    // No file of this device is read: the screen shows only web pages, and
    // the path of a page's address names no file here (a page address
    // choosing a local file would mail that file out).
    shareComposer_ = composer;
    std::weak_ptr<ui::ViewController> weakSelf = weak_from_this();
    // The screen holds the composer, which holds this handler, so a strong capture would close a
    // cycle. Resetting the member drops the screen's hold on the composer once mailing ends.
    composer->setEmailFinishHandler([weakSelf] {
        if (auto screen = std::static_pointer_cast<TQKSimpleWebViewController>(weakSelf.lock()))
            screen->shareComposer_.reset();
    });
    composer->presentFromViewController(shared_from_this());
}

}  // namespace tq
