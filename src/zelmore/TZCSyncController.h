#pragma once
// The sync client's one process-wide object: persisted state and settings
// defaults, the login and registration state machine, server hosts with
// reachability and fail-over, and the state thread with its one-second tick.
//
// Persisted values live in the standard user defaults, each setter writes
// through at once. The secrets "zelmorePassword", "zelmoreLoginToken" and
// "zelmoreAuthorizationCode" live in fnd::SecretStore under the same key
// names instead, and their values never reach a log line.
//
// Rules a caller keeps:
// - The controller is never released; it may be used from any thread.
// - actOnState runs on the state thread once that thread runs: a call from
//   the state thread runs at once, a call from elsewhere is queued there.
//   Delegate calls of the machine therefore come from the state thread.
// - The threads never stop; tests use stopThreadsForTesting()/resetForTesting().
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/ObserverToken.h"
#include "foundation/Thread.h"
#include "foundation/Value.h"
#include "zelmore/TZCLoginRequestHost.h"

namespace net {
class Reachability;
}

namespace tq {

class TZCStateHandler;
class TZCZelmoreApplicationDelegate;

class TZCSyncController {
  public:
    // Made and initialised on the first call. Another thread's first call
    // waits until initialisation has finished, so no thread but the
    // initialising one ever sees a half-initialised controller.
    static TZCSyncController& sharedInstance();

    // ---- Tests only; the library never calls these. ----
    // Stops the state thread, forgets every in-memory field and runs the
    // initialisation again (settings bundle, host list) with the defaults,
    // bundle and clock now in force.
    void resetForTesting();
    void stopThreadsForTesting();
    // Runs at every read of the login token, just before it is read, so a
    // test can land a login or a fail-over between two steps of a request.
    // An empty function (or resetForTesting) removes it.
    void setLoginTokenReadHookForTesting(std::function<void()> hook);

    // ---- Persisted state ----
    // True for the keys whose values are secrets (those above, and the
    // record of a change of the login state, which holds them).
    static bool isSecretKey(const std::string& key);
    // Written to the secrets file with every token or password it keeps:
    // the server and login name they were given for (issuerText), so that
    // a file taken over by another release tells whom they go to.
    static constexpr const char* kCredentialsIssuedByKey = "zelmoreCredentialsIssuedBy";
    // ["<server>", "<login name>"]
    static std::string issuerText(const std::string& server, const std::string& login);

    // Absent keys read as nullopt / NO / 0; a nullopt string removes the key.
    std::optional<std::string> persistedStringForKey(const std::string& key) const;
    bool persistedBoolForKey(const std::string& key) const;
    std::int32_t persistedIntForKey(const std::string& key) const;
    // True when the value (or its removal) reached the file.
    bool setPersistedString(const std::optional<std::string>& value, const std::string& key);
    // True when the settings file holds the value afterwards.
    bool setPersistedBool(bool value, const std::string& key);
    void setPersistedInt(std::int32_t value, const std::string& key);

    // The members of the login state one by one: each write is a change of
    // the login state (see LoginState), made under its lock.
    std::optional<std::string> zelmoreUserName() const { return persistedStringForKey("zelmoreUserName"); }
    void setZelmoreUserName(const std::optional<std::string>& v) { setLoginStateMember(v, "zelmoreUserName"); }
    std::optional<std::string> loginToken() const;
    void setLoginToken(const std::optional<std::string>& v) { setLoginStateMember(v, "zelmoreLoginToken"); }
    std::optional<std::string> communityName() const { return persistedStringForKey("communityName"); }
    void setCommunityName(const std::optional<std::string>& v) { setLoginStateMember(v, "communityName"); }
    std::optional<std::string> credentialedUserId() const {
        return persistedStringForKey("credentialedUserId");
    }
    void setCredentialedUserId(const std::optional<std::string>& v) {
        setLoginStateMember(v, "credentialedUserId");
    }
    std::int32_t itemsSyncedSize() const { return persistedIntForKey("itemsSyncedSize"); }
    // Both under one lock of their own, from any thread: the sync threads
    // add what each response brought while a reset may set 0, and neither
    // change is lost to the other.
    void setItemsSyncedSize(std::int32_t v);
    void addToItemsSyncedSize(std::int32_t count);
    std::int32_t itemsTotalSize() const { return persistedIntForKey("itemsTotalSize"); }
    void setItemsTotalSize(std::int32_t v) { setPersistedInt(v, "itemsTotalSize"); }
    bool tokenScopeIsSent() const { return persistedBoolForKey("tokenScopeIsSent"); }
    void setTokenScopeIsSent(bool v) { setPersistedBool(v, "tokenScopeIsSent"); }
    bool manifestSetupRequested() const { return persistedBoolForKey("manifestSetupRequested"); }
    void setManifestSetupRequested(bool v) { setPersistedBool(v, "manifestSetupRequested"); }
    bool manifestSetupComplete() const { return persistedBoolForKey("manifestSetupComplete"); }
    void setManifestSetupComplete(bool v) { setPersistedBool(v, "manifestSetupComplete"); }
    bool optimizeComplete() const { return persistedBoolForKey("optimizeComplete"); }
    void setOptimizeComplete(bool v) { setPersistedBool(v, "optimizeComplete"); }
    bool zelmoreRegistered() const { return persistedBoolForKey("zelmoreRegistered"); }
    void setZelmoreRegistered(bool v) { setPersistedBool(v, "zelmoreRegistered"); }
    bool zelmoreHasSynced() const { return persistedBoolForKey("zelmoreHasSynced"); }
    void setZelmoreHasSynced(bool v) { setPersistedBool(v, "zelmoreHasSynced"); }
    bool userHasLoginAsAbility() const { return persistedBoolForKey("userHasLoginAsAbility"); }
    // The sync threads' mark that received items may not have been kept
    // (TZCSyncThreads has its rules); a reset drops it with the store.
    bool receivedItemsLost() const { return persistedBoolForKey("zelmoreReceivedItemsLost"); }
    bool setReceivedItemsLost(bool v) { return setPersistedBool(v, "zelmoreReceivedItemsLost"); }
    // The lost-items repair's schedule kept beside that mark; none when
    // absent. Setting answers whether the value (or its removal) reached
    // the file.
    std::optional<fnd::Dictionary> lostItemsRepairSchedule() const;
    bool setLostItemsRepairSchedule(const std::optional<fnd::Dictionary>& v);
    void setUserHasLoginAsAbility(bool v) { setPersistedBool(v, "userHasLoginAsAbility"); }

