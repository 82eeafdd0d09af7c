#pragma once
// Passwords and tokens, kept apart from user defaults in one file that only
// the user can read (mode 0600, in a 0700 folder), written atomically at
// every change. Without a home or configuration folder nothing is stored. Values are never logged: description() names the keys only.
//
// Thread-safe. The file uses ValueFile's format (a dictionary of texts).
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fnd {

class SecretStore {
  public:
    // The application's own store, at defaultFilePath(). The first time it
    // finds no file there, it takes over the previous release's file
    // (previousReleaseFilePath()) whole: every secret of it is written to
    // the new file in one atomic write, beside kAdoptedKey, or nothing is.
    // A previous file named after the bundle identifier was this
    // application's alone and is removed once copied; the one without an
    // identifier ("tqkit.secrets") may be another application's as well
    // and stays here for the others to take (whoever judges what it held
    // removes it once it is nobody else's); a start cut between the copy
    // and the removal leaves it to the next start, which removes it, as
    // any later start does that finds one again (an earlier release run
    // after a rollback wrote it anew: the application's secrets are the
    // ones under its root). Whoever uses the secrets decides,
    // while kAdoptedKey stands, whether they belong to the data in place.
    static SecretStore& shared();
    // With the application's other files, beside its settings:
    // "<FileLocations::libraryDir()>/Preferences/<main bundle id>.secrets"
    // ("tqkit" without an identifier). Two applications with their own roots
    // never share a secret. "" when neither HOME nor XDG_CONFIG_HOME is set
    // (the root may then lie in the shared temporary folder), or when the
    // identifier is no plain name (Bundle::identifierIsPlainName): such a
    // store holds nothing and every change fails (see lastError()).
    static std::string defaultFilePath();
    // Where the previous release kept them, one file for every application
    // of a bundle identifier whatever its root:
    // "$XDG_CONFIG_HOME/tqkit/<main bundle id>.secrets" (~/.config when
    // unset), "" when neither is set.
    static std::string previousReleaseFilePath();
    // Stands in a store that took over the previous release's file until its
    // user has judged what came with it.
    static constexpr const char* kAdoptedKey = "adoptedFromPreviousRelease";
    // shared() starts over from the file at `filePath`; references to the
    // previous instance become invalid.
    static void resetForTesting(std::string filePath);
    // shared() starts over from defaultFilePath(), taking over the previous
    // release's file as at a first start.
    static void resetToDefaultForTesting();

    // Reads the file when there is one and takes any access beyond the
    // owner's away from it. Only a regular file of the effective user's own,
    // of at most Files::kMaxReadBackBytes, in a folder writing would take, is
    // read (Files::readBack). Anything else standing at the path, or a read
    // that failed, leaves the store without its secrets (with a line in the
    // system log) but never counts as an empty file: it may hold every
    // secret, so every change first reads the file again, and while that
    // fails set() and remove() fail and nothing replaces the file (only
    // removeAll(), which keeps nothing of it anyway, writes).
    explicit SecretStore(std::string filePath);
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    std::optional<std::string> get(const std::string& key) const;
    // Each change reaches the file before it returns, and the answer says
    // whether it did. The file's folder is closed to other users (0700)
    // before writing; a folder shared by design or owned by someone else is
    // refused.
    // A set that cannot be written is undone. A removal is not: the secret
    // is gone from memory at once (no one may use it any more), and while
    // the file still holds it the store is behind; every later change, and
    // flush(), writes the whole file again until one succeeds (a removal of
    // a key already gone then writes too).
    bool set(const std::string& key, const std::string& secret);
    bool remove(const std::string& key);
    bool removeAll();
    // Whether the file may still hold a secret removed from memory.
    bool behind() const;
    // Writes the file when it is behind; true when it is not behind afterwards.
    bool flush();
    // Why the last change failed, in words; "" after a change that succeeded.
    std::string lastError() const;

    // "<SecretStore: 2 secrets: a=<redacted>, b=<redacted>>"
    std::string description() const;
    const std::string& filePath() const { return filePath_; }

  private:
    bool writeLocked(const std::map<std::string, std::string>& secrets);
    // The file's secrets into `into`; false when something stands at the
    // path that could not be read (`refusal` says why). No file: true, empty.
    bool readFile(std::map<std::string, std::string>& into, std::string& refusal) const;
    // The file read again when it could not be read before; false (with
    // lastError_) while it still cannot.
    bool readAgainLocked();
    // Takes every secret of the file at `previousPath` (see shared()).
    void adopt(const std::string& previousPath, bool applicationsOwn);

    const std::string filePath_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> secrets_;
    std::string lastError_;
    bool behind_ = false;
    bool unread_ = false;                   // the file could not be read: never write it over
    std::set<std::string> removedUnread_;  // removed while unread_, dropped from the file once read
};

}  // namespace fnd
