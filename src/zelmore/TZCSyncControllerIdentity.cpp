// Whose data the device holds: the identity of the login in force, the
// store it claims, and what another identity starts over.
#include <algorithm>

#include "core/TQCLog.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Md5.h"
#include "foundation/SecretStore.h"
#include "foundation/Text.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "store/TQMDataSharingController.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

// One rule for every name of an identity (server, users, community): ASCII
// letter case aside and nothing else, as the server compares accounts.
// Two names the server may hold apart are two identities here too.
bool sameName(const std::string& a, const std::string& b) {
    return fnd::text::equalsIgnoringAsciiCase(a, b);
}

constexpr const char* kChangeOfHandsKey = "zelmoreChangeOfHands";
// The names in force before a choice changed them, kept until the store and
// the settings name one identity again.
constexpr const char* kNamesBeforeChoiceKey = "zelmoreNamesBeforeChoice";
// The whole next login state while a change of it is written (LoginState).
constexpr const char* kLoginStateKey = "zelmoreLoginState";
// The login name the password was typed for.
constexpr const char* kPasswordForKey = "zelmorePasswordFor";

std::optional<std::string> nameOfValue(const fnd::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.string();
}

std::shared_ptr<TQMDataManager> loginStore() {
    return TZCSyncThreads::sharedDataManager();
}

}  // namespace

TZCSyncController::Identity TZCSyncController::currentIdentity() const {
    Identity identity;
    // The deployment, not whichever of its hosts answers now.
    identity.server = deploymentBase();
    if (identity.server.empty()) identity.server = urlBase().value_or("");
    identity.user = zelmoreUserName().value_or("");
    identity.credentialedUser = credentialedUserId().value_or("");
    if (identity.credentialedUser.empty()) identity.credentialedUser = identity.user;
    identity.community = communityName().value_or("");
    return identity;
}

std::string TZCSyncController::identityText(const Identity& identity) {
    // Each name in the form sameName compares: one identity has one text,
    // and one file name for its store set aside.
    fnd::Array parts;
    for (const auto* part :
         {&identity.server, &identity.credentialedUser, &identity.user, &identity.community})
        parts.push_back(fnd::Value(fnd::text::asciiLowercase(*part)));
    return fnd::Json::write(fnd::Value(parts)).value_or("[]");
}

std::vector<std::string> TZCSyncController::previousReleaseKeys(const Identity& identity) const {
    // The previous release lowered every letter of the key, not ASCII
    // alone, and named the server by the host that answered, which during a
    // fail-over was another host of the deployment.
    std::vector<std::string> servers{identity.server};
    if (const auto base = urlBase()) servers.push_back(*base);
    for (const auto& base : serverBases()) servers.push_back(base);
    const std::string key = identityText(identity);
    std::vector<std::string> keys;
    for (const auto& server : servers) {
        const fnd::Array parts{fnd::Value(server), fnd::Value(identity.credentialedUser),
                               fnd::Value(identity.user), fnd::Value(identity.community)};
        std::string previous = fnd::text::lowercase(fnd::Json::write(fnd::Value(parts)).value_or("[]"));
        if (previous != key && std::find(keys.begin(), keys.end(), previous) == keys.end())
            keys.push_back(std::move(previous));
    }
    return keys;
}

bool TZCSyncController::markedByPreviousReleaseFor(const std::string& mark, const Identity& identity) const {
    // The text alone does not tell: the previous release's key of one name
    // may be this release's key of another ("Émile" lowered whole is
    // "émile"). Only a mark that release wrote counts.
    auto store = loginStore();
    if (!store || !store->storeOwnerMarkedByPreviousRelease()) return false;
    const auto keys = previousReleaseKeys(identity);
    return std::find(keys.begin(), keys.end(), mark) != keys.end();
}

void TZCSyncController::adoptStoresSetAsideUnderPreviousKeys(const Identity& identity) {
    auto store = loginStore();
    if (!store) return;
    const std::string key = identityText(identity);
    for (const auto& previous : previousReleaseKeys(identity))
        if (store->adoptStoreSetAside(previous, key))
            TQLog("A store set aside by the previous release waits under its key now");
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
    if (!store || store->dbName().empty()) return;
    // A mark that cannot be read may be another identity's: none is written over it.
    const auto mark = store->storeOwnerOrFailure();
    if (!mark || *mark) return;
    const Identity identity = currentIdentity();
    // A device that never logged in holds nobody's rows yet.
    if (identity.user.empty()) return;
    store->setStoreOwner(identityText(identity));
}

