#pragma once
// Where a login token may be sent: over https (or wss), or in clear only to this
// device itself (localhost, 127.0.0.0/8, ::1), so no token leaves the device
// unencrypted.
//
// Every request of the library that carries the token (a header, a form or
// multipart field, a JSON member, a query value or a socket path) asks
// credentialsMayGoTo() first, and sends nothing when it answers false. The
// refusal is logged once per origin, "Refusing to send credentials to
// <scheme>://<host>[:<port>]" (never the whole address, whose path may be the
// token itself), so a request retried at every tick does not fill the log.
#include <string>

#include "foundation/Error.h"
#include "foundation/Url.h"

namespace tq {

bool urlMayCarryCredentials(const fnd::Url& url);
bool isLoopbackHost(const std::string& host);

// urlMayCarryCredentials() of the parsed address; an address that does not
// parse, or has no scheme or host, is refused.
bool credentialsMayGoTo(const std::string& address);
bool credentialsMayGoTo(const fnd::Url& url);

// The error a refused request reports where its caller expects one.
fnd::Error credentialsRefusedError();

// Forgets which refusals were logged, so a test sees the first one again.
void resetCredentialRefusalsForTesting();

}  // namespace tq
