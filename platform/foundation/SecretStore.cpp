#include "foundation/SecretStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "foundation/Bundle.h"
#include "foundation/Console.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Value.h"
#include "foundation/ValueFile.h"

namespace fnd {
namespace {

struct Shared {
    std::mutex mutex;
    std::unique_ptr<SecretStore> instance;
};

Shared& sharedHolder() {
    // Never destroyed: the library's threads may use it past the end of main.
    static Shared& s = *new Shared();
    return s;
}

// The user's configuration folder, or "" when the environment names none.
// There is no fallback: a shared folder such as /tmp is no place for secrets.
std::string configFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return "";
}

// The folder the secrets file lives in must be the user's own and closed to
// everybody else; a folder others can enter is tightened, one that is shared
// by design (sticky, like /tmp) or belongs to someone else is refused.
bool secretFolderIsPrivate(const std::string& folder, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the secrets folder " + folder + " is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & S_ISVTX) != 0) {
        error = "the secrets folder " + folder + " is shared with other users";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        error = "the secrets folder " + folder + " cannot be closed to other users";
        return false;
    }
    return true;
}

// The main bundle's identifier as a file name; "" without one.
std::string bundleFileName() {
    std::string id = Bundle::main()->bundleIdentifier();
    for (char& c : id)
        if (c == '/') c = '_';
    if (id == "." || id == "..") id.clear();
    return id;
}

}  // namespace

SecretStore& SecretStore::shared() {
    auto& s = sharedHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.instance) {
        const std::string path = defaultFilePath();
        const std::string previous = previousReleaseFilePath();
        s.instance = std::make_unique<SecretStore>(path);
        const bool own = !bundleFileName().empty();
        if (!path.empty() && !previous.empty() && previous != path && Files::exists(previous)) {
            if (!Files::exists(path)) {
                s.instance->adopt(previous, own);
            } else if (own) {
                // A take-over cut after its write (the copy is whole), or a
                // file an earlier release wrote again after a rollback (the
                // application's secrets are the ones under its root): the
                // application's previous file goes now.
                if (!Files::remove(previous))
                    Console::systemLog("The previous release's secrets file " + previous + " could not be removed");
            }
        }
    }
    return *s.instance;
}

std::string SecretStore::defaultFilePath() {
    // Without a home the root may lie in the shared temporary folder, no
    // place for secrets; an identifier that is no plain name names no file
    // of its own.
    if (configFolder().empty() || !Bundle::main()->identifierIsPlainName()) return "";
    std::string id = bundleFileName();
    if (id.empty()) id = "tqkit";
    const std::string library = FileLocations::libraryDir();
    if (library.empty() || library[0] != '/') return "";
    return library + "/Preferences/" + id + ".secrets";
}

std::string SecretStore::previousReleaseFilePath() {
    const std::string folder = configFolder();
    if (folder.empty() || !Bundle::main()->identifierIsPlainName()) return "";
    std::string id = bundleFileName();
    if (id.empty()) id = "tqkit";
    return folder + "/tqkit/" + id + ".secrets";
}

void SecretStore::adopt(const std::string& previousPath, bool applicationsOwn) {
    const SecretStore previous(previousPath);
    std::lock_guard<std::mutex> lock(mutex_);
    {
        std::lock_guard<std::mutex> from(previous.mutex_);
        if (previous.secrets_.empty()) return;
        auto next = previous.secrets_;
        next.insert_or_assign(kAdoptedKey, "1");
        // All of them or none: a failed write leaves the previous file to
        // the next start.
        if (!writeLocked(next)) {
            Console::systemLog("The previous release's secrets could not be taken over: " + lastError_);
            return;
        }
        secrets_ = std::move(next);
    }
    Console::systemLog("The secrets of " + previousPath + " are kept in " + filePath_ + " from now on");
    if (applicationsOwn && !Files::remove(previousPath))
        Console::systemLog("The previous release's secrets file " + previousPath + " could not be removed");
}

void SecretStore::resetForTesting(std::string filePath) {
    auto& s = sharedHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.instance = std::make_unique<SecretStore>(std::move(filePath));
}

void SecretStore::resetToDefaultForTesting() {
    auto& s = sharedHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.instance.reset();
}

SecretStore::SecretStore(std::string filePath) : filePath_(std::move(filePath)) {
    if (filePath_.empty()) return;
    std::string refusal;
    if (!readFile(secrets_, refusal)) {
        unread_ = true;
        Console::systemLog("Not reading the secrets file " + filePath_ + ": " + refusal +
                           "; it is read again before any change is written");
    }
}

