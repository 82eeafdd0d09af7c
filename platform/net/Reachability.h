#pragma once
// Network reachability monitors. On this platform the status is configured,
// not probed: the device's connection kind (Wi-Fi unless configured
// otherwise) and, optionally, a status per host name. A monitor whose
// notifier runs posts kReachabilityChangedNotification, with itself as the
// object, on the queue that started the notifier whenever its status changes.
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/Object.h"

namespace net {

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public fnd::Object {
  public:
    // The numbers matter: callers compare them ("2 or higher" is Wi-Fi).
    enum Status { kNotReachable = 0, kReachableViaWWAN = 1, kReachableViaWiFi = 2 };

    static std::shared_ptr<Reachability> forInternetConnection();
    static std::shared_ptr<Reachability> forLocalWiFi();
    static std::shared_ptr<Reachability> withHostName(std::string host);

    Status status() const;
    bool isReachable() const { return status() != kNotReachable; }
    const std::string& hostName() const { return host_; }  // "" unless made for a host

    bool startNotifier();
    void stopNotifier();

    // The configured state. A host without a status of its own follows the
    // device's connection.
    static void configure(Status deviceStatus);
    static void configureHost(const std::string& host, Status status);
    static void resetForTesting();

    std::string className() const override { return "Reachability"; }
    ~Reachability() override;

    enum class Kind { Internet, LocalWiFi, Host };

  private:
    Reachability(Kind kind, std::string host) : kind_(kind), host_(std::move(host)) {}
    friend struct ReachabilityRegistry;

    const Kind kind_;
    const std::string host_;
};

}  // namespace net
