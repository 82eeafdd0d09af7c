/*
 * Answers the questions that login and heartbeat requests ask of their host, and keeps what they
 * report in public counters and lists for a test to read afterwards. One object implements both
 * host interfaces, so a test can register the same pointer in both places and find the reports
 * together. Nothing here empties those members, so a test that runs several cases on one host has
 * to clear the ones it checks. The server address sits apart behind a mutex, because it can switch
 * in the middle of a request. A second type collects sync log lines.
 */
#pragma once
// A stand-in for the sync controller that records what the login requests
// report, pointed at a loopback server.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "foundation/SecretStore.h"
#include "zelmore/TZCLoginRequestHost.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncEventLogger.h"

namespace testhost {

class FakeHost : public tq::TZCStateHandlerHost, public tq::TZCLoginRequestHost {
  public:
    explicit FakeHost(std::string base) : base_(std::move(base)) {}
    std::optional<std::string> urlBase() const override {
        std::lock_guard<std::mutex> lock(baseMutex_);
        std::string base = base_;
        // The switch comes after the answer was copied, so this read still returns the old
        // address. With base A and next B, the first call returns A and later calls return B; the
        // exchange leaves no further switch pending.
        if (nextBase_) {
            formerBases_.push_back(base_);
            base_ = *std::exchange(nextBase_, std::nullopt);
        }
        return base;
    }
    // A fail-over on another thread right after the next read of the
    // address: every later read answers `next`.
    void failOverAfterNextRead(std::string next) {
        std::lock_guard<std::mutex> lock(baseMutex_);
        nextBase_ = std::move(next);
    }
    // Every host of its deployment: the bases it has answered and will
    // answer (asking is no read of the address).
    std::vector<std::string> serverAddresses() const override {
        std::lock_guard<std::mutex> lock(baseMutex_);
        // With base A and next B the list is A, B both before and after the switch, so it does not
        // depend on which host is current.
        std::vector<std::string> addresses = formerBases_;
        addresses.push_back(base_);
        if (nextBase_) addresses.push_back(*nextBase_);
        return addresses;
    }
    std::string connectionType() const override { return "Wifi"; }
    // The token the last login stored.
    std::optional<std::string> loginToken() const override { return fnd::SecretStore::shared().get("zelmoreLoginToken"); }
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override {}
    void clearServerError() override {}
    void serverNetworkError(bool) override { failures++; }
    void logoutWithMessage(const std::optional<std::string>&) override { logouts++; }

    void setPingInMS(std::int32_t ms) override { pings.push_back(ms); }
    void authenticationSuccessToken(const std::optional<std::string>& token, std::uint64_t generation) override {
        successes++;
        // The inherited handling has to run as well: loginToken() reads the token back from the
        // secret store, and a count alone would put nothing there.
        TZCLoginRequestHost::authenticationSuccessToken(token, generation);
    }
    void authenticationError(const std::string& error, const std::string& message, std::uint64_t) override {
        errors.emplace_back(error, message);
    }
    std::string stringFromAuthScope() const override { return "deviceId=dev-1 "; }
    void loginAsUserListReceived(const std::optional<fnd::Array>& users) override {
        userLists.push_back(users);
    }

    fnd::Dictionary authScope() const override { return scope; }
    void setTokenScopeIsSent(bool sent) override { scopeSent.push_back(sent); }
    void actOnState() override { stateSteps++; }
    void actOnStateAtNextTick() override { deferredSteps++; }

    void setTimeToGetLoginStatus(fnd::Date when) override { statusTimes.push_back(when); }
    void manifestReadyWithCount(std::int32_t count) override { readyCounts.push_back(count); }
    void setManifestSetupRequested(bool requested) override { setupRequested.push_back(requested); }

    std::vector<fnd::Date> statusTimes;
    std::vector<std::int32_t> readyCounts;
    std::vector<bool> setupRequested;
    fnd::Dictionary scope;
    std::vector<bool> scopeSent;
    int stateSteps = 0;
    int deferredSteps = 0;
    int successes = 0;
    int failures = 0;
    int logouts = 0;
    std::vector<std::int32_t> pings;
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::optional<fnd::Array>> userLists;

  private:
    mutable std::mutex baseMutex_;
    // Mutable because urlBase() is const in the interface, yet it carries out the pending switch.
    mutable std::string base_;
    mutable std::vector<std::string> formerBases_;
    mutable std::optional<std::string> nextBase_;
};

// The sync log lines, as the listener receives them on the main queue.
class LogRecorder : public tq::TZCSyncEventLoggerDelegate {
  public:
    void syncEventLoggerDidLogMessage(tq::TZCSyncEventLogger&, const std::string& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(message);
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returned as a copy made under the lock, so the caller can index it while more lines
        // arrive.
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace testhost
