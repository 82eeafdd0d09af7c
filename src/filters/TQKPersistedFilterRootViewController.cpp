/*
 * Adds restoring and saving of one stored query filter to the filter root screen. viewWillAppear
 * reads it and sets restored_ or restoreFailed_, and saveQueryFilter consults the latter before it
 * writes.
 */
#include "filters/TQKPersistedFilterRootViewController.h"

#include "core/TQCLog.h"
#include "store/TQMDataManager.h"
#include "ui/controllers/Alert.h"

namespace tq {

std::shared_ptr<TQMQueryFilter> TQKPersistedFilterRootViewController::savedFilters() const {
    // A failed read and a missing filter both come back as null here; viewWillAppear uses
    // queryFilterForKeyOrFailure to tell them apart.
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
    if (restoreFailed_) {
        TQLogWithFlag(kTQCLogFlagError, "The filter kept under %@ is not replaced: it could not be read", key_);
        ui::Alert::alertView("Error", "The search could not be saved.", std::string("Ok"), {})->show();
        return false;
    }
    auto manager = TQMDataManager::installedOrSharedInstance();
    return manager && manager->setQueryFilter(queryFilter, key_);
}

void TQKPersistedFilterRootViewController::viewWillAppear(bool animated) {
    TQKFilterRootViewController::viewWillAppear(animated);
    // Restoring adds rows, so it happens once: reappearing after a
    // sub-screen would otherwise double every stored row.
    if (!loadSaved_ || restored_) return;
    auto manager = TQMDataManager::installedOrSharedInstance();
    // Without a manager this is an optional that holds null, which counts as "nothing kept" and
    // not as a failed read, so restoreFailed_ stays false.
    const auto saved = manager ? manager->queryFilterForKeyOrFailure(key_)
                               : std::optional<std::shared_ptr<TQMQueryFilter>>(nullptr);
    restoreFailed_ = !saved;
    if (restoreFailed_) {
        TQLogWithFlag(kTQCLogFlagError, "The filter kept under %@ could not be read", key_);
        notReadNotice_.show(view(), 0);
        return;
    }
    notReadNotice_.hide();
    // Set only after a successful read; a failed one returns above, which leaves the next
    // appearance free to try again.
    restored_ = true;
    loadQueryFilter(*saved);
}

}  // namespace tq
