#include "statements/TQMStatementServices.h"

#include "core/SharedInstanceSlot.h"
#include "datamodel/StoreServices.h"

namespace tq {

bool TQMStatementServices::isValidItemType(const std::string& type) {
    const auto store = StoreServices::shared();
    return store && !type.empty() && store->isValidItemType(type);
}

std::shared_ptr<TQMStatementServices> TQMStatementServices::shared() {
    if (auto installed = SharedInstanceSlot<TQMStatementServices>::ofType().get()) return installed;
    // Not kept in the slot: a default answers for "none installed" without
    // counting as installed services.
    // Never destroyed: the library's threads may use it past the end of main.
    static const auto& defaults = *new auto(std::make_shared<TQMStatementServices>());
    return defaults;
}

void TQMStatementServices::setShared(std::shared_ptr<TQMStatementServices> services) {
    SharedInstanceSlot<TQMStatementServices>::ofType().set(std::move(services));
}

bool TQMStatementServices::setSharedIfNone(std::shared_ptr<TQMStatementServices> services) {
    return SharedInstanceSlot<TQMStatementServices>::ofType().setIfEmpty(std::move(services));
}

}  // namespace tq
