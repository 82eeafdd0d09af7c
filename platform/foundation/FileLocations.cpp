#include "foundation/FileLocations.h"

#include <cstdlib>
#include <mutex>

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

std::string defaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/tqkit";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/tqkit";
    return "/tmp/tqkit";
}

std::string ensured(const std::string& relative) {
    std::string dir = FileLocations::root() + "/" + relative;
    Files::createDirectory(dir, true);
    return dir;
}

}  // namespace

std::string FileLocations::root() {
    std::lock_guard<std::mutex> lock(rootMutex());
    return injectedRoot().empty() ? defaultRoot() : injectedRoot();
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