std::optional<std::string> TZCSyncController::claimStoreForCurrentLogin() {
    if (auto refusal = whyLoginIsAnotherProcesss()) return refusal;
    auto store = loginStore();
    if (!store || store->dbName().empty()) return std::nullopt;
    const Identity now = currentIdentity();
    adoptStoresSetAsideUnderPreviousKeys(now);
    const auto read = store->storeOwnerOrFailure();
    // A mark that cannot be read may be another identity's: the store is
    // neither claimed nor handed over on it, and the next claim reads again.
    if (!read) return std::string("The owner of the data on this device could not be read: try again");
    const auto& recordedText = *read;
    auto recorded = recordedText ? identityOfText(*recordedText) : std::nullopt;
    // Nobody's store (new, or from before owners were recorded, which
    // recordStoreOwnerIfUnrecorded gave the last login): this login's.
    if (!recorded) return claimUnownedStoreFor(identityText(now));
    // A mark written while another host of the deployment answered, or by
    // an earlier form of the key, names the deployment from now on.
    if (sameServer(recorded->server, now.server)) recorded->server = now.server;
    if (sameIdentity(*recorded, now) || markedByPreviousReleaseFor(*recordedText, now)) {
        if (*recordedText != identityText(now) || store->storeOwnerMarkedByPreviousRelease())
            store->setStoreOwner(identityText(now));
        return std::nullopt;
    }
    const bool credentialsChanged = !sameServer(recorded->server, now.server) ||
                                    !sameName(recorded->credentialedUser, now.credentialedUser);
    // The community chosen, the roles and the login-as ability were the
    // previous user's: this one chooses again, once the change is made.
    Identity next = now;
    if (credentialsChanged) {
        next.community.clear();
        adoptStoresSetAsideUnderPreviousKeys(next);
    }
    const bool communityChanged = !sameName(recorded->community, next.community);
    // The same login choosing its first community: its store holds only
    // what the token information wrote, and becomes the community's,
    // unless the community has a store of its own set aside.
    const bool completing =
        !credentialsChanged && recorded->community.empty() && sameName(recorded->user, next.user);
    if (completing && !fnd::Files::exists(store->storeSetAsidePath(identityText(next)))) {
        store->setStoreOwner(identityText(next));
        return std::nullopt;
    }
    TQLog("Another identity logs in: the previous one's data is set aside");
    // No data of the previous identity is applied from here on, and its
    // push socket (opened with its token) closes.
    TZCLoginFence::raiseWaitingForData();
    TZCSyncSocketHandler::sharedInstance()->closeSocket();
    // The change is recorded before the stores move: a kill in its middle is
    // finished at the next launch, before anything goes out. The mark is the
    // previous identity's key first, so that the store in place always tells
    // how far the change got, and its store set aside is found by its key.
    const std::string from = identityText(*recorded), to = identityText(next);
    if (*recordedText != from && !store->setStoreOwner(from))
        return std::string(
            "The data of the previous login could not be set aside: the store cannot be written");
    if (!recordChangeOfHands(from, to, credentialsChanged, communityChanged))
        return std::string(
            "The data of the previous login could not be set aside: the settings cannot be written");
    if (auto failure = store->changeStoreOwner(from, to)) {
        TQLog("The store did not change hands: %@", *failure);
        // The store in place is the previous identity's, as it was, unless
        // it could not even be put back: then nothing of the previous
        // identity's sync state fits it.
        if (store->storeOwner() != std::optional<std::string>(from))
            finishChangeOfHands(credentialsChanged, communityChanged);
        forgetChangeOfHands();
        return refusalText(*failure);
    }
    TQMDataManager::ownerChangeStep("moved");
    finishChangeOfHands(credentialsChanged, communityChanged);
    forgetChangeOfHands();
    return std::nullopt;
}

