#pragma once
// The registry of the host's gadgets: one instance of each permitted
// "AppDef" item's class, in "sortOrder", with the active and previous
// gadget, the shared evaluation context (its user is the system user) and
// the signed-in user's item. Every feature runs through it: screens name
// actions (plain, gadget-qualified "gadget://action", with a "?query", or a
// dimension), touch actions, push shorthands and launches by URL.
//
// Made on first use, after the database is open. Used from the main thread;
// relation and shorthand look-ups run on the store's background queue and
// hand back to the queue that asked.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/Object.h"
#include "foundation/Value.h"
#include "shell/TQCGadget.h"

namespace tq {

class TQCItemProperty;
class TQMContext;
class TQMItem;

class TQCGadgetController : public fnd::Object {
  public:
    using GadgetPtr = std::shared_ptr<TQCGadget>;
    using ActionPtr = std::shared_ptr<TQCGadgetAction>;
    using ItemPtr = std::shared_ptr<TQMItem>;
    using GadgetsByName = tsl::ordered_map<std::string, GadgetPtr>;
    using ActionWasExecutedHandler = std::function<void(const std::optional<std::string>& gadgetName,
                                                        const std::optional<std::string>& actionName)>;
    using GadgetDidChangeHandler = std::function<void(const std::optional<std::string>& previousGadgetName,
                                                      const std::optional<std::string>& activeGadgetName)>;
    using ItemCompletion = std::function<void(const ItemPtr& item)>;
    // Resolves the item related to a not-synced item through a relation from
    // the server's related items; installed by the online results. The
    // completion gets the first row, or the item itself when there is none,
    // on a background queue.
    using RemoteRelationResolver =
        std::function<void(const std::string& relation, const ItemPtr& item, ItemCompletion completion)>;

    static std::shared_ptr<TQCGadgetController> sharedInstance();
    // The shared registry when it has been made, without making it.
    static std::shared_ptr<TQCGadgetController> existingInstance();
    // Drops the shared registry; the next sharedInstance() builds a new one.
    static void resetForTesting();
    static void setRemoteRelationResolver(RemoteRelationResolver resolver);

    TQCGadgetController() = default;

    // ---- Registry
    // Builds the registry from the "AppDef" items (a new context, no work
    // actions, the permitted gadgets in "sortOrder").
    void setup();
    // Resets every gadget, forgets the user item read, then builds the
    // registry anew.
    void reset();
    // A new shared context, its store context for the id reset to the system
    // user, and the gadget of that id reset.
    void resetGadgetByName(const std::string& gadgetName);
    // Shows the gadget unless the user's roles, read now, no longer permit
    // it (logged): a role changed since the registry was built takes effect
    // at the next show; the registry itself changes at the next reset.
    void showGadgetNamed(const std::string& gadgetName);
    void gadgetsDidLoad();
    void registerWorkAction(const ActionPtr& action);

    // ---- Active gadget
    void setActiveGadgetName(const std::optional<std::string>& gadgetName);
    // Acts as setActiveGadgetName; the action name is not read.
    void setActiveGadgetNameWithActionName(const std::optional<std::string>& gadgetName,
                                           const std::optional<std::string>& actionName);
    void restorePreviousActiveGadget();
    GadgetPtr activeGadget() const;
    void actionWasExecuted();

    // ---- Look-ups
    std::vector<ActionPtr> actionsForType(const std::string& type) const;
    ActionPtr actionForTypeAndName(const std::string& type, const fnd::Value& nameOrDimension);
    ActionPtr actionForName(const std::string& name) const;
    ActionPtr actionNamed(const std::string& name);
    // The gadget that owns the action: the gadget of the last gadget-qualified
    // look-up when it has the name among its actions, else the first gadget
    // that has it.
    GadgetPtr gadgetForActionNamed(const std::string& name) const;
    std::optional<std::string> gadgetNameForActionNamed(const std::string& name) const;
    // "view" (any letter case) is "/Data/action[New]/gadget[Quote]"; others unchanged.
    static std::string actionNameForActionAlias(const std::string& alias);

