// Server hosts, reachability and fail-over: the configured host first, then
// the alternate hosts of the routing table; four failures in a row move the
// client to the next host and remember it for the next start.
#include <atomic>
#include <mutex>

#include "core/CredentialPolicy.h"
#include "core/TQCLog.h"
#include "foundation/Clock.h"
#include "foundation/Text.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "zelmore/TZCDisasterServerDefinition.h"
#include "zelmore/TQMLoggingAPI.h"
#include "zelmore/TZCHeartbeatHandler.h"
#include "zelmore/TZCStateHandler.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {

// A defaults value as text (the port may be stored as a number); nullopt when
// absent.
std::optional<std::string> defaultsText(const std::string& key) {
    const fnd::Value value = fnd::UserDefaults::standard().objectForKey(key);
    if (value.isNilOrNull()) return std::nullopt;
    return value.stringValue();
}

// The port text of a routing entry (a number or numeric text); nullopt when
// it is no port, so the host uses the configured port.
std::optional<std::string> entryPort(const fnd::Value& port) {
    const std::int64_t value = port.longLongValue();
    if (value < 1 || value > 65535) return std::nullopt;
    return std::to_string(value);
}

// A DNS label equal to "tqcloud" is renamed "ws-tqcloud"; other labels, and
// "tqcloud" inside another word, are left as they are.
std::string relayHostName(const std::string& host) {
    std::string renamed;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = host.find('.', start);
        const std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        renamed += fnd::text::equalsIgnoringCase(label, "tqcloud") ? "ws-" + label : label;
        if (dot == std::string::npos) return renamed;
        renamed += '.';
        start = dot + 1;
    }
}

// The deployment a fail-over moved away from: {"base": "<host>:<port>" of
// the deployment, "host": the host the fail-over wrote as
// "zelmoreServerHost"}. Kept while that host stays configured, so the
// deployment keeps its name across starts; a host configured otherwise
// since is another deployment.
constexpr const char* kFailedOverFromKey = "zelmoreFailedOverFrom";

// The controller whose hosts the credentials may go to, once it exists.
std::atomic<const TZCSyncController*>& declaringController() {
    static std::atomic<const TZCSyncController*> controller{nullptr};
    return controller;
}

}  // namespace

void TZCSyncController::declareCredentialAddresses(const TZCSyncController* controller) {
    if (controller) declaringController() = controller;
    static std::once_flag declared;
    std::call_once(declared, [] {
        setSyncServerAddressesSource([] {
            std::vector<std::string> addresses;
            if (const auto host = TZCStateHandler::host()) addresses = host->serverAddresses();
            if (const auto* c = declaringController().load()) {
                for (const auto& base : c->serverBases()) {
                    addresses.push_back(base);
                    addresses.push_back(relayBaseFor(base));
                }
            }
            if (auto metrics = TQMLoggingAPI::metricsServerUrl()) addresses.push_back(std::move(*metrics));
            return addresses;
        });
    });
}

void TZCSyncController::loadServerURLs() {
    const auto host = defaultsText("zelmoreServerHost");
    const auto port = defaultsText("zelmoreServerPort");
    if (!host || host->empty() || !port || port->empty()) return;
    auto& defaults = fnd::UserDefaults::standard();
    if (const auto record = defaults.dictionaryForKey(kFailedOverFromKey)) {
        const auto it = record->find("host");
        if (it == record->end() || it->second.stringValue() != *host) {
            defaults.removeObjectForKey(kFailedOverFromKey);
            defaults.synchronize();
        }
    }
    disasterServerQueue_->barrierSync([this, &host] { serverHosts_.push_back(ServerHost{*host, std::nullopt}); });
    TZCDisasterServerDefinition::getDisasterServers(*host);
    activeServer_ = 0;
}

