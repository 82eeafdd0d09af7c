/*
 * Keeps one process-wide registry, under one mutex, of the configured statuses and the running
 * notifiers. A query derives a monitor's status from it on the spot. A configure call changes the
 * state under the lock, releases it, then has announceChanges compare each watcher's derived
 * status with the last one recorded and post the differences through the watchers' executors. A
 * monitor's destructor unregisters it, which keeps the registry's raw pointers valid.
 */
#include "net/Reachability.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

namespace net {

// The configured state and the monitors whose notifier runs.
struct ReachabilityRegistry {
    struct Watcher {
        // Serves as identity and for the status lookup; it stays valid because ~Reachability
        // removes the entry under the mutex before the members go.
        const Reachability* monitor;
        std::weak_ptr<fnd::Object> weak;
        fnd::ExecutorPtr executor;
        Reachability::Status last;
    };

    std::mutex mutex;
    Reachability::Status device = Reachability::kReachableViaWiFi;
    std::map<std::string, Reachability::Status> hosts;
    std::vector<Watcher> watchers;

    static ReachabilityRegistry& shared() {
        // Never deleted, so a monitor destroyed during static destruction can still lock the
        // mutex.
        static auto* registry = new ReachabilityRegistry();
        return *registry;
    }

    // The caller holds the mutex.
    Reachability::Status statusLocked(const Reachability& monitor) const {
        switch (monitor.kind_) {
            case Reachability::Kind::Internet:
                return device;
            case Reachability::Kind::LocalWiFi:
                // Anything but Wi-Fi counts as unreachable here: a device moving from WWAN (1) to
                // none (0) leaves this status at 0, so nothing is posted.
                return device == Reachability::kReachableViaWiFi ? device : Reachability::kNotReachable;
            case Reachability::Kind::Host: {
                auto it = hosts.find(monitor.host_);
                return it == hosts.end() ? device : it->second;
            }
        }
        return device;
    }

    // Posts for each running notifier whose status moved; called after a change.
    void announceChanges() {
        // Filled under the lock, posted after it: an executor that ran a block at once could
        // otherwise lock the mutex again through status().
        std::vector<std::pair<std::shared_ptr<fnd::Object>, fnd::ExecutorPtr>> posts;
        {
            std::lock_guard lock(mutex);
            for (auto& watcher : watchers) {
                auto now = statusLocked(*watcher.monitor);
                if (now == watcher.last) continue;
                watcher.last = now;
                // The strong reference keeps the monitor alive until its block has run; one
                // already being destroyed yields null and is skipped.
                if (auto monitor = watcher.weak.lock()) posts.emplace_back(monitor, watcher.executor);
            }
        }
        for (auto& [monitor, executor] : posts) {
            executor->post([monitor = monitor] {
                fnd::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification,
                                                              fnd::Value(monitor));
            });
        }
    }
};

std::shared_ptr<Reachability> Reachability::forInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability(Kind::Internet, ""));
}

std::shared_ptr<Reachability> Reachability::forLocalWiFi() {
    return std::shared_ptr<Reachability>(new Reachability(Kind::LocalWiFi, ""));
}

std::shared_ptr<Reachability> Reachability::withHostName(std::string host) {
    return std::shared_ptr<Reachability>(new Reachability(Kind::Host, std::move(host)));
}

Reachability::~Reachability() {
    stopNotifier();
}

Reachability::Status Reachability::status() const {
    auto& registry = ReachabilityRegistry::shared();
    std::lock_guard lock(registry.mutex);
    return registry.statusLocked(*this);
}

bool Reachability::startNotifier() {
    auto& registry = ReachabilityRegistry::shared();
    std::lock_guard lock(registry.mutex);
    for (const auto& watcher : registry.watchers)
        if (watcher.monitor == this) return true;
    // Recording the current status here means only later changes post. A repeated start has
    // returned above and keeps the first call's queue.
    registry.watchers.push_back(
        {this, weak_from_this(), fnd::DispatchQueue::current(), registry.statusLocked(*this)});
    return true;
}

void Reachability::stopNotifier() {
    auto& registry = ReachabilityRegistry::shared();
    std::lock_guard lock(registry.mutex);
    auto& list = registry.watchers;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& w) { return w.monitor == this; }),
               list.end());
}

void Reachability::configure(Status deviceStatus) {
    auto& registry = ReachabilityRegistry::shared();
    {
        std::lock_guard lock(registry.mutex);
        registry.device = deviceStatus;
    }
    registry.announceChanges();
}

void Reachability::configureHost(const std::string& host, Status status) {
    auto& registry = ReachabilityRegistry::shared();
    {
        std::lock_guard lock(registry.mutex);
        registry.hosts[host] = status;
    }
    registry.announceChanges();
}

void Reachability::resetForTesting() {
    auto& registry = ReachabilityRegistry::shared();
    std::lock_guard lock(registry.mutex);
    registry.device = kReachableViaWiFi;
    registry.hosts.clear();
    registry.watchers.clear();
}

}  // namespace net
