#include "zelmore/TZCLoginRequestHost.h"

#include <mutex>

#include "zelmore/TZCSyncController.h"

namespace tq {
namespace {
std::mutex& hostMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TZCLoginRequestHost>& hostSlot() {
    // Never destroyed: the sync threads reach it until the process ends.
    static auto& host = *new std::shared_ptr<TZCLoginRequestHost>();
    return host;
}
}  // namespace

void TZCLoginRequestHost::setShared(std::shared_ptr<TZCLoginRequestHost> host) {
    std::lock_guard<std::mutex> lock(hostMutex());
    hostSlot() = std::move(host);
}

std::shared_ptr<TZCLoginRequestHost> TZCLoginRequestHost::shared() {
    std::lock_guard<std::mutex> lock(hostMutex());
    return hostSlot();
}

void TZCLoginRequestHost::authenticationSuccessToken(const std::optional<std::string>& token, std::uint64_t) {
    TZCSyncController::sharedInstance().setLoginToken(token);
}

void TZCLoginRequestHost::setRolesByCommunity(const fnd::Dictionary& roles) {
    TZCSyncController::sharedInstance().setRolesByCommunity(roles);
}

}  // namespace tq
