#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "core/RedactSecret.h"
#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "foundation/SecretStore.h"
#include "foundation/SettingsBundle.h"
#include "foundation/UserDefaults.h"
#include "net/CookieStore.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCZelmoreApplicationDelegate.h"

namespace tq {
namespace {

// The secrets a logout or reset could not remove from the secrets file.
constexpr const char* kSecretsToClear = "zelmoreSecretsToClear";

// Held across a secret's write or removal together with the change to the
// note, by every thread: a login's write and forget, and a logout's removal
// and note, then happen one after the other, never interleaved.
std::mutex& secretsToClearMutex() {
    static std::mutex mutex;
    return mutex;
}

// A secret written since a logout noted it is the current one: left noted,
// the next start would remove it. Called with secretsToClearMutex() held.
void forgetSecretToClear(const std::string& key) {
    auto& defaults = fnd::UserDefaults::standard();
    auto pending = defaults.arrayForKey(kSecretsToClear);
    if (!pending) return;
    const auto noted = std::find(pending->begin(), pending->end(), fnd::Value(key));
    if (noted == pending->end()) return;
    pending->erase(noted);
    const bool changed = pending->empty()
                             ? defaults.removeObjectForKey(kSecretsToClear)
                             : defaults.setObject(kSecretsToClear, fnd::Value(std::move(*pending)));
    if (!changed || !defaults.synchronize())
        TQLogWithFlag(kTQCLogFlagError, "Could not take %@ off the secrets to clear at the next start", key);
}

// What a log line shows for a key's value: secrets never in the clear.
fnd::Value loggable(const std::string& key, const fnd::Value& value) {
    if (TZCSyncController::isSecretKey(key)) return fnd::Value(redactSecret(value.stringValue()));
    return value;
}

// The key's current value, from the secret store for secret keys.
fnd::Value currentValue(const std::string& key) {
    if (TZCSyncController::isSecretKey(key)) {
        auto secret = fnd::SecretStore::shared().get(key);
        return secret ? fnd::Value(*secret) : fnd::Value();
    }
    return fnd::UserDefaults::standard().objectForKey(key);
}

std::optional<fnd::Array> settingsSpecifiers() {
    auto bundle = fnd::Bundle::main();
    auto specifiers = bundle ? fnd::SettingsBundle::preferenceSpecifiers(*bundle) : std::nullopt;
    if (!specifiers) TQLog("Could not find Settings.bundle");
    return specifiers;
}

std::optional<std::string> specifierKey(const fnd::Value& specifier) {
    if (!specifier.isDictionary()) return std::nullopt;
    const auto& dict = specifier.dictionary();
    auto it = dict.find("Key");
    if (it == dict.end() || !it->second.isString()) return std::nullopt;
    return it->second.stringValue();
}

}  // namespace

TZCSyncController& TZCSyncController::sharedInstance() {
    // Published to every thread once its initialisation has finished. The
    // initialising thread alone sees it earlier: initialisation (and what it
    // runs on that thread) may reach the controller again. Other threads
    // wait on the lock until it is ready.
    static std::atomic<TZCSyncController*> instance{nullptr};
    static thread_local TZCSyncController* initializingHere = nullptr;
    static std::mutex creating;
    if (auto* controller = instance.load(std::memory_order_acquire)) return *controller;
    if (initializingHere) return *initializingHere;
    std::lock_guard<std::mutex> lock(creating);
    if (!instance.load(std::memory_order_acquire)) {
        auto* controller = new TZCSyncController();  // never released
        initializingHere = controller;
        controller->initialize();
        initializingHere = nullptr;
        instance.store(controller, std::memory_order_release);
    }
    return *instance.load(std::memory_order_acquire);
}

bool TZCSyncController::isSecretKey(const std::string& key) {
    return key == "zelmorePassword" || key == "zelmoreLoginToken" || key == "zelmoreAuthorizationCode" ||
           key == "zelmoreLoginState" || key == kCredentialsIssuedByKey;
}

std::optional<std::string> TZCSyncController::persistedStringForKey(const std::string& key) const {
    if (isSecretKey(key)) return fnd::SecretStore::shared().get(key);
    return fnd::UserDefaults::standard().stringForKey(key);
}

std::optional<std::string> TZCSyncController::loginToken() const {
    if (hasLoginTokenReadHook_) {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(loginTokenReadHookMutex_);
            hook = loginTokenReadHook_;
        }
        if (hook) hook();
    }
    return persistedStringForKey("zelmoreLoginToken");
}

void TZCSyncController::setLoginTokenReadHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(loginTokenReadHookMutex_);
    hasLoginTokenReadHook_ = static_cast<bool>(hook);
    loginTokenReadHook_ = std::move(hook);
}