    // ---- Settings defaults and tear-down ----
    // Stores a new identifier under "zelmoreCustomDeviceId" when it is
    // missing or empty.
    void setDeviceIdIfNotSet();
    // Copies each settings-bundle default into the user defaults (or the
    // secret store) when the key holds no value yet.
    void registerDefaultsFromSettingsBundle();
    // Removes every key that the settings bundle does not list with a value,
    // and the saved filter texts (keys containing "TQKFilterViewController").
    // False when the files could not be written (see clearSecrets), and
    // when another process holds the login of the folder (nothing removed).
    bool removeNonDefaultSettings();
    // Clears the token and password, tells the delegate and asks for
    // credentials again with `message` ("" for none). No manifest status is
    // asked for after it (nor after reset) until a new set-up asks. False when
    // the secrets file still holds them (see clearSecrets).
    bool logoutWithMessage(const std::optional<std::string>& message);
    // The same for the login of generation `generation` (0: whichever is in
    // force), only while it is in force: checked and ended under the login
    // state's lock, so credentials typed after it ended (its 401 handled
    // meanwhile) stand. Answers the generation the logout began, 0 when it
    // logged nobody out; `cleared` as logoutWithMessage's answer.
    std::uint64_t logoutOfLogin(const std::optional<std::string>& message, std::uint64_t generation,
                                bool* cleared = nullptr);
    // Returns the persisted state to a first launch and drops the local
    // database; keeps user name and password when the delegate asks to.
    // The sync threads forget their lost items first, so no old loss state
    // is written into the new settings. False as logoutWithMessage.
    // Refused whole (false, nothing removed or written, the delegate not
    // told) while another process holds the login of the folder
    // (whyLoginIsAnotherProcesss): the store, settings, secrets and logs are
    // that process's.
    bool reset();
    // Removes the secrets. They are gone from memory at once, so nothing
    // uses them again; when the secrets file cannot be written the answer is
    // false, the delegate hears credentialsNotCleared, the keys are noted in
    // the user defaults ("zelmoreSecretsToClear"), and the file is written
    // again at every tick of the state thread until it takes, and at the
    // next start (before the state thread sends anything) the noted keys
    // are removed again. A key written since (setPersistedString) is taken
    // off the note, so a login in between survives that start. Safe from
    // any thread: a secret's write or removal and its change to the note
    // run under one lock, so a login racing a logout ends either cleared
    // and noted or written and not noted, never written and noted.
    bool clearSecrets(const std::vector<std::string>& keys);
    // The retry: at a start also removes the noted keys. True when nothing
    // is left to clear.
    bool finishClearingSecrets(bool atStart);
    // "Server Not Reachable!" with one "OK" button, through the alert
    // presenter; its title and message are also logged as a warning.
    static void showServerIsNotReachableInfoAlert();
    // An alert with the localized title, the message as given and one "OK"
    // button, through the alert presenter; also logged as a warning.
    static void presentAlert(const std::string& title, const std::string& message);

    // Stand-ins for the screens above the sync client, installed at start-up
    // by the layer that owns them; by default the alert is only logged and
    // dismissing does nothing.
    using AlertPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& button)>;
    static void setAlertPresenter(AlertPresenter presenter);
    static void setPopoverDismisser(std::function<void()> dismisser);

