#include "device/Pasteboard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Console.h"
#include "foundation/FileLocations.h"
#include "foundation/Files.h"
#include "foundation/Uuid.h"

namespace dev {
namespace {

std::mutex folderMutex;
std::optional<std::string> folderOverride;

std::string defaultFolder() { return fnd::FileLocations::sharedRoot() + "/Pasteboards"; }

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

// Marks a persistent pasteboard; escaped names never start with a dot.
constexpr const char* kPersistentMarker = ".persistent";

void refuse(const std::string& what, const std::string& why) {
    fnd::Console::systemLog("Refusing the pasteboard folder " + what + ": " + why);
}

// An open descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Whether the open folder is the effective user's own and closed to
// everybody else: only then can no one else plant or swap entries in it.
bool isOwnPrivate(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        refuse(path, "it is not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        refuse(path, "it belongs to another user");
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        refuse(path, "group or others have access to it");
        return false;
    }
    return true;
}

// The shared folder, made (0700) when missing and `create`, as the host or
// the environment names it (a link there is the host's own choice).
Descriptor openShared(bool create) {
    const std::string shared = Pasteboard::folder();
    if (create) fnd::Files::createDirectory(shared, true, fnd::Files::kPrivateFolderMode);
    Descriptor fd(::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || !isOwnPrivate(fd.get(), shared)) return Descriptor();
    return fd;
}

// The pasteboard's folder under the shared folder, made (0700) when missing
// and `create`. Opened without following a link standing in its place, and
// taken only when it is the user's own private folder; every item is then
// read, written and removed relative to this descriptor, so nothing swapped
// in meanwhile is reached either.
Descriptor openBoard(const std::string& name, bool create) {
    Descriptor shared = openShared(create);
    if (!shared) return Descriptor();
    const std::string entry = escapeComponent(name);
    const std::string path = Pasteboard::folder() + "/" + entry;
    const bool made = create && ::mkdirat(shared.get(), entry.c_str(), fnd::Files::kPrivateFolderMode) == 0;
    Descriptor fd(::openat(shared.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        struct stat st {};
        if (::fstatat(shared.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            refuse(path, "it is a symbolic link");
        else if (error == ENOTDIR)
            refuse(path, "it is not a folder");
        else if (error != ENOENT)
            refuse(path, std::strerror(error));
        return Descriptor();
    }
    // The umask may have narrowed the new folder; exactly 0700.
    if (made) ::fchmod(fd.get(), fnd::Files::kPrivateFolderMode);
    if (!isOwnPrivate(fd.get(), path)) return Descriptor();
    return fd;
}

// Removes the regular files directly inside the open folder, but `keep`
// and the persistence marker; never anything else and never recursively,
// so a link, a folder or a FIFO planted among the items stays where it is
// and nothing outside the folder is reached.
void removeItems(int folder, const std::string& keep) {
    const int listed = ::dup(folder);
    if (listed < 0) return;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == keep || name == kPersistentMarker) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }
}

bool isRegularEntry(int folder, const char* name) {
    struct stat st {};
    return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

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
    if (name.empty() || !openBoard(name, false)) return nullptr;
    return std::make_shared<Pasteboard>(name, folder() + "/" + escapeComponent(name));
}

std::shared_ptr<Pasteboard> Pasteboard::create(const std::string& name) {
    if (name.empty() || !openBoard(name, true)) return nullptr;
    return std::make_shared<Pasteboard>(name, folder() + "/" + escapeComponent(name));
}

bool Pasteboard::remove(const std::string& name) {
    if (name.empty()) return false;
    {
        const Descriptor board = openBoard(name, false);
        if (!board) return false;
        removeItems(board.get(), "");
        ::unlinkat(board.get(), kPersistentMarker, 0);
    }
    // Only an emptied folder goes: whatever was planted in it stays, and so
    // does the folder.
    const Descriptor shared = openShared(false);
    return shared && ::unlinkat(shared.get(), escapeComponent(name).c_str(), AT_REMOVEDIR) == 0;
}

bool Pasteboard::persistent() const {
    const Descriptor board = openBoard(name_, false);
    return board && isRegularEntry(board.get(), kPersistentMarker);
}

void Pasteboard::setPersistent(bool persistent) {
    const Descriptor board = openBoard(name_, persistent);
    if (!board) return;
    if (persistent) {
        fnd::Files::writeAtomicAt(board.get(), kPersistentMarker, std::string_view(), fnd::Files::kPrivateMode);
    } else if (isRegularEntry(board.get(), kPersistentMarker)) {
        ::unlinkat(board.get(), kPersistentMarker, 0);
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
    const Descriptor board = openBoard(name_, false);
    if (!board) return std::nullopt;
    std::string refusal;
    auto bytes = fnd::Files::readBackAt(board.get(), escapeComponent(type), kMaxItemBytes,
                                        fnd::Files::Owner::Anyone, &refusal);
    if (!bytes && !refusal.empty()) fnd::Console::systemLog("Refusing a pasteboard item of " + path_ + ": " + refusal);
    return bytes;
}

bool Pasteboard::setData(const fnd::Data& data, const std::string& type) {
    if (type.empty()) return false;
    const Descriptor board = openBoard(name_, true);
    if (!board) return false;
    const std::string keep = escapeComponent(type);
    // One item at a time: the other types of the previous item go.
    removeItems(board.get(), keep);
    return fnd::Files::writeAtomicAt(
        board.get(), keep, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
        fnd::Files::kPrivateMode);
}

}  // namespace dev
