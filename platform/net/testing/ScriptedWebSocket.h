#pragma once
// WebSockets for tests that talk to a script instead of a server. While a
// ScriptedWebSockets object lives, WebSocket::create makes scripted sockets:
// the test sees each one, records the frames it sent, and injects messages,
// failures and closes; delegate calls still arrive on the main queue.
// The library never includes this header.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/detail/WebSocketImpl.h"

namespace net::testing {

struct SentFrame {
    bool binary = false;
    std::string payload;
    friend bool operator==(const SentFrame&, const SentFrame&) = default;
};

class ScriptedWebSocket : public WebSocket::Impl {
  public:
    ScriptedWebSocket(std::string url, std::weak_ptr<WebSocket> owner)
        : Impl(std::move(owner)), url_(std::move(url)) {}

    // What the socket did.
    const std::string& url() const { return url_; }
    bool openRequested() const;
    std::vector<SentFrame> sentFrames() const;
    std::optional<std::pair<int, std::string>> closeRequest() const;  // the client's close(code, reason)
    bool wasReleased() const;

    // What the peer does. Messages reach only an open socket; a failure or a
    // close ends it.
    void injectText(std::string text);
    void injectBinary(fnd::Data data);
    void injectFailure(fnd::Error error);
    void injectClose(int code, std::string reason, bool clean = true);
    // A socket made while its open was held: the peer completes the upgrade.
    void completeOpen();

    void open() override;
    bool isOpen() const override;
    bool isConnecting() const override;
    bool send(std::string payload, bool binary) override;
    void close(int code, std::string reason) override;
    void release() override;

  private:
    friend class ScriptedWebSockets;
    enum class State { Idle, Connecting, Open, Done };

    const std::string url_;
    mutable std::mutex mutex_;
    State state_ = State::Idle;
    bool openRequested_ = false, released_ = false, holdOpen_ = false;
    std::optional<fnd::Error> openFailure_;
    std::vector<SentFrame> sent_;
    std::optional<std::pair<int, std::string>> closeRequest_;
};

class ScriptedWebSockets {
  public:
    ScriptedWebSockets();
    ~ScriptedWebSockets();  // new sockets are real again
    ScriptedWebSockets(const ScriptedWebSockets&) = delete;
    ScriptedWebSockets& operator=(const ScriptedWebSockets&) = delete;

    // The next socket's open() fails with this error instead of opening.
    void failNextOpen(fnd::Error error);
    // The next socket's open() stays connecting until completeOpen().
    void holdNextOpen();
    std::vector<std::shared_ptr<ScriptedWebSocket>> sockets() const;
    std::shared_ptr<ScriptedWebSocket> last() const;  // nullptr before any

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace net::testing
