#pragma once
// What a WebSocket runs on: the Beast connection in the product, a scripted
// socket in tests. The base keeps the delegate and hands its calls to the
// main queue, dropping them once the socket was released. It also counts the
// messages handed to the main queue that it has not run yet, so a connection
// can stop reading while they wait.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "net/WebSocket.h"

namespace net {

class WebSocket::Impl : public std::enable_shared_from_this<WebSocket::Impl> {
  public:
    explicit Impl(std::weak_ptr<WebSocket> owner) : owner_(std::move(owner)) {}
    virtual ~Impl() = default;

    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isConnecting() const { return false; }
    virtual bool send(std::string payload, bool binary) = 0;
    virtual void close(int code, std::string reason) = 0;
    // The owner is going away: nothing more is delivered and the connection
    // ends. Subclasses call the base first.
    virtual void release();

    // Messages handed to the main queue whose block has not run yet.
    std::size_t waitingMessages() const { return waitingMessages_; }
    // Whether the connection stopped reading until waiting messages are taken.
    virtual bool readingPaused() const { return false; }

  protected:
    using Call = std::function<void(WebSocketDelegate&, WebSocket&)>;
    void deliver(Call call);
    // deliver() for a message: it counts as waiting until its block has run
    // on the main queue, whether or not a delegate heard it; messageTaken()
    // then runs there.
    void deliverMessage(Call call);
    virtual void messageTaken() {}
    void deliverFailure(fnd::Error error);
    bool released() const { return released_; }

  private:
    void post(Call call, bool message);

    std::weak_ptr<WebSocket> owner_;
    mutable std::mutex mutex_;
    std::weak_ptr<WebSocketDelegate> delegate_;
    std::atomic<bool> released_{false};
    std::atomic<std::size_t> waitingMessages_{0};
};

namespace detail {

// Makes the backing of each new socket; empty restores the Beast connection.
using WebSocketFactory =
    std::function<std::shared_ptr<WebSocket::Impl>(const std::string& url, std::weak_ptr<WebSocket> owner)>;
void setWebSocketFactory(WebSocketFactory factory);

}  // namespace detail
}  // namespace net