    // The local Community items, cached until a Community item changes.
    // A failed read is never cached: availableCommunitiesOrFailure answers
    // none for it, availableCommunities an empty list.
    fnd::Array availableCommunities();
    std::optional<fnd::Array> availableCommunitiesOrFailure();

    // ---- Login and registration ----
    // One process at a time holds the login of the application's folder
    // (FileLocations::libraryDir(): its settings, secrets and stores): the
    // first that starts the controller, or changes the login state, or
    // claims the store, takes a lock there (loginLockPath(),
    // fnd::ProcessLock) and keeps it until it ends. Another process of the
    // application on that folder (a second window, a double launch) is
    // refused: its start installs nothing and tells the delegate why
    // (loginHeldByAnotherProcess, and updateLoginStatusLabel with the same
    // text) and closes the writing of the store it opened (the holder may
    // move its files; the host shows the reason, not the data); it takes no step, writes no login state or secret and claims no store.
    // A process refused at its start stays refused when the holder ends
    // later (its host showed the reason and took no step): only a new start
    // takes the login over, never a later logout, login or write of its own.
    // So a change of session, of store or of the secrets is never made under
    // another process's open connections or over its writes. None when this
    // process holds the login; else the reason, in words a host can show.
    std::optional<std::string> whyLoginIsAnotherProcesss() const;
    // "<FileLocations::libraryDir()>/login.lock"
    static std::string loginLockPath();
    // Keeps the delegate (strongly); refused when another process holds the
    // login of the folder (whyLoginIsAnotherProcesss). Else installs the
    // sync services, finishes a change of hands cut short, completes the open of a store the host
    // opened before (completeStoreOpen), starts the state thread, takes one
    // step.
    void startWithDelegate(std::shared_ptr<TZCZelmoreApplicationDelegate> delegate);
    // Runs the store's steps that read the sync state
    // (TQMDataManager::completeOpenWithSyncState) on its write queue, and
    // waits for them.
    void completeStoreOpen();
    std::shared_ptr<TZCZelmoreApplicationDelegate> appDelegate() const;
    // Makes the object the delegate without starting anything (before a
    // reset or a data upgrade that reports progress to it).
    void setAppDelegate(std::shared_ptr<TZCZelmoreApplicationDelegate> delegate);
    // One step of the machine: does the first thing not yet done. A step
    // reads the state when it runs, so one asked for before a login began
    // (a name and password typed, as at the prompt a logout shows) leaves
    // the credentials to that login's own step: a typed password goes out
    // in one token request, never once per step queued before it. Nor once
    // per step asked after it (a logout's that ran while they were typed):
    // while its token request is under way, no step sends another.
    void actOnState();
    // The step after a failed one: taken on the next tick (a step taken
    // meanwhile stands for it), so a failing step repeats once a second at
    // most, however fast it fails.
    void actOnStateAtNextTick() { stateStepDue_ = true; }
    bool willRequestAuthenticationOnStartup() const;
    // The name and password a password login sends: the login name (the
    // credentialed user's when acting as another user, else the user's)
    // and the password, read together under the login state's lock. None
    // when no password is held, or when it was typed for another name
    // than the one in force (the names changed since): a password is
    // sent only under the name it was typed for.
    std::optional<std::pair<std::string, std::string>> passwordLogin() const;
    // The stored token is longer than one character.
    bool tokenValid() const;
    // (sic) Stores the credentials the user typed and takes a step. It ends
    // the login before: that login's token answers are dropped, even at
    // the end of their claim, and a token it still holds (a prompt
    // answered after the login went on) ends, with its socket, and the
    // delegate hears userHasLoggedOut: the names typed act only with the
    // token their own password gets.
    void authenitcateUsername(const std::string& user, const std::string& password);
    // A refusal of the credentials of a request started under login
    // generation `generation` (0: none, never stale) ends the token and
    // asks for credentials again; one of a login that has ended (a logout
    // or another login since) is dropped: it ends no token of the next
    // login and asks its user nothing.
    void authenticationError(const std::string& error, const std::string& message, std::uint64_t generation = 0);
    // A token answer of a request started under login generation
    // `generation` (TZCLoginFence; 0: no request's, never stale). It is
    // dropped when that generation has ended by the time it arrives, or when
    // a logout or another login ends the login between its arrival and its
    // write: an answer never writes over a later change.
    void authenticationSuccessToken(const std::optional<std::string>& token, std::uint64_t generation = 0);
    void communitySelected(const std::string& community);
    // No list (the request failed, or the answer was no list): the login
    // waits until the community is chosen again, and the host hears why
    // (registeringWithMessage) rather than waiting in silence.
    void loginAsUserListReceived(const std::optional<fnd::Array>& users);
    // Logging in as another user: the first time (no device properties
    // sent yet) the chosen user goes with the device properties; later
    // through the switch-user request, whose answer (switchUserAnswered)
    // decides: accepted, the store becomes the new identity's; refused, the
    // cause is shown and the user list is offered again; unknown (the
    // answer was lost), the same, after the login ends: its session may be
    // either user's, so nothing is sent in it, and the next token is a new
    // session of the credentialed user.
    void loginAsUserSelected(const std::string& userId);
    // `generation`: the login generation its request started under
    // (TZCLoginFence; 0: none). An answer whose login has ended by the
    // time it is applied (a logout or another login since its arrival)
    // writes nothing and shows nothing.
    void switchUserAnswered(SwitchUserAnswer answer, const std::string& message, std::uint64_t generation = 0);
    void switchLoginAsUser();

