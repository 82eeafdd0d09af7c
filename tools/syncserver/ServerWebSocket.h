#pragma once
// One WebSocket connection the listener accepted for an endpoint. Frames go
// out whole and in the order they were sent, from any thread; the listener's
// I/O thread writes them, answers pings and notices when the peer goes away.
#include <string>

namespace syncserver {

class ServerWebSocket {
  public:
    virtual ~ServerWebSocket() = default;
    // False when the connection has already ended (the frame is dropped).
    virtual bool sendText(std::string text) = 0;
    virtual bool sendBinary(std::string bytes) = 0;
    // Ends the connection at once, without a close handshake (a dropped
    // connection, as the client sees it).
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace syncserver
