#include "foundation/FileLocations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "foundation/Bundle.h"
#include "foundation/Console.h"
#include "foundation/Files.h"

namespace fnd {
namespace {

std::mutex& rootMutex() {
    static std::mutex m;
    return m;
}

std::string& injectedRoot() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::string& r = *new std::string();
    return r;
}

// Where the root lies when the user has no folder of their own: refused,
// nothing can be made below it (not even by the superuser), so no file of
// the user's lands where another user could read or replace it.
constexpr const char* kRefusedRoot = "/dev/null/tqkit";

// The folder, made (private) when missing, if it is the effective user's own
// and closed to everybody else: a folder, not a link, with no access for
// group or others. Anyone may make a folder in the shared temporary folder
// first, and its owner could then read or swap what is put in it.
bool isOwnPrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), Files::kPrivateFolderMode);
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string sharedTemporaryFolder() {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return error || folder.empty() ? std::string("/tmp") : folder;
}

// The refused root, the system log told why once per caller's flag.
std::string refusedRoot(std::once_flag& told, const std::string& line) {
    std::call_once(told, [&] { Console::systemLog(line); });
    return kRefusedRoot;
}

// The folder all the user's applications keep their data under; `shared`
// tells whether it lies in the shared temporary folder. Only absolute
// variables count: a relative one would name a folder below wherever the
// process happens to run.
std::string dataBase(bool& shared) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    shared = false;
    if (data != nullptr && data[0] == '/') return std::string(data) + "/tqkit";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/tqkit";
    shared = true;
    return sharedTemporaryFolder() + "/tqkit";
}

// Each host application gets a home of its own, as it had its own container.
std::string defaultRoot() {
    bool shared = false;
    const std::string base = dataBase(shared);
    if (!Bundle::main()->identifierIsPlainName()) {
        static std::once_flag told;
        return refusedRoot(told, "Refusing the bundle identifier as the data folder's name: it is not one plain "
                                 "name; nothing is stored");
    }
    std::string id = Bundle::main()->bundleIdentifier();
    const bool ownFolder = !(id.empty() || id.find('/') != std::string::npos || id == "." || id == "..");
    const std::string root = ownFolder ? base + "/" + id : base;
    if (shared && !(isOwnPrivateFolder(base) && (!ownFolder || isOwnPrivateFolder(root)))) {
        static std::once_flag told;
        return refusedRoot(told, "Refusing the data folder " + root +
                                     ": it is not this user's own private folder; nothing is stored");
    }
    return root;
}

std::string sharedDataRoot() {
    bool shared = false;
    const std::string base = dataBase(shared);
    if (shared && !isOwnPrivateFolder(base)) {
        static std::once_flag told;
        return refusedRoot(told, "Refusing the shared data folder " + base +
                                     ": it is not this user's own private folder; nothing is shared");
    }
    return base;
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

std::string FileLocations::sharedRoot() {
    return sharedDataRoot();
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
