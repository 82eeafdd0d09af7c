/*
 * Asks the active server for an authorization code and then shows the cloud connect page, called
 * with that code, as a child screen filling this one. Each appearance puts up a spinner and sends
 * a new request; the reply is moved to the main queue and ends in answered or in failed, both of
 * which take the spinner away. The page's host and redirect address come from the endpoint record,
 * not from the reply. A failure leaves the screen open until Done is pressed.
 */
#include "login/TQCOffice365ConnectViewController.h"

#include "core/WebPageAddress.h"
#include "datamodel/TQKLocalizationTool.h"
#include "foundation/DispatchQueue.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Url.h"
#include "login/TQKWebScreens.h"
#include "ui/ActivityIndicator.h"
#include "ui/View.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationItem.h"
#include "zelmore/TQKEndpoint.h"
#include "zelmore/TQMDataManagerREST.h"

namespace tq {

namespace {
// Everything that would end or split a query value is escaped.
constexpr std::string_view kOffice365QueryReserved = "!*'();:@&=+$,/?%#[]";
}  // namespace

void TQCOffice365ConnectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    std::weak_ptr<TQCOffice365ConnectViewController> weakSelf =
        std::static_pointer_cast<TQCOffice365ConnectViewController>(shared_from_this());
    // The handler holds the screen weakly because the button belongs to the screen's own
    // navigation item.
    navigationItem().setLeftItem(
        std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done, [weakSelf](ui::BarButtonItem&) {
            if (auto self = weakSelf.lock()) self->doneButtonPressed();
        }));
}

void TQCOffice365ConnectViewController::doneButtonPressed() { dismiss(true); }

std::optional<std::string> TQCOffice365ConnectViewController::pageAddress(const fnd::Value& endpoint,
                                                                         const std::string& code) {
    const fnd::Value& host = endpoint["cloudConnectHost"];
    const fnd::Value& redirect = endpoint["redirectUri"];
    // The host must be text and not empty, while an empty redirect address is let through and
    // gives an empty value.
    if (!host.isString() || host.string().empty() || !redirect.isString()) return std::nullopt;
    // A code of a+b/c is sent as a%2Bb%2Fc; unescaped, the plus could be read as a space, and an &
    // would start another parameter.
    return host.string() + "?code=" + fnd::percentEscape(code, kOffice365QueryReserved) +
           "&redirect_uri=" + fnd::percentEscape(redirect.string(), kOffice365QueryReserved);
}

void TQCOffice365ConnectViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    auto indicator = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
    const fnd::Rect bounds = view()->bounds();
    const fnd::Size size = indicator->frame().size;
    indicator->setFrame({(bounds.size.width - size.width) / 2, (bounds.size.height - size.height) / 2, size.width,
                         size.height});
    view()->addSubview(indicator);
    indicator->startAnimating();
    indicator_ = indicator;

    // On the API base, with the port, so that it follows the active server.
    const auto base = TQMDataManagerREST::tzApiUrl();
    if (!base || !fnd::Url::make(*base + kRequestPath)) {
        failed(indicator);
        return;
    }
    std::weak_ptr<TQCOffice365ConnectViewController> weakSelf =
        std::static_pointer_cast<TQCOffice365ConnectViewController>(shared_from_this());
    TQMDataManagerREST::createHTTPRequestForURL(
        *base + kRequestPath, "POST", {}, kRequestTimeoutSeconds,
        [weakSelf, indicator](const fnd::Value& reply, const std::string&, const std::optional<fnd::Error>& error) {
            // The reply is copied, since the reference may end with this callback, and of the
            // error only its presence is carried over. The screen is held weakly, so once it is
            // gone the answer does nothing.
            fnd::DispatchQueue::main()->async([weakSelf, indicator, reply, failed = error.has_value()] {
                auto self = weakSelf.lock();
                if (!self) return;
                if (failed)
                    self->failed(indicator);
                else
                    self->answered(reply, indicator);
            });
        });
}

void TQCOffice365ConnectViewController::answered(const fnd::Value& reply,
                                                 const std::shared_ptr<ui::ActivityIndicator>& indicator) {
    const fnd::Value& code = reply["authorization_code"];
    // Each step yields none when the one before it did, so a missing code, an incomplete endpoint
    // and an address that does not parse all end in the one test of url.
    const auto address = code.isString() && !code.string().empty()
                             ? pageAddress(TQKEndpoint::endPointForName("cloudConnect"), code.string())
                             : std::nullopt;
    const auto url = address ? fnd::Url::make(*address) : std::nullopt;
    if (!url) {
        failed(indicator);
        return;
    }
    // The page's host comes with synced data: only a web page is opened.
    if (!isWebPageAddress(*url)) {
        logRefusedWebPageAddress("the Office 365 connection", *address);
        failed(indicator);
        return;
    }
    const auto screens = TQKWebScreens::shared();
    auto web = screens ? screens->makeWebScreen(*url) : nullptr;
    indicator->stopAnimating();
    indicator->removeFromSuperview();
    if (!web) return;
    webScreen_ = web;
    web->view()->setFrame(view()->bounds());
    web->view()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // The parent relation is set up before the child's view goes in, and the appearance calls
    // stand around adding that view, so the child learns that it is about to appear and then that
    // it has. didMoveToParent closes the sequence.
    addChild(web);
    web->beginAppearanceTransition(true, false);
    view()->addSubview(web->view());
    web->endAppearanceTransition();
    web->didMoveToParent(this);
}

void TQCOffice365ConnectViewController::failed(const std::shared_ptr<ui::ActivityIndicator>& indicator) {
    indicator->stopAnimating();
    indicator->removeFromSuperview();
    ui::Alert::alertView(TQKLocalizationTool::localizedString("Error"),
                         TQKLocalizationTool::localizedString("Could not connect to Office 365."),
                         TQKLocalizationTool::localizedString("OK"), {})
        ->show();
}

}  // namespace tq
