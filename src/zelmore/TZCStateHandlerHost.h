#pragma once
// What request handlers need of the sync controller: where to send, the
// token, and where to report their life cycle and outcomes. The controller
// installs itself with TZCStateHandler::setHost; tests install a fake.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelmore/TZCLoginFence.h"

namespace tq {

class TZCStateHandler;

class TZCStateHandlerHost {
  public:
    virtual ~TZCStateHandlerHost() = default;

    // The command endpoint under a "<host>:<port>" base.
    static std::string commandUrl(const std::string& urlBase) { return urlBase + "/tz/1/device/command"; }

    // "<host>:<port>" of the host in use; nullopt when none is known. A
    // fail-over on another thread may change it between two reads, so a
    // request reads it once.
    virtual std::optional<std::string> urlBase() const = 0;
    // The addresses ("<scheme>://<host>:<port>") that are this sync server,
    // where the token and the password may go (core/CredentialPolicy.h
    // asks the installed host): by default the base in use.
    virtual std::vector<std::string> serverAddresses() const {
        auto base = urlBase();
        return base ? std::vector<std::string>{*base} : std::vector<std::string>{};
    }
    // "Wifi", "Carrier" or "None".
    virtual std::string connectionType() const = 0;
    // The bearer token; nullopt when logged out.
    virtual std::optional<std::string> loginToken() const = 0;
    // The group stamped on every command; nullopt when none is set.
    virtual std::optional<std::string> commandGroupId() const { return std::nullopt; }

    // Work in progress of the current thread. Done may be reported twice.
    virtual void stateHandlerInitialized(const std::shared_ptr<TZCStateHandler>& handler) = 0;
    virtual void stateHandlerDone(const std::shared_ptr<TZCStateHandler>& handler) = 0;

    // A valid answer arrived / a request failed.
    virtual void clearServerError() = 0;
    virtual void serverNetworkError(bool switchNow) = 0;
    // The server answered 401.
    virtual void logoutWithMessage(const std::optional<std::string>& message) = 0;
    // The server answered 401 to a request of login generation `generation`
    // (0: none, never stale): that login ends only while it is in force,
    // checked with its end as one step, so credentials typed since stand.
    // Answers the generation the logout began, 0 when nobody was logged out.
    virtual std::uint64_t logoutOfLogin(const std::optional<std::string>& message, std::uint64_t generation) {
        if (!TZCLoginFence::isCurrent(generation)) return 0;
        logoutWithMessage(message);
        return TZCLoginFence::current();
    }
};

}  // namespace tq
