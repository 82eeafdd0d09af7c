#include "zelmore/TZCSyncSocketHandler.h"

#include "core/TQCLog.h"
#include "zelmore/TZCLoginFence.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncSocketFrames.h"
#include "zelmore/TZCSyncThreads.h"

namespace tq {
namespace {

// The embedded get-items handler: only its parser delegate and batches are
// used. It never reports to the request accounting and finishes on every
// "eom", so each push writes its own "Sync Socket {success 0} ..." line.
class SyncSocketGetItemsHandler : public TZCGetItemsRESTHandler {
  public:
    SyncSocketGetItemsHandler() : TZCGetItemsRESTHandler(NeverStarted{}) {
        setMethod("Sync Socket");
        setTrack(false);
    }
};

std::mutex& syncSocketInstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TZCSyncSocketHandler>& syncSocketInstanceSlot() {
    // Never destroyed: the sync threads reach it until the process ends.
    static auto& instance = *new std::shared_ptr<TZCSyncSocketHandler>();
    return instance;
}

}  // namespace

TZCSyncSocketHandler::TZCSyncSocketHandler()
    : handler_(std::make_shared<SyncSocketGetItemsHandler>()), parser_(handler_->parser()) {}

std::shared_ptr<TZCSyncSocketHandler> TZCSyncSocketHandler::sharedInstance() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(syncSocketInstanceMutex());
        syncSocketInstanceSlot().reset(new TZCSyncSocketHandler());
    });
    std::lock_guard lock(syncSocketInstanceMutex());
    auto& slot = syncSocketInstanceSlot();
    if (!slot) slot.reset(new TZCSyncSocketHandler());
    return slot;
}

void TZCSyncSocketHandler::resetForTesting() {
    std::shared_ptr<TZCSyncSocketHandler> old;
    {
        std::lock_guard lock(syncSocketInstanceMutex());
        old = std::move(syncSocketInstanceSlot());
    }
    if (old) old->setSocket(nullptr);
}

std::shared_ptr<net::WebSocket> TZCSyncSocketHandler::socket() const {
    std::lock_guard lock(mutex_);
    return socket_;
}

std::shared_ptr<TZCGetItemsRESTHandler> TZCSyncSocketHandler::handler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

std::shared_ptr<TZCStreamingGetItemsParser> TZCSyncSocketHandler::parser() const {
    std::lock_guard lock(mutex_);
    return parser_;
}

void TZCSyncSocketHandler::setSocket(std::shared_ptr<net::WebSocket> socket) {
    std::shared_ptr<net::WebSocket> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(socket_, std::move(socket));
    }
    // Released outside the lock: releasing closes it and silences its delegate.
    previous.reset();
}

bool TZCSyncSocketHandler::verifyConnection() {
    const auto url = TZCSyncController::sharedInstance().relayUrl();
    const std::uint64_t generation = TZCLoginFence::current();
    std::shared_ptr<net::WebSocket> current;
    bool ownedByThisLogin = false;
    {
        std::lock_guard lock(mutex_);
        current = socket_;
        ownedByThisLogin = current && url && current->url() == *url && socketGeneration_ == generation;
    }
    if (ownedByThisLogin) {
        if (current->isOpen()) return true;
        // A socket still connecting is left to finish within its own limits;
        // replaced at the next tick, a handshake slower than the tick would
        // never complete.
        if (current->isConnecting()) return false;
    }
    if (!url) {
        // No login (or no address that may carry its token): no socket.
        if (current) closeSocket();
        return false;
    }
    auto fresh = net::WebSocket::create(*url);
    fresh->setDelegate(weak_from_this());
    std::shared_ptr<net::WebSocket> previous;
    {
        // The socket and its handler change together: no frame of the
        // previous socket is parsed by the next socket's handler. What the
        // previous socket left waiting for its "eom" goes with its handler:
        // applied later it could replace a newer copy a sync brought in
        // between. Under another login, batches the previous handler already
        // handed on carry the old generation and are dropped too.
        std::lock_guard lock(mutex_);
        auto handler = std::make_shared<SyncSocketGetItemsHandler>();
        handler->adoptLoginGeneration(generation);
        parser_ = handler->parser();
        handler_ = std::move(handler);
        socketGeneration_ = generation;
        previous = std::exchange(socket_, fresh);
    }
    // Released outside the lock: releasing closes it and silences its delegate.
    previous.reset();
    fresh->open();
    return fresh->isOpen();
}

bool TZCSyncSocketHandler::isCurrent(const net::WebSocket& socket) const {
    std::lock_guard lock(mutex_);
    return socket_.get() == &socket;
}

std::shared_ptr<TZCStreamingGetItemsParser> TZCSyncSocketHandler::parserOf(const net::WebSocket& socket) const {
    std::lock_guard lock(mutex_);
    return socket_.get() == &socket ? parser_ : nullptr;
}

void TZCSyncSocketHandler::textMessage(net::WebSocket& socket, const std::string& text) {
    const auto stream = parserOf(socket);
    if (!stream) return;
    if (auto elements = TZCSyncSocketFrames::elementsOfText(text)) handleElementsWith(*stream, *elements);
}

void TZCSyncSocketHandler::binaryMessage(net::WebSocket& socket, const fnd::Data& data) {
    const auto stream = parserOf(socket);
    if (!stream) return;
    if (auto elements = TZCSyncSocketFrames::elementsOfBinary(data)) handleElementsWith(*stream, *elements);
}

void TZCSyncSocketHandler::handleElements(const fnd::Array& elements) {
    handleElementsWith(*parser(), elements);
}

void TZCSyncSocketHandler::handleElementsWith(TZCStreamingGetItemsParser& stream, const fnd::Array& elements) {
    // An element of no known kind is skipped silently.
    for (const auto& element : elements) stream.handleElement(element, fnd::Value(1));
}

void TZCSyncSocketHandler::failed(net::WebSocket& socket, const fnd::Error&) {
    socketEnded(socket);
}

void TZCSyncSocketHandler::closed(net::WebSocket& socket, int, const std::string&, bool) {
    socketEnded(socket);
}

void TZCSyncSocketHandler::socketEnded(net::WebSocket& socket) {
    // The next check finds the socket closed and opens a new one, with a
    // handler of its own. Items pushed without their "eom" are dropped with
    // this one's: a sync brings the server's latest instead.
    if (!isCurrent(socket)) return;
    if (const auto pending = handler()->pendingCount(); pending > 0) {
        TQLog("Sync Socket: %d items without eom dropped", pending);
        if (auto threads = TZCSyncThreads::shared()) threads->setSyncRequested(true);
    }
}

}  // namespace tq
