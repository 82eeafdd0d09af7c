#pragma once
// A WebSocket client (ws and wss, no subprotocols). Ping, pong and the close
// handshake are handled inside; wss checks the server's certificate and host
// name like every HTTPS request (HttpClient's trusted CA files included).
//
// Rules a caller keeps:
// - Delegate calls arrive on the main queue, one at a time and in order:
//   opened, then text or binary messages, then either failed(error) or
//   closed(code, reason, clean). A socket that never opened only fails.
// - The delegate is held weakly.
// - Releasing the socket closes it; a released socket's delegate hears
//   nothing more, so no connection lives on behind a replaced socket. Its
//   threads and descriptors go with it, whether it had ended or not (once
//   the delegate calls already queued on the main queue have run).
// - Sends before the socket is open, or after it closed, are dropped (false).
// - Opening ends within its own limits: 30 s to connect (and for TLS), 10 s
//   for the upgrade; until then the socket is connecting, neither open nor
//   ended. An open socket that hears nothing from its peer pings it; with no
//   answer within the idle limit (kIdleLimitSeconds) the connection counts as
//   dropped: closed with 1006, not clean. So a peer gone without a close (a
//   half-open connection) is noticed.
// - A peer's messages are read while fewer than kMaxWaitingMessages of them
//   wait for the main queue; then reading pauses until the main queue has
//   run one, so a busy main thread holds a few messages, not all the peer
//   sends. While paused the socket pings its peer every half idle limit
//   (so the peer sees it alive), and its own idle limit waits: the silence
//   is the main thread's, not the peer's. A close or release while paused
//   still ends with the close handshake, within its limit; a close sent by
//   the peer is heard after the messages before it.
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace net {

class WebSocket;

class WebSocketDelegate {
  public:
    virtual ~WebSocketDelegate() = default;
    virtual void opened(WebSocket&) {}
    virtual void failed(WebSocket&, const fnd::Error&) {}
    // clean: the close handshake completed; a dropped connection is 1006, not clean.
    virtual void closed(WebSocket&, int /*code*/, const std::string& /*reason*/, bool /*clean*/) {}
    virtual void textMessage(WebSocket&, const std::string&) {}
    virtual void binaryMessage(WebSocket&, const fnd::Data&) {}
};

class WebSocket : public fnd::Object {
  public:
    static constexpr double kIdleLimitSeconds = 60;
    static constexpr std::size_t kMaxWaitingMessages = 4;

    static std::shared_ptr<WebSocket> create(std::string url);
    // Tests: the idle limit of sockets created from now on (0: kIdleLimitSeconds).
    static void setIdleLimitSecondsForTesting(double seconds);
    ~WebSocket() override;

    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);
    const std::string& url() const { return url_; }

    void open();
    bool isOpen() const;
    // Opened, and neither open nor ended yet.
    bool isConnecting() const;
    bool sendText(std::string text);
    bool sendBinary(fnd::Data data);
    void close(int code = 1000, std::string reason = "");

    // Tests: messages handed to the main queue and not yet run there, and
    // whether reading is paused until they are.
    std::size_t waitingMessagesForTesting() const;
    bool readingPausedForTesting() const;

    std::string className() const override { return "WebSocket"; }

    class Impl;

  private:
    explicit WebSocket(std::string url) : url_(std::move(url)) {}
    std::string url_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace net
