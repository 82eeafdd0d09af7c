/*
 * Keeps a set of item type names behind one mutex: processType adds a name and hasProcessedType
 * looks it up, both on the single instance that sharedInstance creates at its first call.
 */
#include "datamodel/TQMDynamicPropertyManager.h"

namespace tq {

TQMDynamicPropertyManager& TQMDynamicPropertyManager::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static TQMDynamicPropertyManager& instance = *new TQMDynamicPropertyManager();
    return instance;
}

bool TQMDynamicPropertyManager::processType(const std::string& type) {
    if (type.empty()) return false;
    std::lock_guard lock(mutex_);
    processedTypes_.insert(type);
    return true;
}

bool TQMDynamicPropertyManager::hasProcessedType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    return processedTypes_.count(type) != 0;
}

}  // namespace tq
