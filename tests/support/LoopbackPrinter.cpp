/*
 * Plays a label printer on one background thread that both accepts and serves, so a second client
 * waits in the listen backlog until the first connection ends. The test's calls meet that thread
 * through fields under one mutex, and a condition variable is signalled for each query and each
 * ended connection. Settings are read again while a connection is open, so changes reach it. Both
 * loops poll briefly, which keeps the stop flag in view.
 */
#include "support/LoopbackPrinter.h"

#include <chrono>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devtest {
namespace {

constexpr int kPollMs = 20;  // how often the loops look at the stop flag

}  // namespace

// Port 0 lets the kernel pick a free port, and getsockname reads back which one. The thread starts
// last, once listener and port are set; after a failure no thread exists and port() stays 0.
LoopbackPrinter::LoopbackPrinter(std::string statusReply) : reply_(std::move(statusReply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

// The lock is released before the join, since the thread needs it to see the flag; the listener is
// closed afterwards, when nothing polls it any more.
LoopbackPrinter::~LoopbackPrinter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

void LoopbackPrinter::setStatusReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void LoopbackPrinter::holdNextReply() {
    std::lock_guard lock(mutex_);
    holdNext_ = true;
}

void LoopbackPrinter::failAfter(std::size_t bytes, Failure failure) {
    std::lock_guard lock(mutex_);
    // The threshold is a running total over all connections: with 100 bytes already received,
    // failAfter(50) sets 150, and the read that brings the total to 150 or more triggers the
    // failure.
    failAt_ = receivedBytes_ + bytes;
    failure_ = failure;
}

void LoopbackPrinter::trickleReplies(double interval) {
    std::lock_guard lock(mutex_);
    trickleInterval_ = interval;
}

bool LoopbackPrinter::waitForQueries(std::size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return queries_ >= count; });
}

std::vector<std::string> LoopbackPrinter::waitForSessions(std::size_t count, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return sessions_.size() >= count; });
    return sessions_;
}

std::string LoopbackPrinter::statusReply(bool paperOut, bool paused, bool bufferFull, bool overTemperature,
                                         bool headUp, bool ribbonOut) {
    auto f = [](bool b) { return b ? "1" : "0"; };
    // The start byte is a literal of its own because a hex escape takes in the hex digits that
    // follow it: "\x02030" would be one oversized character.
    return std::string("\x02") + "030," + f(paperOut) + "," + f(paused) + ",1245,000," + f(bufferFull) +
           ",0,0,000,0,0," + f(overTemperature) + "\x03\r\n" + "\x02" + "001,0," + f(headUp) + "," +
           f(ribbonOut) + ",1,2,6,0,00000000,1,000\x03\r\n" + "\x02" + "1234,0\x03\r\n";
}

void LoopbackPrinter::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) != 1) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) serve(client);
    }
}

void LoopbackPrinter::serve(int client) {
    std::string received;
    std::size_t answered = 0;  // where the next "~HS" is looked for
    std::string held;          // a reply held back to be sent late
    bool silent = false;       // failed silent: answers nothing more
    bool trickling = false;    // a reply going out a byte at a time, never ending
    auto lastByte = std::chrono::steady_clock::now();
    char buffer[4096];
    for (;;) {
        double interval;
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            interval = trickleInterval_;
        }
        if (trickling && std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte).count() >= interval) {
            const char byte = '0';
            if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) break;
            lastByte = std::chrono::steady_clock::now();
        }
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) != 1) continue;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        std::string reply;
        received.append(buffer, static_cast<std::size_t>(n));
        std::optional<Failure> failing;
        {
            std::lock_guard lock(mutex_);
            receivedBytes_ += static_cast<std::size_t>(n);
            // Taking the failure out disarms it, so it strikes one connection only.
            if (failure_ && receivedBytes_ >= failAt_) failing = std::exchange(failure_, std::nullopt);
        }
        if (failing == Failure::Reset) {
            // A zero linger time makes the close below send a reset instead of an orderly end; the
            // bytes received are still recorded as a session.
            linger cut{1, 0};
            ::setsockopt(client, SOL_SOCKET, SO_LINGER, &cut, sizeof cut);
            break;
        }
        silent = silent || failing == Failure::Silent;
        // The search covers the bytes kept from earlier reads, so a "~HS" split as "~H" and "S" is
        // found when the second part arrives.
        for (std::size_t at; (at = received.find("~HS", answered)) != std::string::npos;) {
            answered = at + 3;
            bool hold;
            {
                std::lock_guard lock(mutex_);
                reply = reply_;  // the reply set before this query was sent
                hold = std::exchange(holdNext_, false);
                interval = trickleInterval_;
                // Counted under the same lock that copied the reply, so a test that has waited for
                // this query can set a new reply without altering this one's.
                ++queries_;
                changed_.notify_all();
            }
            if (silent) continue;
            if (interval > 0) {
                // The frame's start, then a byte every interval, no end.
                if (!trickling) ::send(client, "\x02", 1, MSG_NOSIGNAL);
                trickling = true;
                lastByte = std::chrono::steady_clock::now();
                continue;
            }
            if (hold) {
                held = reply;
                continue;
            }
            // With "A" held and "B" now due, the client gets "AB" in one send.
            const std::string out = std::exchange(held, std::string()) + reply;
            if (!out.empty()) ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
        }
    }
    ::close(client);
    std::lock_guard lock(mutex_);
    sessions_.push_back(std::move(received));
    changed_.notify_all();
}

}  // namespace devtest
