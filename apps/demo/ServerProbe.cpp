/*
 * Tries one TCP connection to the loopback address and turns its outcome into text, sending no
 * data.
 */
#include "ServerProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace demo {

std::string loopbackConnectError(std::uint16_t port) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the poll below sets the
    // time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string error;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
        } else {
            // A socket becomes writable when the connection fails as well as when it opens, so
            // SO_ERROR must be read to tell which: 0 means open, ECONNREFUSED a closed port.
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, 2000);
            int soError = 0;
            socklen_t length = sizeof soError;
            if (ready == 0)
                error = "no answer within 2 s";
            else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0)
                error = std::strerror(errno);
            else if (soError != 0)
                error = std::strerror(soError);
        }
    }
    ::close(fd);
    return error;
}

}  // namespace demo
