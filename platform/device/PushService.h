#pragma once
// Remote notifications: the types the user is asked to allow, the
// registration for a device token, and the payloads the server pushes. The
// receiver (the application, through its delegate) hears everything on the
// main queue. On Linux the token, failures and payloads are handed in by the
// host or a test.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace dev {

enum class AppState { Active = 0, Inactive = 1, Background = 2 };
enum class FetchResult { NewData = 0, NoData = 1, Failed = 2 };

class PushReceiver {
  public:
    virtual ~PushReceiver() = default;
    virtual void didRegister(const fnd::Data& token) = 0;
    virtual void didFailToRegister(const fnd::Error& error) = 0;
    // The completion must be called once, when the payload has been handled.
    virtual void didReceiveRemoteNotification(const fnd::Value& payload, AppState state,
                                              std::function<void(FetchResult)> completion) = 0;
};

class PushService {
  public:
    static constexpr int kTypeBadge = 1;
    static constexpr int kTypeSound = 2;
    static constexpr int kTypeAlert = 4;

    static PushService& shared();

    void setReceiver(std::weak_ptr<PushReceiver> receiver);
    // The notification types to ask the user for (no categories).
    void registerTypes(int types);
    int registeredTypes() const;
    // Asks for a device token; the receiver hears didRegister or didFailToRegister.
    void registerForRemoteNotifications();
    bool isRegistrationPending() const;

    // --- delivery (the host or a test)
    // Answer a pending registration; false (nothing delivered) when none is pending.
    bool deliverToken(const fnd::Data& token);
    bool failRegistration(const fnd::Error& error);
    // Hands a payload to the receiver as the application is in the state.
    void deliverPayload(const fnd::Value& payload, AppState state);
    // What each delivered payload's completion answered, in delivery order
    // (none while it has not been called).
    std::vector<std::optional<FetchResult>> fetchResultsForTesting() const;
    void resetForTesting();

  private:
    std::shared_ptr<PushReceiver> receiver() const;

    mutable std::mutex mutex_;
    std::weak_ptr<PushReceiver> receiver_;
    int types_ = 0;
    bool pending_ = false;
    std::shared_ptr<std::vector<std::optional<FetchResult>>> results_ =
        std::make_shared<std::vector<std::optional<FetchResult>>>();
};

}  // namespace dev
