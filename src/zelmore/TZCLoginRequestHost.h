#pragma once
// What the login, registration and heartbeat requests report to the sync
// controller beyond the common request life cycle. The controller installs
// itself with setShared; tests install a fake. Calls arrive on the thread
// that started the request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Value.h"

namespace tq {

// The server's answer to a switch of the login-as user: taken, refused (an
// answer that says so), or unknown (no answer, or one that says nothing of
// the switch: the server may have made it).
enum class SwitchUserAnswer { Accepted, Refused, Unknown };

class TZCLoginRequestHost {
  public:
    virtual ~TZCLoginRequestHost() = default;

    // The server's averaged response time in milliseconds; 0 = unavailable.
    virtual void setPingInMS(std::int32_t milliseconds) = 0;

    // Login. A new token (nullopt when the answer carried none), answered to
    // a request started under login generation `generation` (TZCLoginFence),
    // is kept in the secret store under "zelmoreLoginToken"; an override
    // calls this base (the sync controller drops an answer of an ended login).
    virtual void authenticationSuccessToken(const std::optional<std::string>& token, std::uint64_t generation);
    // The server refused the credentials: its error code and message, for a
    // request of login generation `generation` (the sync controller drops
    // it, asking nobody, once that login has ended).
    virtual void authenticationError(const std::string& error, const std::string& message,
                                     std::uint64_t generation) = 0;
    // The device properties as the token's scope text.
    virtual std::string stringFromAuthScope() const = 0;

    // The device properties, by name; each present only when it has a value.
    virtual fnd::Dictionary authScope() const = 0;
    virtual void setTokenScopeIsSent(bool sent) = 0;
    // Lets the login state machine take its next step.
    virtual void actOnState() = 0;
    // After a failed step: the step is taken again on the state thread's next
    // tick, never from the failure path itself. A failure can come at once
    // (an address the token may not go to fails inside the start), so a step
    // re-started from its own failure would loop with no delay or re-enter
    // itself without end.
    virtual void actOnStateAtNextTick() = 0;

    // Registration. The status is asked for once the given time has passed.
    virtual void setTimeToGetLoginStatus(fnd::Date when) = 0;
    virtual void manifestReadyWithCount(std::int32_t itemCount) = 0;
    virtual void setManifestSetupRequested(bool requested) = 0;

    // The roles of the signed-in user by community, from the token
    // information; kept by the sync controller unless overridden.
    virtual void setRolesByCommunity(const fnd::Dictionary& roles);

    // The server's answer to a switch of the login-as user, with the message
    // to show when it was not taken, answered to a request started under
    // login generation `generation` (the sync controller drops it once that
    // login has ended). By default the machine takes its next step.
    virtual void switchUserAnswered(SwitchUserAnswer /*answer*/, const std::string& /*message*/,
                                    std::uint64_t /*generation*/) {
        actOnState();
    }

    // The users one may log in as; nullopt when the list could not be had.
    virtual void loginAsUserListReceived(const std::optional<fnd::Array>& users) = 0;

    static void setShared(std::shared_ptr<TZCLoginRequestHost> host);
    static std::shared_ptr<TZCLoginRequestHost> shared();
};

}  // namespace tq
