#include "datamodel/TQMUserServices.h"

#include <mutex>

namespace tq {

namespace {
struct InstalledUserServices {
    std::mutex mutex;
    std::shared_ptr<TQMUserServices> services;
};
InstalledUserServices& installedUserServices() {
    static InstalledUserServices installed;
    return installed;
}
}  // namespace

std::shared_ptr<TQMUserServices> TQMUserServices::shared() {
    auto& installed = installedUserServices();
    std::lock_guard lock(installed.mutex);
    return installed.services;
}

void TQMUserServices::setShared(std::shared_ptr<TQMUserServices> services) {
    auto& installed = installedUserServices();
    std::lock_guard lock(installed.mutex);
    installed.services = std::move(services);
}

int TQMUserServices::permissionsFor(const std::string& type) {
    auto services = shared();
    return services ? services->permissionsForType(type) : 2;
}

std::shared_ptr<TQMItem> TQMUserServices::systemUser() {
    auto services = shared();
    return services ? services->getSystemUser() : nullptr;
}

}  // namespace tq
