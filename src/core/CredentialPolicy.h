#pragma once
// Where a login token may be sent: over https, or in clear only to this
// device itself (localhost, 127.0.0.0/8, ::1), so no token leaves the device
// unencrypted.
#include "foundation/Url.h"

namespace tq {

bool urlMayCarryCredentials(const fnd::Url& url);
bool isLoopbackHost(const std::string& host);

}  // namespace tq
