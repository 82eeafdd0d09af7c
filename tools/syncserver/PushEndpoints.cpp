// The sync service's side of the push socket: whose token may open one, who
// may read what, and which logged changes are new since the last push.
#include "foundation/Json.h"
#include "syncserver/DeliveryPlan.h"
#include "syncserver/SyncService.h"

namespace syncserver {

std::optional<SessionRecord> SyncService::sessionForPushToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    if (token.empty()) return std::nullopt;
    auto session = sessionForHeader("Bearer " + token);
    if (!session || session->community.empty()) return std::nullopt;
    return session;
}

bool SyncService::sessionMayRead(std::int64_t id, const std::string& type) {
    std::lock_guard lock(mutex_);
    const auto session = data_.session(id);
    return session && mayRead(*session, type);
}

std::vector<std::pair<std::string, std::vector<PushElement>>> SyncService::takeChangesToPush() {
    std::lock_guard lock(mutex_);
    const std::int64_t last = data_.lastChangeSeq();
    // A reload starts the change log again.
    if (!lastPushedChange_ || *lastPushedChange_ > last) {
        lastPushedChange_ = last;
        return {};
    }
    std::vector<std::pair<std::string, std::vector<PushElement>>> out;
    for (const auto& community : data_.allCommunities()) {
        std::vector<PushElement> elements;
        for (const auto& change : data_.changesAfter(community, "", *lastPushedChange_, last - *lastPushedChange_)) {
            if (!change.target.empty() || change.seq > last) continue;  // re-deliveries go to one device only
            if (change.op == "truncate") {
                elements.push_back({change.type, "{\"truncate\":" + fnd::Json::write(fnd::Value(change.type)).value_or("\"\"") + "}"});
            } else if (change.op == "delete") {
                elements.push_back({change.type, deletionElement(change.type, change.clientId, change.serverId).json()});
            } else if (const auto stored = data_.storedItem(community, change.type, change.clientId)) {
                elements.push_back({change.type, elementFor(*stored).json()});
            }
        }
        if (!elements.empty()) out.emplace_back(community, std::move(elements));
    }
    lastPushedChange_ = last;
    return out;
}

}  // namespace syncserver
