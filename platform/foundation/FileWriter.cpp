#include "foundation/FileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fnd {

FileWriter::FileWriter(std::string path, std::optional<unsigned> mode) : path_(std::move(path)), mode_(mode) {}

FileWriter::~FileWriter() {
    close();
}

bool FileWriter::open() {
    close();
    failed_ = false;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
    // A named mode is set once the file is there (the umask would narrow
    // it), so until then the file is owner-only.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, mode_ ? 0600 : 0666);
    if (fd_ >= 0 && mode_ && ::fchmod(fd_, *mode_) != 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
    return fd_ >= 0;
}

bool FileWriter::append(std::string_view chunk) {
    // After a failed chunk nothing more is written: the file would lack a
    // piece in its middle and still look whole.
    if (fd_ < 0 || failed_) return false;
    const char* p = chunk.data();
    std::size_t n = chunk.size();
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool FileWriter::close() {
    if (fd_ < 0) return false;
    bool ok = ::fsync(fd_) == 0;
    ok = (::close(fd_) == 0) && ok && !failed_;
    fd_ = -1;
    return ok;
}

}  // namespace fnd
