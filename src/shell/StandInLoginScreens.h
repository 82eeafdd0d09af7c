#pragma once
// Plain login screens that serve tests and the demo until the login and
// administration screens register theirs: a status label, a progress bar, a
// spinner, two text fields and a sign-in button that calls the callback.
#include <memory>
#include <string>

#include "shell/LoginScreens.h"

namespace ui {
class ActivityIndicator;
class Button;
class Label;
class ProgressView;
class TextField;
}  // namespace ui

namespace tq {

class StandInLoginScreens : public LoginScreens {
  public:
    class Login : public LoginScreens::Login {
      public:
        void loadView() override;
        void requestAuthentication(const std::string& message, bool userEditable, bool providePasscode,
                                   CredentialCallback callback) override;
        void updateStatusLabel(const std::string& text, bool enable) override;
        std::shared_ptr<ui::ImageView> backgroundImage() override;
        std::shared_ptr<ui::ImageView> applicationLogo() override;
        void setApplicationLogoStyle(unsigned style) override { logoStyle_ = style; }

        // What the form holds, for a host or a test that plays the user.
        std::shared_ptr<ui::Label> statusLabel();
        std::shared_ptr<ui::TextField> userNameField();
        std::shared_ptr<ui::TextField> passwordField();
        std::shared_ptr<ui::Button> signInButton();
        unsigned applicationLogoStyle() const { return logoStyle_; }
        // Calls the stored callback with the two fields' texts.
        void signIn();

      private:
        std::shared_ptr<ui::Label> status_;
        std::shared_ptr<ui::TextField> user_, password_;
        std::shared_ptr<ui::Button> signIn_;
        std::shared_ptr<ui::ImageView> background_, logo_;
        CredentialCallback callback_;
        unsigned logoStyle_ = 0;
    };

    class Progress : public LoginScreens::Progress {
      public:
        void loadView() override;
        void updateStatusText(const std::string& text) override;
        void updateStatusBar(float progress, long totalItemCount) override;
        void showProgressSpinner() override;

        std::shared_ptr<ui::Label> statusLabel();
        std::shared_ptr<ui::ProgressView> progressBar();
        std::shared_ptr<ui::ActivityIndicator> spinner();

      private:
        std::shared_ptr<ui::Label> status_;
        std::shared_ptr<ui::ProgressView> bar_;
        std::shared_ptr<ui::ActivityIndicator> spinner_;
    };

    class CommunityPicker : public LoginScreens::CommunityPicker {};
    class LoginAsPicker : public LoginScreens::LoginAsPicker {};

    std::shared_ptr<LoginScreens::Login> makeLogin() override;
    std::shared_ptr<LoginScreens::Progress> makeProgress() override;
    std::shared_ptr<LoginScreens::CommunityPicker> makeCommunityPicker() override;
    std::shared_ptr<LoginScreens::LoginAsPicker> makeLoginAsPicker() override;
};

}  // namespace tq
