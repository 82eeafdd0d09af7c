/*
 * Talks to a printer over a non-blocking TCP socket, using poll() for its timed waits. Open, send
 * and status each run as an Operation that holds ioMutex_ to the end, so their bytes never mix.
 * The socket and its flags are guarded by fdMutex_, held briefly, so close() need not wait for an
 * operation: it raises a counter and shuts the socket down, and the operation closes it as it
 * ends. After an I/O failure the socket is dropped but the link still counts as open, and the next
 * send or status query connects again.
 */
#include "device/TcpPrinterLink.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dev {
namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

int timeoutMs(double seconds) { return seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0); }

// poll() on one descriptor for at most `timeout` seconds in all: a signal
// that interrupts the wait (EINTR) is no time-out, and the wait goes on for
// the time that remains. poll()'s answer: 1 ready, 0 timed out, -1 failed.
int pollFor(pollfd& p, double timeout) {
    // Fixed once on the steady clock, so repeated interruptions cannot lengthen the wait and clock
    // changes do not affect it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout > 0 ? timeout : 0);
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // Rounded up, so a wait never ends before its time only to be taken as a time-out.
        const int rc = ::poll(&p, 1, left <= 0 ? 0 : timeoutMs(left) + 1);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// Connects without blocking longer than the time-out.
int connectTo(const std::string& host, int port, double timeout, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        why = std::string("Unknown printer host: ") + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // The socket stays non-blocking after the connect, so later send and recv calls answer
        // EAGAIN instead of hanging. Close-on-exec keeps it out of programs the process starts.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int soError = 0;
            socklen_t len = sizeof soError;
            // A writable socket only means that the connect has ended; SO_ERROR tells whether it
            // succeeded.
            if (pollFor(p, timeout) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
                soError == 0) {
                rc = 0;
            } else {
                // No socket error here usually means that the wait ran out, so the message is
                // given the time-out text.
                errno = soError ? soError : ETIMEDOUT;
            }
        }
        if (rc == 0) break;
        // Overwritten by each address that fails, so the caller sees the reason of the last one
        // tried.
        why = std::string("Cannot reach the printer: ") + std::strerror(errno);
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

bool waitFor(int fd, short events, double timeout) {
    pollfd p{fd, events, 0};
    const int rc = pollFor(p, timeout);
    // A hang-up or socket error counts as ready, so that the send or recv that follows reports the
    // real cause.
    return rc == 1 && (p.revents & (events | POLLHUP | POLLERR));
}

// Empty fields are kept, because the status flags are found by position: "a,,b" gives three
// fields, and an empty line gives one empty field.
std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = line.find(',', start);
        fields.emplace_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return fields;
}

}  // namespace