std::optional<std::string> TZCSyncController::whyStoreIsNotSignedInIdentitys(
    const std::optional<std::string>& ownerMark) const {
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.dictionaryForKey(kChangeOfHandsKey)) return std::string("the store is changing hands");
    if (defaults.dictionaryForKey(kNamesBeforeChoiceKey))
        return std::string("a change of the user or community waits for the server");
    const auto recorded = ownerMark ? identityOfText(*ownerMark) : std::nullopt;
    if (!recorded) return std::string("the store is not yet marked as any login's");
    const Identity now = currentIdentity();
    if (now.user.empty() || !(sameIdentity(*recorded, now) || markedByPreviousReleaseFor(*ownerMark, now)))
        return std::string("the store is still another login's");
    return std::nullopt;
}

std::optional<std::string> TZCSyncController::claimUnownedStoreFor(const std::string& key) {
    auto store = loginStore();
    // Unless `key` has a store of its own set aside: a change of hands cut
    // short leaves an empty store in place while the real one waits among
    // those set aside. That one comes back, so it is never overwritten later
    // by this identity's next store set aside.
    if (fnd::Files::exists(store->storeSetAsidePath(key)) && !store->hasUnsentChanges())
        return bringBackStoreSetAside(key);
    // Claimed only when the store is open and marked as this identity's.
    if (!store->setStoreOwner(key)) return std::string("The store of this login could not be marked as its own");
    return std::nullopt;
}

bool TZCSyncController::recordChangeOfHands(const std::string& from, const std::string& to,
                                            bool credentialsChanged, bool communityChanged) {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject(kChangeOfHandsKey,
                       fnd::Value(fnd::Dictionary{{"from", fnd::Value(from)},
                                                  {"to", fnd::Value(to)},
                                                  {"credentialsChanged", fnd::Value(credentialsChanged)},
                                                  {"communityChanged", fnd::Value(communityChanged)}}));
    if (!defaults.synchronize()) {
        defaults.removeObjectForKey(kChangeOfHandsKey);
        return false;
    }
    TQMDataManager::ownerChangeStep("recorded");
    return true;
}

void TZCSyncController::forgetChangeOfHands() {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.removeObjectForKey(kChangeOfHandsKey);
    defaults.synchronize();
}

std::optional<std::string> TZCSyncController::bringBackStoreSetAside(const std::string& key) {
    auto store = loginStore();
    // Nothing asked for while the store in place was open is applied to the
    // one that comes back, and the push socket opened for it closes.
    TZCLoginFence::raiseWaitingForData();
    TZCSyncSocketHandler::sharedInstance()->closeSocket();
    const auto before = store->storeOwner();
    // From nobody: a kill leaves a record that no mark in place matches, so
    // the next start finishes it whatever store stands there.
    if (!recordChangeOfHands("", key, false, false))
        return std::string("The store of this login could not come back: the settings cannot be written");
    const auto failure = store->changeStoreOwner("", key);
    if (failure) {
        TQLog("The store set aside for this login did not come back: %@", *failure);
    } else {
        TQMDataManager::ownerChangeStep("moved");
    }
    if (!failure || store->storeOwner() != before) finishChangeOfHands(false, false);
    forgetChangeOfHands();
    if (failure) return refusalText(*failure);
    return std::nullopt;
}

void TZCSyncController::giveTurnToStoreWaitingWithChanges() {
    auto store = loginStore();
    if (!store || store->dbName().empty()) return;
    const auto mark = store->storeOwner();
    if (!mark || *mark != identityText(currentIdentity())) return;
    // Two stores of one identity held unsent changes (one was claimed
    // without an owner while the other waited): the one kept beside takes
    // the place of a store of its owner that holds nothing unsent.
    if (store->returnStoreKeptBeside(*mark)) TQMDataManager::ownerChangeStep("keptBesideReturned");
    if (store->hasUnsentChanges() || !store->storeSetAsideHasUnsentChanges(*mark)) return;
    TQLog(
        "A store of this login waits with unsent changes and the one in place has sent all its own: it comes "
        "back");
    if (auto failure = bringBackStoreSetAside(*mark)) TQLog("The store waiting waits again: %@", *failure);
}

void TZCSyncController::finishChangeOfHands(bool credentialsChanged, bool communityChanged) {
    if (auto threads = TZCSyncThreads::shared()) threads->forgetLostItems();
    if (credentialsChanged) {
        setCommunityName(std::nullopt);
        setRolesByCommunity({});
        setUserHasLoginAsAbility(false);
    }
    startSyncStateOver(credentialsChanged, communityChanged);
}