    // ---- Whose data ----
    // The store and everything derived from it (the unsent changes, the
    // push socket, the sync flags, the caches) belong to one identity: the
    // deployment (its configured server; any host of its routing table is
    // the same server), the credentialed user, the effective user and the
    // community. Names compare by one rule, the server's: ASCII letter case
    // aside and nothing else (TQMDataSharingController::isSignedInName), so
    // names the server may hold apart are two identities; the identity's
    // key (identityText) is made by the same rule and names both the
    // store's owner mark and the file of its store set aside. The identity
    // is recorded in the store when a login claims it
    // (claimStoreForCurrentLogin: at a new token, a community choice, a
    // login-as and its end). The same identity keeps everything (offline
    // first). Another identity raises the login generation
    // (TZCLoginFence), closes the push socket, records the change of hands
    // durably, sets the previous store aside with its unsent changes (or
    // drops it when it has none; TQMDataManager::changeStoreOwner), brings
    // back the new identity's own store if one was set aside, starts the
    // sync state over and forgets the record: the new identity sees and
    // sends nothing of the previous one's. A change of credentialed user or
    // server also forgets the previous user's community choice, roles and
    // login-as ability. A change that cannot be made whole is not made:
    // the store stays the previous identity's, as it was, and the claim
    // answers why; its caller refuses the login (or the switch) with that
    // reason. A change cut short by a kill is finished at the next start,
    // before any step (finishInterruptedChangeOfHands).
    struct Identity {
        std::string server, credentialedUser, user, community;
    };
    Identity currentIdentity() const;
    // The identity's key: a JSON array of its names, each with its ASCII
    // letters in lower case. identityOfText reads it back.
    static std::string identityText(const Identity& identity);
    static std::optional<Identity> identityOfText(const std::string& text);
    bool sameIdentity(const Identity& a, const Identity& b) const;
    // None when the store is the current login's (claimed now or before):
    // then it is open and marked as the login's. Else why it could not
    // become so, naming the step that failed ("The data of the previous
    // login could not be set aside: <reason>", "The store of this login
    // could not be opened", ...), and the previous store is in place as it
    // was. A mark that cannot be read is no one's nor this identity's: the
    // claim is refused with nothing marked or moved.
    std::optional<std::string> claimStoreForCurrentLogin();
    // Why a store marked `ownerMark` is not the identity in force's to
    // write for now: another identity's mark (or none), a change of hands
    // recorded, or a choice (a community, a login as another user, its
    // end) whose store has not yet moved. None when it is: the same
    // identity as claimStoreForCurrentLogin tells it, with nothing under
    // way. What another application hands over waits for it.
    std::optional<std::string> whyStoreIsNotSignedInIdentitys(const std::optional<std::string>& ownerMark) const;
    // At start-up, before any step (startWithDelegate calls it first), so
    // that the store in place belongs to the identity in force: a change of
    // hands recorded but not finished (a kill in its middle) is finished
    // when the store in place is no longer the previous identity's (an
    // empty store without an owner becomes the new identity's, or its own
    // store waiting comes back), and forgotten either way; a choice of the
    // login held that was cut before the store moved puts the names before
    // it back, and a Switch User whose answer was never recorded ends that
    // login; a choice of a login no longer held is forgotten. Then a store
    // of the identity in force waiting with unsent changes gets its turn
    // (giveTurnToStoreWaitingWithChanges). Last, under another server than
    // the store's mark names, the login ends (its token and password go)
    // and the store is claimed anew; a token held for names that are not
    // the store owner's is not used: the login ends, and the next token
    // claims the store. So does a token held beside an open store no login
    // marked (a new one): it was given for other data. Secrets taken over
    // from the previous release are judged first (judgeSecretsTakenOver). An empty store left by a change cut while the
    // stores moved becomes the identity the change went to (the record's),
    // whatever names the settings hold, so this last check sees the truth.
    // A record found while the store's mark cannot be read is kept, and
    // nothing else here runs: the next start finishes it (meanwhile nothing
    // is shared, the store "is changing hands").
    void finishInterruptedChangeOfHands();
    void manifestReadyWithCount(std::int32_t count);

