#include "store/InternetReachability.h"

namespace tq {

std::shared_ptr<net::Reachability> reachabilityForInternetConnection() {
    // Never destroyed: the library's threads may use it past the end of main.
    static const std::shared_ptr<net::Reachability>& monitor =
        *new std::shared_ptr<net::Reachability>(net::Reachability::forInternetConnection());
    return monitor;
}

}  // namespace tq