    // ---- Executions
    // Names come from synced definitions: on every execution below, a name
    // (plain, gadget-qualified or by dimension) that resolves to no action
    // logs one "Gadget Action configuration error!" line and runs nothing,
    // leaving the last executed action and the active gadget as they were.
    void executeActionForName(const std::string& name, const fnd::Value& arguments = {},
                              const fnd::Value& sender = {});
    // The main entry point of screens.
    void executeActionForType(const std::string& type, const fnd::Value& name, const fnd::Value& arguments = {},
                              const fnd::Value& sender = {});
    void executeActionForTypeWithRelationAndOptions(const std::string& type, const fnd::Value& name,
                                                    const fnd::Value& arguments,
                                                    const std::optional<std::string>& relation,
                                                    const fnd::Value& sender, unsigned options);
    void executeActionForTypeAndRelation(const std::string& type, const std::optional<std::string>& relation,
                                         const fnd::Value& name, const fnd::Value& sender);
    void executeActionForItem(const ItemPtr& item, const std::optional<std::string>& relation,
                              const std::string& name, const fnd::Value& sender);
    void executeActionWithItemPropery(const TQCItemProperty& itemProperty, const fnd::Value& sender,
                                      unsigned options);
    // Completes on a background queue with the related item (see the .cpp for the routes).
    void conditionItemForRelation(const std::optional<std::string>& relation, const ItemPtr& item,
                                  ItemCompletion completion);
    // [alias, item type, item id]; any other array is ignored.
    void executeShortHandActionForArray(const fnd::Value& array);
    void executeShortHandActionForDict(const fnd::Dictionary& dict);

    // ---- Touch actions
    // Runs the touch action on a copy of the dictionary (the caller's is not
    // changed). The grid route returns at once and runs the action later on
    // the main queue.
    void executeTouchActionForItemWithSender(const fnd::Dictionary& touchAction, const ItemPtr& item,
                                             const fnd::Value& sender);

    // ---- Properties
    const std::optional<std::string>& gadgetNameForCurrentAction() const { return gadgetNameForCurrentAction_; }
    const std::shared_ptr<TQMContext>& context() const { return context_; }
    void setContext(std::shared_ptr<TQMContext> context) { context_ = std::move(context); }
    const GadgetsByName& gadgetsByName() const { return gadgetsByName_; }
    const std::vector<ActionPtr>& workActions() const { return workActions_; }
    const std::optional<std::string>& activeGadgetName() const { return activeGadgetName_; }
    const std::optional<std::string>& previousActiveGadgetName() const { return previousActiveGadgetName_; }
    const std::optional<std::string>& lastExecutedActionName() const { return lastExecutedActionName_; }
    void setLastExecutedActionName(std::optional<std::string> name) { lastExecutedActionName_ = std::move(name); }
    void setActionWasExecutedHandler(ActionWasExecutedHandler handler) { actionWasExecutedHandler_ = std::move(handler); }
    void setGadgetDidChangeHandler(GadgetDidChangeHandler handler) { gadgetDidChangeHandler_ = std::move(handler); }
    // The signed-in user's item, fetched on first read; none is not kept.
    ItemPtr userItem();
    void setUserItem(ItemPtr item) { userItem_ = std::move(item); }
    std::string className() const override { return "TQCGadgetController"; }

  private:
    std::vector<GadgetPtr> gadgetsActiveFirst() const;
    ActionPtr actionInGadgetQualifiedName(const std::string& name);
    void runTouchActionOnGridRoute(fnd::Dictionary arguments, const ItemPtr& item, const fnd::Value& sender,
                                   bool closeAfterEdit, bool noConfirmOnDiscard);

    std::optional<std::string> gadgetNameForCurrentAction_;
    std::shared_ptr<TQMContext> context_;
    GadgetsByName gadgetsByName_;
    std::vector<ActionPtr> workActions_;
    std::optional<std::string> activeGadgetName_;
    std::optional<std::string> previousActiveGadgetName_;
    std::optional<std::string> lastExecutedActionName_;
    ActionWasExecutedHandler actionWasExecutedHandler_;
    GadgetDidChangeHandler gadgetDidChangeHandler_;
    ItemPtr userItem_;
};

}  // namespace tq
