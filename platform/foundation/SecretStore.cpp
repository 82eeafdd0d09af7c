#include "foundation/SecretStore.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "foundation/Bundle.h"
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
    static Shared s;
    return s;
}

std::string configFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return "/tmp";
}

}  // namespace

SecretStore& SecretStore::shared() {
    auto& s = sharedHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.instance) s.instance = std::make_unique<SecretStore>(defaultFilePath());
    return *s.instance;
}

std::string SecretStore::defaultFilePath() {
    std::string id = Bundle::main()->bundleIdentifier();
    for (char& c : id)
        if (c == '/') c = '_';
    if (id.empty() || id == "." || id == "..") id = "tqkit";
    return configFolder() + "/tqkit/" + id + ".secrets";
}

void SecretStore::resetForTesting(std::string filePath) {
    auto& s = sharedHolder();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.instance = std::make_unique<SecretStore>(std::move(filePath));
}

SecretStore::SecretStore(std::string filePath) : filePath_(std::move(filePath)) {
    if (Files::exists(filePath_) && !Files::isProtectionComplete(filePath_))
        Files::setProtectionComplete(filePath_);
    auto bytes = Files::readAll(filePath_);
    if (!bytes) return;
    auto v = ValueFile::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!v) return;
    for (const auto& [key, secret] : v->dictionary())
        if (secret.isString()) secrets_.emplace(key, secret.string());
}

std::optional<std::string> SecretStore::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}

bool SecretStore::writeLocked(const std::map<std::string, std::string>& secrets) const {
    Dictionary d;
    for (const auto& [key, secret] : secrets) d.insert_or_assign(key, Value(secret));
    auto bytes = ValueFile::encode(Value(std::move(d)));
    if (!bytes) return false;
    auto slash = filePath_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string folder = filePath_.substr(0, slash);
        bool existed = Files::exists(folder);
        if (!Files::createDirectory(folder, true)) return false;
        if (!existed) ::chmod(folder.c_str(), 0700);
    }
    return Files::writeAtomic(filePath_, std::string_view(*bytes), 0600u);
}

bool SecretStore::set(const std::string& key, const std::string& secret) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = secrets_;
    next.insert_or_assign(key, secret);
    if (!writeLocked(next)) return false;
    secrets_ = std::move(next);
    return true;
}

bool SecretStore::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (secrets_.count(key) == 0) return true;
    auto next = secrets_;
    next.erase(key);
    if (!writeLocked(next)) return false;
    secrets_ = std::move(next);
    return true;
}

bool SecretStore::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writeLocked({})) return false;
    secrets_.clear();
    return true;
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
