#include "foundation/ProcessLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "foundation/Files.h"

namespace fnd {
namespace {

// A record lock (fcntl), not flock: it belongs to the process, so a child
// made by fork does not hold it through the descriptor it inherits. Only
// this file opens the lock file, so no close elsewhere in the process lets
// it go.
struct Held {
    std::mutex mutex;
    std::string path;
    int fd = -1;
    pid_t pid = 0;
};

Held& held() {
    // Never destroyed: the lock lasts as long as the process.
    static Held& h = *new Held();
    return h;
}

}  // namespace

std::optional<std::string> ProcessLock::hold(const std::string& path) {
    auto& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.fd >= 0 && h.pid != ::getpid()) {
        // A parent's descriptor, copied by fork: no lock of this process
        // stands on it, and closing it later would let go of one taken anew
        // on the same file.
        ::close(h.fd);
        h.fd = -1;
    }
    if (h.fd >= 0 && h.path == path) return std::nullopt;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !Files::createDirectory(path.substr(0, slash), true))
        return "the folder of " + path + " cannot be made";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "the lock file " + path + " cannot be opened: " + std::strerror(errno);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &whole) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EACCES || error == EAGAIN) return "another process of this application holds it";
        return "the lock file " + path + " cannot be locked: " + std::strerror(error);
    }
    // The previous lock (another path) goes once this one is held.
    if (h.fd >= 0) ::close(h.fd);
    h.fd = fd;
    h.path = path;
    h.pid = ::getpid();
    return std::nullopt;
}

bool ProcessLock::holds(const std::string& path) {
    auto& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.fd >= 0 && h.path == path && h.pid == ::getpid();
}

}  // namespace fnd