    // The device properties, each entry only when it has a value.
    fnd::Dictionary authScope() const;
    // "key=value " per entry, values percent-encoded; ends in a blank.
    std::string stringFromAuthScope() const;
    static bool roleAllowsLoginAs(const fnd::Value& role);
    bool checkRolesForLoginAsAbility() const;
    bool manifestRequired() const;
    bool requiresOldstyleWordlookup() const;

    fnd::Dictionary rolesByCommunity() const;
    void setRolesByCommunity(const fnd::Dictionary& roles);
    std::optional<fnd::Array> loginAsUserList() const;
    bool loginAsUserListRequested() const { return loginAsUserListRequested_; }
    bool loginAsUserListReceivedFlag() const { return loginAsUserListReceived_; }
    std::string authenticationMessage() const;

    // The local optimisation after the first download (step 12). Runs on the
    // store's write queue; reports progress and calls `done` once. A host
    // may install its own; by default the store's optimization runs
    // (TQMDataManager::optimizeDataWithCompletedBlock).
    using StatusBlock = std::function<void(const std::string& message, float progress)>;
    using Optimizer = std::function<void(StatusBlock status, std::function<void()> done)>;
    void setOptimizer(Optimizer optimizer);

    // ---- Server hosts, reachability, fail-over ----
    void loadServerURLs();
    // Appends the alternate hosts of a routing table's entries. An address
    // with a scheme is kept as written; one without takes "http://" only when
    // the configured host is explicitly "http://" and the entry's port is not
    // 443, else "https://" (a routing table never downgrades the transport).
    // The entry's port (a number or numeric text, 1 to 65535) stays with the
    // host; an entry without a usable one uses "zelmoreServerPort".
    void setDisasterServers(const fnd::Value& entries);
    // The hosts with their schemes, the configured one first.
    std::vector<std::string> serverHosts() const;
    // "<host>:<port>" of every host, in the order of serverHosts.
    std::vector<std::string> serverBases() const;
    // "<host>:<port>" of the deployment: the configured host, or, after a
    // fail-over wrote another host as the configured one, the host it
    // failed over from, for as long as that written host stays configured.
    // "" before any host is loaded. It names the server of an identity.
    std::string deploymentBase() const;
    std::int64_t activeServer() const { return activeServer_; }
    std::int64_t networkFailureCount() const { return networkFailureCount_; }
    // "<host>:<port>" of the host in use; nullopt when none. The port is the
    // routing entry's own, or "zelmoreServerPort" for the configured host.
    std::optional<std::string> urlBase() const;
    // The group stamped on every command; nullopt when none is set.
    std::optional<std::string> commandGroupId() const;
    void setCommandGroupId(std::optional<std::string> groupId);
    // The command endpoint "<urlBase>/tz/1/device/command".
    std::optional<std::string> url() const;
    // relayBaseFor(urlBase).
    std::optional<std::string> relayBase() const;
    // The push-socket base of a server base: only the scheme changes ("http"
    // to "ws", "https" to "wss"); user, port, path and query are kept, and in
    // the host name a label that is exactly "tqcloud" becomes "ws-tqcloud"
    // ("http" or "tqcloud" inside any other word stays as it is).
    static std::string relayBaseFor(const std::string& base);
    // Declares to the credential policy (core/CredentialPolicy.h) the
    // addresses of the sync server beyond the configured one: the installed
    // request host's (TZCStateHandlerHost::serverAddresses), every host of
    // `controller`'s deployment (the last one given) with its push relay,
    // and the metrics server (TQMLoggingAPI). Made once; safe to repeat.
    static void declareCredentialAddresses(const TZCSyncController* controller);
    // "<relayBase>/1.0/sync.gz/<token>"; none without a base or a login
    // token, or when the base may not carry the token (credentialsMayGoTo).
    std::optional<std::string> relayUrl() const;
    // Device connectivity; stores and answers serverReachable.
    bool serverIsReachable();
    bool serverIsReachable(const std::optional<std::string>& url);
    bool serverReachable() const { return serverReachable_; }
    void updateConnectionType();
    std::string connectionType() const;
    // Seconds: "zelmoreConnectionTimeout", or 360 when absent.
    double timeout() const;
    void clearServerError();
    // The fourth failure in a row (or the first with switchNow) moves to the
    // next host and stores it as "zelmoreServerHost", with its port as
    // "zelmoreServerPort" when it has its own.
    void serverNetworkError(bool switchNow);
    void reachabilityChanged();

    std::int32_t pingInMS() const { return pingInMS_; }
    void setPingInMS(std::int32_t ms) { pingInMS_ = ms; }
    std::string pingDescription() const;

    // ---- State thread and its tick ----
    static constexpr double scheduleInterval() { return 1; }
    // The state thread "Zelmore"; it exists from start-up and runs once
    // started.
    fnd::ThreadPtr thread() const;
    void startStateThread();
    // One tick: heartbeat, then a step due after a failure, then status poll,
    // then the extra task.
    void performTasks();
    // Run after the other steps of a tick found nothing to do (verification).
    void setStateTickTask(std::function<void()> task);

