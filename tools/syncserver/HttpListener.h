#pragma once
// The server's sockets: HTTP/1.1 on loopback addresses, one port shared by
// all of them, served by one I/O thread. It reads requests, hands them to a
// processor and writes the answers, carrying out the wire-level faults
// (delay, stall, drop, drop after N bytes) the processor asks for. Handlers
// never block the I/O thread: delays and stalls are timers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "syncserver/FaultRules.h"
#include "syncserver/HttpMessage.h"
#include "syncserver/ServerWebSocket.h"

namespace syncserver {

// What the listener is to do with one request.
struct Exchange {
    HttpResponse response;
    std::optional<FaultRule> fault;  // a wire-level fault to carry out, if any
    std::uint64_t logSeq = 0;        // the request-log record to complete
    // Set with status 101: the request is a WebSocket upgrade to accept. The
    // listener completes the opening handshake and hands the connection over
    // (never when the handshake fails); any other status answers the request
    // as usual, which refuses the upgrade.
    std::function<void(std::shared_ptr<ServerWebSocket>)> acceptWebSocket;
};

class RequestProcessor {
  public:
    virtual ~RequestProcessor() = default;
    // Called on the I/O thread for every complete request.
    virtual Exchange process(const HttpRequest& request) = 0;
    // Called once the exchange is over: the status sent (0 when nothing was),
    // the bytes written, and whether the client closed before the end.
    virtual void finished(std::uint64_t logSeq, int status, std::size_t bytesSent, bool closedEarly) = 0;
};

class HttpListener {
  public:
    explicit HttpListener(RequestProcessor& processor);
    ~HttpListener();  // stops
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // Listens on every address (the first one picks the port when port is 0;
    // the others share it) and starts the I/O thread. False with *error set
    // when an address cannot be bound.
    bool start(const std::vector<std::string>& addresses, std::uint16_t port, std::string* error);
    std::uint16_t port() const;
    // Closes the listeners and every connection, and joins the I/O thread.
    // Safe to call more than once.
    void stop();

    // Makes one of the listening addresses refuse new connections (its
    // socket is closed), or listen again on the same port. Connections
    // already open stay. False when the address is not one of the listener's
    // or cannot be bound again.
    bool setRefusing(const std::string& address, bool refusing, std::string* error = nullptr);

    // Answers every stalled request now.
    void releaseStalls();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace syncserver
