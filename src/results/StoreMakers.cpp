#include "results/StoreMakers.h"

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
}

}  // namespace tq::results
