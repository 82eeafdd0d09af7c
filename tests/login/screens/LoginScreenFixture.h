#pragma once
// A host over the loopback sync server with the login screens installed in
// the application delegate's seam, and a window of its own.
#include "device/PasswordManager.h"
#include "login/TQKLoginScreens.h"
#include "login/TQKSimpleLoginViewController.h"
#include "shell/app/AppFixture.h"

namespace logintests {

class LoginScreenFixture : public shellapp::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        dev::PasswordManager::shared().resetForTesting();
        tq::TQKLoginScreens::install();
        host->useWindow();
    }
    void TearDown() override {
        dev::PasswordManager::shared().resetForTesting();
        AppFixture::TearDown();
    }
    tq::TQKSimpleLoginViewController* login() { return dynamic_cast<tq::TQKSimpleLoginViewController*>(root()); }
    // Asks for credentials as the sync client does and returns the screen.
    tq::TQKSimpleLoginViewController* prompt(const std::string& message, bool userEditable, bool providePasscode) {
        host->authenticateWithMessage(message, userEditable, providePasscode,
                                      [this](const std::string& user, const std::string& password) {
                                          submitted.push_back({user, password});
                                      });
        settle();
        return login();
    }

    std::vector<std::vector<std::string>> submitted;
};

}  // namespace logintests
