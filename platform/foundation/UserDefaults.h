#pragma once
// Small persisted settings by key: login and sync state, upgrade markers,
// screen preferences. Not for secrets: those go to SecretStore. The sync
// client's secrets "zelmorePassword", "zelmoreLoginToken" and
// "zelmoreAuthorizationCode" are read and written here by name but live in
// SecretStore: they never enter the defaults file or dictionaryRepresentation.
//
// Two layers: values set here (persisted) lie over registered defaults
// (volatile, registered again at each start, e.g. from the host's settings
// file). Readers see the persisted value when there is one.
//
// Persistence: changes live in memory until synchronize() (or destruction)
// writes them, atomically, to one file in ValueFile's format, which keeps
// every Value kind (64-bit integers, dates, data, null, decimals) as it was.
// The standard file is "<library>/Preferences/<bundle identifier>.defaults".
// Objects cannot be persisted and are refused.
//
// Thread-safe. Every set or remove posts kDidChangeNotification on the
// default notification centre, on the changing thread, after the change.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace fnd {

class Bundle;

class UserDefaults {
  public:
    static constexpr const char* kDidChangeNotification = "NSUserDefaultsDidChangeNotification";

    static UserDefaults& standard();
    // "<FileLocations::libraryDir()>/Preferences/<main bundle id>.defaults";
    // "" (no file: every write fails) when the identifier is no plain name
    // (Bundle::identifierIsPlainName).
    static std::string standardFilePath();
    // standard() starts over from the file at `filePath`; references to the
    // previous instance become invalid.
    static void resetForTesting(std::string filePath);

    // Reads the file when there is one. A symbolic link at the path (the
    // user's own choice: the file is theirs, in the application's folder) is
    // read through, and synchronize() replaces the file it leads to, keeping
    // the link. A corrupt file counts as empty and is replaced at the next
    // synchronize(). Something standing at the path that cannot be read (not
    // a regular file, too large, refused) is never written over: the values
    // work in memory, and synchronize() answers false for this instance.
    explicit UserDefaults(std::string filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Reading. Absent keys read as nil / nullopt / false / 0.
    Value objectForKey(const std::string& key) const;
    // A text, or a number's text; nullopt for other kinds.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Numbers and texts by their Boolean, integer or double reading; other
    // kinds read as false / 0.
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
    std::optional<Array> arrayForKey(const std::string& key) const;
    std::optional<Date> dateForKey(const std::string& key) const;

    // Writing. Setting nil removes the key. False (and nothing changes) when
    // the value holds an object anywhere inside, or for a secret the secret
    // store could not write. Other values reach the file at synchronize(),
    // whose answer the caller of a write that must last checks. Setting the
    // value a key already holds (same kind, equal) changes nothing: the file
    // is not rewritten for it and no change is posted.
    bool setObject(const std::string& key, Value value);
    void setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
    void setInteger(const std::string& key, std::int64_t value) { setObject(key, Value::int64(value)); }
    void setDouble(const std::string& key, double value) { setObject(key, Value(value)); }
    // False only for a secret the secret store could not remove from its
    // file (it is gone from memory all the same; see SecretStore).
    bool removeObjectForKey(const std::string& key);

    // Defaults beneath the persisted values; later registrations of a key win.
    void registerDefaults(const Dictionary& defaults);
    // Registers the Key/DefaultValue pairs of the bundle's settings file;
    // false when the bundle has none.
    bool registerSettingsDefaults(const Bundle& bundle);

    // Registered defaults overlaid with the persisted values.
    Dictionary dictionaryRepresentation() const;
    // Persisted values only, without the defaults.
    Dictionary persistentValues() const;

    // Writes the persisted values when they changed; true when the file holds
    // them afterwards.
    bool synchronize();

    const std::string& filePath() const { return filePath_; }

  private:
    Value lookup(const std::string& key) const;
    void postDidChange();

    const std::string filePath_;
    mutable std::mutex mutex_;
    std::mutex writeMutex_;  // orders writers, so an older snapshot never lands last
    Dictionary persisted_;
    Dictionary registered_;
    bool dirty_ = false;
    bool unreadable_ = false;  // the file at the path could not be read: never replace it
};

}  // namespace fnd
