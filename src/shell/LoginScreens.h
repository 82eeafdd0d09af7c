#pragma once
// The four screens the application delegate shows while the sync client logs
// in and registers the device: the login form, the registration and first
// sync progress, the community picker and the login-as picker. The login and
// administration screens register their real maker at start-up; until then
// (and in tests) the plain stand-ins of StandInLoginScreens are used.
//
// Each screen is a view controller the delegate makes the window's root;
// the operations below are all the delegate asks of them.
#include <functional>
#include <memory>
#include <string>

#include "ui/controllers/ViewController.h"

namespace ui {
class ImageView;
}

namespace tq {

class LoginScreens {
  public:
    using CredentialCallback = std::function<void(const std::string& user, const std::string& password)>;

    // The login form (also the passcode prompt of the device lock).
    class Login : public ui::ViewController {
      public:
        // Shows the message as status with the form enabled; the user-name
        // field takes input only when userEditable; the password field is
        // emptied when providePasscode is false; the callback is called with
        // the user name and password when the user signs in.
        virtual void requestAuthentication(const std::string& message, bool userEditable, bool providePasscode,
                                           CredentialCallback callback) = 0;
        // Sets the status text and enables or disables the form together.
        virtual void updateStatusLabel(const std::string& text, bool enable) = 0;
        virtual std::shared_ptr<ui::ImageView> backgroundImage() = 0;
        virtual std::shared_ptr<ui::ImageView> applicationLogo() = 0;
        // 1: a light, blurred backing for the logo; anything else a dark one.
        virtual void setApplicationLogoStyle(unsigned style) = 0;
    };

    // Registration and first-download progress.
    class Progress : public ui::ViewController {
      public:
        virtual void updateStatusText(const std::string& text) = 0;
        // Hides the spinner and sets the bar to the progress capped at 1; a
        // progress of 0 leaves the bar as it is. The count is not read.
        virtual void updateStatusBar(float progress, long totalItemCount) = 0;
        // Starts the spinner and hides the bar.
        virtual void showProgressSpinner() = 0;
    };

    // Reports the chosen community to TZCSyncController::communitySelected.
    class CommunityPicker : public ui::ViewController {};
    // Reports the chosen user to TZCSyncController::loginAsUserSelected.
    class LoginAsPicker : public ui::ViewController {};

    virtual ~LoginScreens() = default;
    virtual std::shared_ptr<Login> makeLogin() = 0;
    virtual std::shared_ptr<Progress> makeProgress() = 0;
    virtual std::shared_ptr<CommunityPicker> makeCommunityPicker() = 0;
    virtual std::shared_ptr<LoginAsPicker> makeLoginAsPicker() = 0;

    // The installed maker; the stand-ins when none is installed.
    static std::shared_ptr<LoginScreens> shared();
    // Installs a maker; null puts the stand-ins back.
    static void setShared(std::shared_ptr<LoginScreens> screens);
};

}  // namespace tq