void TZCSyncController::setDisasterServers(const fnd::Value& entries) {
    if (!entries.isArray()) return;
    for (const auto& entry : entries.array()) {
        if (!entry.isDictionary()) continue;
        const fnd::Value& address = entry["address"];
        const fnd::Value& port = entry["port"];
        if (address.isNilOrNull() || port.isNilOrNull()) continue;
        const std::string text = address.stringValue();
        const auto hostPort = entryPort(port);
        disasterServerQueue_->barrierSync([this, text, hostPort] {
            std::string host = text;
            if (host.find("://") == std::string::npos) {
                // Never weaker than the configured host: plain http only when
                // that host is plain http, and never for the https port.
                const bool plain = !serverHosts_.empty() &&
                                   fnd::text::hasPrefixIgnoringCase(serverHosts_.front().host, "http://") &&
                                   hostPort != "443";
                host = (plain ? "http://" : "https://") + host;
            }
            serverHosts_.push_back(ServerHost{std::move(host), hostPort});
        });
    }
}

std::vector<std::string> TZCSyncController::serverHosts() const {
    std::vector<std::string> hosts;
    disasterServerQueue_->sync([this, &hosts] {
        for (const auto& entry : serverHosts_) hosts.push_back(entry.host);
    });
    return hosts;
}

std::optional<std::string> TZCSyncController::urlBase() const {
    std::optional<ServerHost> host;
    const std::int64_t index = activeServer_;
    disasterServerQueue_->sync([this, index, &host] {
        if (index >= 0 && index < static_cast<std::int64_t>(serverHosts_.size()))
            host = serverHosts_[static_cast<std::size_t>(index)];
    });
    if (!host) return std::nullopt;
    return host->host + ":" + (host->port ? *host->port : defaultsText("zelmoreServerPort").value_or(""));
}

std::vector<std::string> TZCSyncController::serverBases() const {
    std::vector<std::string> bases;
    const std::string port = defaultsText("zelmoreServerPort").value_or("");
    disasterServerQueue_->sync([this, &bases, &port] {
        for (const auto& entry : serverHosts_) bases.push_back(entry.host + ":" + (entry.port ? *entry.port : port));
    });
    return bases;
}

std::string TZCSyncController::deploymentBaseLocked() const {
    const auto record = fnd::UserDefaults::standard().dictionaryForKey(kFailedOverFromKey);
    if (record && !serverHosts_.empty()) {
        const auto host = record->find("host"), base = record->find("base");
        if (host != record->end() && base != record->end() && host->second.stringValue() == serverHosts_.front().host &&
            !base->second.stringValue().empty())
            return base->second.stringValue();
    }
    if (serverHosts_.empty()) return "";
    const ServerHost& configured = serverHosts_.front();
    return configured.host + ":" + (configured.port ? *configured.port : defaultsText("zelmoreServerPort").value_or(""));
}

std::string TZCSyncController::deploymentBase() const {
    std::string base;
    disasterServerQueue_->sync([this, &base] { base = deploymentBaseLocked(); });
    return base;
}

std::optional<std::string> TZCSyncController::commandGroupId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commandGroupId_;
}

void TZCSyncController::setCommandGroupId(std::optional<std::string> groupId) {
    std::lock_guard<std::mutex> lock(mutex_);
    commandGroupId_ = std::move(groupId);
}

std::optional<std::string> TZCSyncController::url() const {
    auto base = urlBase();
    if (!base) return std::nullopt;
    return TZCStateHandlerHost::commandUrl(*base);
}

std::optional<std::string> TZCSyncController::relayBase() const {
    auto base = urlBase();
    if (!base) return std::nullopt;
    return relayBaseFor(*base);
}

std::string TZCSyncController::relayBaseFor(const std::string& base) {
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return base;
    const std::string scheme = base.substr(0, schemeEnd);
    std::string relay = scheme;
    if (fnd::text::equalsIgnoringCase(scheme, "https"))
        relay = "wss";
    else if (fnd::text::equalsIgnoringCase(scheme, "http"))
        relay = "ws";
    const std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = base.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos) authorityEnd = base.size();
    const std::string authority = base.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
    std::size_t hostEnd = std::string::npos;
    if (authority.compare(hostStart, 1, "[") == 0) {  // an IP literal has no labels to rename
        hostEnd = authority.find(']', hostStart);
        if (hostEnd != std::string::npos) ++hostEnd;
    } else {
        hostEnd = authority.find(':', hostStart);
    }
    if (hostEnd == std::string::npos) hostEnd = authority.size();
    std::string host = authority.substr(hostStart, hostEnd - hostStart);
    if (host.compare(0, 1, "[") != 0) host = relayHostName(host);
    return relay + "://" + authority.substr(0, hostStart) + host + authority.substr(hostEnd) + base.substr(authorityEnd);
}