    void stateHandlerInitialized(const std::shared_ptr<TZCStateHandler>& handler);
    void stateHandlerDone(const std::shared_ptr<TZCStateHandler>& handler);
    std::size_t workingStateHandlerCount(const fnd::ThreadPtr& thread) const;

    // The dates are what the callers give; whether the heartbeat or the
    // login status is due is measured on the clock's monotonic scale from
    // the moment each was set, so a wall clock set back stops neither. A
    // last ping of distantPast is always due.
    std::optional<fnd::Date> timeToGetLoginStatus() const;
    void setTimeToGetLoginStatus(const std::optional<fnd::Date>& when);
    fnd::Date timeOfLastPing() const;
    void setTimeOfLastPing(fnd::Date when);
    bool syncRequested() const { return syncRequested_; }
    void setSyncRequested(bool v) { syncRequested_ = v; }
    void requestSync() { syncRequested_ = true; }

    // The three data threads (get-items, transaction, push socket), owned
    // elsewhere: the download phase starts them through these hooks.
    struct DataThreadHooks {
        std::function<bool()> getItemsThreadIsExecuting;
        std::function<void()> startDataThreads;
    };
    void setDataThreadHooks(DataThreadHooks hooks);
    bool requestToStartGetItemsThread() const { return requestToStartGetItemsThread_; }
    std::optional<fnd::Date> getItemsStartTime() const;
    void setGetItemsStartTime(const std::optional<fnd::Date>& when);
    // Reports the progress of the first download to the delegate.
    void notifyInitialSyncProgress();
    // The first download's progress line and share: items synced of the
    // total the server announced (0.5 while no total is known), with an end
    // estimate from the download's start only when one is defined. The data
    // threads report with it too.
    struct InitialSyncProgress {
        std::string message;
        float progress = 0.5f;
    };
    InitialSyncProgress initialSyncProgress(const std::optional<fnd::Date>& start, fnd::Date now) const;

    TZCSyncController(const TZCSyncController&) = delete;
    TZCSyncController& operator=(const TZCSyncController&) = delete;