// One operation on the socket, ioMutex_ held throughout. A close() that
// came while it ran takes effect as it ends: the socket is closed only by
// the operation that uses it.
class TcpPrinterLink::Operation {
  public:
    // Takes ioMutex_ first and fdMutex_ second; taking them the other way round elsewhere could
    // deadlock.
    explicit Operation(TcpPrinterLink& link) : link_(link), io_(link.ioMutex_) {
        std::lock_guard lock(link_.fdMutex_);
        link_.operating_ = true;
        // A later difference between the two counters means that close() was called during this
        // operation.
        link_.operationCloses_ = link_.closes_;
    }
    // io_ is released after this body has run, so the next operation cannot start before a
    // requested close has been carried out.
    ~Operation() {
        std::lock_guard lock(link_.fdMutex_);
        link_.operating_ = false;
        if (link_.closes_ == link_.operationCloses_) return;
        if (link_.fd_ >= 0) ::close(link_.fd_);
        link_.fd_ = -1;
        link_.dropped_ = false;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

  private:
    TcpPrinterLink& link_;
    std::lock_guard<std::mutex> io_;
};

TcpPrinterLink::TcpPrinterLink(std::string host, int port, double timeoutSeconds)
    : host_(std::move(host)), port_(port), timeout_(timeoutSeconds) {}

TcpPrinterLink::~TcpPrinterLink() { close(); }

bool TcpPrinterLink::open(fnd::Error* error) {
    Operation operation(*this);
    // Read without fdMutex_: while an operation runs, close() leaves fd_ alone, so nobody but this
    // thread changes it.
    if (fd_ >= 0) return true;
    return connectNew(error);
}

void TcpPrinterLink::close() {
    std::lock_guard lock(fdMutex_);
    // Counted even without a socket, so that a connect still under way finds out it was closed.
    ++closes_;
    // Stops a later send from reconnecting a link that was closed on purpose.
    dropped_ = false;
    if (fd_ < 0) return;
    if (operating_) {
        // Ends a query or send under way at once instead of waiting it out;
        // the operation closes the socket as it ends.
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    ::close(fd_);
    fd_ = -1;
}

bool TcpPrinterLink::isOpen() const {
    std::lock_guard lock(fdMutex_);
    const bool closing = operating_ && closes_ != operationCloses_;
    // A dropped link counts as open, since its next use reconnects. A close still waiting for its
    // operation already counts as closed.
    return !closing && (fd_ >= 0 || dropped_);
}

std::optional<std::uint64_t> TcpPrinterLink::connection() const {
    std::lock_guard lock(fdMutex_);
    const bool closing = operating_ && closes_ != operationCloses_;
    // Unlike isOpen(), a dropped link has no connection: what is sent next goes over a new one.
    if (closing || fd_ < 0) return std::nullopt;
    return connections_;
}

bool TcpPrinterLink::connectNew(fnd::Error* error) {
    std::string why;
    // Runs without fdMutex_, so close() and isOpen() do not wait for the network.
    const int fd = connectTo(host_, port_, timeout_, why);
    if (fd < 0) {
        fail(error, kErrorIo, why);
        return false;
    }
    std::lock_guard lock(fdMutex_);
    if (closes_ != operationCloses_) {
        // Closed while it connected: given up.
        ::close(fd);
        failNotOpen(error);
        return false;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    dropped_ = false;
    // Each new socket gets a new number, so a caller can tell that a reconnect came between two of
    // its calls.
    ++connections_;
    return true;
}

void TcpPrinterLink::drop() {
    std::lock_guard lock(fdMutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Allows a reconnect unless close() came during this operation, in which case the link stays
    // closed.
    dropped_ = closes_ == operationCloses_;
}

// Makes sure there is a socket: keeps the present one, reconnects after a drop, and fails when the
// link was never opened or has been closed.
bool TcpPrinterLink::connected(fnd::Error* error) {
    if (fd_ >= 0) return true;
    {
        std::lock_guard lock(fdMutex_);
        if (!dropped_ || closes_ != operationCloses_) {
            failNotOpen(error);
            return false;
        }
    }
    return connectNew(error);
}

bool TcpPrinterLink::send(std::string_view bytes, fnd::Error* error) {
    Operation operation(*this);
    return sendLocked(bytes, error);
}

// Needs a running Operation. status() calls this and not send(), which would lock ioMutex_ a
// second time on the same thread.
bool TcpPrinterLink::sendLocked(std::string_view bytes, fnd::Error* error) {
    if (!connected(error)) return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May take only part: if 600 of 1000 bytes go, the next round starts at byte 600.
        // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that could end
        // the process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The time-out applies to each wait for room, not to the whole text, so a long label
            // may take longer as long as the printer keeps reading.
            if (!waitFor(fd_, POLLOUT, timeout_)) {
                drop();
                fail(error, kErrorIo, "The printer stopped taking data.");
                return false;
            }
        } else {
            // The text is made before drop(), because closing the socket may change errno.
            const std::string why = std::string("Sending to the printer failed: ") + std::strerror(errno);
            drop();
            fail(error, kErrorIo, why);
            return false;
        }
    }
    return true;
}

std::optional<PrinterStatus> TcpPrinterLink::status(fnd::Error* error) {
    Operation operation(*this);
    if (!sendLocked("~HS", error)) return std::nullopt;
    // The whole reply within the time-out: one that trickles in a byte at a
    // time would otherwise hold the link (and every job behind it) for
    // hours.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_);
    std::string reply;
    // Counts end marks, not reads, since one read may bring several frames or part of one.
    int framesEnded = 0;
    char buffer[512];
    while (framesEnded < 3) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        // With a time-out of 5 seconds and 2 already gone, this waits at most 3 more.
        if (left <= 0 || !waitFor(fd_, POLLIN, left)) {
            // Its reply may still come: not on this socket.
            drop();
            fail(error, kErrorIo, "The printer did not answer the status query.");
            return std::nullopt;
        }
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero means that the stream has ended, either at the printer's side or through the
        // shutdown in close().
        if (n <= 0) {
            drop();
            fail(error, kErrorIo, "The printer closed the connection.");
            return std::nullopt;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == kEtx) ++framesEnded;
        }
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() > 4096) {  // no status reply is this long
            // The rest of an overlong reply must not be taken for the answer to the next query.
            // What has arrived is still parsed.
            drop();
            break;
        }
    }
    auto parsed = parseHostStatus(reply);
    if (!parsed) fail(error, kErrorBadReply, "The printer's status reply could not be read.");
    return parsed;
}

std::optional<PrinterStatus> TcpPrinterLink::parseHostStatus(std::string_view reply) {
    std::vector<std::vector<std::string>> lines;
    std::size_t at = 0;
    // Collects three frames and skips bytes outside them; a missing start or end mark makes the
    // whole reply unreadable.
    while (lines.size() < 3) {
        std::size_t stx = reply.find(kStx, at);
        if (stx == std::string_view::npos) return std::nullopt;
        std::size_t etx = reply.find(kEtx, stx);
        if (etx == std::string_view::npos) return std::nullopt;
        lines.push_back(splitFields(reply.substr(stx + 1, etx - stx - 1)));
        at = etx + 1;
    }
    const auto& first = lines[0];
    const auto& second = lines[1];
    // Covers the highest positions read below, 11 in the first frame and 3 in the second. The
    // third frame must be there, but its fields are not used.
    if (first.size() < 12 || second.size() < 4) return std::nullopt;
    // Anything but exactly "1" counts as off, an empty field included.
    auto flag = [](const std::string& field) { return field == "1"; };
    PrinterStatus status;
    status.isPaperOut = flag(first[1]);
    status.isPaused = flag(first[2]);
    status.isReceiveBufferFull = flag(first[5]);
    status.isHeadTooHot = flag(first[11]);
    status.isHeadOpen = flag(second[2]);
    status.isRibbonOut = flag(second[3]);
    // Worked out here, not reported by the printer: a second frame of "000,0,1,0" sets isHeadOpen
    // and so makes this false.
    status.isReadyToPrint = !(status.isPaperOut || status.isPaused || status.isReceiveBufferFull ||
                              status.isHeadTooHot || status.isHeadOpen || status.isRibbonOut);
    return status;
}

}  // namespace dev
