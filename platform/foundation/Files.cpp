#include "foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <filesystem>
#include <system_error>

#include "foundation/MappedFile.h"
#include "foundation/Text.h"

namespace fs = std::filesystem;

namespace fnd {
namespace {

// Writes every byte, retrying on interruption and short writes.
bool writeFully(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The numbers this process has given its temporary files: 0 up to, not
// including, the counter's value.
std::atomic<unsigned long long> temporariesNamed{0};
constexpr std::string_view kTemporaryMarker = ".tmp-";

std::string temporaryNameFor(const std::string& name) {
    return name + std::string(kTemporaryMarker) + std::to_string(::getpid()) + "-" +
           std::to_string(temporariesNamed++);
}

// Removes from the folder open at `folder` the temporary files of ended
// processes; answers their names. Only regular files of this user count:
// a link, a folder or another user's file under such a name is not one of
// ours. The counter is read after the listing: a number this process gave
// before the listing ended lies below it, so a live write of another thread
// is never taken for an ended namesake's.
std::vector<std::string> removeTemporariesAt(int folder, std::string_view marker,
                                             const std::atomic<unsigned long long>& named) {
    std::vector<std::pair<std::string, Files::TemporaryName>> found;
    const int listed = ::dup(folder);
    if (listed < 0) return {};
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return {};
    }
    while (const dirent* entry = ::readdir(dir)) {
        const auto temporary = Files::temporaryNameOf(entry->d_name, marker);
        if (!temporary) continue;
        struct stat st {};
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        found.emplace_back(entry->d_name, *temporary);
    }
    ::closedir(dir);
    const unsigned long long namedNow = named.load();
    std::vector<std::string> removed;
    for (auto& [name, temporary] : found) {
        const bool ended = temporary.pid == ::getpid() ? temporary.number >= namedNow
                                                       : ::kill(temporary.pid, 0) != 0 && errno == ESRCH;
        if (ended && ::unlinkat(folder, name.c_str(), 0) == 0) removed.push_back(std::move(name));
    }
    return removed;
}

// A kill between the creation of a temporary file and its rename leaves it
// for good; the first write of a process into a folder removes those of
// ended processes there, so they never pile up over many runs. A folder is
// known by its path where the write names one (a folder removed and made
// anew may take the number of another that was removed), else by its
// device and number.
void removeTemporariesOnce(int folder, std::string key) {
    if (key.empty()) {
        struct stat st {};
        if (::fstat(folder, &st) != 0) return;
        key = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    }
    // Never destroyed: settings are written at exit, after statics go.
    static auto* const mutex = new std::mutex;
    static auto* const swept = new std::set<std::string>;
    {
        std::lock_guard lock(*mutex);
        if (!swept->insert(std::move(key)).second) return;
    }
    removeTemporariesAt(folder, kTemporaryMarker, temporariesNamed);
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void removeTemporariesOnce(const std::string& folderPath) {
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    removeTemporariesOnce(folder, "/" + folderPath);
    ::close(folder);
}

// Creates a temporary file beside the path, a name no one else holds, with
// the creation mode less the umask; -1 when it cannot.
int createTemporaryBeside(const std::string& path, mode_t createMode, std::string& name) {
    removeTemporariesOnce(folderOf(path));
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaryNameFor(path);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool Files::isSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Files::exists(const std::string& path, bool* isDirectory) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    bool found = !ec && fs::exists(st);
    if (isDirectory != nullptr) *isDirectory = found && fs::is_directory(st);
    return found;
}

bool Files::remove(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return false;
    std::uintmax_t removed = fs::remove_all(path, ec);
    return !ec && removed > 0;
}

namespace {

// mkdir with exactly the mode (the umask may only have narrowed it, and a
// narrower folder may not even be usable by its owner).
bool makeFolderWithMode(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return false;
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace

bool Files::createDirectory(const std::string& path, bool withIntermediates, std::optional<unsigned> mode) {
    if (path.empty()) return false;
    std::error_code ec;
    if (!mode) {
        if (withIntermediates) {
            fs::create_directories(path, ec);
            return !ec && fs::is_directory(path, ec);
        }
        return ::mkdir(path.c_str(), 0755) == 0;
    }
    if (!withIntermediates) return makeFolderWithMode(path, *mode);
    // Each missing folder from the top down, so every one made takes the mode.
    for (std::size_t end = path.find('/', 1); ; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        if (!prefix.empty() && prefix.back() != '/' && !makeFolderWithMode(prefix, *mode) && errno != EEXIST)
            return false;
        if (end == std::string::npos) break;
    }
    return fs::is_directory(path, ec);
}

std::optional<std::vector<std::string>> Files::list(const std::string& path) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::uint64_t Files::size(const std::string& path) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec) return 0;
    if (fs::is_regular_file(st)) {
        auto n = fs::file_size(path, ec);
        return ec ? 0 : static_cast<std::uint64_t>(n);
    }
    if (!fs::is_directory(st)) return 0;
    std::uint64_t total = 0;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryError;
        if (it->is_symlink(entryError) || !it->is_regular_file(entryError)) continue;
        auto n = it->file_size(entryError);
        if (!entryError) total += static_cast<std::uint64_t>(n);
    }
    return total;
}

std::optional<Data> Files::readAll(const std::string& path, FollowLink follow) {
    // Read until the end rather than trusting the reported size: files under
    // /proc report 0 bytes yet have content.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow == FollowLink::No ? O_NOFOLLOW : 0));
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    Data out;
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

namespace {

std::optional<Data> readBackOpen(int folder, const std::string& name, std::uint64_t maxBytes, Files::Owner owner,
                                 std::string* refusal) {
    const auto refuse = [refusal](std::string why) -> std::optional<Data> {
        if (refusal != nullptr) *refusal = std::move(why);
        return std::nullopt;
    };
    if (refusal != nullptr) refusal->clear();
    if (name.empty()) return refuse("no file named");
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer; a regular file ignores it.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // ENOTDIR: a file stands where a folder of the path should be, so
        // nothing stands at the path itself.
        if (error == ENOENT || error == ENOTDIR) return refuse("");
        if (error == ELOOP) return refuse(name + " is a symbolic link");
        return refuse("cannot open " + name + ": " + std::strerror(error));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse("cannot examine " + name + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(name + " is not a regular file");
    if (owner == Files::Owner::Self) {
        if (st.st_uid != ::geteuid()) return refuse(name + " belongs to another user");
        if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0)
            return refuse(name + " cannot be closed to other users");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return refuse(name + " holds " + std::to_string(st.st_size) + " bytes, more than the " +
                      std::to_string(maxBytes) + " it may");
    Data out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse("cannot read " + name + ": " + std::strerror(errno));
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return refuse(name + " grew past the " + std::to_string(maxBytes) + " bytes it may hold");
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

}  // namespace

std::optional<Data> Files::readBack(const std::string& path, std::uint64_t maxBytes, Owner owner,
                                    std::string* refusal) {
    // A trailing "/" would follow a link at the last component.
    if (path.empty() || path.back() == '/') {
        if (refusal != nullptr) *refusal = "no file named";
        return std::nullopt;
    }
    return readBackOpen(AT_FDCWD, path, maxBytes, owner, refusal);
}

std::optional<Data> Files::readBackAt(int folder, const std::string& name, std::uint64_t maxBytes, Owner owner,
                                      std::string* refusal) {
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        if (refusal != nullptr) *refusal = name + " names no entry of the folder";
        return std::nullopt;
    }
    return readBackOpen(folder, name, maxBytes, owner, refusal);
}

bool Files::writeAtomicAt(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    removeTemporariesOnce(folder, std::string());
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(name);
        fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = writeFully(fd, bytes.data(), bytes.size()) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0 &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
    return ok;
}

std::optional<Files::TemporaryName> Files::temporaryNameOf(std::string_view name, std::string_view marker) {
    const auto at = name.rfind(marker);
    if (at == std::string_view::npos || marker.empty()) return std::nullopt;
    const std::string_view rest = name.substr(at + marker.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && !fnd::text::isAsciiDigit(rest[i])) return std::nullopt;
    long long pid = 0;
    for (std::size_t i = 0; i < dash && pid <= std::numeric_limits<pid_t>::max(); ++i)
        pid = pid * 10 + (rest[i] - '0');
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    unsigned long long number = 0;
    for (std::size_t i = dash + 1; i < rest.size(); ++i) {
        if (number > (std::numeric_limits<unsigned long long>::max() - 9) / 10) {
            number = std::numeric_limits<unsigned long long>::max();  // more than this process can have given
            break;
        }
        number = number * 10 + static_cast<unsigned long long>(rest[i] - '0');
    }
    return TemporaryName{static_cast<int>(pid), number};
}

std::vector<std::string> Files::removeTemporariesOfEndedProcesses(
    const std::string& folderPath, std::string_view marker,
    const std::atomic<unsigned long long>& namedByThisProcess) {
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return {};
    auto removed = removeTemporariesAt(folder, marker, namedByThisProcess);
    ::close(folder);
    return removed;
}

std::shared_ptr<const MappedFile> Files::readMapped(const std::string& path) {
    return MappedFile::open(path);
}

bool Files::writeAtomic(const std::string& path, const Data& bytes, std::optional<unsigned> mode) {
    return writeAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       mode);
}

bool Files::writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
    if (path.empty() || path.back() == '/') return false;
    std::optional<unsigned> finalMode = mode;
    struct stat old {};
    if (!finalMode && ::stat(path.c_str(), &old) == 0) finalMode = old.st_mode & 07777;

    // A known mode is set once the file is there, so it starts owner-only;
    // otherwise the kernel applies the umask (and any default ACL) as it
    // does to every new file.
    std::string temporary;
    const int fd = createTemporaryBeside(path, finalMode ? 0600 : 0666, temporary);
    if (fd < 0) return false;
    bool ok = writeFully(fd, bytes.data(), bytes.size()) && (!finalMode || ::fchmod(fd, *finalMode) == 0) &&
              ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool Files::setProtectionComplete(const std::string& path) {
    return ::chmod(path.c_str(), kPrivateMode) == 0;
}

bool Files::isProtectionComplete(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return (st.st_mode & 077) == 0;
}

bool Files::excludeFromBackup(const std::string& path) {
    static constexpr char kName[] = "user.tq.exclude-from-backup";
    if (::setxattr(path.c_str(), kName, "1", 1, 0) == 0) return true;
    // ENOTSUP: the file system keeps no user attributes (older tmpfs, some
    // overlays), so there is no backup to take the file out of.
    return errno == ENOTSUP;
}

}  // namespace fnd
