#include "DemoAppDelegate.h"

#include "datamodel/TQMIndex.h"
#include "foundation/DispatchQueue.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/StandInLoginScreens.h"
#include "shell/TQCGadgetController.h"
#include "ui/TextField.h"

namespace demo {

std::shared_ptr<ui::ViewController> DemoAppDelegate::enterMainApplicationWindow() {
    // The registry is built anew from the AppDefs the sync brought, before
    // the shell reads it to list them and open the first gadget.
    auto shell = tq::TQKNavigationViewController::sharedInstance();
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
    tq::TQCAbstractAppDelegate::authenticateWithMessage(message, userEditable, providePasscode, std::move(callback));
    // The shell shows the form on the main queue; the typing follows it there.
    std::weak_ptr<DemoAppDelegate> weakSelf = std::static_pointer_cast<DemoAppDelegate>(shared_from_this());
    host_->authenticateWithMessage(
        message, userEditable, providePasscode, [weakSelf](const std::string& user, const std::string& password) {
            fnd::DispatchQueue::main()->async([weakSelf, user, password] {
                auto self = weakSelf.lock();
                auto login = self ? std::dynamic_pointer_cast<tq::StandInLoginScreens::Login>(
                                        self->loginViewController())
                                  : nullptr;
                if (!login) return;
                login->userNameField()->setText(user);
                login->passwordField()->setText(password);
                self->host_->credentialsEntered();
                login->signIn();
            });
        });
}

void DemoAppDelegate::registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) {
    tq::TQCAbstractAppDelegate::registeringWithMessage(message, syncingData, syncProgress);
    host_->registeringWithMessage(message, syncingData, syncProgress);
}

void DemoAppDelegate::updateLoginStatusLabel(const std::string& text, bool enable) {
    tq::TQCAbstractAppDelegate::updateLoginStatusLabel(text, enable);
    host_->updateLoginStatusLabel(text, enable);
}

void DemoAppDelegate::selectCommunity() {
    tq::TQCAbstractAppDelegate::selectCommunity();
    host_->selectCommunity();
}

void DemoAppDelegate::registered() {
    tq::TQCAbstractAppDelegate::registered();
    host_->registered();
}

}  // namespace demo