bool SecretStore::readFile(std::map<std::string, std::string>& into, std::string& refusal) const {
    into.clear();
    // Read under the rules writing keeps: a private folder of the user's
    // own, and in it a regular file of the user's own (not a link, FIFO or
    // another user's file), closed to others on its descriptor.
    const auto slash = filePath_.rfind('/');
    if (slash != std::string::npos && slash > 0 && Files::exists(filePath_.substr(0, slash)) &&
        !secretFolderIsPrivate(filePath_.substr(0, slash), refusal))
        return false;
    auto bytes = Files::readBack(filePath_, Files::kMaxReadBackBytes, Files::Owner::Self, &refusal);
    // Something stands there that could not be read: it may hold every
    // secret, so it is no empty store.
    if (!bytes) return refusal.empty();
    auto v = ValueFile::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!v) return true;
    for (const auto& [key, secret] : v->dictionary())
        if (secret.isString()) into.emplace(key, secret.string());
    return true;
}

bool SecretStore::readAgainLocked() {
    if (!unread_) return true;
    std::map<std::string, std::string> read;
    std::string refusal;
    if (!readFile(read, refusal)) {
        lastError_ = "the secrets file " + filePath_ + " cannot be read (" + refusal +
                     "), so it is not replaced by the secrets of this process alone";
        return false;
    }
    // Secrets removed while the file could not be read stay removed.
    for (const auto& key : removedUnread_) read.erase(key);
    removedUnread_.clear();
    secrets_ = std::move(read);
    unread_ = false;
    return true;
}

std::optional<std::string> SecretStore::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

bool SecretStore::writeLocked(const std::map<std::string, std::string>& secrets) {
    lastError_.clear();
    if (filePath_.empty()) {
        lastError_ = Bundle::main()->identifierIsPlainName()
                         ? "no place to keep secrets: neither HOME nor XDG_CONFIG_HOME is set"
                         : "no place to keep secrets: the bundle identifier is not one plain name";
        return false;
    }
    Dictionary d;
    for (const auto& [key, secret] : secrets) d.insert_or_assign(key, Value(secret));
    auto bytes = ValueFile::encode(Value(std::move(d)));
    if (!bytes) {
        lastError_ = "the secrets cannot be encoded";
        return false;
    }
    auto slash = filePath_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string folder = filePath_.substr(0, slash);
        if (!Files::createDirectory(folder, true)) {
            lastError_ = "the secrets folder " + folder + " cannot be created";
            return false;
        }
        if (!secretFolderIsPrivate(folder, lastError_)) return false;
    }
    if (!Files::writeAtomic(filePath_, std::string_view(*bytes), 0600u)) {
        lastError_ = "the secrets file " + filePath_ + " cannot be written";
        return false;
    }
    return true;
}

std::string SecretStore::lastError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastError_;
}

bool SecretStore::set(const std::string& key, const std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!readAgainLocked()) return false;
    auto next = secrets_;
    next.insert_or_assign(key, secret);
    if (!writeLocked(next)) return false;
    secrets_ = std::move(next);
    behind_ = false;
    return true;
}

bool SecretStore::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unread_) {
        secrets_.erase(key);
        removedUnread_.insert(key);
        if (!readAgainLocked()) {
            behind_ = true;
            return false;
        }
        behind_ = !writeLocked(secrets_);
        return !behind_;
    }
    if (secrets_.erase(key) == 0 && !behind_) return true;
    behind_ = !writeLocked(secrets_);
    return !behind_;
}

bool SecretStore::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    secrets_.clear();
    // Nothing of the file is to stay: an empty file replaces even one that
    // could not be read.
    behind_ = !writeLocked(secrets_);
    if (!behind_) {
        unread_ = false;
        removedUnread_.clear();
    }
    return !behind_;
}

bool SecretStore::behind() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return behind_;
}

bool SecretStore::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (behind_ && readAgainLocked()) behind_ = !writeLocked(secrets_);
    return !behind_;
}

std::string SecretStore::description() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "<SecretStore: " + std::to_string(secrets_.size()) + " secrets";
    const char* sep = ": ";
    for (const auto& entry : secrets_) {
        out += sep + entry.first + "=<redacted>";
        sep = ", ";
    }
    return out + ">";
}

}  // namespace fnd
