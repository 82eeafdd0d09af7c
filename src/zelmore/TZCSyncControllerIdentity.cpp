// Whose data the device holds: the identity of the login in force, the
// store it claims, and what another identity starts over.
#include "core/TQCLog.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "store/TQMDataManager.h"
#include "store/TQMDataSharingController.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    return TQMDataSharingController::isSignedInName(a, b);
}

std::shared_ptr<TQMDataManager> loginStore() {
    return TZCSyncThreads::sharedDataManager();
}

}  // namespace

TZCSyncController::Identity TZCSyncController::currentIdentity() const {
    Identity identity;
    identity.server = urlBase().value_or("");
    identity.user = zelmoreUserName().value_or("");
    identity.credentialedUser = credentialedUserId().value_or("");
    if (identity.credentialedUser.empty()) identity.credentialedUser = identity.user;
    identity.community = communityName().value_or("");
    return identity;
}

std::string TZCSyncController::identityText(const Identity& identity) {
    const fnd::Array parts{fnd::Value(identity.server), fnd::Value(identity.credentialedUser),
                           fnd::Value(identity.user), fnd::Value(identity.community)};
    // Lower case, as names compare: one identity has one text, and one file
    // name for its store set aside.
    return fnd::text::lowercase(fnd::Json::write(fnd::Value(parts)).value_or("[]"));
}

std::optional<TZCSyncController::Identity> TZCSyncController::identityOfText(const std::string& text) {
    const fnd::Value parts = fnd::Json::parse(text);
    if (!parts.isArray() || parts.array().size() != 4) return std::nullopt;
    for (const auto& part : parts.array())
        if (!part.isString()) return std::nullopt;
    const auto& a = parts.array();
    return Identity{a[0].string(), a[1].string(), a[2].string(), a[3].string()};
}

bool TZCSyncController::sameServer(const std::string& recorded, const std::string& now) const {
    if (sameName(recorded, now)) return true;
    // A fail-over host of the deployment's routing table serves the same accounts.
    for (const auto& base : serverBases())
        if (sameName(recorded, base)) return !now.empty();
    return false;
}

bool TZCSyncController::sameIdentity(const Identity& a, const Identity& b) const {
    return sameServer(a.server, b.server) && sameName(a.credentialedUser, b.credentialedUser) &&
           sameName(a.user, b.user) && sameName(a.community, b.community);
}

void TZCSyncController::recordStoreOwnerIfUnrecorded() {
    auto store = loginStore();
    if (!store || store->dbName().empty() || store->storeOwner()) return;
    const Identity identity = currentIdentity();
    // A device that never logged in holds nobody's rows yet.
    if (identity.user.empty()) return;
    store->setStoreOwner(identityText(identity));
}

void TZCSyncController::claimStoreForCurrentLogin() {
    auto store = loginStore();
    if (!store || store->dbName().empty()) return;
    Identity now = currentIdentity();
    const auto recordedText = store->storeOwner();
    const auto recorded = recordedText ? identityOfText(*recordedText) : std::nullopt;
    if (!recorded) {
        // Nobody's store (new, or from before owners were recorded, which
        // recordStoreOwnerIfUnrecorded gave the last login): this login's.
        store->setStoreOwner(identityText(now));
        return;
    }
    if (sameIdentity(*recorded, now)) return;
    const bool credentialsChanged =
        !sameServer(recorded->server, now.server) || !sameName(recorded->credentialedUser, now.credentialedUser);
    if (credentialsChanged) {
        // The community chosen, the roles and the login-as ability were the
        // previous user's: this one chooses again.
        setCommunityName(std::nullopt);
        setRolesByCommunity({});
        setUserHasLoginAsAbility(false);
        now = currentIdentity();
    }
    const bool communityChanged = !sameName(recorded->community, now.community);
    // The same login choosing its first community: its store holds only
    // what the token information wrote, and becomes the community's,
    // unless the community has a store of its own set aside.
    const bool completing = !credentialsChanged && recorded->community.empty() && sameName(recorded->user, now.user);
    if (completing && !fnd::Files::exists(store->storeSetAsidePath(identityText(now)))) {
        store->setStoreOwner(identityText(now));
        return;
    }
    TQLog("Another identity logs in: the previous one's data is set aside");
    // No data of the previous identity is applied from here on, and its
    // push socket (opened with its token) closes.
    TZCLoginFence::raiseWaitingForData();
    TZCSyncSocketHandler::sharedInstance()->closeSocket();
    if (auto threads = TZCSyncThreads::shared()) threads->forgetLostItems();
    if (!store->changeStoreOwner(*recordedText, identityText(now)))
        TQLog("The store could not change hands cleanly");
    startSyncStateOver(credentialsChanged, communityChanged);
}

void TZCSyncController::startSyncStateOver(bool credentialsChanged, bool communityChanged) {
    setZelmoreHasSynced(false);
    setOptimizeComplete(false);
    setManifestSetupComplete(false);
    setManifestSetupRequested(false);
    setZelmoreRegistered(false);
    setItemsSyncedSize(0);
    setItemsTotalSize(0);
    setTimeToGetLoginStatus(std::nullopt);
    // The device properties name the credentialed user's session and the
    // community: sent again when either changes. A change of the effective
    // user alone goes through the switch-user request.
    if (credentialsChanged || communityChanged) setTokenScopeIsSent(false);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cachedCommunities_.reset();
        ++communitiesGeneration_;
    }
    // Saved search texts and choices were the previous identity's.
    auto& defaults = fnd::UserDefaults::standard();
    for (const auto& [key, value] : defaults.dictionaryRepresentation())
        if (key.find("TQKFilterViewController") != std::string::npos) defaults.removeObjectForKey(key);
    defaults.synchronize();
    // So were the web sessions' cookies.
    net::CookieStore::shared().clear();
}

}  // namespace tq
