#include "statements/TQMStatementServices.h"

#include <mutex>

#include "datamodel/StoreServices.h"

namespace tq {

namespace {
std::mutex gMutex;
std::shared_ptr<TQMStatementServices> gServices;
}  // namespace

bool TQMStatementServices::isValidItemType(const std::string& type) {
    const auto store = StoreServices::shared();
    return store && !type.empty() && store->isValidItemType(type);
}

std::shared_ptr<TQMStatementServices> TQMStatementServices::shared() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gServices) gServices = std::make_shared<TQMStatementServices>();
    return gServices;
}

void TQMStatementServices::setShared(std::shared_ptr<TQMStatementServices> services) {
    std::lock_guard<std::mutex> lock(gMutex);
    gServices = std::move(services);
}

}  // namespace tq
