#include "foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/MappedFile.h"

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

}  // namespace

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

bool Files::createDirectory(const std::string& path, bool withIntermediates) {
    if (path.empty()) return false;
    std::error_code ec;
    if (withIntermediates) {
        fs::create_directories(path, ec);
        return !ec && fs::is_directory(path, ec);
    }
    return ::mkdir(path.c_str(), 0755) == 0;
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

std::optional<Data> Files::readAll(const std::string& path) {
    // Read until the end rather than trusting the reported size: files under
    // /proc report 0 bytes yet have content.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

std::shared_ptr<const MappedFile> Files::readMapped(const std::string& path) {
    return MappedFile::open(path);
}

bool Files::writeAtomic(const std::string& path, const Data& bytes, std::optional<unsigned> mode) {
    return writeAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       mode);
}

bool Files::writeAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode) {
    if (path.empty() || path.back() == '/') return false;
    unsigned finalMode = 0644;
    struct stat old {};
    if (mode) {
        finalMode = *mode;
    } else if (::stat(path.c_str(), &old) == 0) {
        finalMode = old.st_mode & 07777;
    }

    std::string tmpl = path + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // created 0600: never readable by others on the way
    if (fd < 0) return false;
    bool ok = writeFully(fd, bytes.data(), bytes.size()) && ::fchmod(fd, finalMode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmpl.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

bool Files::setProtectionComplete(const std::string& path) {
    return ::chmod(path.c_str(), 0600) == 0;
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
