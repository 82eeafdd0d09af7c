/*
 * Builds an error in the network layer's domain from code and text.
 */
#include "net/NetError.h"

namespace net {

fnd::Error makeNetError(NetErrorCode code, const std::string& description) {
    return fnd::Error::withDescription(kNetErrorDomain, code, description);
}

}  // namespace net