  private:
    bool sameServer(const std::string& recorded, const std::string& now) const;
    // The keys the previous release gave this identity (every letter in
    // lower case; the server as the host that answered): a claim takes a
    // mark of one of them as this identity's and rewrites it, and a store
    // set aside under one waits under the identity's key from then on.
    std::vector<std::string> previousReleaseKeys(const Identity& identity) const;
    void adoptStoresSetAsideUnderPreviousKeys(const Identity& identity);
    // Whether `mark`, the store's mark in place, is one the previous release
    // wrote for `identity`: one of its keys, in a mark without this
    // release's form (TQMDataManager::storeOwnerMarkedByPreviousRelease).
    // Text that merely equals such a key is another identity's.
    bool markedByPreviousReleaseFor(const std::string& mark, const Identity& identity) const;
    // The store in place, without an owner, becomes `key`'s: `key`'s own
    // store set aside comes back in its place when it holds nothing unsent,
    // else it is marked as `key`'s. None when done, else why.
    std::optional<std::string> claimUnownedStoreFor(const std::string& key);
    // The start found another server configured than the store's mark
    // names: the login held (token, password, a choice, a login as another
    // user) ends with the roles kept for it ("credentialedRoles" and their
    // mark), and the store is claimed anew for the names in force.
    void endLoginForAnotherServer();
    // deploymentBase, on disasterServerQueue_.
    std::string deploymentBaseLocked() const;
    // A store from before identities were recorded belongs to the login the
    // settings still name: recorded before a login changes them.
    void recordStoreOwnerIfUnrecorded();
    // The previous identity's state left behind after its store was set aside.
    void startSyncStateOver(bool credentialsChanged, bool communityChanged);
    // What follows a store's change of hands: the lost items, the previous
    // user's choices (credentialsChanged) and the sync state go.
    void finishChangeOfHands(bool credentialsChanged, bool communityChanged);
    // A store's failure to change hands as a sentence for the user.
    static std::string refusalText(const std::string& failure);
    // The record of a change of hands under way ("zelmoreChangeOfHands"),
    // written and flushed before the stores move (false when it could not
    // be), and forgotten once the sync state has started over.
    bool recordChangeOfHands(const std::string& from, const std::string& to, bool credentialsChanged,
                             bool communityChanged);
    void forgetChangeOfHands();
    // The store set aside for `key` (the identity in force) comes back in
    // place of the store in place, which holds nothing unsent and so goes
    // as nobody's (the server has all of it). Recorded as a change of hands
    // from nobody: a start that finds the record starts the sync state
    // over whatever store is in place, and brings `key`'s store back when
    // an empty one stands there. The sync state starts over. None when
    // done; else why (refusalText), with the store in place as it was, or,
    // when it could not even be put back, an empty one without an owner.
    std::optional<std::string> bringBackStoreSetAside(const std::string& key);
    // At a start, once the store in place is marked as the identity in
    // force: a store of that identity kept beside waits under its key again
    // when the place is free (TQMDataManager::returnStoreKeptBeside), and a
    // store of it waiting with unsent changes comes back once the store in
    // place has sent all of its own (bringBackStoreSetAside). Another
    // identity's stores are not touched.
    void giveTurnToStoreWaitingWithChanges();
    // The identity in force as one state: the names, the token and
    // password of its login, and the choice under way. Its members live
    // apart (the names and the choice in the user defaults, the secrets in
    // the secret store), so a change of several is never made member by
    // member: changeLoginState first writes the whole next state as one
    // record ("zelmoreLoginState", in the secret store, for it holds the
    // secrets) in one write, then derives the separate members from it,
    // then forgets it. A kill before the record leaves the state before, a
    // kill after it the state after: the next start (initialize, before
    // anything reads a name) derives the members from a record it finds.
    // Within the derivation the token and password that go, go first, and
    // a new token comes last, so that no request takes a token under names
    // it does not belong to. Answers false when a secret to remove is
    // still in the secrets file (see clearSecrets).
    struct LoginState {
        std::optional<std::string> user, credentialedUser, community, token, password;
        // The login name the password was typed for ("zelmorePasswordFor";
        // none for a password written otherwise, as by an earlier release).
        std::optional<std::string> passwordFor;
        // The choice under way (a community, a login-as user, the end of a
        // login-as): the names in force before it, whether the server was
        // asked to switch the user (until its answer nobody knows whose its
        // session is), and the login it belongs to (a digest of its token).
        // A logout, a new login and a refusal end it.
        std::optional<fnd::Dictionary> choice;
    };
    // Every change of the login state is made holding loginStateMutex_
    // from its read of the state to its write (recursive: a change may end
    // in another, as a refused login does), so no change writes back a
    // state another has changed meanwhile. changeLoginState and the
    // setters above take it themselves, and count a change that ends the
    // login in force (noteLoginEnding).
    std::unique_lock<std::recursive_mutex> lockLoginState() const {
        return std::unique_lock<std::recursive_mutex>(loginStateMutex_);
    }
    LoginState loginState() const;
    // The name a login's password goes with (see passwordLogin), and one
    // comparison of two such names (ASCII letter case aside).
    static std::optional<std::string> loginName(const LoginState& state);
    static bool sameLoginName(const std::optional<std::string>& a, const std::optional<std::string>& b);
    bool changeLoginState(const LoginState& next);
    bool setLoginStateMember(const std::optional<std::string>& value, const std::string& key);
    // Counts the change from `now` to `next` in loginsEnded_ when it ends
    // the login in force: its token goes, or its password goes or changes.
    void noteLoginEnding(const LoginState& now, const LoginState& next);
    // Clears the cookie jar: whatever ends the token (a logout, a 401, a
    // refused login, a session of unknown user, a reset) ends the web
    // sessions of its login with it (changeLoginState, setLoginStateMember).
    void endWebSessions();
    bool applyLoginState(const LoginState& next);
    // Derives the members from a record a kill left (see LoginState).
    void finishLoginStateChange();
    // The choice `state` makes under way: its names, `switching`, and its login.
    static fnd::Dictionary choiceBefore(const LoginState& state, bool switching);
    // The choice is over (its claim made, or refused and its names put back).
    void forgetNamesBeforeChoice();
    // A session whose user is not known (a switch whose answer was lost, a
    // token held for names that are not the store's): its token goes with
    // `next` coming into force, before any name changes, and nothing is
    // sent with it; the next token is a new session, and its store is
    // claimed as any login's.
    void endLoginOfUnknownSession(LoginState next);
    // The part of finishInterruptedChangeOfHands for a choice under way.
    void finishInterruptedChoice();
    // The token and password the secret store took over from the previous
    // release's file (SecretStore::kAdoptedKey) stay only when that file
    // records whom they were given by (kCredentialsIssuedByKey) and the
    // record names the server and login name in force (`now`): the
    // application's own store mark and settings always agree with each
    // other, so they tell nothing of a file another application wrote.
    // Without the record, or for another server or login, they go and the
    // login asks again. Judged once: the adoption mark goes afterwards,
    // and so does the previous release's file, unless its record names
    // another server or login (their application takes it over later).
    void judgeSecretsTakenOver(const Identity& now);
    // Ends a login whose store could not change hands: its token and
    // password go together with `names` (the store owner's) coming into
    // force, and the prompt shows the reason. It only writes, under the
    // login state's lock: the caller runs the next step (actOnState) once
    // it holds that lock no more, so that no lock is held while the host or
    // its delegate is waited on. A refusal writes only while the login it
    // read before its claim is still in force (loginsEnded_ unchanged):
    // after a logout or another login nothing read before comes back.
    void refuseLogin(LoginState names, const std::string& message);
    TZCSyncController();
    void initialize();
    // `askedAt`: loginsEnded_ when the step was asked for.
    void actOnStateNow(std::uint64_t askedAt);
    void reportProgress(const std::string& message);
    void askForCredentials();
    void credentialsEntered(const std::string& user, const std::string& password);
    void zelmoreMain();
    void scheduleRunLoopWithInterval(double seconds);
    void installRequestHosts();