std::string TZCSyncController::refusalText(const std::string& failure) {
    std::string text = failure;
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

TZCSyncController::LoginState TZCSyncController::loginState() const {
    LoginState state;
    state.user = zelmoreUserName();
    state.credentialedUser = credentialedUserId();
    state.community = communityName();
    // Not through loginToken(): no read of a request.
    state.token = persistedStringForKey("zelmoreLoginToken");
    state.password = persistedStringForKey("zelmorePassword");
    state.passwordFor = fnd::UserDefaults::standard().stringForKey(kPasswordForKey);
    state.choice = fnd::UserDefaults::standard().dictionaryForKey(kNamesBeforeChoiceKey);
    return state;
}

namespace {

// The login a choice belongs to: a digest of its token, which no one can
// log in with.
std::string loginOfToken(const std::optional<std::string>& token) {
    return token && !token->empty() ? fnd::md5Hex(*token) : std::string();
}

}  // namespace

std::optional<std::string> TZCSyncController::loginName(const LoginState& state) {
    return state.credentialedUser && !state.credentialedUser->empty() ? state.credentialedUser : state.user;
}

bool TZCSyncController::sameLoginName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && sameName(*a, *b);
}

std::optional<std::pair<std::string, std::string>> TZCSyncController::passwordLogin() const {
    const auto lock = lockLoginState();
    const LoginState state = loginState();
    const auto name = loginName(state);
    if (!state.password || !name || name->empty()) return std::nullopt;
    if (state.passwordFor && !sameLoginName(state.passwordFor, name)) return std::nullopt;
    return std::make_pair(*name, *state.password);
}

bool TZCSyncController::changeLoginState(const LoginState& next) {
    // Another process holds the login of the folder: its state is its own.
    if (auto refusal = whyLoginIsAnotherProcesss()) {
        TQLog("The login state is not changed: %@", *refusal);
        return false;
    }
    const auto lock = lockLoginState();
    const LoginState now = loginState();
    noteLoginEnding(now, next);
    TQMDataManager::ownerChangeStep("loginStateWriting");
    fnd::Dictionary record;
    const auto put = [&record](const char* name, const std::optional<std::string>& value) {
        if (value) record[name] = fnd::Value(*value);
    };
    put("user", next.user);
    put("credentialedUser", next.credentialedUser);
    put("community", next.community);
    put("token", next.token);
    put("password", next.password);
    put("passwordFor", next.password ? next.passwordFor : std::nullopt);
    if (next.choice) record["choice"] = fnd::Value(*next.choice);
    const bool recorded =
        setPersistedString(fnd::Json::write(fnd::Value(std::move(record))).value_or("{}"), kLoginStateKey);
    if (!recorded) TQLog("The login state could not be recorded: its members are written one by one");
    TQMDataManager::ownerChangeStep("loginStateRecorded");
    const bool cleared = applyLoginState(next);
    TQMDataManager::ownerChangeStep("loginStateApplied");
    if (now.token && !next.token) endWebSessions();
    // The record holds the secrets too: it goes as they would.
    return (!recorded || clearSecrets({kLoginStateKey})) && cleared;
}

bool TZCSyncController::applyLoginState(const LoginState& next) {
    const LoginState now = loginState();
    // The session that ends ends before any name changes.
    std::vector<std::string> ending;
    if (!next.token && now.token) ending.emplace_back("zelmoreLoginToken");
    if (!next.password && now.password) ending.emplace_back("zelmorePassword");
    const bool cleared = ending.empty() || clearSecrets(ending);
    // The names and the choice reach the settings file in one write.
    auto& defaults = fnd::UserDefaults::standard();
    const auto put = [&defaults](const char* key, const std::optional<fnd::Value>& value) {
        if (value)
            defaults.setObject(key, *value);
        else
            defaults.removeObjectForKey(key);
    };
    const auto text = [](const std::optional<std::string>& name) {
        return name ? std::optional<fnd::Value>(fnd::Value(*name)) : std::nullopt;
    };
    put("zelmoreUserName", text(next.user));
    put("credentialedUserId", text(next.credentialedUser));
    put("communityName", text(next.community));
    put(kPasswordForKey, text(next.password ? next.passwordFor : std::nullopt));
    put(kNamesBeforeChoiceKey,
        next.choice ? std::optional<fnd::Value>(fnd::Value(*next.choice)) : std::nullopt);
    if (!defaults.synchronize()) TQLog("The names in force could not be written");
    // Whom they were given by goes first: a token or password in the file is
    // never without it.
    if ((next.password && next.password != now.password) || (next.token && next.token != now.token))
        setPersistedString(issuerText(currentIdentity().server, loginName(next).value_or("")),
                           kCredentialsIssuedByKey);
    if (next.password && next.password != now.password) setPersistedString(next.password, "zelmorePassword");
    if (next.token && next.token != now.token) setPersistedString(next.token, "zelmoreLoginToken");
    return cleared;
}

