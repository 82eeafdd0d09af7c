#include "core/CredentialPolicy.h"

#include <arpa/inet.h>

#include <mutex>
#include <set>

#include "core/TQCLog.h"
#include "foundation/Text.h"

namespace tq {

namespace {

struct RefusalLog {
    std::mutex mutex;
    std::set<std::string> origins;
};
RefusalLog& refusalLog() {
    static RefusalLog log;
    return log;
}

// Scheme, host and port only: the path or query may be the token itself.
std::string originOf(const fnd::Url& url) {
    std::string origin = url.scheme() + "://" + url.host();
    if (url.port()) origin += ":" + std::to_string(*url.port());
    return origin;
}

bool refuse(const std::string& origin) {
    auto& log = refusalLog();
    bool first = false;
    {
        std::lock_guard lock(log.mutex);
        first = log.origins.insert(origin).second;
    }
    if (first)
        TQLogWithFlag(kTQCLogFlagWarning, "Refusing to send credentials to %@", origin);
    return false;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    if (fnd::text::equalsIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool urlMayCarryCredentials(const fnd::Url& url) {
    return fnd::text::equalsIgnoringCase(url.scheme(), "https") || fnd::text::equalsIgnoringCase(url.scheme(), "wss") ||
           isLoopbackHost(url.host());
}

bool credentialsMayGoTo(const fnd::Url& url) {
    if (url.scheme().empty() || url.host().empty()) return refuse(url.scheme() + "://" + url.host());
    return urlMayCarryCredentials(url) || refuse(originOf(url));
}

bool credentialsMayGoTo(const std::string& address) {
    const auto url = fnd::Url::make(address);
    if (!url) return refuse("an unreadable address");
    return credentialsMayGoTo(*url);
}

fnd::Error credentialsRefusedError() {
    return fnd::Error::withDescription("Credentials", 0, "The login token may not be sent to this address.");
}

void resetCredentialRefusalsForTesting() {
    auto& log = refusalLog();
    std::lock_guard lock(log.mutex);
    log.origins.clear();
}

}  // namespace tq
