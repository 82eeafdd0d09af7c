#pragma once
// The demo's host application: answers the login steps from the settings it
// was given and prints each step it hears as one line.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace demo {

// Prints checkpoint lines, refusing any that carries a secret it was told of.
class Printer {
  public:
    void addSecret(std::string secret);
    void line(const std::string& text);
    bool secretSeen() const { return secretSeen_; }

  private:
    std::mutex mutex_;
    std::vector<std::string> secrets_;
    std::atomic<bool> secretSeen_{false};
};

class DemoHost : public tq::TZCZelmoreApplicationDelegate {
  public:
    explicit DemoHost(Printer& printer) : printer_(printer) {}

    void authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                 CredentialCallback callback) override;
    void registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) override;
    void updateLoginStatusLabel(const std::string& text, bool enable) override;
    void selectCommunity() override;
    void registered() override;

    bool isRegistered() const { return registered_; }
    bool failed() const { return failed_; }

  private:
    Printer& printer_;
    std::mutex mutex_;
    std::string lastMessage_;
    std::atomic<bool> registered_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace demo