void TZCSyncController::finishLoginStateChange() {
    const auto text = fnd::SecretStore::shared().get(kLoginStateKey);
    if (!text) return;
    const fnd::Value record = fnd::Json::parse(*text);
    if (record.isDictionary()) {
        TQLog("A change of the login state was cut short: it is made whole now");
        LoginState next;
        const auto& fields = record.dictionary();
        const auto take = [&fields](const char* name) {
            auto it = fields.find(name);
            return it == fields.end() ? std::nullopt : nameOfValue(it->second);
        };
        next.user = take("user");
        next.credentialedUser = take("credentialedUser");
        next.community = take("community");
        next.token = take("token");
        next.password = take("password");
        next.passwordFor = take("passwordFor");
        auto it = fields.find("choice");
        if (it != fields.end() && it->second.isDictionary()) next.choice = it->second.dictionary();
        applyLoginState(next);
    }
    clearSecrets({kLoginStateKey});
}

fnd::Dictionary TZCSyncController::choiceBefore(const LoginState& state, bool switching) {
    // A name not set is left out.
    fnd::Dictionary names{{"switching", fnd::Value(switching)},
                          {"login", fnd::Value(loginOfToken(state.token))}};
    const auto put = [&names](const char* key, const std::optional<std::string>& name) {
        if (name) names[key] = fnd::Value(*name);
    };
    put("user", state.user);
    put("credentialedUser", state.credentialedUser);
    put("community", state.community);
    return names;
}

void TZCSyncController::forgetNamesBeforeChoice() {
    auto& defaults = fnd::UserDefaults::standard();
    if (defaults.objectForKey(kNamesBeforeChoiceKey).isNilOrNull()) return;
    defaults.removeObjectForKey(kNamesBeforeChoiceKey);
    defaults.synchronize();
}

void TZCSyncController::endLoginOfUnknownSession(LoginState next) {
    // The server's session may be either user's: no request goes out with
    // its token again, and the next token is a fresh session in the name of
    // the store's owner.
    TZCLoginFence::raise();
    next.token.reset();
    changeLoginState(next);
    setTokenScopeIsSent(false);
    setZelmoreHasSynced(false);
    setManifestSetupRequested(false);
    setManifestSetupComplete(false);
    loginAsUserListRequested_ = false;
    loginAsUserListReceived_ = false;
}