bool TZCSyncController::setLoginStateMember(const std::optional<std::string>& value, const std::string& key) {
    const auto lock = lockLoginState();
    const bool ends = key == "zelmoreLoginToken" && !value && persistedStringForKey(key);
    if (ends) ++loginsEnded_;
    if (value && (key == "zelmoreLoginToken" || key == "zelmorePassword"))
        setPersistedString(issuerText(currentIdentity().server, loginName(loginState()).value_or("")),
                           kCredentialsIssuedByKey);
    const bool written = setPersistedString(value, key);
    if (ends) endWebSessions();
    return written;
}

void TZCSyncController::endWebSessions() {
    // A cookie set in the session of the token that ended is that login's:
    // none goes out with the next one (a refusal, a session of unknown user,
    // a 401, a logout alike).
    net::CookieStore::shared().clear();
}

void TZCSyncController::noteLoginEnding(const LoginState& now, const LoginState& next) {
    // A session that goes (a logout, a refusal, a reset) or a password
    // other than the one in force (another login) ends the login.
    if ((now.token && !next.token) || (now.password && next.password != now.password)) ++loginsEnded_;
}

bool TZCSyncController::persistedBoolForKey(const std::string& key) const {
    return fnd::UserDefaults::standard().boolForKey(key);
}

std::int32_t TZCSyncController::persistedIntForKey(const std::string& key) const {
    return static_cast<std::int32_t>(fnd::UserDefaults::standard().integerForKey(key));
}

bool TZCSyncController::setPersistedString(const std::optional<std::string>& value, const std::string& key) {
    // Another process holds the login of the folder: its files are its own.
    if (whyLoginIsAnotherProcesss()) return false;
    if (isSecretKey(key)) {
        if (!value) return clearSecrets({key});
        auto& secrets = fnd::SecretStore::shared();
        std::lock_guard<std::mutex> lock(secretsToClearMutex());
        // The secret itself never reaches the log; the key and the reason do.
        if (secrets.set(key, *value)) {
            forgetSecretToClear(key);
            return true;
        }
        TQLogWithFlag(kTQCLogFlagError, "Could not store %@: %@", key, secrets.lastError());
        return false;
    }
    auto& defaults = fnd::UserDefaults::standard();
    const bool changed =
        value ? defaults.setObject(key, fnd::Value(*value)) : defaults.removeObjectForKey(key);
    return defaults.synchronize() && changed;
}

bool TZCSyncController::clearSecrets(const std::vector<std::string>& keys) {
    // Another process holds the login of the folder: its files are its own.
    if (whyLoginIsAnotherProcesss()) return false;
    auto& secrets = fnd::SecretStore::shared();
    std::string error;
    {
        std::lock_guard<std::mutex> lock(secretsToClearMutex());
        bool written = true;
        for (const auto& key : keys) written = secrets.remove(key) && written;
        if (written) return true;
        error = secrets.lastError();
        std::string names;
        for (const auto& key : keys) names += (names.empty() ? "" : ", ") + key;
        TQLogWithFlag(kTQCLogFlagError, "Could not clear %@ from the secrets file: %@", names, error);
        // Should no retry succeed before the process ends, the next start
        // clears them before anything is sent.
        auto& defaults = fnd::UserDefaults::standard();
        fnd::Array pending = defaults.arrayForKey(kSecretsToClear).value_or(fnd::Array{});
        for (const auto& key : keys) {
            if (std::find(pending.begin(), pending.end(), fnd::Value(key)) == pending.end())
                pending.emplace_back(key);
        }
        if (!defaults.setObject(kSecretsToClear, fnd::Value(std::move(pending))) || !defaults.synchronize())
            TQLogWithFlag(kTQCLogFlagError, "Could not note the secrets to clear at the next start");
    }
    // Outside the lock: the delegate may store a secret again.
    if (auto delegate = appDelegate(); delegate && delegate->implementsCredentialsNotCleared())
        delegate->credentialsNotCleared(error);
    return false;
}

bool TZCSyncController::finishClearingSecrets(bool atStart) {
    auto& secrets = fnd::SecretStore::shared();
    auto& defaults = fnd::UserDefaults::standard();
    std::lock_guard<std::mutex> lock(secretsToClearMutex());
    const auto pending = defaults.arrayForKey(kSecretsToClear);
    bool written = secrets.flush();
    // In a running process the secrets left behind are those the store is
    // behind on; a file written since holds none of them. At a start the
    // file may hold any noted one.
    if (atStart && pending) {
        for (const auto& key : *pending) {
            if (key.isString() && isSecretKey(key.string()))
                written = secrets.remove(key.string()) && written;
        }
    }
    if (!written) return false;
    if (pending && (!defaults.removeObjectForKey(kSecretsToClear) || !defaults.synchronize())) return false;
    return true;
}

