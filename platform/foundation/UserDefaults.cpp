#include "foundation/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include "foundation/Bundle.h"
#include "foundation/Console.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/NotificationCenter.h"
#include "foundation/SecretStore.h"
#include "foundation/SettingsBundle.h"
#include "foundation/ValueFile.h"

namespace fnd {
namespace {

struct Standard {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> instance;
};

Standard& standardHolder() {
    // Never destroyed: the library's threads may read the settings past the
    // end of main. What an instance's destruction would write is written at
    // the process's end all the same.
    static Standard& s = *[] {
        auto* holder = new Standard();
        std::atexit([] {
            auto& h = standardHolder();
            std::lock_guard<std::mutex> lock(h.mutex);
            if (h.instance) h.instance->synchronize();
        });
        return holder;
    }();
    return s;
}

// Only what ValueFile can write may enter: no objects, no nil inside containers.
bool persistable(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
        case Value::Kind::Object:
            return false;
        case Value::Kind::Array:
            for (const Value& e : v.array())
                if (!persistable(e)) return false;
            return true;
        case Value::Kind::Dictionary:
            for (const auto& [key, e] : v.dictionary())
                if (!persistable(e)) return false;
            return true;
        default:
            return true;
    }
}

// Keys whose values are kept in the secret store instead of the file.
bool isSecretKey(const std::string& key) {
    return key == "zelmorePassword" || key == "zelmoreLoginToken" || key == "zelmoreAuthorizationCode";
}

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The file the settings path leads to. The settings are the user's own file
// in the application's own folder, so a symbolic link standing there is the
// user's choice: it is followed (through any chain of links) and the file it
// leads to is read and replaced, the link kept. Past 40 links the path comes
// back as it is, and reading it then refuses the link.
std::string followSettingsLinks(const std::string& path) {
    namespace fs = std::filesystem;
    std::string at = path;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error)) || error) return at;
        fs::path target = fs::read_symlink(at, error);
        if (error) return at;
        if (target.is_relative()) target = fs::path(at).parent_path() / target;
        at = target.string();
    }
    return at;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& s = standardHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.instance) s.instance = std::make_unique<UserDefaults>(standardFilePath());
    return *s.instance;
}

std::string UserDefaults::standardFilePath() {
    // An identifier that is no plain name names no file of its own: nothing
    // is written (the empty path refuses every write).
    if (!Bundle::main()->identifierIsPlainName()) return "";
    std::string id = Bundle::main()->bundleIdentifier();
    if (id.empty()) id = "tqkit";
    for (char& c : id)
        if (c == '/') c = '_';
    if (id == "." || id == "..") id = "tqkit";
    return FileLocations::libraryDir() + "/Preferences/" + id + ".defaults";
}

void UserDefaults::resetForTesting(std::string filePath) {
    auto& s = standardHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.instance = std::make_unique<UserDefaults>(std::move(filePath));
}

UserDefaults::UserDefaults(std::string filePath) : filePath_(std::move(filePath)) {
    std::string refusal;
    auto bytes = Files::readBack(followSettingsLinks(filePath_), Files::kMaxReadBackBytes, Files::Owner::Anyone,
                                 &refusal);
    if (!bytes) {
        // Something stands there that could not be read: it may hold every
        // setting, so this process's values alone must never replace it.
        if (!refusal.empty()) {
            unreadable_ = true;
            Console::systemLog("The settings file " + filePath_ + " cannot be read (" + refusal +
                               "); settings changed now last only until the application ends");
        }
        return;
    }
    auto v = ValueFile::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (v && v->isDictionary()) persisted_ = v->dictionary();
}

UserDefaults::~UserDefaults() {
    synchronize();
}

Value UserDefaults::lookup(const std::string& key) const {
    if (isSecretKey(key)) {
        if (auto secret = SecretStore::shared().get(key)) return Value(*secret);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = persisted_.find(key); it != persisted_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return Value();
}

Value UserDefaults::objectForKey(const std::string& key) const {
    return lookup(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    Value v = lookup(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const {
    Value v = lookup(key);
    return (v.isNumber() || v.isString()) && v.boolValue();
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    Value v = lookup(key);
    return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    Value v = lookup(key);
    return v.isNumber() || v.isString() ? v.doubleValue() : 0.0;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    Value v = lookup(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    Value v = lookup(key);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
    Value v = lookup(key);
    if (!v.isDate()) return std::nullopt;
    return v.date();
}

bool UserDefaults::setObject(const std::string& key, Value value) {
    if (value.isNil()) return removeObjectForKey(key);
    if (isSecretKey(key)) {
        if (!value.isString() || !SecretStore::shared().set(key, value.string())) return false;
        postDidChange();
        return true;
    }
    if (!persistable(value)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The value already held (of the same kind): nothing changes, so
        // nothing is written at the next synchronize and no one is told.
        if (auto it = persisted_.find(key);
            it != persisted_.end() && it->second.kind() == value.kind() && it->second == value)
            return true;
        persisted_.insert_or_assign(key, std::move(value));
        dirty_ = true;
    }
    postDidChange();
    return true;
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    const bool removed = !isSecretKey(key) || SecretStore::shared().remove(key);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (persisted_.erase(key) > 0) dirty_ = true;
    }
    postDidChange();
    return removed;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults) registered_.insert_or_assign(key, value);
}

bool UserDefaults::registerSettingsDefaults(const Bundle& bundle) {
    auto specifiers = SettingsBundle::preferenceSpecifiers(bundle);
    if (!specifiers) return false;
    registerDefaults(SettingsBundle::defaultValues(*specifiers));
    return true;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Dictionary merged = registered_;
    for (const auto& [key, value] : persisted_) merged.insert_or_assign(key, value);
    return merged;
}

Dictionary UserDefaults::persistentValues() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return persisted_;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> writeLock(writeMutex_);
    Dictionary snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dirty_) return true;
        if (unreadable_) return false;
        snapshot = persisted_;
        dirty_ = false;
    }
    auto bytes = ValueFile::encode(Value(std::move(snapshot)));
    // Replaced where the path leads, so a link standing at it stays.
    const std::string target = followSettingsLinks(filePath_);
    const std::string folder = parentFolder(target);
    bool ok = bytes && (folder.empty() || Files::createDirectory(folder, true, Files::kPrivateFolderMode)) &&
              Files::writeAtomic(target, std::string_view(*bytes), Files::kPrivateMode);
    if (!ok) {
        std::lock_guard<std::mutex> lock(mutex_);
        dirty_ = true;  // try again at the next synchronize
    }
    return ok;
}

void UserDefaults::postDidChange() {
    NotificationCenter::defaultCenter().post(kDidChangeNotification);
}

}  // namespace fnd