void TZCSyncController::finishInterruptedChangeOfHands() {
    auto& defaults = fnd::UserDefaults::standard();
    auto store = loginStore();
    const bool open = store && !store->dbName().empty();
    // The bound's deletions a kill kept the host from hearing of.
    if (open) store->tellOfStoresDiscardedUntold();
    const auto record = defaults.dictionaryForKey(kChangeOfHandsKey);
    // How far the change got is told by the mark alone: one that cannot be
    // read leaves the record (nothing goes out meanwhile) to the next start.
    const auto read = record && open ? store->storeOwnerOrFailure()
                                     : std::optional<std::optional<std::string>>(std::optional<std::string>());
    if (!read) {
        TQLog("A change of hands was cut short and the store's mark cannot be read: it waits for the next start");
        return;
    }
    if (record) {
        const auto& owner = *read;
        const auto field = [&record](const char* key) {
            auto it = record->find(key);
            return it == record->end() ? fnd::Value() : it->second;
        };
        // Still marked as the previous identity's: the change never got past
        // its start, and nothing of it is left to finish.
        if (!owner || *owner != field("from").stringValue()) {
            TQLog("A change of hands was cut short: its sync state starts over now");
            finishChangeOfHands(field("credentialsChanged").boolValue(),
                                field("communityChanged").boolValue());
            // Cut while the stores moved: an empty store without an owner
            // stands in place. The store of the identity the change went to
            // comes back when it waits, else the empty one becomes its own:
            // that identity's, whatever names the settings hold now (the
            // check below ends a login held under other names).
            const std::string to = field("to").stringValue();
            if (open && !owner && !to.empty()) {
                if (auto failure = claimUnownedStoreFor(to)) TQLog("The store in place stays unowned: %@", *failure);
            }
        }
        forgetChangeOfHands();
    }
    finishInterruptedChoice();
    giveTurnToStoreWaitingWithChanges();
    const auto mark = open ? store->storeOwner() : std::nullopt;
    auto marked = mark ? identityOfText(*mark) : std::nullopt;
    const Identity now = currentIdentity();
    judgeSecretsTakenOver(now);
    if (!marked) {
        // Every token this release is given claims the store before it is
        // used: one held beside a store no login marked (a new store, or
        // one this application never logged in to) was given for other
        // data, perhaps by another server, and goes to none.
        const auto read = open ? store->storeOwnerOrFailure() : std::nullopt;
        const auto lock = lockLoginState();
        if (read && !*read && tokenValid()) {
            TQLog("The token held was not given for the store in place: it is not sent, and the login asks again");
            endLoginOfUnknownSession(loginState());
        }
        return;
    }
    // Another server configured since the store was claimed (the settings
    // changed while the app was not running): the token and the password
    // were given for the store's server and go to no other.
    if (!now.server.empty() && !sameServer(marked->server, now.server)) {
        endLoginForAnotherServer();
        return;
    }
    // A token held for names the store is not marked with may be another
    // user's session (a logout of the previous release cut between its
    // writes): nothing goes out with it, and the next token claims the store.
    const auto lock = lockLoginState();
    // A password kept without the name it was typed for (the previous
    // release kept none) is the login's the store is marked with: it goes
    // under no other name the settings hold now.
    if (LoginState state = loginState(); state.password && !state.passwordFor) {
        state.passwordFor = marked->credentialedUser.empty() ? marked->user : marked->credentialedUser;
        changeLoginState(state);
    }
    if (tokenValid() && !sameIdentity(*marked, now) && !markedByPreviousReleaseFor(*mark, now)) {
        TQLog("The token held is not for the names of the store in place: its login ends");
        // With its password when the login name is another: the password
        // was typed for the store's.
        LoginState next = loginState();
        if (!sameName(marked->credentialedUser, now.credentialedUser)) next.password.reset();
        endLoginOfUnknownSession(next);
    }
}

std::string TZCSyncController::issuerText(const std::string& server, const std::string& login) {
    return fnd::Json::write(fnd::Value(fnd::Array{fnd::Value(server), fnd::Value(login)})).value_or("[]");
}

void TZCSyncController::judgeSecretsTakenOver(const Identity& now) {
    auto& secrets = fnd::SecretStore::shared();
    if (!secrets.get(fnd::SecretStore::kAdoptedKey)) return;
    {
        // The previous release kept one secrets file for every application
        // without a bundle identifier, whatever its folder and server: what
        // came from it goes only where the file says it was given.
        const auto lock = lockLoginState();
        LoginState state = loginState();
        const fnd::Value issuer = fnd::Json::parse(secrets.get(kCredentialsIssuedByKey).value_or(""));
        const bool recorded = issuer.isArray() && issuer.array().size() == 2 && issuer.array()[0].isString() &&
                              issuer.array()[1].isString();
        const std::string login = loginName(state).value_or("");
        const bool ours = recorded && !now.server.empty() && !login.empty() &&
                          sameServer(issuer.array()[0].string(), now.server) &&
                          sameName(issuer.array()[1].string(), login);
        if (!ours && (state.token || state.password)) {
            TQLog(recorded ? "The secrets of the previous release were given by another server or login: the login "
                             "asks again"
                           : "The secrets of the previous release do not say whom they were given by: the login asks "
                             "again");
            state.password.reset();
            endLoginOfUnknownSession(state);
        }
        // The previous release's file goes once judged, unless it records
        // another server's or login's secrets: those wait for the
        // application they were given to.
        const std::string previous = fnd::SecretStore::previousReleaseFilePath();
        if ((!recorded || ours) && !previous.empty() && previous != secrets.filePath() &&
            fnd::Files::exists(previous) && !fnd::Files::remove(previous))
            TQLog("The previous release's secrets file could not be removed: it is judged again at the next take-over");
    }
    if (!clearSecrets({fnd::SecretStore::kAdoptedKey}))
        TQLog("The mark of the secrets taken over could not be removed: they are judged again at the next start");
}

