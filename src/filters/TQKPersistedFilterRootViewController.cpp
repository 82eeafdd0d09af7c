#include "filters/TQKPersistedFilterRootViewController.h"

#include "store/TQMDataManager.h"

namespace tq {

std::shared_ptr<TQMQueryFilter> TQKPersistedFilterRootViewController::savedFilters() const {
    auto manager = TQMDataManager::installedOrSharedInstance();
    return manager ? manager->queryFilterForKey(key_) : nullptr;
}

void TQKPersistedFilterRootViewController::loadQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    std::vector<TQMFilter::Ptr> filters;
    if (queryFilter)
        for (const auto& clause : queryFilter->queryFilterClauses())
            if (clause) filters.insert(filters.end(), clause->filterArray().begin(), clause->filterArray().end());
    loadSelectionsFromFilters(filters);
}

bool TQKPersistedFilterRootViewController::saveQueryFilter(const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    auto manager = TQMDataManager::installedOrSharedInstance();
    return manager && manager->setQueryFilter(queryFilter, key_);
}

void TQKPersistedFilterRootViewController::viewWillAppear(bool animated) {
    TQKFilterRootViewController::viewWillAppear(animated);
    // Restoring adds rows, so it happens once: reappearing after a
    // sub-screen would otherwise double every stored row.
    if (!loadSaved_ || restored_) return;
    restored_ = true;
    loadQueryFilter(savedFilters());
}

}  // namespace tq
