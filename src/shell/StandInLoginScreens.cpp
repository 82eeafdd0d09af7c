/*
 * Builds a simple login form and a progress screen in code and drives them through the
 * LoginScreens operations. The controls are created in loadView, so the operations and accessors
 * call view() first to have them in place. The login form stores the callback given to
 * requestAuthentication, and signIn hands it the texts of the two fields. On the progress screen
 * the bar and the spinner take turns being visible.
 */
#include "shell/StandInLoginScreens.h"

#include "ui/ActivityIndicator.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"
#include "ui/TextField.h"
#include "ui/View.h"

namespace tq {

// ---- Login form

void StandInLoginScreens::Login::loadView() {
    auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
    background_ = std::make_shared<ui::ImageView>(fnd::Rect{0, 0, 320, 480});
    logo_ = std::make_shared<ui::ImageView>(fnd::Rect{110, 20, 100, 100});
    status_ = std::make_shared<ui::Label>(fnd::Rect{20, 130, 280, 40});
    user_ = std::make_shared<ui::TextField>(fnd::Rect{20, 180, 280, 32});
    user_->setPlaceholder("User name");
    password_ = std::make_shared<ui::TextField>(fnd::Rect{20, 220, 280, 32});
    password_->setPlaceholder("Password");
    signIn_ = std::make_shared<ui::Button>();
    signIn_->setFrame({20, 264, 280, 40});
    signIn_->setTitle("Sign In");
    // The background goes in first so that the logo, the texts and the button lie over it.
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{background_, logo_, status_, user_, password_, signIn_})
        root->addSubview(view);
    setView(root);
    // The screen owns the button and the button its handler, so capturing a shared pointer to the
    // screen here would form a cycle and keep it alive.
    signIn_->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { signIn(); });
}

void StandInLoginScreens::Login::requestAuthentication(const std::string& message, bool userEditable,
                                                       bool providePasscode, CredentialCallback callback) {
    view();
    // This enables the whole form, so it must run before the user-name field is set from
    // userEditable. With userEditable false the field ends up disabled while the password field
    // and the button stay enabled.
    updateStatusLabel(message, true);
    user_->setEnabled(userEditable);
    if (!providePasscode) password_->setText("");
    callback_ = std::move(callback);
}

// Leaves the typed texts and the stored callback alone, so a status change during a login does not
// lose them.
void StandInLoginScreens::Login::updateStatusLabel(const std::string& text, bool enable) {
    view();
    status_->setText(text);
    user_->setEnabled(enable);
    password_->setEnabled(enable);
    signIn_->setEnabled(enable);
}

std::shared_ptr<ui::ImageView> StandInLoginScreens::Login::backgroundImage() {
    view();
    return background_;
}
std::shared_ptr<ui::ImageView> StandInLoginScreens::Login::applicationLogo() {
    view();
    return logo_;
}
std::shared_ptr<ui::Label> StandInLoginScreens::Login::statusLabel() {
    view();
    return status_;
}
std::shared_ptr<ui::TextField> StandInLoginScreens::Login::userNameField() {
    view();
    return user_;
}
std::shared_ptr<ui::TextField> StandInLoginScreens::Login::passwordField() {
    view();
    return password_;
}
std::shared_ptr<ui::Button> StandInLoginScreens::Login::signInButton() {
    view();
    return signIn_;
}

// Reached from the button's handler or called directly. Without a stored callback it does nothing;
// a stored one is kept after the call, so the user can sign in again after a failed attempt.
void StandInLoginScreens::Login::signIn() {
    view();
    // The callback may replace this screen; keep it and the texts first.
    auto callback = callback_;
    const std::string user = user_->text(), password = password_->text();
    if (callback) callback(user, password);
}

// ---- Progress

void StandInLoginScreens::Progress::loadView() {
    auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, 320, 480});
    status_ = std::make_shared<ui::Label>(fnd::Rect{20, 180, 280, 60});
    bar_ = std::make_shared<ui::ProgressView>(fnd::Rect{20, 250, 280, 4});
    spinner_ = std::make_shared<ui::ActivityIndicator>();
    spinner_->setFrame({150, 270, 20, 20});
    root->addSubview(status_);
    root->addSubview(bar_);
    root->addSubview(spinner_);
    setView(root);
}

void StandInLoginScreens::Progress::updateStatusText(const std::string& text) {
    view();
    status_->setText(text);
}

// Even a progress of 0 swaps the spinner for the bar; it just keeps the bar's earlier position.
// For example, 0.4 sets 0.4, 1.7 sets 1.0, and 0 after 0.4 still shows 0.4.
void StandInLoginScreens::Progress::updateStatusBar(float progress, long) {
    view();
    spinner_->stopAnimating();
    spinner_->setHidden(true);
    bar_->setHidden(false);
    if (progress > 0) bar_->setProgress(progress > 1 ? 1.0f : progress, true);
}

// The reverse swap of updateStatusBar. The bar keeps its progress while hidden.
void StandInLoginScreens::Progress::showProgressSpinner() {
    view();
    spinner_->setHidden(false);
    spinner_->startAnimating();
    bar_->setHidden(true);
}

std::shared_ptr<ui::Label> StandInLoginScreens::Progress::statusLabel() {
    view();
    return status_;
}
std::shared_ptr<ui::ProgressView> StandInLoginScreens::Progress::progressBar() {
    view();
    return bar_;
}
std::shared_ptr<ui::ActivityIndicator> StandInLoginScreens::Progress::spinner() {
    view();
    return spinner_;
}

// ---- Maker

std::shared_ptr<LoginScreens::Login> StandInLoginScreens::makeLogin() { return std::make_shared<Login>(); }
std::shared_ptr<LoginScreens::Progress> StandInLoginScreens::makeProgress() { return std::make_shared<Progress>(); }
// Both pickers are empty subclasses here: they add no views and report no choice to the sync
// controller.
std::shared_ptr<LoginScreens::CommunityPicker> StandInLoginScreens::makeCommunityPicker() {
    return std::make_shared<CommunityPicker>();
}
std::shared_ptr<LoginScreens::LoginAsPicker> StandInLoginScreens::makeLoginAsPicker() {
    return std::make_shared<LoginAsPicker>();
}

}  // namespace tq
