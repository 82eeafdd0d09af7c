#pragma once
// A password manager that can fill a login for a site. It is not available
// on Linux unless the host (or a test) says so; its answers are scripted.
// The completion always runs later, on the main queue, exactly once.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Url.h"

namespace dev {

struct Login {
    std::string username;
    std::string password;  // a secret: never logged
};

class PasswordManager {
  public:
    static constexpr const char* kErrorDomain = "dev.PasswordManager";
    static constexpr long long kErrorUnavailable = 1;
    static constexpr long long kErrorCancelled = 2;

    using Completion = std::function<void(std::optional<Login> login, std::optional<fnd::Error> error)>;

    static PasswordManager& shared();

    bool isAvailable() const;
    // The presenter is the screen that asks (unused here; the screen over
    // this service lives in ui). Answers the scripted login or error; with
    // nothing scripted the user cancels.
    void findLogin(const fnd::Url& url, std::shared_ptr<fnd::Object> presenter, Completion completion);

    // --- host and test settings
    void setAvailable(bool available);
    void scriptLogin(Login login);
    void scriptError(long long code);
    // The URLs asked for, in order.
    std::vector<std::string> requestsForTesting() const;
    void resetForTesting();

  private:
    mutable std::mutex mutex_;
    bool available_ = false;
    std::optional<Login> login_;
    std::optional<long long> errorCode_;
    std::vector<std::string> requests_;
};

}  // namespace dev
