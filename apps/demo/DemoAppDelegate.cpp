/*
 * Connects the shell's login steps to a DemoHost that plays the user, and saves pictures of two of
 * the screens on the way. The login overrides call the base class first, so the shell does its own
 * work before the host hears of the step. Work on the login and sync screens is queued on the main
 * queue with a weak pointer to this object, so a block that runs after the delegate is gone does
 * nothing. Two flags, read and set in those blocks, keep each picture to one copy.
 */
#include "DemoAppDelegate.h"

#include "datamodel/TQMIndex.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Thread.h"
#include "CustomersScreen.h"
#include "login/TQCLoginSyncViewController.h"
#include "login/TQKSimpleLoginViewController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCGadgetController.h"
#include "ui/ImageView.h"
#include "ui/Renderer.h"
#include "ui/TextField.h"
#include "ui/Window.h"

namespace demo {

DemoAppDelegate::DemoAppDelegate(std::shared_ptr<DemoHost> host, std::filesystem::path pictures, Report report)
    : host_(std::move(host)), pictures_(std::move(pictures)), report_(std::move(report)) {}

void DemoAppDelegate::writeWindowPicture(const std::string& name, const std::string& what) {
    // With no window there is nothing to draw, and no line is reported either.
    if (!window()) return;
    std::error_code ec;
    const auto path = std::filesystem::absolute(pictures_ / name, ec);
    // An error in making the path absolute skips the drawing and is reported as the reason;
    // otherwise the reason is writePng's answer, empty on success.
    const std::string error = ec ? ec.message() : writePng(ui::Renderer::imageOf(*window()), path);
    if (report_) report_(error.empty() ? "screen: " + what + ", written to " + path.string()
                                       : "screen: " + what + " could not be written: " + error);
}

std::shared_ptr<ui::ViewController> DemoAppDelegate::enterMainApplicationWindow() {
    // The registry is built anew from the AppDefs the sync brought, before
    // the shell reads it to list them and open the first gadget.
    auto shell = tq::TQKNavigationViewController::sharedInstance();
    // The shell is a shared instance, so its view may be loaded already when this runs. Either
    // branch resets the registry, and gadgetsDidLoad must follow the reset.
    if (shell->viewIsLoaded())
        shell->reset();  // rebuilds the registry and lists the gadgets again
    else
        tq::TQCGadgetController::sharedInstance()->reset();
    tq::TQCGadgetController::sharedInstance()->gadgetsDidLoad();
    mainScreen_ = shell;
    return mainScreen_;
}

std::vector<std::shared_ptr<tq::TQMIndex>> DemoAppDelegate::applicationIndexes() {
    return {std::make_shared<tq::TQMIndex>(std::nullopt, "Order", std::vector<std::string>{"customerNo"})};
}

void DemoAppDelegate::authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                              CredentialCallback callback) {
    // The callback moves to the base class and is not usable here afterwards. The host gets a
    // callback of its own, which fills in the form and presses its button instead of answering the
    // shell directly.
    tq::TQCAbstractAppDelegate::authenticateWithMessage(message, userEditable, providePasscode, std::move(callback));
    // The shell shows the form on the main queue; the typing follows it there.
    std::weak_ptr<DemoAppDelegate> weakSelf = std::static_pointer_cast<DemoAppDelegate>(shared_from_this());
    host_->authenticateWithMessage(
        message, userEditable, providePasscode, [weakSelf](const std::string& user, const std::string& password) {
            fnd::DispatchQueue::main()->async([weakSelf, user, password] {
                auto self = weakSelf.lock();
                auto login = self ? std::dynamic_pointer_cast<tq::TQKSimpleLoginViewController>(
                                        self->loginViewController())
                                  : nullptr;
                // If another screen, or none, stands where the login form should be, the
                // credentials are dropped and credentialsEntered is not called.
                if (!login) return;
                login->emailField()->setText(user);
                login->passwordField()->setText(password);
                // The picture is taken after the fields are filled and before the button is
                // pressed, while the form is still up. A repeated login request fills the form
                // again but writes no second picture.
                if (!self->loginWritten_) {
                    self->loginWritten_ = true;
                    self->writeWindowPicture("login.png", "the login form, password filled (shown as bullets)");
                }
                self->host_->credentialsEntered();
                login->loginButtonPressed();
            });
        });
}

void DemoAppDelegate::registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) {
    tq::TQCAbstractAppDelegate::registeringWithMessage(message, syncingData, syncProgress);
    // Off the main thread the shell calls this again on the main thread: the
    // host hears each message once, there.
    if (!fnd::Thread::isMainThread()) return;
    host_->registeringWithMessage(message, syncingData, syncProgress);
    if (!syncingData) return;
    // Once, during the first download, with the slideshow's first picture.
    std::weak_ptr<DemoAppDelegate> weakSelf = std::static_pointer_cast<DemoAppDelegate>(shared_from_this());
    // Queued rather than done at once, so the sync screen is looked up when the main queue reaches
    // the block.
    fnd::DispatchQueue::main()->async([weakSelf] {
        auto self = weakSelf.lock();
        auto screen = self ? std::dynamic_pointer_cast<tq::TQCLoginSyncViewController>(self->syncViewController())
                           : nullptr;
        // The flag is tested inside the block because several progress messages can queue blocks
        // before the first of them runs.
        if (!screen || self->firstSyncWritten_) return;
        const auto page = screen->pageImageView(0);
        // The flag is still unset here, so while the first page has no image, each later progress
        // message tries again.
        if (!page || !page->image()) return;
        self->firstSyncWritten_ = true;
        self->writeWindowPicture("initial-sync.png", "the first-sync screen during the download, with the first slideshow picture");
    });
}

void DemoAppDelegate::updateLoginStatusLabel(const std::string& text, bool enable) {
    tq::TQCAbstractAppDelegate::updateLoginStatusLabel(text, enable);
    // Unlike registeringWithMessage, this has no thread check: the host is called on whichever
    // thread made the call.
    host_->updateLoginStatusLabel(text, enable);
}

void DemoAppDelegate::selectCommunity() {
    tq::TQCAbstractAppDelegate::selectCommunity();
    if (!fnd::Thread::isMainThread()) return;  // called again on the main thread
    host_->selectCommunity();
}

void DemoAppDelegate::registered() {
    tq::TQCAbstractAppDelegate::registered();
    // The host hears of the registration only after the base class has returned from its own
    // handling.
    host_->registered();
}

}  // namespace demo
