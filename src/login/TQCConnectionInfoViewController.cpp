/*
 * Shows connection settings and live state as lines of captions and values. Loading the view fills
 * the outlets, styles the captions and subscribes to settings changes; after that each change
 * leads to update(), which re-reads the settings and starts a reachability test. Memory use
 * follows a separate path, a timer that runs between appearing and disappearing. The callbacks
 * hold the screen weakly, so neither the timer, the observer nor a running test keeps it alive.
 */
#include "login/TQCConnectionInfoViewController.h"

#include "core/TQCSystemInfo.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "graphics/AttributedString.h"
#include "net/Reachability.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {
std::shared_ptr<ui::Label> connectionInfoLabel(const std::shared_ptr<ui::View>& root, double x, int line,
                                               const char* text) {
    auto label = std::make_shared<ui::Label>(fnd::Rect{x, 10.0 + 36.0 * line, x < 100 ? 180.0 : 290.0, 30});
    label->setText(text);
    root->addSubview(label);
    return label;
}
}  // namespace

TQCConnectionInfoViewController::TQCConnectionInfoViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

// Covers a screen dropped while still showing, when viewDidDisappear has not stopped the timer.
TQCConnectionInfoViewController::~TQCConnectionInfoViewController() {
    fnd::NotificationCenter::defaultCenter().removeObservers(observers_);
    if (updateTimer_) updateTimer_->invalidate();
}

// The short captions must end in a colon, since viewDidLoad picks the labels to style by that
// character; value labels start empty and are passed over. The outlets are handed over only if the
// owner is this screen class, and viewDidLoad uses them without a check, so they have to be set by
// the time it runs.
void TQCConnectionInfoViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 500, 480});
        Outlets o;
        o.serverStaticLabel = connectionInfoLabel(root, 10, 0, "Server:");
        o.serverAddressLabel = connectionInfoLabel(root, 200, 0, "");
        o.connectionStaticLabel = connectionInfoLabel(root, 10, 1, "Status:");
        o.connectionStatusLabel = connectionInfoLabel(root, 200, 1, "");
        o.serverInstanceStaticLabel = connectionInfoLabel(root, 10, 2, "Instance:");
        o.connectionServerInstanceLabel = connectionInfoLabel(root, 200, 2, "");
        o.deviceIdStaticLabel = connectionInfoLabel(root, 10, 3, "Device:");
        o.deviceIdLabel = connectionInfoLabel(root, 200, 3, "");
        o.memoryStaticLabel = connectionInfoLabel(root, 10, 4, "Memory:");
        o.memoryUsageLabel = connectionInfoLabel(root, 200, 4, "");
        o.userStaticLabel = connectionInfoLabel(root, 10, 5, "User:");
        o.userNameLabel = connectionInfoLabel(root, 200, 5, "");
        o.loginAsUserLabel = connectionInfoLabel(root, 200, 6, "");
        o.communityNameStaticLabel = connectionInfoLabel(root, 10, 7, "Community:");
        o.communityNameLabel = connectionInfoLabel(root, 200, 7, "");
        if (auto* screen = dynamic_cast<TQCConnectionInfoViewController*>(owner)) screen->outlets_ = o;
        return root;
    });
}

void TQCConnectionInfoViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    const auto color = TQKStyleManager::colorForKey("LoginViewTextLabelFontColor");
    const auto font = TQKStyleManager::fontForKey("InfoViewLabelFont");
    for (const auto& subview : view()->subviews()) {
        auto* label = dynamic_cast<ui::Label*>(subview.get());
        // The empty test comes before back(), which must not be called on an empty string.
        if (!label || label->text().empty() || label->text().back() != ':') continue;
        if (color) label->setTextColor(*color);
        if (font) label->setFont(*font);
    }

    observers_.clear();
    // Taking a weak reference this way needs the screen to be owned by a shared pointer before its
    // view loads.
    std::weak_ptr<TQCConnectionInfoViewController> weakSelf =
        std::static_pointer_cast<TQCConnectionInfoViewController>(shared_from_this());
    observers_.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
        fnd::UserDefaults::kDidChangeNotification, fnd::Value(), nullptr, [weakSelf](const fnd::Notification&) {
            // Never inside the notification call: the settings may be mid-change.
            fnd::DispatchQueue::main()->async([weakSelf] {
                // The screen is looked up again when the queued block runs, as it may have gone
                // since the notification arrived.
                if (auto self = weakSelf.lock()) self->update();
            });
        }));

    const Outlets& o = outlets_;
    o.serverStaticLabel->setText("Server Address:");
    o.connectionStaticLabel->setText("Connection Status:");
    o.serverInstanceStaticLabel->setText("Tarvex Server Instance:");
    o.deviceIdStaticLabel->setText("Device Id:");
    o.memoryStaticLabel->setText("Memory Usage:");
    o.userStaticLabel->setText("Username:");
    o.communityNameStaticLabel->setText("Community:");
    o.connectionStatusLabel->setText("");
    update();
}

