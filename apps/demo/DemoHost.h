#pragma once
// The demo's host application: gives the demo user's credentials when the
// sync controller asks for them, and prints each step it hears as one line.
// A request for credentials after the first were entered means they were
// not accepted; the demo then finds out why and says so. A status text is
// printed once. The store's "Indexing <type> Data..." texts, one per type it
// indexes after the first download, are counted instead and told in one
// line once the device is registered.
#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "Printer.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace demo {

class DemoHost : public tq::TZCZelmoreApplicationDelegate {
  public:
    DemoHost(Printer& printer, std::string user, std::string password)
        : printer_(printer), user_(std::move(user)), password_(std::move(password)) {}

    void authenticateWithMessage(const std::string& message, bool userEditable, bool providePasscode,
                                 CredentialCallback callback) override;
    void registeringWithMessage(const std::string& message, bool syncingData, float syncProgress) override;
    void updateLoginStatusLabel(const std::string& text, bool enable) override;
    void selectCommunity() override;
    void registered() override;

    // The credentials handed out have reached the sync controller.
    void credentialsEntered() { credentialsEntered_ = true; }
    bool isRegistered() const { return registered_; }
    // The login cannot go on: the credentials were asked for again, or the
    // server offers a choice the demo cannot make.
    bool failed() const { return failed_; }
    bool credentialsRefused() const { return credentialsRefused_; }
    std::string refusalMessage() const;

  private:
    Printer& printer_;
    const std::string user_;
    const std::string password_;
    mutable std::mutex mutex_;
    std::set<std::string> statusesShown_;
    std::set<std::string> typesIndexed_;
    std::string refusalMessage_;
    int lastReceived_ = -1;
    std::atomic<bool> credentialsGiven_{false};
    std::atomic<bool> credentialsEntered_{false};
    std::atomic<bool> credentialsRefused_{false};
    std::atomic<bool> registered_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace demo
