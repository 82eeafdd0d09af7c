#pragma once
// What statements ask of the store: related items, items by id, the user,
// change observers and background work, answered
// by the store they were made for (a weak reference: a store that is gone
// answers nothing). TQMDataManager::sharedInstance() installs one.
#include <memory>
#include <string>

#include "statements/TQMStatementServices.h"

namespace tq {

class TQMDataManager;

class StoreStatementServices : public TQMStatementServices {
  public:
    explicit StoreStatementServices(std::weak_ptr<TQMDataManager> store) : store_(std::move(store)) {}

    fnd::Array itemsWithRelationNamed(const std::string& relation, const TQMItemPtr& item,
                                      const fnd::Dictionary& supportingItems) override;
    TQMItemPtr itemOfTypeWithId(const std::string& type, const std::string& id) override;
    // The item the shared context entries hold under the name.
    TQMItemPtr itemForEntryNamed(const std::string& name) override;
    TQMItemPtr getUser() override;
    TQMItemPtr getSystemUser() override;
    TQMItemPtr getUserPosition() override;
    std::optional<std::string> getSystemUserLanguage() override;
    fnd::Array allItemsOfType(const std::string& type, const std::shared_ptr<TQMQueryFilter>& queryFilter,
                              bool faultBlocks) override;
    std::shared_ptr<TQMRelationshipSchema> relationshipSchemaNamed(const std::string& name) override;
    TQMItemPtr itemFromRelationship(const std::string& name, const TQMItemPtr& item) override;
    fnd::ObserverToken observeItem(const TQMItemPtr& item, ItemObserver block) override;
    fnd::ObserverToken observeItemType(const std::string& type, TypeObserver block) override;
    // On the store's background queue; nothing runs once the store is gone.
    void runInBackground(std::function<void()> work) override;

  private:
    std::weak_ptr<TQMDataManager> store_;
};

}  // namespace tq
