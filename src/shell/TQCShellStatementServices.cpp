/*
 * Answers statement calls by passing them on to the services given at construction, with arguments
 * and results unchanged. Only currentContext does more: it prefers the context of the gadget
 * registry and falls back to the wrapped services. The object keeps no state besides the pointer
 * to those services.
 */
#include "shell/TQCShellStatementServices.h"

#include "shell/TQCGadgetController.h"

namespace tq {

// A null argument is replaced by a plain TQMStatementServices, so previous_ is set from the start
// and the forwarding methods can use it without a check.
TQCShellStatementServices::TQCShellStatementServices(std::shared_ptr<TQMStatementServices> previous)
    : previous_(previous ? std::move(previous) : std::make_shared<TQMStatementServices>()) {}

fnd::Array TQCShellStatementServices::itemsWithRelationNamed(const std::string& relation, const TQMItemPtr& item,
                                                             const fnd::Dictionary& supportingItems) {
    return previous_->itemsWithRelationNamed(relation, item, supportingItems);
}
TQMItemPtr TQCShellStatementServices::itemOfTypeWithId(const std::string& type, const std::string& id) {
    return previous_->itemOfTypeWithId(type, id);
}
bool TQCShellStatementServices::isValidItemType(const std::string& type) { return previous_->isValidItemType(type); }
TQMItemPtr TQCShellStatementServices::itemForEntryNamed(const std::string& name) {
    return previous_->itemForEntryNamed(name);
}
std::shared_ptr<TQMContext> TQCShellStatementServices::currentContext() {
    // The registry is made by the application on the main thread; statements
    // evaluated before that use whatever was current before.
    if (auto registry = TQCGadgetController::existingInstance())
        if (auto context = registry->context()) return context;
    // Reached in two cases: there is no registry yet, or the registry has no context. The choice
    // is made anew on each call, so the answer changes as soon as the registry has a context.
    return previous_->currentContext();
}
TQMItemPtr TQCShellStatementServices::getUser() { return previous_->getUser(); }
TQMItemPtr TQCShellStatementServices::getSystemUser() { return previous_->getSystemUser(); }
TQMItemPtr TQCShellStatementServices::getUserPosition() { return previous_->getUserPosition(); }
std::optional<std::string> TQCShellStatementServices::getSystemUserLanguage() {
    return previous_->getSystemUserLanguage();
}
fnd::Array TQCShellStatementServices::allItemsOfType(const std::string& type,
                                                     const std::shared_ptr<TQMQueryFilter>& queryFilter,
                                                     bool faultBlocks) {
    return previous_->allItemsOfType(type, queryFilter, faultBlocks);
}
std::shared_ptr<TQMRelationshipSchema> TQCShellStatementServices::relationshipSchemaNamed(const std::string& name) {
    return previous_->relationshipSchemaNamed(name);
}
TQMItemPtr TQCShellStatementServices::itemFromRelationship(const std::string& name, const TQMItemPtr& item) {
    return previous_->itemFromRelationship(name, item);
}
// The token comes straight from the wrapped services, which do the observing; this object keeps no
// record of it. The same holds for observeItemType.
fnd::ObserverToken TQCShellStatementServices::observeItem(const TQMItemPtr& item, ItemObserver block) {
    return previous_->observeItem(item, std::move(block));
}
fnd::ObserverToken TQCShellStatementServices::observeItemType(const std::string& type, TypeObserver block) {
    return previous_->observeItemType(type, std::move(block));
}
// How and where the work runs is left to the wrapped services.
void TQCShellStatementServices::runInBackground(std::function<void()> work) {
    previous_->runInBackground(std::move(work));
}

}  // namespace tq