// Does nothing until the view's outlets exist. The texts taken from settings change before it
// returns, while the status line keeps its former text until the test's result comes back to the
// main queue.
void TQCConnectionInfoViewController::update() {
    if (!outlets_.userNameLabel) return;
    auto& defaults = fnd::UserDefaults::standard();
    const std::string user = defaults.stringForKey("zelmoreUserName").value_or("");
    const auto host = defaults.stringForKey("zelmoreServerHost");
    const std::string port = defaults.stringForKey("zelmoreServerPort").value_or("");
    const std::string deviceId = defaults.stringForKey("zelmoreCustomDeviceId").value_or("");
    const std::string credentialed = TZCSyncController::sharedInstance().credentialedUserId().value_or("");

    // The data source may alert, so it is asked here on the main thread; only
    // the reachability test runs off it.
    const auto source = datasource();
    const auto url = source ? source->urlForConnectionInfoViewController(*this) : std::nullopt;
    // A missing source, no URL and a URL that does not parse all skip the test and leave the
    // status line alone.
    if (const auto parsed = url ? fnd::Url::make(*url) : std::nullopt) {
        std::weak_ptr<TQCConnectionInfoViewController> weakSelf =
            std::static_pointer_cast<TQCConnectionInfoViewController>(shared_from_this());
        // The block carries the host name by value and touches no screen state on the global
        // queue; the label is set from the main queue.
        fnd::DispatchQueue::global()->async([weakSelf, hostName = parsed->host()] {
            const bool reachable = net::Reachability::withHostName(hostName)->isReachable();
            fnd::DispatchQueue::main()->async([weakSelf, reachable] {
                if (auto self = weakSelf.lock())
                    self->outlets_.connectionStatusLabel->setText(reachable ? "Reachable" : "Not Reachable");
            });
        });
    }

    const Outlets& o = outlets_;
    o.userNameLabel->setText(user);
    // With user "a" and credentials of "b" the line reads "(Authenticated as b)"; equal names, or
    // no credentialed user, hide it.
    const bool loginAs = !credentialed.empty() && credentialed != user;
    o.loginAsUserLabel->setHidden(!loginAs);
    if (loginAs) o.loginAsUserLabel->setText("(Authenticated as " + credentialed + ")");
    // Breaking at characters lets a long host name wrap, as it has no spaces to break at.
    o.serverAddressLabel->setLineBreakMode(gfx::LineBreakMode::CharWrap);
    o.serverAddressLabel->setNumberOfLines(0);
    // An unset or empty host leaves the line blank, even when a port is set.
    o.serverAddressLabel->setText(host && !host->empty() ? *host + ":" + port : std::string());
    if (!deviceId.empty()) {
        gfx::TextAttributes plain;
        plain.font = o.deviceIdLabel->font();
        gfx::AttributedString text(deviceId, plain);
        gfx::TextAttributes bold;
        bold.font = gfx::Font::namedOrSystem("HelveticaNeue-Bold", 20);
        // The range is cut to the text's length so that it never runs past the end: an id of 3
        // characters is bold throughout, one of 36 only in its first 5.
        text.addAttributes({0, std::min<std::uint64_t>(5, text.length())}, bold);
        o.deviceIdLabel->setAttributedText(std::move(text));
    } else {
        // Clears the styled id from an earlier update before the plain text is emptied.
        o.deviceIdLabel->setAttributedText(std::nullopt);
        o.deviceIdLabel->setText("");
    }
}

void TQCConnectionInfoViewController::showMemoryUsage() {
    if (outlets_.memoryUsageLabel) outlets_.memoryUsageLabel->setText(TQCSystemInfo::memoryUsage());
}

// Shows the memory figure at once, as the timer's first tick is a second away. An earlier timer is
// stopped first, so appearing twice in a row does not leave two running. The community name is
// read here and not in update(), so it is renewed with each appearance.
void TQCConnectionInfoViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    showMemoryUsage();
    if (updateTimer_) updateTimer_->invalidate();
    std::weak_ptr<TQCConnectionInfoViewController> weakSelf =
        std::static_pointer_cast<TQCConnectionInfoViewController>(shared_from_this());
    updateTimer_ = fnd::Timer::scheduled(1.0, true, [weakSelf](fnd::Timer&) {
        if (auto self = weakSelf.lock()) self->showMemoryUsage();
    });
    if (outlets_.communityNameLabel)
        outlets_.communityNameLabel->setText(TZCSyncController::sharedInstance().communityName().value_or(""));
}

// Dropping the pointer as well makes updateTimer() null while the screen is hidden.
void TQCConnectionInfoViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (updateTimer_) updateTimer_->invalidate();
    updateTimer_.reset();
}

}  // namespace tq
