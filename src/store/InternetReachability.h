#pragma once
// The internet reachability monitor the store's online requests consult
// before they send anything.
#include <memory>

#include "net/Reachability.h"

namespace tq {

// One monitor for the process, made at first use.
std::shared_ptr<net::Reachability> reachabilityForInternetConnection();

}  // namespace tq
