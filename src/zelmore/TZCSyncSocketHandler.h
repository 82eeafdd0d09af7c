#pragma once
// The push socket: between syncs the server pushes changes over a WebSocket
// at the controller's relayUrl ("<relayBase>/1.0/sync.gz/<token>"), in the
// get-items element format. Every pushed element goes through the same
// dispatch and batches as a get-items answer (an embedded get-items handler
// with method "Sync Socket", never started, call number 0), so pushed items,
// deletions and schemas reach the store by exactly the path of a sync. Each
// "eom" hands the pending batches over and writes one success line. No
// relayUrl (no host, no token, or a base that may not carry the token, such
// as plain ws to another machine) means no socket at all.
//
// Rules a caller keeps:
// - verifyConnection runs on the push-socket thread; frames arrive on the
//   main queue. The socket is read and replaced under a mutex, together with
//   the handler of its login generation, and calls from a socket that is no
//   longer current are ignored; a frame takes its socket's handler with the
//   check, so none is parsed under a later login's generation.
// - The handler sends nothing. A replaced socket is released, which closes
//   it and silences its delegate, so no earlier connection delivers frames
//   after a reconnection.
// - A socket belongs to the login it was opened for: its address carries
//   that login's token. It is closed at a logout and at a change of
//   identity (closeSocket), and replaced at the next check once the address
//   it was opened with is no longer relayUrl or the login generation
//   changed. Without a token there is no address and no socket.
// - No frame, however malformed, crashes or closes anything: it is dropped.
#include <memory>
#include <mutex>

#include "net/WebSocket.h"
#include "zelmore/TZCGetItemsRESTHandler.h"
#include "zelmore/TZCStreamingGetItemsParser.h"

namespace tq {

class TZCSyncSocketHandler : public net::WebSocketDelegate,
                             public std::enable_shared_from_this<TZCSyncSocketHandler> {
  public:
    static std::shared_ptr<TZCSyncSocketHandler> sharedInstance();
    // Tests: the next sharedInstance() is a new handler (the old socket is released).
    static void resetForTesting();

    // True when the socket is open; false while it is still connecting (it
    // is left to finish or fail within the socket's own limits); otherwise
    // starts a new connection attempt (none without a relay address) and
    // answers false. A socket whose peer stopped answering ends within the
    // socket's idle limit (net::WebSocket), and the next check replaces it.
    bool verifyConnection();
    // Closes the socket now (a logout, another identity); the next check
    // opens one for the login then in force, if any.
    void closeSocket() { setSocket(nullptr); }

    std::shared_ptr<net::WebSocket> socket() const;
    void setSocket(std::shared_ptr<net::WebSocket> socket);
    // The get-items handler and parser the socket's elements go through.
    // Both are replaced with every socket opened: items pushed without their
    // "eom" on their own socket are dropped (a sync is asked for, which
    // brings the server's latest), never applied at a later socket's "eom"
    // over a copy a sync brought meanwhile, nor under another login.
    std::shared_ptr<TZCGetItemsRESTHandler> handler() const;
    std::shared_ptr<TZCStreamingGetItemsParser> parser() const;

    // WebSocket delegate (main queue).
    void textMessage(net::WebSocket& socket, const std::string& text) override;
    void binaryMessage(net::WebSocket& socket, const fnd::Data& data) override;
    void failed(net::WebSocket& socket, const fnd::Error& error) override;
    void closed(net::WebSocket& socket, int code, const std::string& reason, bool clean) override;

    // Hands each element to the parser with weight 1, in order.
    void handleElements(const fnd::Array& elements);

  private:
    TZCSyncSocketHandler();
    bool isCurrent(const net::WebSocket& socket) const;
    // The parser of `socket` while it is the current one, read with it under
    // one lock (none once replaced): a frame is parsed by the handler of the
    // login its socket was opened for, never by the next one's.
    std::shared_ptr<TZCStreamingGetItemsParser> parserOf(const net::WebSocket& socket) const;
    void handleElementsWith(TZCStreamingGetItemsParser& stream, const fnd::Array& elements);
    void socketEnded(net::WebSocket& socket);

    mutable std::mutex mutex_;
    std::shared_ptr<net::WebSocket> socket_;
    std::uint64_t socketGeneration_ = 0;  // the login generation socket_ was opened under
    std::shared_ptr<TZCGetItemsRESTHandler> handler_;
    std::shared_ptr<TZCStreamingGetItemsParser> parser_;
};

using SyncSocketHandler = TZCSyncSocketHandler;

}  // namespace tq
