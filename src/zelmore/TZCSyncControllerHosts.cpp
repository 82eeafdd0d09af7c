// Server hosts, reachability and fail-over: the configured host first, then
// the alternate hosts of the routing table; four failures in a row move the
// client to the next host and remember it for the next start.
#include "core/TQCLog.h"
#include "foundation/Clock.h"
#include "foundation/Url.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "zelmore/TZCDisasterServerDefinition.h"
#include "zelmore/TZCHeartbeatHandler.h"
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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

void TZCSyncController::loadServerURLs() {
    const auto host = defaultsText("zelmoreServerHost");
    const auto port = defaultsText("zelmoreServerPort");
    if (!host || host->empty() || !port || port->empty()) return;
    disasterServerQueue_->barrierSync([this, &host] { serverHosts_.push_back(*host); });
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
        const std::string host = (port.intValue() == 443 ? "https://" : "http://") + address.stringValue();
        disasterServerQueue_->barrierSync([this, host] { serverHosts_.push_back(host); });
    }
}

std::vector<std::string> TZCSyncController::serverHosts() const {
    std::vector<std::string> hosts;
    disasterServerQueue_->sync([this, &hosts] { hosts = serverHosts_; });
    return hosts;
}

std::optional<std::string> TZCSyncController::urlBase() const {
    std::optional<std::string> host;
    const std::int64_t index = activeServer_;
    disasterServerQueue_->sync([this, index, &host] {
        if (index >= 0 && index < static_cast<std::int64_t>(serverHosts_.size()))
            host = serverHosts_[static_cast<std::size_t>(index)];
    });
    if (!host) return std::nullopt;
    return *host + ":" + defaultsText("zelmoreServerPort").value_or("");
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
    return *base + "/tz/1/device/command";
}

std::optional<std::string> TZCSyncController::relayBase() const {
    auto base = urlBase();
    if (!base) return std::nullopt;
    replaceAll(*base, "http", "ws");
    replaceAll(*base, "tqcloud", "ws-tqcloud");
    return base;
}

std::optional<std::string> TZCSyncController::relayUrl() const {
    auto base = relayBase();
    const auto token = loginToken();
    if (!base || !token || token->empty()) return std::nullopt;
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
        activeServer_ = next;
        const std::string host = serverHosts_[static_cast<std::size_t>(next)];
        TQLog("Switching to server host %@", host);
        setPersistedString(host, "zelmoreServerHost");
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
