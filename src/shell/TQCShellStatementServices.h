/*
 * Declares a wrapper that stands in for another TQMStatementServices and can itself be wrapped in
 * the same way. Callers use it through the base interface, and the wrapped object stays alive as
 * long as the wrapper holds it.
 */
#pragma once
// The statement services of a running application: everything the store
// installed before, with the gadget registry's shared context as the current
// context once the registry exists.
#include <memory>

#include "statements/TQMStatementServices.h"

namespace tq {

// Each override exists so that the wrapped services answer. A virtual method of the base that is
// not overridden here would run the base's own version instead, so one added there needs a forward
// here too.
class TQCShellStatementServices : public TQMStatementServices {
  public:
    explicit TQCShellStatementServices(std::shared_ptr<TQMStatementServices> previous);

    fnd::Array itemsWithRelationNamed(const std::string& relation, const TQMItemPtr& item,
                                      const fnd::Dictionary& supportingItems) override;
    TQMItemPtr itemOfTypeWithId(const std::string& type, const std::string& id) override;
    bool isValidItemType(const std::string& type) override;
    TQMItemPtr itemForEntryNamed(const std::string& name) override;
    // The one method with logic of its own.
    std::shared_ptr<TQMContext> currentContext() override;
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
    void runInBackground(std::function<void()> work) override;

    const std::shared_ptr<TQMStatementServices>& previous() const { return previous_; }

  private:
    // Not null: the constructor puts default services in place of a null argument.
    std::shared_ptr<TQMStatementServices> previous_;
};

}  // namespace tq
