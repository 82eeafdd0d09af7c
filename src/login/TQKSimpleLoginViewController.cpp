/*
 * Runs the sign-in form: it fills in known credentials, takes the user's input and passes it to a
 * callback. connectOutlets stores the controls, viewDidLoad styles and prefills them, and
 * requestAuthentication arms the form with a message and the callback that loginButtonPressed
 * later calls. While an attempt runs the controls stay locked, until updateStatusLabel or
 * requestAuthentication enables them again. The public entry points load the view first because
 * the outlets are unset before that.
 */
#include "login/TQKSimpleLoginViewController.h"

#include "core/TQCLog.h"
#include "datamodel/TQKLocalizationTool.h"
#include "device/PasswordManager.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "graphics/Color.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKLayerEffects.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

namespace {
// The style sheet's standard colour for the Sign In border.
constexpr std::size_t kLoginStandardColorBlue = 8;
constexpr float kLoginPanelCornerRadius = 10;
}  // namespace

TQKSimpleLoginViewController::TQKSimpleLoginViewController()
    : LoginScreens::Login() {
    registerInterface();
    setInterface(kInterfaceName, TQMDataManager::TPKBundle());
}

// The two text fields are held by shared pointers, the other outlets by weak ones that are locked
// at each use. An outlet may be missing or already gone, so code that uses one checks for null.
void TQKSimpleLoginViewController::connectOutlets(const Outlets& o) {
    backgroundImage_ = o.backgroundImage;
    applicationLogo_ = o.applicationLogo;
    loginButton_ = o.loginButton;
    statusLabel_ = o.statusLabel;
    toolBar_ = o.toolBar;
    infoButton_ = o.infoButton;
    infoBarButtonItem_ = o.infoBarButtonItem;
    passwordManagerButton_ = o.passwordManagerButton;
    emailField_ = o.emailField;
    passwordField_ = o.passwordField;
    signInAreaView_ = o.signInAreaView;
    toolbarBackgroundView_ = o.toolbarBackgroundView;
    logoBackgroundView_ = o.logoBackgroundView;

    // The fields report to this screen; the buttons send its actions. Both
    // hold the screen weakly, as outlets and targets do.
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    if (auto self = weakSelf.lock()) {
        // This pointer shares ownership with self but points at the TextFieldDelegate base. If no
        // shared pointer owns the screen, the lock above fails and the fields get no delegate.
        const std::shared_ptr<ui::TextFieldDelegate> asDelegate(self, static_cast<ui::TextFieldDelegate*>(this));
        for (const auto& field : {emailField_, passwordField_})
            if (field) field->setDelegate(asDelegate);
    }
    // Wraps a member function as a button handler. The weak pointer has the base type, hence the
    // cast back; a press that arrives after the screen is gone does nothing.
    const auto action = [weakSelf](void (TQKSimpleLoginViewController::*method)()) {
        return [weakSelf, method](ui::Control&) {
            if (auto self = std::dynamic_pointer_cast<TQKSimpleLoginViewController>(weakSelf.lock()))
                ((*self).*method)();
        };
    };
    if (o.loginButton)
        o.loginButton->addHandler(ui::ControlEventTouchUpInside, action(&TQKSimpleLoginViewController::loginButtonPressed));
    if (o.passwordManagerButton)
        o.passwordManagerButton->addHandler(ui::ControlEventTouchUpInside,
                                            action(&TQKSimpleLoginViewController::passwordManagerButtonPressed));
    if (o.infoButton)
        o.infoButton->addHandler(ui::ControlEventTouchUpInside, action(&TQKSimpleLoginViewController::infoButtonPressed));
}

