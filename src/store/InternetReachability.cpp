#include "store/InternetReachability.h"

namespace tq {

std::shared_ptr<net::Reachability> reachabilityForInternetConnection() {
    static const std::shared_ptr<net::Reachability> monitor = net::Reachability::forInternetConnection();
    return monitor;
}

}  // namespace tq