bool TZCSyncController::setPersistedBool(bool value, const std::string& key) {
    // Another process holds the login of the folder: its files are its own.
    if (whyLoginIsAnotherProcesss()) return false;
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setBool(key, value);
    return defaults.synchronize();
}

std::optional<fnd::Dictionary> TZCSyncController::lostItemsRepairSchedule() const {
    return fnd::UserDefaults::standard().dictionaryForKey("zelmoreLostItemsRepairSchedule");
}

bool TZCSyncController::setLostItemsRepairSchedule(const std::optional<fnd::Dictionary>& v) {
    auto& defaults = fnd::UserDefaults::standard();
    const bool changed = v ? defaults.setObject("zelmoreLostItemsRepairSchedule", fnd::Value(*v))
                           : defaults.removeObjectForKey("zelmoreLostItemsRepairSchedule");
    return defaults.synchronize() && changed;
}

void TZCSyncController::setItemsSyncedSize(std::int32_t v) {
    std::lock_guard<std::mutex> lock(itemsSyncedSizeMutex_);
    setPersistedInt(v, "itemsSyncedSize");
}

void TZCSyncController::addToItemsSyncedSize(std::int32_t count) {
    std::lock_guard<std::mutex> lock(itemsSyncedSizeMutex_);
    setPersistedInt(itemsSyncedSize() + count, "itemsSyncedSize");
}

void TZCSyncController::setPersistedInt(std::int32_t value, const std::string& key) {
    if (whyLoginIsAnotherProcesss()) return;
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setInteger(key, value);
    defaults.synchronize();
}

void TZCSyncController::setDeviceIdIfNotSet() {
    auto& defaults = fnd::UserDefaults::standard();
    auto current = defaults.stringForKey("zelmoreCustomDeviceId");
    if (current && !current->empty()) return;
    defaults.setObject("zelmoreCustomDeviceId", fnd::Value(TQMItem::generateId()));
    defaults.synchronize();
}

void TZCSyncController::registerDefaultsFromSettingsBundle() {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.synchronize();
    auto specifiers = settingsSpecifiers();
    if (!specifiers) return;
    for (const auto& specifier : *specifiers) {
        auto key = specifierKey(specifier);
        if (!key) continue;
        auto present = currentValue(*key);
        if (!present.isNil()) {
            TQLog("Key %@ is readable (value: %@), nothing written to defaults.", *key,
                  loggable(*key, present));
            continue;
        }
        const auto& dict = specifier.dictionary();
        auto it = dict.find("DefaultValue");
        if (it == dict.end()) continue;
        if (isSecretKey(*key))
            setPersistedString(it->second.stringValue(), *key);
        else
            defaults.setObject(*key, it->second);
        TQLog("Setting object %@ for key %@", loggable(*key, it->second), *key);
    }
}

bool TZCSyncController::removeNonDefaultSettings() {
    // Another process holds the login of the folder: its settings are its own.
    if (whyLoginIsAnotherProcesss()) return false;
    auto& defaults = fnd::UserDefaults::standard();
    defaults.synchronize();
    auto specifiers = settingsSpecifiers();
    if (!specifiers) return true;
    std::set<std::string> kept;
    for (const auto& specifier : *specifiers) {
        auto key = specifierKey(specifier);
        if (!key) continue;
        auto present = currentValue(*key);
        if (present.isNil()) continue;
        kept.insert(*key);
        TQLog("retaining %@ = %@", *key, loggable(*key, present));
    }
    // The note of secrets still to clear from the secrets file outlives the
    // reset: it goes once the file no longer holds them.
    kept.insert(kSecretsToClear);
    // The secrets belong to the same key space: kept only when the bundle
    // lists them. They go before the names, so that a kill in between leaves
    // no password without the name it goes with.
    std::vector<std::string> secrets;
    for (const char* key :
         {"zelmorePassword", "zelmoreLoginToken", "zelmoreAuthorizationCode", "zelmoreLoginState",
          kCredentialsIssuedByKey}) {
        if (kept.count(key) || !fnd::SecretStore::shared().get(key)) continue;
        TQLog("resetting non-default key %@", std::string(key));
        secrets.emplace_back(key);
    }
    const bool cleared = clearSecrets(secrets);
    for (const auto& [key, value] : defaults.dictionaryRepresentation()) {
        if (key.find("TQKFilterViewController") != std::string::npos) {
            defaults.removeObjectForKey(key);
        } else if (!kept.count(key)) {
            TQLog("resetting non-default key %@", key);
            defaults.removeObjectForKey(key);
        }
    }
    return defaults.synchronize() && cleared;
}

}  // namespace tq
