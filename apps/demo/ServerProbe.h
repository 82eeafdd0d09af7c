#pragma once
// Tells a server that cannot be reached from one that answered: the sync
// client reports both to the host as a request for credentials.
#include <cstdint>
#include <string>

namespace demo {

// "" when a TCP connection to 127.0.0.1:<port> opens within two seconds,
// else why it did not ("Connection refused", "timed out", ...).
std::string loopbackConnectError(std::uint16_t port);

}  // namespace demo
