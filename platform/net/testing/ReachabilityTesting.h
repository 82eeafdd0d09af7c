#pragma once
// Switches the configured reachability; monitors with a running notifier post
// the change. The library never includes this header.
#include <string>

#include "net/Reachability.h"

namespace net::testing {

inline void setReachability(Reachability::Status deviceStatus) {
    Reachability::configure(deviceStatus);
}
inline void setReachability(const std::string& host, Reachability::Status status) {
    Reachability::configureHost(host, status);
}

}  // namespace net::testing
