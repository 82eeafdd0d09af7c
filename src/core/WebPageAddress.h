#pragma once
// Whether an address names a web page: an "http" or "https" address (scheme
// in any letter case) with a host. An address that arrives with synced data
// (a server's endpoint, a definition's link) is opened in a web view only
// when it is one; any other scheme ("javascript:", "file:", "data:", an
// application's own) would run script in the view or show this device's
// files, so callers refuse it and log the refusal with
// logRefusedWebPageAddress.
#include <string>

#include "foundation/Url.h"

namespace tq {

bool isWebPageAddress(const fnd::Url& url);
bool isWebPageAddress(const std::string& address);

// The warning "Refusing to open a non-web address in <what>: <scheme>:"
// ("an unparsable address" in place of the scheme when it does not parse):
// never the rest of the address, which may carry a token or a path.
void logRefusedWebPageAddress(const std::string& what, const std::string& address);

}  // namespace tq
