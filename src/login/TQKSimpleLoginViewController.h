#pragma once
// The login form the application delegate shows when the sync client needs
// credentials. It hands what the user typed to the callback of the latest
// request and does nothing else with it; the sync client answers through a
// status text or a new request.
//
// Its interface "TQKSimpleLoginViewController" is built in code in the
// framework bundle (see TQKSimpleLoginViewControllerInterface.cpp for the
// frames). Views are owned by the view tree; the screen holds the two text
// fields strongly and the rest weakly. All calls run on the main thread.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "login/TQKInfoPopoverPresenter.h"
#include "shell/LoginScreens.h"
#include "ui/TextField.h"

namespace ui {
class BarButtonItem;
class Button;
class Label;
class Toolbar;
class View;
}  // namespace ui

namespace tq {

class TQKSimpleLoginViewController : public LoginScreens::Login, public ui::TextFieldDelegate {
  public:
    static constexpr const char* kInterfaceName = "TQKSimpleLoginViewController";

    // What the interface builder connects.
    struct Outlets {
        std::shared_ptr<ui::ImageView> backgroundImage;
        std::shared_ptr<ui::ImageView> applicationLogo;
        std::shared_ptr<ui::Button> loginButton;
        std::shared_ptr<ui::Label> statusLabel;
        std::shared_ptr<ui::Toolbar> toolBar;
        std::shared_ptr<ui::Button> infoButton;
        std::shared_ptr<ui::BarButtonItem> infoBarButtonItem;
        std::shared_ptr<ui::Button> passwordManagerButton;
        std::shared_ptr<ui::TextField> emailField;
        std::shared_ptr<ui::TextField> passwordField;
        std::shared_ptr<ui::View> signInAreaView;
        std::shared_ptr<ui::View> toolbarBackgroundView;
        std::shared_ptr<ui::View> logoBackgroundView;
    };

    TQKSimpleLoginViewController();

    // Registers the interface in the framework bundle (once).
    static void registerInterface();
    void connectOutlets(const Outlets& outlets);

    // ---- Requests of the application delegate
    // Status shown with the form enabled; the user name takes input only when
    // userEditable; the password is emptied when providePasscode is false;
    // the callback replaces any earlier one.
    void requestAuthentication(const std::string& message, bool userEditable, bool providePasscode,
                               LoginScreens::CredentialCallback callback) override;
    // One flag enables or disables both fields and the Sign In button.
    void updateStatusLabel(const std::string& text, bool enable) override;
    std::shared_ptr<ui::ImageView> backgroundImage() override;
    std::shared_ptr<ui::ImageView> applicationLogo() override;
    // 1: light blurred logo panel; anything else dark. Applied at once when
    // the view is loaded, else when it loads.
    void setApplicationLogoStyle(unsigned style) override;
    unsigned applicationLogoStyle() const { return logoStyle_; }

    // ---- Actions
    // Clears "noAutoLogin", disables the form with "Authenticating..." and
    // calls the callback with both texts exactly as typed.
    void loginButtonPressed();
    // Shows or hides the information popover (made on the first press).
    void infoButtonPressed();
    const std::shared_ptr<TQCInfoViewController>& infoViewController() const {
        return infoPopover_.infoViewController();
    }
    // Asks the password manager for a login for the sync server's base URL
    // and fills (never submits) the fields with it.
    void passwordManagerButtonPressed();
    // True for the zero rectangle; offered to subclasses and hosts.
    virtual bool frameNeedsUpdating(const fnd::Rect& rect) const;

    // ---- Text-field delegate: Return moves through signInTextFields and
    // submits from the last one.
    void didBeginEditing(ui::TextField& field) override;
    void didEndEditing(ui::TextField& field) override;
    bool shouldReturn(ui::TextField& field) override;

    // ---- Outlets
    std::shared_ptr<ui::Button> loginButton();
    std::shared_ptr<ui::Label> statusLabel();
    std::shared_ptr<ui::Toolbar> toolBar();
    std::shared_ptr<ui::Button> infoButton();
    std::shared_ptr<ui::BarButtonItem> infoBarButtonItem();
    std::shared_ptr<ui::Button> passwordManagerButton();
    std::shared_ptr<ui::TextField> emailField();
    std::shared_ptr<ui::TextField> passwordField();
    const std::vector<std::shared_ptr<ui::TextField>>& signInTextFields();
    std::shared_ptr<ui::TextField> currentTextField() const { return currentTextField_.lock(); }
    std::shared_ptr<ui::View> signInAreaView();
    std::shared_ptr<ui::View> toolbarBackgroundView();
    std::shared_ptr<ui::View> logoBackgroundView();

    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }
    bool shouldAutorotate() const override { return true; }
    unsigned supportedInterfaceOrientations() const override { return ui::OrientationMaskAll; }

  protected:
    void viewDidLoad() override;

  private:
    void applyLogoStyle();

    std::weak_ptr<ui::ImageView> backgroundImage_, applicationLogo_;
    std::weak_ptr<ui::Button> loginButton_, infoButton_, passwordManagerButton_;
    std::weak_ptr<ui::Label> statusLabel_;
    std::weak_ptr<ui::Toolbar> toolBar_;
    std::weak_ptr<ui::BarButtonItem> infoBarButtonItem_;
    std::shared_ptr<ui::TextField> emailField_, passwordField_;
    std::vector<std::shared_ptr<ui::TextField>> signInTextFields_;
    std::weak_ptr<ui::TextField> currentTextField_;
    std::weak_ptr<ui::View> signInAreaView_, toolbarBackgroundView_, logoBackgroundView_;
    LoginScreens::CredentialCallback authCallback_;
    unsigned logoStyle_ = 0;
    TQKInfoPopoverPresenter infoPopover_;
};

}  // namespace tq
