#pragma once
// Errors of the network layer. A failed request carries one of these; an HTTP
// status (even 500) is never an error here, it is a finished response.
#include <string>

#include "foundation/Error.h"

namespace net {

inline constexpr const char* kNetErrorDomain = "net";

enum NetErrorCode : long long {
    kNetErrorUnknown = 1,
    kNetErrorBadUrl = 2,
    kNetErrorTimedOut = 3,
    kNetErrorCancelled = 4,
    kNetErrorCannotConnect = 5,
    kNetErrorCertificateRejected = 6,  // peer certificate or host name not trusted
    kNetErrorConnectionLost = 7,
    kNetErrorBadBody = 8,  // a gzip body that does not inflate
    kNetErrorFile = 9,     // a request or download file could not be read or written
    kNetErrorNotReachable = 10,
    kNetErrorBodyTooLarge = 11,  // a gzip body that inflates past the request's limit
};

fnd::Error makeNetError(NetErrorCode code, const std::string& description);

}  // namespace net
