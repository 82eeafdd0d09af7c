/*
 * Decides whether credentials may go to an address, by two tests in order: the transport must be
 * encrypted or stay on this device, and the origin must match one that the configuration names.
 * The list of allowed origins is rebuilt from the settings and the address source at each check,
 * so a changed setting counts from the next request. Refusals all pass through one function, which
 * logs each origin once. Two process-wide slots, the logged origins and the address source, each
 * have their own mutex.
 */
#include "core/CredentialPolicy.h"

#include <arpa/inet.h>

#include <mutex>
#include <optional>
#include <set>

#include "core/TQCLog.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"

namespace tq {

namespace {

// Origins already logged; the set grows by one entry per distinct refused origin until it is
// reset.
struct RefusalLog {
    std::mutex mutex;
    std::set<std::string> origins;
};
RefusalLog& refusalLog() {
    // Never destroyed: the library's threads may use it past the end of main.
    static RefusalLog& log = *new RefusalLog();
    return log;
}

struct AddressesSource {
    std::mutex mutex;
    CredentialAddressesSource source;
};
AddressesSource& addressesSource() {
    // Never destroyed: the library's threads may use it past the end of main.
    static AddressesSource& slot = *new AddressesSource();
    return slot;
}

// Scheme, host and port only: the path or query may be the token itself.
std::string originOf(const fnd::Url& url) {
    std::string origin = url.scheme() + "://" + url.host();
    if (url.port()) origin += ":" + std::to_string(*url.port());
    return origin;
}

// Returns false in every case, so a caller can log and refuse in one return statement.
bool refuse(const std::string& origin) {
    auto& log = refusalLog();
    bool first = false;
    {
        // The lock covers only the insertion, so logging runs without it. The insertion tells
        // whether the origin is new, which lets just one of several racing threads log it.
        std::lock_guard lock(log.mutex);
        first = log.origins.insert(origin).second;
    }
    if (first)
        TQLogWithFlag(kTQCLogFlagWarning, "Refusing to send credentials to %@", origin);
    return false;
}

// The socket schemes go to the same origins as their page schemes.
std::string pageScheme(const std::string& scheme) {
    std::string lowered = fnd::text::asciiLowercase(scheme);
    if (lowered == "wss") return "https";
    if (lowered == "ws") return "http";
    return lowered;
}

// Expects a scheme already passed through pageScheme; others than http and https have no default.
std::optional<int> defaultPort(const std::string& pagedScheme) {
    if (pagedScheme == "https") return 443;
    if (pagedScheme == "http") return 80;
    return std::nullopt;
}

bool encryptedOrLoopback(const fnd::Url& url) {
    return pageScheme(url.scheme()) == "https" || isLoopbackHost(url.host());
}

// An origin allowed by the configuration; an empty scheme allows any, and no
// port the default port of the request's scheme.
struct AllowedOrigin {
    std::string scheme, host;
    std::optional<int> port;
};

std::optional<AllowedOrigin> originOfAddress(const std::string& address, const char* schemeWhenNone) {
    if (address.empty()) return std::nullopt;
    const bool hasScheme = address.find("://") != std::string::npos;
    // The https prefix only makes a bare "host:port" parse as an address. The scheme stored below
    // is then schemeWhenNone, not this prefix.
    const auto url = fnd::Url::make(hasScheme ? address : "https://" + address);
    if (!url || url->host().empty()) return std::nullopt;
    return AllowedOrigin{hasScheme ? pageScheme(url->scheme()) : std::string(schemeWhenNone), url->host(),
                         url->port()};
}

// The scheme is normalised first, so a wss request matches an https origin. Without a written
// port, both sides then stand at 443.
bool matches(const AllowedOrigin& allowed, const fnd::Url& url) {
    const std::string scheme = pageScheme(url.scheme());
    if (!allowed.scheme.empty() && allowed.scheme != scheme) return false;
    if (!fnd::text::equalsIgnoringAsciiCase(allowed.host, url.host())) return false;
    const auto port = url.port() ? url.port() : defaultPort(scheme);
    // With no scheme in the entry, the request's scheme gives the default: an entry of just a host
    // matches an https request on 443 but not one on 8443.
    const auto allowedPort = allowed.port ? allowed.port : defaultPort(allowed.scheme.empty() ? scheme : allowed.scheme);
    // Tests port first because two missing ports would compare equal, which would let through a
    // scheme without a known default.
    return port && port == allowedPort;
}

std::string settingText(const fnd::UserDefaults& defaults, const std::string& key) {
    const fnd::Value value = defaults.objectForKey(key);
    return value.isNilOrNull() ? std::string() : value.stringValue();
}

std::vector<AllowedOrigin> allowedOrigins() {
    std::vector<AllowedOrigin> origins;
    const auto add = [&origins](const std::optional<AllowedOrigin>& origin) {
        if (origin) origins.push_back(*origin);
    };
    auto& defaults = fnd::UserDefaults::standard();
    // The configured server, read as the store reads it: https unless
    // plain http is written out.
    const std::string host = settingText(defaults, "zelmoreServerHost");
    const std::string port = settingText(defaults, "zelmoreServerPort");
    // Both settings are needed; a host without a port adds no origin.
    if (!host.empty() && !port.empty()) add(originOfAddress(host + ":" + port, "https"));
    CredentialAddressesSource source;
    {
        auto& slot = addressesSource();
        std::lock_guard lock(slot.mutex);
        // Copied so that the callback runs outside the lock; it could otherwise deadlock by
        // setting a new source.
        source = slot.source;
    }
    if (source)
        for (const auto& address : source()) add(originOfAddress(address, "https"));
    add(originOfAddress(settingText(defaults, "authenticationServerUrl"), "https"));
    // Entries that are not strings are skipped. The empty scheme passed below marks an entry
    // without one as open to any scheme.
    for (const auto& entry : defaults.arrayForKey("workflowAllowedHosts").value_or(fnd::Array{}))
        if (entry.isString()) add(originOfAddress(entry.string(), ""));
    return origins;
}

}  // namespace

// Judges the text alone and resolves no names, so another name that points to this device does not
// count.
bool isLoopbackHost(const std::string& host) {
    if (fnd::text::equalsIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool credentialsMayGoTo(const fnd::Url& url) {
    if (url.scheme().empty() || url.host().empty()) return refuse(url.scheme() + "://" + url.host());
    // Comes before the list, so naming a plain http origin in the settings does not open it unless
    // it is loopback.
    if (!encryptedOrLoopback(url)) return refuse(originOf(url));
    for (const auto& allowed : allowedOrigins())
        if (matches(allowed, url)) return true;
    return refuse(originOf(url));
}

bool credentialsMayGoTo(const std::string& address) {
    const auto url = fnd::Url::make(address);
    // The fixed text stands in for the origin, so the address itself stays out of the log, and all
    // unreadable addresses share one log entry.
    if (!url) return refuse("an unreadable address");
    return credentialsMayGoTo(*url);
}

void setSyncServerAddressesSource(CredentialAddressesSource source) {
    auto& slot = addressesSource();
    std::lock_guard lock(slot.mutex);
    slot.source = std::move(source);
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
