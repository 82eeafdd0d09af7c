#include "foundation/FileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fnd {

FileWriter::FileWriter(std::string path) : path_(std::move(path)) {}

FileWriter::~FileWriter() {
    close();
}

bool FileWriter::open() {
    close();
    failed_ = false;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

bool FileWriter::append(std::string_view chunk) {
    if (fd_ < 0) return false;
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
