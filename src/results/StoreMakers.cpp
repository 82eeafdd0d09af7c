#include "results/StoreMakers.h"

#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsDynamic.h"
#include "store/TQMDataManager.h"

namespace tq::results {

void registerStoreMakers() {
    TQMDataManager::setDynamicResultsMaker(
        [](const TQMDataManager::DynamicResultsRequest& r) -> std::shared_ptr<TQMSearchResultsProtocol> {
            return TQMSearchResultsDynamic::create(r.selectCore, r.tableAlias, r.containsWhere, r.segmentedBy,
                                                   r.orderedBy, r.type, r.faultBlocks, r.dataManager, r.itemWhere,
                                                   r.queryFilter);
        });
    // The store's online lookups (a block saved under an online parent) reach the server.
    TQMDataManagerRDS::install();
}

}  // namespace tq::results