    // Why this process's last start was refused (whyLoginIsAnotherProcesss):
    // it stays refused after the holder ends, until a start of its own
    // takes the login.
    mutable std::mutex refusalMutex_;
    std::optional<std::string> refusedAtStart_;

    mutable std::mutex mutex_;  // guards the non-atomic fields below

    // The login state's lock, and the count of the logins its changes
    // ended (under it).
    mutable std::recursive_mutex loginStateMutex_;
    // Written under that lock; a step notes it without the lock when it is
    // asked for, and compares under the lock when it runs (actOnState).
    std::atomic<std::uint64_t> loginsEnded_{0};
    // The token request under way for the password held: loginsEnded_ and
    // the login generation it went out under (under that lock). A step that
    // finds it sends no second one; its handler's end, or a login since,
    // ends it.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> passwordRequestUnderWay_;

    std::mutex itemsSyncedSizeMutex_;  // "itemsSyncedSize": each change is one read and write

    // Its own lock: the token may be read while mutex_ is held.
    mutable std::mutex loginTokenReadHookMutex_;
    std::function<void()> loginTokenReadHook_;
    std::atomic<bool> hasLoginTokenReadHook_{false};

    // Login.
    std::shared_ptr<TZCZelmoreApplicationDelegate> appDelegate_;
    fnd::Dictionary rolesByCommunity_;
    std::optional<fnd::Array> loginAsUserList_;
    std::atomic<bool> loginAsUserListRequested_{false};
    std::atomic<bool> loginAsUserListReceived_{false};
    // The login generation the list was asked for under: an answer of an
    // ended login is dropped, so a list still awaited is asked for again.
    std::atomic<std::uint64_t> loginAsUserListAskedUnder_{0};
    std::string authenticationMessage_;
    std::optional<fnd::Array> cachedCommunities_;
    // Counts invalidations of the cache (a Community change), so that a read
    // overtaken by one does not put its stale list back.
    std::uint64_t communitiesGeneration_ = 0;
    fnd::ObserverToken communityObserver_;
    Optimizer optimizer_;

    // Hosts.
    std::optional<std::string> commandGroupId_;
    std::shared_ptr<fnd::DispatchQueue> disasterServerQueue_;
    struct ServerHost {
        std::string host;                 // with its scheme
        std::optional<std::string> port;  // none: "zelmoreServerPort"
    };
    std::vector<ServerHost> serverHosts_;  // only on disasterServerQueue_
    std::atomic<std::int64_t> activeServer_{0};
    std::atomic<std::int64_t> networkFailureCount_{0};
    std::atomic<bool> serverReachable_{false};
    std::string connectionType_;
    std::shared_ptr<net::Reachability> reachability_;
    std::shared_ptr<net::Reachability> reachabilityForLocalWiFi_;
    fnd::ObserverToken reachabilityObserver_;
    std::atomic<std::int32_t> pingInMS_{0};

    // Threads.
    fnd::ThreadPtr thread_;
    std::shared_ptr<fnd::Object> stateTimer_;
    std::function<void()> stateTickTask_;
    std::map<const fnd::Thread*, std::set<std::shared_ptr<TZCStateHandler>>> workingStateHandlers_;
    std::optional<fnd::Date> timeToGetLoginStatus_;
    fnd::Date timeOfLastPing_ = fnd::Date::distantPast();
    double lastPingMonotonic_ = 0;        // Clock::monotonic() of timeOfLastPing_
    double loginStatusDueMonotonic_ = 0;  // Clock::monotonic() of timeToGetLoginStatus_
    bool heartbeatDue(double monotonic) const;
    bool loginStatusDue(double monotonic) const;
    std::atomic<bool> syncRequested_{false};
    std::atomic<bool> requestToStartGetItemsThread_{false};
    // Whether this process's start has rebuilt (or found current) the word
    // tables of the store it opened: the first start after an update
    // rebuilds them once, off the host's thread, before "registered".
    enum class WordRebuild { NotYet, Running, Done };
    std::atomic<WordRebuild> wordRebuild_{WordRebuild::NotYet};
    std::atomic<bool> stateStepDue_{false};
    DataThreadHooks dataThreadHooks_;
    std::optional<fnd::Date> getItemsStartTime_;
};

}  // namespace tq