std::optional<std::string> TZCSyncController::relayUrl() const {
    auto base = relayBase();
    const auto token = loginToken();
    if (!base || !token || token->empty() || !credentialsMayGoTo(*base)) return std::nullopt;
    // Carries the token: never write it to a log unredacted.
    return *base + "/1.0/sync.gz/" + *token;
}

bool TZCSyncController::serverIsReachable() {
    return serverIsReachable(url());
}

bool TZCSyncController::serverIsReachable(const std::optional<std::string>& url) {
    if (!url) {
        serverReachable_ = false;
        return false;
    }
    std::shared_ptr<net::Reachability> monitor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!reachability_) {
            auto parsed = fnd::Url::make(*url);
            reachability_ = net::Reachability::withHostName(parsed ? parsed->host() : *url);
        }
        monitor = reachability_;
    }
    const bool reachable = monitor->status() != net::Reachability::kNotReachable;
    serverReachable_ = reachable;
    return reachable;
}

void TZCSyncController::updateConnectionType() {
    std::shared_ptr<net::Reachability> wifi;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wifi = reachabilityForLocalWiFi_;
    }
    const auto status = wifi ? wifi->status() : net::Reachability::kNotReachable;
    std::string type = "None";
    if (status == net::Reachability::kReachableViaWiFi)
        type = "Wifi";
    else if (status == net::Reachability::kReachableViaWWAN)
        type = "Carrier";
    serverReachable_ = type != "None";
    if (type == "None") pingInMS_ = 0;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed = connectionType_ != type;
        connectionType_ = type;
        if (changed) timeOfLastPing_ = fnd::Date::distantPast();
    }
}

std::string TZCSyncController::connectionType() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionType_;
}

double TZCSyncController::timeout() const {
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.objectForKey("zelmoreConnectionTimeout").isNil()) return 360;
    return static_cast<double>(defaults.integerForKey("zelmoreConnectionTimeout"));
}

void TZCSyncController::clearServerError() {
    disasterServerQueue_->barrierSync([this] { networkFailureCount_ = 0; });
}

void TZCSyncController::serverNetworkError(bool switchNow) {
    // Counting and switching are one step, so failures reported at the same
    // moment on different threads each count once and move the index once.
    disasterServerQueue_->barrierSync([this, switchNow] {
        const std::int64_t count = ++networkFailureCount_;
        if (count <= 3 && !switchNow) return;
        networkFailureCount_ = 0;
        if (serverHosts_.empty()) return;
        std::int64_t next = activeServer_ + 1;
        if (next >= static_cast<std::int64_t>(serverHosts_.size())) next = 0;
        // The port setting is about to follow the new host: the configured
        // host keeps the port it had until now.
        auto& configured = serverHosts_.front();
        if (!configured.port) configured.port = defaultsText("zelmoreServerPort");
        activeServer_ = next;
        const ServerHost& host = serverHosts_[static_cast<std::size_t>(next)];
        TQLog("Switching to server host %@", host.host);
        // The deployment keeps its name at the next start, when the host
        // written here is the configured one.
        auto& defaults = fnd::UserDefaults::standard();
        fnd::Dictionary record{{"base", fnd::Value(deploymentBaseLocked())}, {"host", fnd::Value(host.host)}};
        defaults.setObject(kFailedOverFromKey, fnd::Value(record));
        setPersistedString(host.host, "zelmoreServerHost");
        if (host.port) setPersistedString(*host.port, "zelmoreServerPort");
    });
}

void TZCSyncController::reachabilityChanged() {
    TZCHeartbeatHandler::reset();
    auto stateThread = thread();
    if (stateThread && stateThread->isExecuting())
        TZCStateHandler::executeOnThread<TZCHeartbeatHandler>(stateThread);
}

std::string TZCSyncController::pingDescription() const {
    const std::int32_t ping = pingInMS_;
    if (ping == 0) return "Unavailable";
    if (ping > 1000) return "Poor";
    if (ping > 150) return "Average";
    if (ping > 80) return "Good";
    return "Excellent";
}

}  // namespace tq
