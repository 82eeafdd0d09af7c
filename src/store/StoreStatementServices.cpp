/*
 * Answers what statements ask by passing the question on to the store. Each call that needs the
 * store first locks the weak reference, which keeps the store alive for that call, and gives an
 * empty answer when it is gone. Entries by name come from the shared context and observers go to
 * the notification centre, so those work without the store.
 */
#include "store/StoreStatementServices.h"

#include "datamodel/TQMSearchResultsStatic.h"
#include "foundation/DispatchQueue.h"
#include "statements/TQKContext.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMDataManager.h"

namespace tq {

fnd::Array StoreStatementServices::itemsWithRelationNamed(const std::string& relation, const TQMItemPtr& item,
                                                          const fnd::Dictionary& supportingItems) {
    auto store = store_.lock();
    if (!store || !item) return {};
    fnd::Array supporting;
    // Only the items are passed on; the type keys are dropped.
    for (const auto& [type, supportingItem] : supportingItems) supporting.push_back(supportingItem);
    auto results = store->itemsWithRelationNamed(relation, item, supporting, nullptr, true);
    // No result set is answered like an empty one, so statements need no null check.
    return results ? results->allItems() : fnd::Array{};
}

TQMItemPtr StoreStatementServices::itemOfTypeWithId(const std::string& type, const std::string& id) {
    auto store = store_.lock();
    return store ? store->itemOfType(type, id) : nullptr;
}

TQMItemPtr StoreStatementServices::itemForEntryNamed(const std::string& name) {
    return TQKContext::context()->itemForEntryNamed(name);
}

TQMItemPtr StoreStatementServices::getUser() {
    auto store = store_.lock();
    return store ? store->getUser() : nullptr;
}

TQMItemPtr StoreStatementServices::getSystemUser() {
    auto store = store_.lock();
    return store ? store->getSystemUser() : nullptr;
}

TQMItemPtr StoreStatementServices::getUserPosition() {
    auto store = store_.lock();
    return store ? store->getUserPosition() : nullptr;
}

std::optional<std::string> StoreStatementServices::getSystemUserLanguage() {
    auto store = store_.lock();
    return store ? store->getSystemUserLanguage() : std::nullopt;
}

fnd::Array StoreStatementServices::allItemsOfType(const std::string& type,
                                                  const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                  bool faultBlocks) {
    auto store = store_.lock();
    return store ? store->allItemsOfType(type, queryFilter, {}, nullptr, faultBlocks) : fnd::Array{};
}

std::shared_ptr<TQMRelationshipSchema> StoreStatementServices::relationshipSchemaNamed(
    const std::string& name) {
    auto store = store_.lock();
    return store ? store->relationshipSchemaNamed(name) : nullptr;
}

TQMItemPtr StoreStatementServices::itemFromRelationship(const std::string& name, const TQMItemPtr& item) {
    auto store = store_.lock();
    // A missing item is answered here, without asking the store.
    return store && item ? store->itemFromRelationship(name, item) : nullptr;
}

fnd::ObserverToken StoreStatementServices::observeItem(const TQMItemPtr& item, ItemObserver block) {
    // Nothing is registered for a missing item, and the caller gets an empty token.
    if (!item) return {};
    return NotificationCenterTQMExtensions::addObserverForItem(item, std::move(block));
}

fnd::ObserverToken StoreStatementServices::observeItemType(const std::string& type, TypeObserver block) {
    return NotificationCenterTQMExtensions::addObserverForItemType(
        type, [block = std::move(block)](const fnd::Value&, const fnd::Value&) {
            // The statement learns only that something of the type changed or was deleted. The
            // block is tested here because the wrapping lambda itself is never empty.
            if (block) block();
        });
}

void StoreStatementServices::runInBackground(std::function<void()> work) {
    auto store = store_.lock();
    if (!store || !work) return;
    // The store is held here only until the work is queued; the work gets no reference to it from
    // this call.
    store->backgroundQueue()->async(std::move(work));
}

}  // namespace tq