void TZCSyncController::endLoginForAnotherServer() {
    TQLog("Another server is configured than the one the store's login was given by: that login ends");
    // Read and written under the login state's lock, as every change of it
    // is; the claim below runs after it is let go.
    auto stateLock = lockLoginState();
    LoginState next = loginState();
    if (next.token || next.password || next.choice) {
        // As at a logout: a login as another user ends with it, and the
        // next token is the credentialed user's own session.
        if (next.credentialedUser && !next.credentialedUser->empty()) {
            next.user = next.credentialedUser;
            next.credentialedUser.reset();
        }
        next.password.reset();
        next.choice.reset();
        endLoginOfUnknownSession(next);
    }
    // So do the roles the host kept for the login (at its login-as choice):
    // they were the previous server's answer, and answer for no other.
    auto& defaults = fnd::UserDefaults::standard();
    if (!defaults.objectForKey("credentialedRoles").isNilOrNull() ||
        !defaults.objectForKey("credentialedRolesFor").isNilOrNull()) {
        defaults.removeObjectForKey("credentialedRoles");
        defaults.removeObjectForKey("credentialedRolesFor");
        if (!defaults.synchronize()) TQLog("The roles kept for the previous server's login could not be removed");
    }
    stateLock.unlock();
    // Another deployment is another identity: the store is claimed anew as
    // at any other identity's login, so that its mark names the server
    // whatever is typed from now on is for. A mark of the previous release
    // may name a host of the deployment's routing table, not known yet at
    // this point: that store waits for the next token's claim instead.
    auto store = loginStore();
    if (!zelmoreUserName() || zelmoreUserName()->empty() || store->storeOwnerMarkedByPreviousRelease()) return;
    if (auto failure = claimStoreForCurrentLogin()) TQLog("The store stays the previous server's: %@", *failure);
}

void TZCSyncController::finishInterruptedChoice() {
    const LoginState state = loginState();
    if (!state.choice) return;
    const fnd::Dictionary& before = *state.choice;
    const auto name = [&before](const char* key) {
        auto it = before.find(key);
        return it == before.end() ? std::nullopt : nameOfValue(it->second);
    };
    // A choice belongs to the login it was made in: one of a login that
    // ended since (a logout, another user's login) says nothing of the names
    // in force. The previous release noted no login: its choice is the
    // login's held.
    const auto login = name("login");
    const bool tokenHeld = !loginOfToken(state.token).empty();
    if (!tokenHeld || (login && *login != loginOfToken(state.token))) {
        TQLog("A choice of a login that has ended is forgotten");
        forgetNamesBeforeChoice();
        return;
    }
    LoginState next = state;
    next.choice.reset();
    // A choice cut before its store changed hands: the store is still the
    // previous identity's, and so the settings name it again.
    Identity previous;
    previous.server = currentIdentity().server;
    previous.user = name("user").value_or("");
    previous.credentialedUser = name("credentialedUser").value_or(previous.user);
    previous.community = name("community").value_or("");
    auto store = loginStore();
    const auto mark = store && !store->dbName().empty() ? store->storeOwner() : std::nullopt;
    const auto marked = mark ? identityOfText(*mark) : std::nullopt;
    const bool restore =
        marked && !sameIdentity(*marked, currentIdentity()) && sameIdentity(*marked, previous);
    if (restore) {
        TQLog("A choice was cut short before the store changed hands: the previous names are in force again");
        next.user = name("user");
        next.credentialedUser = name("credentialedUser");
        next.community = name("community");
    }
    // A switch whose answer was never recorded: the server's session may be
    // either user's, whatever the names say now.
    auto it = before.find("switching");
    if (it != before.end() && it->second.boolValue())
        endLoginOfUnknownSession(next);
    else
        changeLoginState(next);
    if (restore) setUserHasLoginAsAbility(checkRolesForLoginAsAbility());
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
    endWebSessions();
}

}  // namespace tq
