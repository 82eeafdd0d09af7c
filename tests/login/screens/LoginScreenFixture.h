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
        if (HasFatalFailure()) return;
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

// The pickers' flow: boss of the two-community dataset, with his password.
class LoginChoiceFixture : public LoginScreenFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "boss"}, {"zelmorePassword", "boss-pw"}};
    }
    std::string datasetFolder() override { return std::string(TQ_FIXTURES_DIR) + "/syncserver/loginflow"; }

    // Ticks the state thread until the condition holds on the main queue.
    bool advanceUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 30; ++i) {
            waitFor([&] {
                fnd::testing::drainMainQueue();
                return stateThreadIdle();
            });
            fnd::testing::drainMainQueue();
            if (condition()) return true;
            tick();
            if (HasFatalFailure()) return false;
        }
        return false;
    }
};

// The first-sync screen's slideshow: Acme's static files on the loopback server.
class SlideshowFixture : public LoginScreenFixture {
  protected:
    std::map<std::string, std::string> bundleDefaults() const override {
        return {{"zelmoreUserName", "boss"}, {"staticFileHost", base()}};
    }
    std::string datasetFolder() override { return std::string(TQ_FIXTURES_DIR) + "/syncserver/loginflow"; }
    void SetUp() override {
        LoginScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        controller().setCommunityName(std::string("Acme"));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server->port()); }
};

}  // namespace logintests
