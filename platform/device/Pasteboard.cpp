#include "device/Pasteboard.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Files.h"
#include "foundation/Uuid.h"

namespace dev {
namespace {

std::mutex folderMutex;
std::optional<std::string> folderOverride;

std::string defaultFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home ? home : "") + "/.local/share";
    }
    return base + "/tqkit/Pasteboards";
}

// Letters, digits, "-" and "_" stay; every other byte becomes "%XX". A dot is
// escaped too, so "." and ".." cannot name a folder, and "/" cannot appear.
std::string escapeComponent(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string pathFor(const std::string& name) { return Pasteboard::folder() + "/" + escapeComponent(name); }

// Marks a persistent pasteboard; escaped names never start with a dot.
constexpr const char* kPersistentMarker = ".persistent";

}  // namespace

std::string Pasteboard::folder() {
    std::lock_guard lock(folderMutex);
    return folderOverride ? *folderOverride : defaultFolder();
}

void Pasteboard::setFolder(std::string folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = std::move(folder);
}

void Pasteboard::resetForTesting() {
    std::lock_guard lock(folderMutex);
    folderOverride.reset();
}

std::shared_ptr<Pasteboard> Pasteboard::general() { return create(kGeneralName); }

std::shared_ptr<Pasteboard> Pasteboard::withUniqueName() { return create(fnd::Uuid::make()); }

std::shared_ptr<Pasteboard> Pasteboard::find(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string path = pathFor(name);
    bool isDirectory = false;
    if (!fnd::Files::exists(path, &isDirectory) || !isDirectory) return nullptr;
    return std::make_shared<Pasteboard>(name, path);
}

std::shared_ptr<Pasteboard> Pasteboard::create(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string path = pathFor(name);
    if (!fnd::Files::createDirectory(path, true, fnd::Files::kPrivateFolderMode)) return nullptr;
    return std::make_shared<Pasteboard>(name, path);
}

bool Pasteboard::remove(const std::string& name) {
    if (name.empty()) return false;
    return fnd::Files::remove(pathFor(name));
}

bool Pasteboard::persistent() const { return fnd::Files::exists(path_ + "/" + kPersistentMarker); }

void Pasteboard::setPersistent(bool persistent) {
    std::string marker = path_ + "/" + kPersistentMarker;
    if (persistent) {
        fnd::Files::writeAtomic(marker, std::string_view(), fnd::Files::kPrivateMode);
    } else {
        fnd::Files::remove(marker);
    }
}

std::optional<std::string> Pasteboard::string() const {
    auto bytes = data(kStringType);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool Pasteboard::setString(const std::string& text) {
    return setData(fnd::Data(text.begin(), text.end()), kStringType);
}

std::optional<fnd::Data> Pasteboard::data(const std::string& type) const {
    if (type.empty()) return std::nullopt;
    return fnd::Files::readAll(path_ + "/" + escapeComponent(type));
}

bool Pasteboard::setData(const fnd::Data& data, const std::string& type) {
    if (type.empty()) return false;
    if (!fnd::Files::createDirectory(path_, true, fnd::Files::kPrivateFolderMode)) return false;
    std::string keep = escapeComponent(type);
    // One item at a time: the other types of the previous item go.
    if (auto entries = fnd::Files::list(path_)) {
        for (const auto& entry : *entries) {
            if (entry != keep && entry != kPersistentMarker) fnd::Files::remove(path_ + "/" + entry);
        }
    }
    return fnd::Files::writeAtomic(path_ + "/" + keep, data, fnd::Files::kPrivateMode);
}

}  // namespace dev
