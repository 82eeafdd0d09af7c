#pragma once
// The sync client's one process-wide object. This part holds the state that
// must survive a restart and the settings defaults of the host's settings
// bundle.
//
// Persisted values live in the standard user defaults, each setter writes
// through at once. The secrets "zelmorePassword", "zelmoreLoginToken" and
// "zelmoreAuthorizationCode" live in fnd::SecretStore under the same key
// names instead, and their values never reach a log line.
#include <cstdint>
#include <optional>
#include <string>

namespace tq {

class TZCSyncController {
  public:
    static TZCSyncController& sharedInstance();

    // True for the keys whose values are secrets.
    static bool isSecretKey(const std::string& key);

    // Persisted accessors. Absent keys read as nullopt / NO / 0; a nullopt
    // string removes the key.
    std::optional<std::string> persistedStringForKey(const std::string& key) const;
    bool persistedBoolForKey(const std::string& key) const;
    std::int32_t persistedIntForKey(const std::string& key) const;
    void setPersistedString(const std::optional<std::string>& value, const std::string& key);
    void setPersistedBool(bool value, const std::string& key);
    void setPersistedInt(std::int32_t value, const std::string& key);

    // Persisted properties.
    std::optional<std::string> zelmoreUserName() const { return persistedStringForKey("zelmoreUserName"); }
    void setZelmoreUserName(const std::optional<std::string>& v) { setPersistedString(v, "zelmoreUserName"); }
    std::optional<std::string> loginToken() const { return persistedStringForKey("zelmoreLoginToken"); }
    void setLoginToken(const std::optional<std::string>& v) { setPersistedString(v, "zelmoreLoginToken"); }
    std::optional<std::string> communityName() const { return persistedStringForKey("communityName"); }
    void setCommunityName(const std::optional<std::string>& v) { setPersistedString(v, "communityName"); }
    std::optional<std::string> credentialedUserId() const { return persistedStringForKey("credentialedUserId"); }
    void setCredentialedUserId(const std::optional<std::string>& v) { setPersistedString(v, "credentialedUserId"); }
    std::int32_t itemsSyncedSize() const { return persistedIntForKey("itemsSyncedSize"); }
    void setItemsSyncedSize(std::int32_t v) { setPersistedInt(v, "itemsSyncedSize"); }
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
    void setUserHasLoginAsAbility(bool v) { setPersistedBool(v, "userHasLoginAsAbility"); }

    // Settings defaults.
    // Stores a new identifier under "zelmoreCustomDeviceId" when it is
    // missing or empty.
    void setDeviceIdIfNotSet();
    // Copies each settings-bundle default into the user defaults (or the
    // secret store) when the key holds no value yet.
    void registerDefaultsFromSettingsBundle();
    // Removes every key that the settings bundle does not list with a value,
    // and the saved filter texts (keys containing "TQKFilterViewController").
    void removeNonDefaultSettings();

    TZCSyncController(const TZCSyncController&) = delete;
    TZCSyncController& operator=(const TZCSyncController&) = delete;

  private:
    TZCSyncController() = default;
};

}  // namespace tq
