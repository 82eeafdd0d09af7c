#pragma once
// A stand-in for the sync controller that records what the login requests
// report, pointed at a loopback server.
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "foundation/SecretStore.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"

namespace testhost {

class FakeHost : public tq::TZCStateHandlerHost, public tq::TZCLoginRequestHost {
  public:
    explicit FakeHost(std::string base) : base_(std::move(base)) {}
    std::optional<std::string> url() const override { return base_ + "/tz/1/device/command"; }
    std::optional<std::string> urlBase() const override { return base_; }
    std::string connectionType() const override { return "Wifi"; }
    // The token the last login stored.
    std::optional<std::string> loginToken() const override { return fnd::SecretStore::shared().get("zelmoreLoginToken"); }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override {}
    void serverNetworkError(bool) override { failures++; }
    void logoutWithMessage(const std::optional<std::string>&) override { logouts++; }

    void setPingInMS(std::int32_t ms) override { pings.push_back(ms); }
    void authenticationSuccessToken(const std::optional<std::string>& token) override {
        successes++;
        TZCLoginRequestHost::authenticationSuccessToken(token);
    }
    void authenticationError(const std::string& error, const std::string& message) override {
        errors.emplace_back(error, message);
    }
    std::string stringFromAuthScope() const override { return "deviceId=dev-1 "; }
    void loginAsUserListReceived(const std::optional<fnd::Array>& users) override {
        userLists.push_back(users);
    }

    fnd::Dictionary authScope() const override { return scope; }
    void setTokenScopeIsSent(bool sent) override { scopeSent.push_back(sent); }
    void actOnState() override { stateSteps++; }

    fnd::Dictionary scope;
    std::vector<bool> scopeSent;
    int stateSteps = 0;
    int successes = 0;
    int failures = 0;
    int logouts = 0;
    std::vector<std::int32_t> pings;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::optional<fnd::Array>> userLists;

  private:
    std::string base_;
};

}  // namespace testhost
