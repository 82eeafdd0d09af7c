/*
 * Walks each scripted socket through Idle, Connecting, Open and Done, guarded by its own mutex.
 * The open, close and inject methods check the state under the lock, change it where the event
 * calls for it, and hand the delegate call on after the lock is gone. The registry installs a
 * factory that builds these sockets, gives the next one its one-shot open settings, and keeps it
 * in a list for the test. Those settings must therefore be made before the socket is created, not
 * before it is opened.
 */
#include "net/testing/ScriptedWebSocket.h"

namespace net::testing {

bool ScriptedWebSocket::openRequested() const {
    std::lock_guard lock(mutex_);
    return openRequested_;
}

std::vector<SentFrame> ScriptedWebSocket::sentFrames() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, because send() may grow the vector as soon as the lock is dropped.
    return sent_;
}

std::optional<std::pair<int, std::string>> ScriptedWebSocket::closeRequest() const {
    std::lock_guard lock(mutex_);
    return closeRequest_;
}

bool ScriptedWebSocket::wasReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void ScriptedWebSocket::injectText(std::string text) {
    {
        std::lock_guard lock(mutex_);
        // Text is dropped silently before the socket opens and after it ends. The inner scope
        // frees the non-recursive mutex before delivery, so a delegate that calls back into this
        // socket can lock it again.
        if (state_ != State::Open) return;
    }
    deliverMessage([text = std::move(text)](WebSocketDelegate& d, WebSocket& s) { d.textMessage(s, text); });
}

void ScriptedWebSocket::injectBinary(fnd::Data data) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Open) return;
    }
    deliverMessage(
        [data = std::move(data)](WebSocketDelegate& d, WebSocket& s) { d.binaryMessage(s, data); });
}

void ScriptedWebSocket::injectFailure(fnd::Error error) {
    {
        std::lock_guard lock(mutex_);
        // Unlike the messages and the peer's close, a failure is also accepted while the socket is
        // still connecting. Done is final here, so a second failure reaches nobody.
        if (state_ == State::Done) return;
        state_ = State::Done;
    }
    deliverFailure(std::move(error));
}

void ScriptedWebSocket::injectClose(int code, std::string reason, bool clean) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Open) return;
        state_ = State::Done;
    }
    deliver([code, reason = std::move(reason), clean](WebSocketDelegate& d, WebSocket& s) {
        d.closed(s, code, reason, clean);
    });
}

void ScriptedWebSocket::open() {
    std::optional<fnd::Error> failure;
    {
        std::lock_guard lock(mutex_);
        if (openRequested_) return;
        openRequested_ = true;
        failure = openFailure_;
        // A failure wins over a hold: with both set, the socket goes straight to Done and reports
        // the error.
        state_ = failure ? State::Done : holdOpen_ ? State::Connecting : State::Open;
        // A held open tells the delegate nothing yet; completeOpen() sends the opened call later.
        if (state_ == State::Connecting) return;
    }
    if (failure)
        deliverFailure(*failure);
    else
        deliver([](WebSocketDelegate& d, WebSocket& s) { d.opened(s); });
}

bool ScriptedWebSocket::isOpen() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Open;
}

bool ScriptedWebSocket::isConnecting() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Connecting;
}

void ScriptedWebSocket::completeOpen() {
    {
        std::lock_guard lock(mutex_);
        // Leaving Connecting at the first call means a repeated call cannot report the open twice.
        if (state_ != State::Connecting) return;
        state_ = State::Open;
    }
    deliver([](WebSocketDelegate& d, WebSocket& s) { d.opened(s); });
}

bool ScriptedWebSocket::send(std::string payload, bool binary) {
    std::lock_guard lock(mutex_);
    // A refused frame is not recorded, so sentFrames() lists just what was sent while open.
    if (state_ != State::Open) return false;
    sent_.push_back({binary, std::move(payload)});
    return true;
}

void ScriptedWebSocket::close(int code, std::string reason) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Open) return;
        state_ = State::Done;
        // The reason is copied here because the delegate call below moves the original away.
        closeRequest_ = {code, reason};
    }
    // The scripted peer answers the close handshake at once.
    deliver([code, reason = std::move(reason)](WebSocketDelegate& d, WebSocket& s) {
        d.closed(s, code, reason, true);
    });
}

void ScriptedWebSocket::release() {
    Impl::release();
    std::lock_guard lock(mutex_);
    released_ = true;
    // An open socket dropped without close() gets this request recorded for it. After close() the
    // state is already Done, so the client's own code and reason stay.
    if (state_ == State::Open) closeRequest_ = {1001, ""};
    state_ = State::Done;
}

// Shared with the factory closure, which may be holding it when the ScriptedWebSockets object goes
// away.
struct ScriptedWebSockets::State {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<ScriptedWebSocket>> sockets;
    std::optional<fnd::Error> nextOpenFailure;
    bool holdNextOpen = false;
};

ScriptedWebSockets::ScriptedWebSockets() : state_(std::make_shared<State>()) {
    detail::setWebSocketFactory([state = state_](const std::string& url, std::weak_ptr<WebSocket> owner) {
        auto socket = std::make_shared<ScriptedWebSocket>(url, std::move(owner));
        std::lock_guard lock(state->mutex);
        // Exchanging takes the setting and clears it in one step: after one failNextOpen(), the
        // first new socket fails and the second opens.
        socket->openFailure_ = std::exchange(state->nextOpenFailure, std::nullopt);
        socket->holdOpen_ = std::exchange(state->holdNextOpen, false);
        // The list's reference keeps the socket readable after the client has let go of it.
        state->sockets.push_back(socket);
        return std::static_pointer_cast<WebSocket::Impl>(socket);
    });
}

ScriptedWebSockets::~ScriptedWebSockets() {
    detail::setWebSocketFactory(nullptr);
}

void ScriptedWebSockets::holdNextOpen() {
    std::lock_guard lock(state_->mutex);
    state_->holdNextOpen = true;
}

void ScriptedWebSockets::failNextOpen(fnd::Error error) {
    std::lock_guard lock(state_->mutex);
    state_->nextOpenFailure = std::move(error);
}

std::vector<std::shared_ptr<ScriptedWebSocket>> ScriptedWebSockets::sockets() const {
    std::lock_guard lock(state_->mutex);
    return state_->sockets;
}

std::shared_ptr<ScriptedWebSocket> ScriptedWebSockets::last() const {
    std::lock_guard lock(state_->mutex);
    return state_->sockets.empty() ? nullptr : state_->sockets.back();
}

}  // namespace net::testing
