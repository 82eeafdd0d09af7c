#pragma once
// A feature of the host application (a list, a form, a report): the host
// subclasses it and registers each subclass by name in
// fnd::ClassRegistry<TQCGadget>; the registry makes one instance per
// permitted "AppDef" item. A subclass's setup() calls the base first, then
// registers its actions. setup() runs before appDef is set.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "foundation/Object.h"
#include "shell/TQCGadgetAction.h"

namespace tq {

class TQCGadgetController;
class TQMItem;

class TQCGadget : public fnd::Object {
  public:
    using ActionPtr = std::shared_ptr<TQCGadgetAction>;
    using ActionsByType = tsl::ordered_map<std::string, std::vector<ActionPtr>>;
    using ActionsByName = tsl::ordered_map<std::string, ActionPtr>;

    TQCGadget() = default;
    // Sets the name and the registry, then calls setup().
    void initWithControllerAndName(const std::shared_ptr<TQCGadgetController>& controller, std::string name);

    // Creates the two empty action dictionaries.
    virtual void setup();
    virtual void gadgetDidLoad() {}
    virtual void reset() {}
    virtual void show() {}

    // Appends the action to its type's list and stores it under the name
    // (the action's own when none is given), replacing an earlier one of
    // that name here; the earlier one stays in its type's list.
    void registerAction(const ActionPtr& action, const std::string& type,
                        const std::optional<std::string>& name = std::nullopt);
    // The action registered under exactly that name, or none.
    ActionPtr actionNamed(const std::string& name) const;
    // The actions registered for the type, or none.
    const std::vector<ActionPtr>* actionsForType(const std::string& type) const;

    const std::string& name() const { return name_; }
    const ActionsByType& actionsByType() const { return actionsByType_; }
    const ActionsByName& actionsByName() const { return actionsByName_; }
    std::shared_ptr<TQCGadgetController> gadgetController() const { return controller_.lock(); }
    const std::shared_ptr<TQMItem>& appDef() const { return appDef_; }
    void setAppDef(std::shared_ptr<TQMItem> appDef) { appDef_ = std::move(appDef); }
    bool allowStacking() const { return allowStacking_; }
    void setAllowStacking(bool v) { allowStacking_ = v; }
    bool disableRandomUniqueIdentifier() const { return disableRandomUniqueIdentifier_; }
    void setDisableRandomUniqueIdentifier(bool v) { disableRandomUniqueIdentifier_ = v; }
    std::string className() const override { return "TQCGadget"; }

  private:
    std::string name_;
    ActionsByType actionsByType_;
    ActionsByName actionsByName_;
    std::weak_ptr<TQCGadgetController> controller_;
    std::shared_ptr<TQMItem> appDef_;
    bool allowStacking_ = false;
    bool disableRandomUniqueIdentifier_ = false;
};

}  // namespace tq
