#pragma once
// Where the login token and the password may be sent: the one rule every
// request of the library that may carry them asks.
//
// An address may carry them when it goes
// - over https (or wss), or in clear only to this device itself
//   (localhost, 127.0.0.0/8, ::1), so nothing leaves the device unencrypted;
// - and to an origin the configuration names for them: the sync server
//   (the settings "zelmoreServerHost" and "zelmoreServerPort", a host
//   without a scheme being https, and the further addresses the sync client
//   declares: a routing table's hosts, when fetched over https or locally, and its push relay), the
//   authentication server ("authenticationServerUrl"), or an entry of the
//   setting "workflowAllowedHosts" ("host", "host:port" or
//   "scheme://host:port"; an entry without a port allows the default port of
//   the request's scheme, one without a scheme any scheme the first point
//   allows).
// Origins compare by scheme (ws as http, wss as https), host (ASCII letter
// case aside) and port (the scheme's default when none is written). Any
// other address, another port of the sync server's host included, gets
// neither: a request that needs them (one to the sync server) is not sent;
// a request of the configuration's own making to another host (a synced
// function's address) goes without them.
//
// A refusal is logged once per origin, "Refusing to send credentials to
// <scheme>://<host>[:<port>]" (never the whole address, whose path may be
// the token itself), so a request retried at every tick does not fill the
// log.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Url.h"

namespace tq {

bool isLoopbackHost(const std::string& host);

// The rule above, for a parsed address and for a text; an address that does
// not parse, or has no scheme or host, is refused.
bool credentialsMayGoTo(const std::string& address);
bool credentialsMayGoTo(const fnd::Url& url);

// The sync server's addresses beyond the configured one (base addresses
// such as "https://dr1.example.com:8443"), asked at each check. The sync
// client sets it when it starts; it must not call back into this policy.
using CredentialAddressesSource = std::function<std::vector<std::string>()>;
void setSyncServerAddressesSource(CredentialAddressesSource source);

// The error a refused request reports where its caller expects one.
fnd::Error credentialsRefusedError();

// Forgets which refusals were logged, so a test sees the first one again.
void resetCredentialRefusalsForTesting();

}  // namespace tq
