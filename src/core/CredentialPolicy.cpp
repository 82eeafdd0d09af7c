#include "core/CredentialPolicy.h"

#include <arpa/inet.h>

#include "foundation/Text.h"

namespace tq {

bool isLoopbackHost(const std::string& host) {
    if (fnd::text::equalsIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool urlMayCarryCredentials(const fnd::Url& url) {
    return fnd::text::equalsIgnoringCase(url.scheme(), "https") || isLoopbackHost(url.host());
}

}  // namespace tq
