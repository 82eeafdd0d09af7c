#include "foundation/FileLocations.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Files.h"

namespace fnd {
namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

std::string& injectedRoot() {
    static std::string r;
    return r;
}

// Each host application gets a home of its own, as it had its own container.
std::string defaultRoot() {
    std::string base = "/tmp/tqkit";
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data != nullptr && data[0] == '/')
        base = std::string(data) + "/tqkit";
    else if (home != nullptr && home[0] == '/')
        base = std::string(home) + "/.local/share/tqkit";
    std::string id = Bundle::main()->bundleIdentifier();
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return base;
    return base + "/" + id;
}

std::string ensured(const std::string& relative) {
    std::string dir = FileLocations::root() + "/" + relative;
    // Everything the library keeps for the user lies below these folders.
    Files::createDirectory(dir, true, Files::kPrivateFolderMode);
    return dir;
}

}  // namespace

std::string FileLocations::root() {
    {
        std::lock_guard<std::mutex> lock(rootMutex());
        if (!injectedRoot().empty()) return injectedRoot();
    }
    return defaultRoot();
}

void FileLocations::setRoot(std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::lock_guard<std::mutex> lock(rootMutex());
    injectedRoot() = std::move(root);
}

void FileLocations::resetForTesting() {
    setRoot("");
}

std::string FileLocations::documentsDir() {
    return ensured("Documents");
}
std::string FileLocations::cachesDir() {
    return ensured("Library/Caches");
}
std::string FileLocations::appSupportDir() {
    return ensured("Library/Application Support");
}
std::string FileLocations::libraryDir() {
    return ensured("Library");
}

}  // namespace fnd
