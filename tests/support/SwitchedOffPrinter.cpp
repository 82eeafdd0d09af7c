/*
 * Occupies a loopback port whose accept queue it fills with connections of its own, so that later
 * connects stay unanswered. The constructor sets up the listener and the queue, waitingConnects()
 * reads the kernel's socket table, and letInUntilOneIsClosed() drains the queue and watches for a
 * peer's close. The descriptors stay open until the destructor.
 */
#include "support/SwitchedOffPrinter.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devtest {

SwitchedOffPrinter::SwitchedOffPrinter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so bind picks a free one; getsockname writes it back into address,
    // which the connects below reuse.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // Connections of its own fill the queue; the first one left waiting
    // shows that it is full.
    for (int i = 0; i < 8 && !full_; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        own_.push_back(fd);
        pollfd p{fd, POLLOUT, 0};
        // A connect still unfinished after 300 ms makes poll return 0, which marks the queue as
        // full.
        full_ = ::poll(&p, 1, 300) == 0;
    }
}

SwitchedOffPrinter::~SwitchedOffPrinter() {
    for (const int fd : own_) ::close(fd);
    for (const int fd : accepted_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

std::size_t SwitchedOffPrinter::waitingConnects() const {
    std::ifstream table("/proc/net/tcp");
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(port_));
    std::size_t waiting = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        waiting += peer == remote && state == "02";  // SYN_SENT
    }
    return waiting;
}

bool SwitchedOffPrinter::letInUntilOneIsClosed(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) accepted_.push_back(fd);
        }
        // Accepted sockets are non-blocking, so recv gives -1 on an open, silent one and 0 once
        // its peer has closed.
        for (const int fd : accepted_) {
            char byte;
            if (::recv(fd, &byte, 1, 0) == 0) return true;
        }
    }
    return false;
}

}  // namespace devtest
