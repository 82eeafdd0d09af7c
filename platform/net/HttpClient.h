#pragma once
// Process-wide settings of the HTTP client: the transport every request uses
// and the CA files trusted besides the system store. There is deliberately no
// setting that turns certificate or host-name checks off.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/Transport.h"

namespace net {

class HttpClient {
  public:
    static HttpClient& shared();

    // PEM files of CA certificates to trust in addition to the system store.
    void addTrustedCaFile(std::string path);
    std::vector<std::string> trustedCaFiles() const;

    // The transport requests use; curl unless a test installed another
    // (nullptr puts curl back).
    std::shared_ptr<Transport> transport();
    void setTransport(std::shared_ptr<Transport> transport);

    // Forgets session cookies (those without an expiry date). The client keeps
    // no credentials of its own, so there are none to forget.
    void clearSessionCookiesAndCredentials();

    void resetForTesting();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> caFiles_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<Transport> curl_;
};

}  // namespace net
