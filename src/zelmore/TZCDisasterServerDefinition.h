#pragma once
// One entry of the fail-over routing table, and the fetch of that table.
//
// The table comes from the routing server, whose base URL (scheme included)
// is a deployment setting: https in deployments, checked like every HTTPS
// peer; plain http on loopback in tests. Its hosts become hosts the token
// and the password go to, so a routing server configured as plain http on
// another host (whose answer anyone on the path could write) is not asked,
// nor its cached table used (it is deleted): a warning is logged and no alternate host is
// added. Redirects are not followed. It is fetched once per process with
// a 5-second time-out and kept in "<caches>/disaster.json", which stands in
// when the routing server cannot be reached. The table is read whole, so
// its download keeps the limit of a body held in memory
// (net::HttpRequest::kDefaultMaxInflatedBodyBytes): an answer that inflates
// past it fails the fetch, and the cached table stands in; a cached table
// larger than that is not read.
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TZCDisasterServerDefinition {
  public:
    std::string serverName;
    std::string type;
    std::string status;
    fnd::Value priority;
    fnd::Value retryCount;
    std::string address;
    fnd::Value instanceCount;
    fnd::Value port;

    static constexpr double kTimeoutSeconds = 5;

    // The first caches directory of the user.
    static std::string cacheDirectory();
    // "<caches>/disaster.json".
    static std::string cacheFilePath();

    // The routing server's base URL: the one set here, else the main
    // bundle's info value "TZCRoutingServerURL"; nullopt: none is
    // configured, and only the cached table is used.
    static void setRoutingServerBaseUrl(std::optional<std::string> baseUrl);
    static std::optional<std::string> routingServerBaseUrl();

    // Fetches "<routing server>/<host name>.json" for the configured host
    // (scheme and port dropped) and hands its "routingtable" to the shared
    // sync controller; on failure the cached table, when there is one.
    static void getDisasterServers(const std::string& configuredHost);
};

}  // namespace tq
