#include "store/StoreStatementServices.h"

#include "datamodel/TQMSearchResultsStatic.h"
#include "store/TQMDataManager.h"

namespace tq {

fnd::Array StoreStatementServices::itemsWithRelationNamed(const std::string& relation, const TQMItemPtr& item,
                                                          const fnd::Dictionary& supportingItems) {
    auto store = store_.lock();
    if (!store || !item) return {};
    fnd::Array supporting;
    for (const auto& [type, supportingItem] : supportingItems) supporting.push_back(supportingItem);
    auto results = store->itemsWithRelationNamed(relation, item, supporting, nullptr, true);
    return results ? results->allItems() : fnd::Array{};
}

TQMItemPtr StoreStatementServices::itemOfTypeWithId(const std::string& type, const std::string& id) {
    auto store = store_.lock();
    return store ? store->itemOfType(type, id) : nullptr;
}

}  // namespace tq
