#pragma once
// What statements ask of the store: related items and items by id, answered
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

private:
    std::weak_ptr<TQMDataManager> store_;
};

}  // namespace tq