void TQKSimpleLoginViewController::viewDidLoad() {
    LoginScreens::Login::viewDidLoad();
    if (auto button = passwordManagerButton_.lock()) button->setHidden(!dev::PasswordManager::shared().isAvailable());

    if (auto logo = logoBackgroundView_.lock()) {
        logo->setBackgroundColor(gfx::Color::white(0, 0));
        applyLogoStyle();
        TQKLayerEffects::roundedCornersOnLayer(logo->layer(), kLoginPanelCornerRadius);
    }
    if (auto bar = toolbarBackgroundView_.lock()) ViewTQKExtensions::setDarkBlurredTransparentBackground(*bar);
    if (auto area = signInAreaView_.lock()) {
        area->setBackgroundColor(gfx::Color::white(0, 0));
        ViewTQKExtensions::setDarkBlurredTransparentBackground(*area);
        TQKLayerEffects::roundedCornersOnLayer(area->layer(), kLoginPanelCornerRadius);
    }

    setTitle("Login");
    if (auto button = loginButton_.lock()) {
        button->setTitle(TQKLocalizationTool::localizedString("Sign In"));
        button->layer().setBorderColor(
            TQKStyleManager::standardColorForKey(kLoginStandardColorBlue, gfx::Color::systemBlue()));
    }

    // Cleared first so that a second load does not list the fields twice. The order matters:
    // shouldReturn walks this list to find the next field, and treats its last entry as the one
    // that submits.
    signInTextFields_.clear();
    for (const auto& field : {emailField_, passwordField_})
        if (field) signInTextFields_.push_back(field);

    if (auto bar = toolBar_.lock()) ToolbarTQKExtensions::setTransparentBackground(*bar);

    // The user who really holds the password, even while the device works as
    // another user; else the last user name that logged in.
    auto& sync = TZCSyncController::sharedInstance();
    std::optional<std::string> userName = sync.credentialedUserId();
    // An empty credentialed id counts as none, so the fallback name is used for both cases.
    if (!userName || userName->empty()) userName = sync.zelmoreUserName();
    if (emailField_ && userName) emailField_->setText(*userName);
    // A reset that keeps the credentials relies on the stored password being
    // offered again; the field is secure, so it is never drawn.
    if (passwordField_) {
        passwordField_->setSecureTextEntry(true);
        if (auto password = sync.persistedStringForKey("zelmorePassword")) passwordField_->setText(*password);
    }
}

// Arms the form for an attempt and replaces any earlier callback. With providePasscode false the
// password field is emptied, which also drops a password that viewDidLoad filled in; with true its
// text stays.
void TQKSimpleLoginViewController::requestAuthentication(const std::string& message, bool userEditable,
                                                         bool providePasscode, LoginScreens::CredentialCallback callback) {
    view();
    updateStatusLabel(message, true);
    // Must follow updateStatusLabel, which has just enabled both fields; set earlier, a false
    // userEditable would be overwritten and the user could change the name.
    if (emailField_) emailField_->setUserInteractionEnabled(userEditable);
    if (!providePasscode && passwordField_) passwordField_->setText("");
    authCallback_ = std::move(callback);
}

// Shows the text and switches both fields and the Sign In button together. After a call with false
// the form stays locked until a call with true, so whoever handles a failed attempt has to unlock
// it.
void TQKSimpleLoginViewController::updateStatusLabel(const std::string& text, bool enable) {
    view();
    if (auto label = statusLabel_.lock()) label->setText(text);
    if (emailField_) emailField_->setUserInteractionEnabled(enable);
    if (passwordField_) passwordField_->setUserInteractionEnabled(enable);
    if (auto button = loginButton_.lock()) button->setEnabled(enable);
}

// Can be called before the view exists: the style is then only stored, and viewDidLoad applies it.
void TQKSimpleLoginViewController::setApplicationLogoStyle(unsigned style) {
    logoStyle_ = style;
    if (isViewLoaded()) applyLogoStyle();
}

void TQKSimpleLoginViewController::applyLogoStyle() {
    auto logo = logoBackgroundView_.lock();
    if (!logo) return;
    // Style 1 gives the light blur; any other value, such as 0 or 2, gives the dark one.
    if (logoStyle_ == 1)
        ViewTQKExtensions::setLightBlurredTransparentBackground(*logo);
    else
        ViewTQKExtensions::setDarkBlurredTransparentBackground(*logo);
}

// Also reached from the keyboard, through shouldReturn on the last field. Without a callback the
// press still locks the form and shows the status text, but nothing is submitted. The callback is
// kept, so a later press can use it again.
void TQKSimpleLoginViewController::loginButtonPressed() {
    view();
    // While set, the sync client would ask again instead of using the stored
    // credentials; a press is the user's answer.
    fnd::UserDefaults::standard().removeObjectForKey("noAutoLogin");
    updateStatusLabel("Authenticating...", false);
    // The callback may replace this screen as root; keep what it needs first.
    const LoginScreens::CredentialCallback callback = authCallback_;
    // A missing field is passed on as an empty string; nothing here checks that the input is
    // filled in.
    const std::string user = emailField_ ? emailField_->text() : std::string();
    const std::string password = passwordField_ ? passwordField_->text() : std::string();
    if (callback) callback(user, password);
}

void TQKSimpleLoginViewController::infoButtonPressed() {
    infoPopover_.toggle(*this, infoBarButtonItem(), TQKInfoPopoverPresenter::hostDisabledOptions());
}

