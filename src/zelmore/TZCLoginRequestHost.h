#pragma once
// What the login, registration and heartbeat requests report to the sync
// controller beyond the common request life cycle. The controller installs
// itself with setShared; tests install a fake. Calls arrive on the thread
// that started the request.
#include <cstdint>
#include <memory>

namespace tq {

class TZCLoginRequestHost {
  public:
    virtual ~TZCLoginRequestHost() = default;

    // The server's averaged response time in milliseconds; 0 = unavailable.
    virtual void setPingInMS(std::int32_t milliseconds) = 0;

    static void setShared(std::shared_ptr<TZCLoginRequestHost> host);
    static std::shared_ptr<TZCLoginRequestHost> shared();
};

}  // namespace tq
