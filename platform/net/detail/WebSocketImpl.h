#pragma once
// What a WebSocket runs on: the Beast connection in the product, a scripted
// socket in tests. The base keeps the delegate and hands its calls to the
// main queue, dropping them once the socket was released.
#include <atomic>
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

  protected:
    using Call = std::function<void(WebSocketDelegate&, WebSocket&)>;
    void deliver(Call call);
    void deliverFailure(fnd::Error error);
    bool released() const { return released_; }

  private:
    std::weak_ptr<WebSocket> owner_;
    mutable std::mutex mutex_;
    std::weak_ptr<WebSocketDelegate> delegate_;
    std::atomic<bool> released_{false};
};

namespace detail {

// Makes the backing of each new socket; empty restores the Beast connection.
using WebSocketFactory =
    std::function<std::shared_ptr<WebSocket::Impl>(const std::string& url, std::weak_ptr<WebSocket> owner)>;
void setWebSocketFactory(WebSocketFactory factory);

}  // namespace detail
}  // namespace net
