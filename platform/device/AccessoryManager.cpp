/*
 * Keeps one process-wide list of accessories behind a mutex: setting replaces the whole list, and
 * reading gives a copy that later changes leave alone.
 */
#include "device/AccessoryManager.h"

namespace dev {

AccessoryManager& AccessoryManager::shared() {
    static AccessoryManager manager;
    return manager;
}

std::vector<Accessory> AccessoryManager::connectedAccessories() const {
    std::lock_guard lock(mutex_);
    return accessories_;
}

void AccessoryManager::setConnectedAccessories(std::vector<Accessory> accessories) {
    std::lock_guard lock(mutex_);
    accessories_ = std::move(accessories);
}

}  // namespace dev
