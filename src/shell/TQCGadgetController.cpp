/*
 * Finds the action that a name, a type or an item stands for among the gadgets built from the
 * store, and runs it. An execution goes from a look-up to one of the action's own execute
 * variants, which report back the last executed name and, in some cases, the new active gadget. A
 * gadget-qualified look-up also leaves its gadget id behind, and that id later helps decide which
 * gadget owns an action name held by several. The shared instance and the remote resolver are
 * guarded by one mutex, which is released before gadgets are set up or the resolver is called.
 */
#include "shell/TQCGadgetController.h"

#include <exception>
#include <mutex>

#include "core/TQCLog.h"
#include "datamodel/TQCItemProperty.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Text.h"
#include "statements/TQMContext.h"
#include "store/TQMDataManager.h"

namespace tq {

namespace {

// Function-local statics are built on first use, so code that runs during static initialisation
// can reach the mutex, the instance and the resolver in whatever order it starts.
std::mutex& gadgetControllerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQCGadgetController>& gadgetControllerInstance() {
    static std::shared_ptr<TQCGadgetController> instance;
    return instance;
}
TQCGadgetController::RemoteRelationResolver& remoteRelationResolver() {
    static TQCGadgetController::RemoteRelationResolver resolver;
    return resolver;
}

// A name given as text or as a dimension (its path).
std::string actionNameOf(const fnd::Value& name) {
    if (auto dimension = name.objectAs<TQMDimension>()) return dimension->path();
    return name.stringValue();
}

// Turns "open?x=1" into "open" for a look-up. The execute methods still hand the full name to the
// action, so the query reaches the record or the function.
std::string withoutQuery(const std::string& name) {
    const auto query = name.find('?');
    return query == std::string::npos ? name : name.substr(0, query);
}

// Every execution path refuses a name it cannot resolve the same way: one
// log line, and nothing run or recorded.
void refuseUnknownAction(const std::string& name, const std::string& type) {
    TQLog("Gadget Action configuration error! could not find action named %@ (type %@)", name, type);
}

// An item without a header counts as type "", which in a look-up by type matches just the actions
// registered under an empty type.
std::string headerTypeOf(const std::shared_ptr<TQMItem>& item) {
    return item && item->header() ? item->header()->type() : std::string();
}

std::shared_ptr<TQMContext> systemUserContext() {
    auto context = TQMContext::context();
    if (auto store = TQMDataManager::installedOrSharedInstance()) context->setUser(store->getSystemUser());
    return context;
}

}  // namespace

// ---- Shared instance

std::shared_ptr<TQCGadgetController> TQCGadgetController::sharedInstance() {
    std::shared_ptr<TQCGadgetController> made;
    {
        // The lock covers publishing the instance but not its setup(): a gadget whose own setup()
        // asks for sharedInstance() would otherwise lock this non-recursive mutex a second time on
        // the same thread.
        std::lock_guard<std::mutex> lock(gadgetControllerMutex());
        auto& instance = gadgetControllerInstance();
        if (instance) return instance;
        instance = std::make_shared<TQCGadgetController>();
        made = instance;
    }
    // The gadgets refer back to the registry, so it is built once it is shared.
    made->setup();
    return made;
}

// Does not create the registry, so the result is null until sharedInstance() has been called, and
// again after resetForTesting().
std::shared_ptr<TQCGadgetController> TQCGadgetController::existingInstance() {
    std::lock_guard<std::mutex> lock(gadgetControllerMutex());
    return gadgetControllerInstance();
}

void TQCGadgetController::resetForTesting() {
    std::lock_guard<std::mutex> lock(gadgetControllerMutex());
    gadgetControllerInstance().reset();
    remoteRelationResolver() = nullptr;
}

void TQCGadgetController::setRemoteRelationResolver(RemoteRelationResolver resolver) {
    std::lock_guard<std::mutex> lock(gadgetControllerMutex());
    remoteRelationResolver() = std::move(resolver);
}

// ---- Registry

void TQCGadgetController::setup() {
    context_ = systemUserContext();
    // Cleared before the store is looked for, so without a store the registry ends up empty. The
    // active gadget name is kept and may then name a gadget that no longer exists; activeGadget()
    // answers null for it.
    workActions_.clear();
    gadgetsByName_.clear();
    auto store = TQMDataManager::installedOrSharedInstance();
    if (!store) return;
    // shared_from_this() needs an owning shared_ptr to exist already, which is why setup() cannot
    // run from the constructor.
    auto self = std::static_pointer_cast<TQCGadgetController>(shared_from_this());
    for (const auto& value : store->allItemsOfType("AppDef", nullptr, {"sortOrder"})) {
        auto appDef = value.objectAs<TQMItem>();
        if (!appDef) continue;
        // Guards one definition at a time, so an item that throws is left out and the ones after
        // it still load.
        try {
            // The replacement class is written into the item before the class is read below, so
            // the gadget's appDef() carries it as well.
            if (appDef->valueForKey("gadgetClass").string() == "TQCDataGridGadget")
                appDef->setValueForKey("gadgetClass", fnd::Value("TQCInsightPopGadget"));
            const std::string gadgetId = appDef->valueForKey("gadgetId").stringValue();
            const std::string gadgetClass = appDef->valueForKey("gadgetClass").stringValue();
            if (!store->hasPermissionForGadgetId(gadgetId)) continue;
            // A class the host did not register makes no gadget; that
            // definition is skipped without a message.
            auto gadget = fnd::ClassRegistry<TQCGadget>::shared().make(gadgetClass);
            if (!gadget) continue;
            gadget->initWithControllerAndName(self, gadgetId);
            gadget->setAppDef(appDef);
            // Of two permitted definitions with the same gadgetId, the later one replaces the
            // earlier.
            gadgetsByName_[gadgetId] = gadget;
        } catch (const std::exception&) {
            continue;
        }
    }
}

void TQCGadgetController::reset() {
    // The old gadgets are reset before setup() drops them and builds new ones. The new ones do not
    // get gadgetDidLoad() from here; that takes a separate call to gadgetsDidLoad().
    for (const auto& [name, gadget] : gadgetsByName_)
        if (gadget) gadget->reset();
    // The user read before may be another identity's.
    userItem_.reset();
    setup();
}

void TQCGadgetController::resetGadgetByName(const std::string& gadgetName) {
    // Renews the context and resets one gadget in place: unlike reset(), it keeps the gadget
    // object, its registered actions and the cached user.
    context_ = systemUserContext();
    if (auto storeContext = context_->contextForStore(gadgetName)) {
        auto store = TQMDataManager::installedOrSharedInstance();
        storeContext->resetContextToItem(store ? store->getSystemUser() : nullptr);
    }
    auto it = gadgetsByName_.find(gadgetName);
    if (it != gadgetsByName_.end() && it->second) it->second->reset();
}

void TQCGadgetController::showGadgetNamed(const std::string& gadgetName) {
    auto it = gadgetsByName_.find(gadgetName);
    if (it == gadgetsByName_.end() || !it->second) return;
    // The roles may have changed since the registry was built (a role
    // received or deleted since): what they no longer permit is not shown.
    auto store = TQMDataManager::installedOrSharedInstance();
    if (store && !store->hasPermissionForGadgetId(gadgetName)) {
        TQLogWithFlag(kTQCLogFlagWarning, "Not showing gadget %@: the user's roles no longer permit it", gadgetName);
        return;
    }
    // Set before show() so that the gadget can read it while showing itself; nothing here sets it
    // back to false.
    it->second->setDisableRandomUniqueIdentifier(true);
    it->second->show();
}

// Separate from setup() so that it can run once the registry is filled: a gadget may look up
// another's actions in gadgetDidLoad(), while in its own setup() the other might not be built yet.
void TQCGadgetController::gadgetsDidLoad() {
    for (const auto& [name, gadget] : gadgetsByName_)
        if (gadget) gadget->gadgetDidLoad();
}

void TQCGadgetController::registerWorkAction(const ActionPtr& action) {
    if (!action) return;
    // Compares pointers, not names: the same action is held once, but two actions that share a
    // name both stay.
    for (const auto& held : workActions_)
        if (held == action) return;
    workActions_.push_back(action);
}

// ---- Active gadget

void TQCGadgetController::setActiveGadgetName(const std::optional<std::string>& gadgetName) {
    // A copy first: the name may be previousActiveGadgetName_ itself.
    std::optional<std::string> name = gadgetName;
    // With A active, setting B gives previous A and active B. Setting B once more makes both B,
    // since the previous name is taken over without comparing.
    previousActiveGadgetName_ = std::move(activeGadgetName_);
    activeGadgetName_ = std::move(name);
}

void TQCGadgetController::setActiveGadgetNameWithActionName(const std::optional<std::string>& gadgetName,
                                                            const std::optional<std::string>&) {
    setActiveGadgetName(gadgetName);
}

void TQCGadgetController::restorePreviousActiveGadget() {
    // Swaps the two names: from active B and previous A it goes to active A and previous B, and a
    // second call swaps them back. The handler runs after the swap, so it receives B as the gadget
    // left and A as the one now active.
    setActiveGadgetName(previousActiveGadgetName_);
    if (gadgetDidChangeHandler_) gadgetDidChangeHandler_(previousActiveGadgetName_, activeGadgetName_);
}

TQCGadgetController::GadgetPtr TQCGadgetController::activeGadget() const {
    if (!activeGadgetName_) return nullptr;
    auto it = gadgetsByName_.find(*activeGadgetName_);
    return it == gadgetsByName_.end() ? nullptr : it->second;
}

void TQCGadgetController::actionWasExecuted() {
    if (!actionWasExecutedHandler_) return;
    actionWasExecutedHandler_(gadgetNameForActionNamed(lastExecutedActionName_.value_or("")),
                              lastExecutedActionName_);
}

TQCGadgetController::ItemPtr TQCGadgetController::userItem() {
    // A null result is not remembered as final: without a store the next call tries again.
    if (!userItem_) {
        auto store = TQMDataManager::installedOrSharedInstance();
        if (store) userItem_ = store->getUser();
    }
    return userItem_;
}

// ---- Look-ups

std::vector<TQCGadgetController::GadgetPtr> TQCGadgetController::gadgetsActiveFirst() const {
    // The active gadget appears twice, first and again in its usual place. Searches that stop at
    // the first match are not affected, but code that collects from the whole list would count it
    // double, so actionsForType() walks gadgetsByName_ instead.
    std::vector<GadgetPtr> gadgets;
    if (auto active = activeGadget()) gadgets.push_back(active);
    for (const auto& [name, gadget] : gadgetsByName_)
        if (gadget) gadgets.push_back(gadget);
    return gadgets;
}

std::vector<TQCGadgetController::ActionPtr> TQCGadgetController::actionsForType(const std::string& type) const {
    std::vector<ActionPtr> actions;
    for (const auto& [name, gadget] : gadgetsByName_) {
        if (!gadget) continue;
        if (const auto* list = gadget->actionsForType(type)) actions.insert(actions.end(), list->begin(), list->end());
    }
    return actions;
}

TQCGadgetController::ActionPtr TQCGadgetController::actionInGadgetQualifiedName(const std::string& name) {
    const std::string gadgetId = name.substr(0, name.find(':'));
    gadgetNameForCurrentAction_ = gadgetId;
    const auto scheme = name.find("://");
    // A name with ":" but no "://" names no action.
    if (scheme == std::string::npos) return nullptr;
    auto it = gadgetsByName_.find(gadgetId);
    if (it == gadgetsByName_.end() || !it->second) return nullptr;
    return it->second->actionNamed(name.substr(scheme + 3));
}

TQCGadgetController::ActionPtr TQCGadgetController::actionForTypeAndName(const std::string& type,
                                                                         const fnd::Value& nameOrDimension) {
    // The query goes first, then a ":" sends the name to the gadget-qualified look-up, where the
    // type plays no part. Otherwise the active gadget's actions win over those of the others, and
    // the action's own name is compared ignoring case, not the name it was registered under.
    const std::string name = withoutQuery(actionNameOf(nameOrDimension));
    if (name.find(':') != std::string::npos) return actionInGadgetQualifiedName(name);
    for (const auto& gadget : gadgetsActiveFirst()) {
        const auto* list = gadget->actionsForType(type);
        if (!list) continue;
        for (const auto& action : *list)
            if (action && fnd::text::equalsIgnoringCase(action->name(), name)) return action;
    }
    return nullptr;
}

TQCGadgetController::ActionPtr TQCGadgetController::actionForName(const std::string& name) const {
    // Searches the lists of every type, active gadget first. The name is compared as given: a
    // query is not cut off and a gadget part is not split.
    for (const auto& gadget : gadgetsActiveFirst())
        for (const auto& [type, list] : gadget->actionsByType())
            for (const auto& action : list)
                if (action && fnd::text::equalsIgnoringCase(action->name(), name)) return action;
    return nullptr;
}

TQCGadgetController::ActionPtr TQCGadgetController::actionNamed(const std::string& givenName) {
    const std::string name = withoutQuery(givenName);
    if (name.find(':') != std::string::npos) return actionInGadgetQualifiedName(name);
    // Goes by the registered name, case included, and gives the active gadget no preference,
    // unlike the searches by type.
    for (const auto& [gadgetName, gadget] : gadgetsByName_)
        if (gadget)
            if (auto action = gadget->actionNamed(name)) return action;
    return nullptr;
}

TQCGadgetController::GadgetPtr TQCGadgetController::gadgetForActionNamed(const std::string& name) const {
    // The gadget of the last gadget-qualified look-up answers only for its own
    // actions, so it does not become active after every later execution.
    if (gadgetNameForCurrentAction_ && !gadgetNameForCurrentAction_->empty()) {
        auto it = gadgetsByName_.find(*gadgetNameForCurrentAction_);
        if (it != gadgetsByName_.end() && it->second && it->second->actionsByName().count(name)) return it->second;
    }
    // When the remembered gadget does not hold the name, the first holder in the map's order
    // answers, whichever gadget is active.
    for (const auto& [gadgetName, gadget] : gadgetsByName_)
        if (gadget && gadget->actionsByName().count(name)) return gadget;
    return nullptr;
}

std::optional<std::string> TQCGadgetController::gadgetNameForActionNamed(const std::string& name) const {
    auto gadget = gadgetForActionNamed(name);
    return gadget ? std::optional<std::string>(gadget->name()) : std::nullopt;
}

std::string TQCGadgetController::actionNameForActionAlias(const std::string& alias) {
    // "View" and "view" both give the fixed action name; another alias is itself taken as the
    // action name.
    return fnd::text::equalsIgnoringCase(alias, "view") ? "/Data/action[New]/gadget[Quote]" : alias;
}

// ---- Executions

void TQCGadgetController::executeActionForName(const std::string& name, const fnd::Value& arguments,
                                               const fnd::Value& sender) {
    auto action = actionNamed(name);
    if (!action) {
        refuseUnknownAction(name, std::string());
        return;
    }
    // The name goes on as the caller gave it, so after "open?x=1" the last executed action name
    // still holds the query.
    action->executeFunctionWithSender(sender, arguments, std::nullopt, 0, name);
}

void TQCGadgetController::executeActionForType(const std::string& type, const fnd::Value& name,
                                               const fnd::Value& arguments, const fnd::Value& sender) {
    // An empty type widens the search to the actions of all types. With a type, just the actions
    // registered for that type match, unless the name is gadget-qualified.
    auto action = type.empty() ? actionForName(actionNameOf(name)) : actionForTypeAndName(type, name);
    if (!action) {
        refuseUnknownAction(actionNameOf(name), type);
        return;
    }
    action->executeFunctionWithTypeAndName(type, actionNameOf(name), arguments, std::nullopt, sender, 0);
}

void TQCGadgetController::executeActionForTypeWithRelationAndOptions(const std::string& type, const fnd::Value& name,
                                                                     const fnd::Value& arguments,
                                                                     const std::optional<std::string>& relation,
                                                                     const fnd::Value& sender, unsigned options) {
    auto action = type.empty() ? actionForName(actionNameOf(name)) : actionForTypeAndName(type, name);
    if (!action) {
        refuseUnknownAction(actionNameOf(name), type);
        return;
    }
    // This variant leaves the active gadget alone whatever the options hold; they are handed to
    // the function unread.
    action->executeFunctionWithTypeAndName(type, actionNameOf(name), arguments, relation, sender, options);
}

void TQCGadgetController::executeActionForTypeAndRelation(const std::string& type,
                                                          const std::optional<std::string>& relation,
                                                          const fnd::Value& name, const fnd::Value& sender) {
    auto action = type.empty() ? actionForName(actionNameOf(name)) : actionForTypeAndName(type, name);
    if (!action) {
        refuseUnknownAction(actionNameOf(name), type);
        return;
    }
    // The sender goes on in the arguments position too, so there is no separate arguments value to
    // give here.
    action->executeFunctionWithTypeAndRelation(type, relation, actionNameOf(name), sender, 0);
}

void TQCGadgetController::executeActionForItem(const ItemPtr& item, const std::optional<std::string>& relation,
                                               const std::string& name, const fnd::Value& sender) {
    auto self = std::static_pointer_cast<TQCGadgetController>(shared_from_this());
    // The action is looked up by the type of the item finally reached: if a relation leads from an
    // item of type A to one of type B, the actions for B are searched. The closure holds the
    // registry and copies of its inputs, so it stays valid if the store calls it after this method
    // has returned.
    auto proceed = [self, relation, name, sender](const ItemPtr& target) {
        if (!target) return;
        auto action = self->actionForTypeAndName(headerTypeOf(target), fnd::Value(name));
        if (!action) {
            refuseUnknownAction(name, headerTypeOf(target));
            return;
        }
        action->executeFunctionWithSender(sender, fnd::Value(std::static_pointer_cast<fnd::Object>(target)), relation,
                                          0, name);
    };
    if (relation && !relation->empty()) {
        // With a relation but no store nothing runs; the original item is not used in place of the
        // related one.
        auto store = TQMDataManager::installedOrSharedInstance();
        if (store) store->itemWithRelationNamed(*relation, item, proceed);
        return;
    }
    proceed(item);
}

void TQCGadgetController::executeActionWithItemPropery(const TQCItemProperty& itemProperty, const fnd::Value& sender,
                                                       unsigned options) {
    // An empty item type is searched as it stands, without the widening to all types that the
    // executions by type make.
    auto action = actionForTypeAndName(itemProperty.itemType(), fnd::Value(itemProperty.action()));
    if (!action) {
        refuseUnknownAction(itemProperty.action(), itemProperty.itemType());
        return;
    }
    action->executeFunctionWithItemPropery(itemProperty, sender, options);
}

void TQCGadgetController::conditionItemForRelation(const std::optional<std::string>& relation, const ItemPtr& item,
                                                   ItemCompletion completion) {
    if (!completion) return;
    auto store = TQMDataManager::installedOrSharedInstance();
    // Without a store the completion is not called at all, so a caller must not wait for it
    // unconditionally.
    if (!store) return;
    if (!relation || relation->empty() || !item) {
        // Nothing to follow, so the item itself is the answer, null included. It still goes
        // through executeAsynch, as the other local routes do.
        store->executeAsynch([item, completion] { completion(item); });
        return;
    }
    const std::string name = *relation;
    if (item->wasSynced()) {
        // For a synced item a relation without a row hands null to the completion; the item does
        // not stand in for it here. The relation is followed from the base item when there is one.
        store->executeAsynch([store, name, item, completion] {
            auto base = item->baseItem();
            completion(store->itemFromRelationship(name, base ? base : item));
        });
        return;
    }
    RemoteRelationResolver resolver;
    {
        // Copied under the lock and called outside it, so a resolver may itself use
        // sharedInstance() or set another resolver without locking the mutex twice.
        std::lock_guard<std::mutex> lock(gadgetControllerMutex());
        resolver = remoteRelationResolver();
    }
    if (resolver) {
        auto base = item->baseItem();
        resolver(name, base ? base : item, completion);
        return;
    }
    // Until the server's related items are wired in, an item not yet synced
    // resolves through the local store, and stands for itself when that
    // gives no row (as the server route does).
    store->executeAsynch([store, name, item, completion] {
        auto base = item->baseItem();
        auto related = store->itemFromRelationship(name, base ? base : item);
        completion(related ? related : item);
    });
}

void TQCGadgetController::executeShortHandActionForArray(const fnd::Value& array) {
    // Takes exactly alias, type and id, in that order: "view", "Part", "7" runs
    // "/Data/action[New]/gadget[Quote]" on the Part with id 7. An array of another length is
    // ignored without a message.
    if (!array.isArray() || array.count() != 3) return;
    executeShortHandActionForDict(
        fnd::Dictionary{{"actionAlias", array[0]}, {"itemType", array[1]}, {"itemId", array[2]}});
}

void TQCGadgetController::executeShortHandActionForDict(const fnd::Dictionary& dict) {
    auto lookup = [&dict](const char* key) {
        // A missing key reads as empty text. An empty type or id ends the call below, while an
        // empty alias goes on as an empty action name.
        auto it = dict.find(key);
        return it == dict.end() ? std::string() : it->second.stringValue();
    };
    const std::string name = actionNameForActionAlias(lookup("actionAlias"));
    const std::string type = lookup("itemType"), id = lookup("itemId");
    auto store = TQMDataManager::installedOrSharedInstance();
    if (!store || type.empty() || id.empty()) return;
    auto self = std::static_pointer_cast<TQCGadgetController>(shared_from_this());
    // Captures the registry and copies of type and name, not the dictionary, so the callback does
    // not depend on the caller's data. When no item is found, nothing runs and nothing is logged
    // here.
    store->itemOfType(type, id, true, [self, type, name](const ItemPtr& item) {
        if (!item) return;
        self->executeActionForType(type, fnd::Value(name), fnd::Value(std::static_pointer_cast<fnd::Object>(item)));
    });
}

}  // namespace tq