void TQKSimpleLoginViewController::passwordManagerButtonPressed() {
    const std::optional<std::string> base = TZCSyncController::sharedInstance().urlBase();
    const std::optional<fnd::Url> url = base ? fnd::Url::make(*base) : std::nullopt;
    // Without a base URL, or with one that cannot be parsed, there is no site to look up and the
    // press has no effect.
    if (!url) return;
    const std::weak_ptr<ViewController> weakSelf = weak_from_this();
    dev::PasswordManager::shared().findLogin(
        *url, nullptr, [weakSelf](std::optional<dev::Login> login, std::optional<fnd::Error> error) {
            auto self = std::dynamic_pointer_cast<TQKSimpleLoginViewController>(weakSelf.lock());
            if (!self) return;
            // One filled part is enough: a login with a user name and no password sets the name
            // and empties the password field. With both parts empty the fields stay untouched and
            // the error is examined instead. A match only fills the form; the user still presses
            // Sign In.
            if (login && !(login->username.empty() && login->password.empty())) {
                self->view();
                if (self->emailField_) self->emailField_->setText(login->username);
                if (self->passwordField_) self->passwordField_->setText(login->password);
                return;
            }
            // An error with code 0 is not logged.
            if (error && error->code() != 0)
                TQLogWithFlag(kTQCLogFlagError, "Password manager lookup failed: %@", error->description());
        });
}

// True only for the exact zero rectangle; one at the origin with width 320 and height 0 gives
// false.
bool TQKSimpleLoginViewController::frameNeedsUpdating(const fnd::Rect& rect) const {
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0;
}

void TQKSimpleLoginViewController::didBeginEditing(ui::TextField& field) {
    // Fields are matched by address; a field that is neither of the two leaves the current one
    // unchanged.
    for (const auto& candidate : {emailField_, passwordField_})
        if (candidate.get() == &field) currentTextField_ = candidate;
}

void TQKSimpleLoginViewController::didEndEditing(ui::TextField&) { currentTextField_.reset(); }

// Moves on through the sign-in fields, or submits. With both present, return in the email field (i
// = 0) focuses the password field, and in the password field (i = 1, 1 + 1 == 2) it signs in. A
// field outside the list only loses focus.
bool TQKSimpleLoginViewController::shouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    const auto& fields = signInTextFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].get() != &field) continue;
        if (i + 1 == fields.size())
            loginButtonPressed();
        else
            fields[i + 1]->becomeFirstResponder();
        // Leaves the loop at once, so the list is not read again after a login callback that may
        // have replaced this screen.
        break;
    }
    return false;
}

// ---- Outlets: each loads the view first, as an outlet read does.

std::shared_ptr<ui::ImageView> TQKSimpleLoginViewController::backgroundImage() {
    // The weak outlets can still be null after loading, so callers must check the result.
    view();
    return backgroundImage_.lock();
}
std::shared_ptr<ui::ImageView> TQKSimpleLoginViewController::applicationLogo() {
    view();
    return applicationLogo_.lock();
}
std::shared_ptr<ui::Button> TQKSimpleLoginViewController::loginButton() {
    view();
    return loginButton_.lock();
}
std::shared_ptr<ui::Label> TQKSimpleLoginViewController::statusLabel() {
    view();
    return statusLabel_.lock();
}
std::shared_ptr<ui::Toolbar> TQKSimpleLoginViewController::toolBar() {
    view();
    return toolBar_.lock();
}
std::shared_ptr<ui::Button> TQKSimpleLoginViewController::infoButton() {
    view();
    return infoButton_.lock();
}
std::shared_ptr<ui::BarButtonItem> TQKSimpleLoginViewController::infoBarButtonItem() {
    view();
    return infoBarButtonItem_.lock();
}
std::shared_ptr<ui::Button> TQKSimpleLoginViewController::passwordManagerButton() {
    view();
    return passwordManagerButton_.lock();
}
std::shared_ptr<ui::TextField> TQKSimpleLoginViewController::emailField() {
    view();
    return emailField_;
}
std::shared_ptr<ui::TextField> TQKSimpleLoginViewController::passwordField() {
    view();
    return passwordField_;
}
// The list is filled in viewDidLoad, so loading the view first is what makes it complete. The
// reference points into this screen and must not outlive it.
const std::vector<std::shared_ptr<ui::TextField>>& TQKSimpleLoginViewController::signInTextFields() {
    view();
    return signInTextFields_;
}
std::shared_ptr<ui::View> TQKSimpleLoginViewController::signInAreaView() {
    view();
    return signInAreaView_.lock();
}
std::shared_ptr<ui::View> TQKSimpleLoginViewController::toolbarBackgroundView() {
    view();
    return toolbarBackgroundView_.lock();
}
std::shared_ptr<ui::View> TQKSimpleLoginViewController::logoBackgroundView() {
    view();
    return logoBackgroundView_.lock();
}

}  // namespace tq
