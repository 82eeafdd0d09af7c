/*
 * Gives access to one process-wide user services object and answers permission and system-user
 * queries through it, with a fallback when none is set.
 */
#include "datamodel/TQMUserServices.h"

#include "core/SharedInstanceSlot.h"

namespace tq {

std::shared_ptr<TQMUserServices> TQMUserServices::shared() { return SharedInstanceSlot<TQMUserServices>::ofType().get(); }

void TQMUserServices::setShared(std::shared_ptr<TQMUserServices> services) {
    SharedInstanceSlot<TQMUserServices>::ofType().set(std::move(services));
}

bool TQMUserServices::setSharedIfNone(std::shared_ptr<TQMUserServices> services) {
    return SharedInstanceSlot<TQMUserServices>::ofType().setIfEmpty(std::move(services));
}

int TQMUserServices::permissionsFor(const std::string& type) {
    auto services = shared();
    // The local shared pointer keeps the services alive during the call, even if setShared
    // replaces them meanwhile.
    return services ? services->permissionsForType(type) : 2;
}

std::shared_ptr<TQMItem> TQMUserServices::systemUser() {
    auto services = shared();
    return services ? services->getSystemUser() : nullptr;
}

}  // namespace tq
